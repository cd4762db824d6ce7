// The controller's register window: the process-wide pointer to its mapping,
// the offsets the tool uses, and the only functions that touch it.
//
// Every load and store of the window, in the transport and in the listing,
// goes through the six Mmio* functions below, defined out of line in
// window.cpp, which the build keeps in a library of its own
// (corvane_window). That file is the link seam: a test program links its own
// definitions of these functions and of pBARPtr instead of corvane_window,
// and so sees every access in order, with its offset and width.
#pragma once

#include <cstddef>
#include <cstdint>

// Address of the live mapping of the selected controller's window. The run
// sequence sets it right after each mapping; every access below goes through it.
extern volatile std::uint8_t* pBARPtr;

inline constexpr std::size_t WINDOW_SIZE = 0x1200;  // 4608 bytes

inline constexpr std::uint16_t REG_FW_VERSION = 0x860;    // six bytes, 0x860..0x865
inline constexpr std::uint16_t REG_FW_READY = 0x867;      // 1 = firmware takes a command
inline constexpr std::uint16_t REG_CMD_DOORBELL = 0xD62;  // host sets 1, firmware clears
inline constexpr std::uint16_t REG_HOST_WRITING = 0xD66;  // 1 while the host fills the mailbox
inline constexpr std::uint16_t MAILBOX_OFFSET = 0x1000;
inline constexpr std::size_t MAILBOX_SIZE = 512;
inline constexpr std::size_t FW_VERSION_LENGTH = 6;

// The mailbox is the tail of the window, and every register lies inside it.
static_assert(MAILBOX_OFFSET + MAILBOX_SIZE == WINDOW_SIZE);
static_assert(REG_FW_VERSION + FW_VERSION_LENGTH <= REG_FW_READY);
static_assert(REG_HOST_WRITING < MAILBOX_OFFSET);
static_assert(MAILBOX_OFFSET % 4 == 0 && MAILBOX_SIZE % 4 == 0);
// Window offsets travel as 16-bit numbers.
static_assert(WINDOW_SIZE <= 0x10000);

// The window is device memory shared with the firmware: each call makes
// exactly one volatile load or store of its width at pBARPtr + offset, never
// merged, split or cached, and checks nothing.
std::uint8_t MmioReadByte(std::uint16_t offset);
std::uint16_t MmioReadWord(std::uint16_t offset);
std::uint32_t MmioReadDword(std::uint16_t offset);
void MmioWriteByte(std::uint16_t offset, std::uint8_t value);
void MmioWriteWord(std::uint16_t offset, std::uint16_t value);
void MmioWriteDword(std::uint16_t offset, std::uint32_t value);
