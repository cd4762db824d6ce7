// Pieces that several reports share: code names that close a line, the
// approximate capacity, the optional hex dump and the closing rule.
#pragma once

#include <cstddef>
#include <cstdint>

void vShowRaidStatus(std::uint8_t code);
void vShowPortStatus(std::uint8_t code);
void vShowCurrentMode(std::uint8_t code);
void vShowStripeSize(std::uint8_t code);

// Name lookups behind the routines above; "unknow" for an unlisted code.
const char* RaidStatusName(std::uint8_t code);
const char* PortStatusName(std::uint8_t code);
const char* CurrentModeName(std::uint8_t code);
const char* StripeSizeName(std::uint8_t code);

// Capacity of a disk in units of 2^25 bytes from bits 16..47 of its block count
// and its block size in 512-byte units; unsigned 32-bit, wrapping.
std::uint32_t CapacityUnits(std::uint32_t countBits16To47, std::uint32_t sectorUnits);
// Prints "(~%d MB)" or "(~%d GB)" for a capacity in units of 2^25 bytes, no line end.
void PrintCapacity(std::uint32_t units);

// count: 8-byte block count, most significant byte first; bytesPerBlock in host order.
void vShowHddSize(const std::uint8_t* count, std::uint16_t bytesPerBlock);
// Hex dump of a 512-byte page, only when -r was given.
void vShowRawData(const std::uint8_t* page);
void cmdend_wait();

// Writes each byte as two upper-case hex digits, in stored order, no separator.
void PrintHexBytes(const std::uint8_t* bytes, std::size_t n);

// The two lines a disk or volume shares in the ports and RAID reports: its
// big-endian block size, and its block count with the approximate capacity.
void PrintBlockSizeAndCount(const std::uint8_t (&bytesPerBlock)[2],
                            const std::uint8_t (&totalBlocks)[8]);

// Writes n bytes of an ATA-ordered string unchanged, zero bytes included.
void PrintAtaString(const std::uint8_t* start, std::size_t n);
