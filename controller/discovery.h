// Discovery of the supported controllers on the PCI bus and the device table.
#pragma once

#include <array>
#include <cstdint>

struct pci_access;

struct CorvaneId {
  std::uint16_t vendor;
  std::uint16_t device;
};

// Supported (vendor, device) pairs, ended by an entry whose vendor ID is 0.
inline constexpr std::array<CorvaneId, 7> corvane_id_list{{
    {0x7C4A, 0x0610},
    {0x7C4A, 0x0611},
    {0x7C4A, 0x0612},
    {0x7C4A, 0x0613},
    {0x7C4A, 0x0614},
    {0x7C4A, 0x0615},
    {0x0000, 0x0000},
}};
static_assert(corvane_id_list.back().vendor == 0 && corvane_id_list.back().device == 0);

// Why a controller's BAR5 names no register window the tool may map. The tool
// maps the whole window from /dev/mem at a 32-bit physical address, so anything
// else would read and write some other memory.
enum class BarProblem : std::uint8_t {
  kNone,               // a memory BAR, assigned, wholly below 4 GiB, long enough
  kUnassigned,         // no address (the firmware or the kernel gave it none)
  kIoSpace,            // an I/O port range, not memory
  kNotBelow4GiB,       // the window does not lie wholly below 4 GiB
  kShorterThanWindow,  // the mailbox would lie in whatever follows the BAR
};

struct AhciDevEntry {
  std::uint8_t bus;
  std::uint8_t device;
  std::uint8_t function;
  std::uint16_t vendorId;
  std::uint16_t deviceId;
  std::uint32_t barAddress;  // BAR5, low 32 bits, flag bits cleared
  std::uint64_t bar5;        // BAR5 as libpci gives it: address and flag bits
  std::uint64_t bar5Size;    // BAR5's length in bytes as libpci knows it; 0: unknown
  BarProblem barProblem;     // kNone: barAddress is the window to map
};

inline constexpr std::uint8_t kMaxControllers = 8;
inline constexpr std::uint8_t kNoController = 0xFF;

extern std::array<AhciDevEntry, kMaxControllers> gsAhci;
extern std::uint8_t curAhci;
extern pci_access* pacc;

// Scans the bus, fills gsAhci in the PCI library's device order and returns the
// number of controllers recorded (at most kMaxControllers).
int trel_init_ahci();
// Releases the PCI library.
void trel_exit_ahci();

// True when (vendor, device) is in corvane_id_list.
bool IsSupportedController(std::uint16_t vendor, std::uint16_t device);

// Whether BAR5, as libpci gives it with its length (0 when libpci does not
// know it), is a window the tool can map.
BarProblem CheckBar5(std::uint64_t bar5, std::uint64_t size);
// Says why, for a message: "it is not assigned", ...; "" for kNone.
const char* BarProblemText(BarProblem problem);
