// Report helpers. Every lookup is bounded by its table and falls back to
// "unknow", which is what the reports print for codes without a name.
#include "tool/report_helpers.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "controller/corvane.h"
#include "controller/byte_order.h"
#include "tool/params.h"
#include "tool/rule.h"

namespace {

// Returned by address, so the static_asserts below can compare the pointer itself.
constexpr const char* kUnknown = "unknow";

struct CodeName {
  std::uint8_t code;
  const char* name;
};

// Scans the table in order and returns the first entry with the code. Being constexpr, it lets the
// static_asserts check the tables at compile time.
template <std::size_t N>
constexpr const char* Lookup(const std::array<CodeName, N>& table, std::uint8_t code) {
  for (const CodeName& entry : table) {
    if (entry.code == code) {
      return entry.name;
    }
  }
  return kUnknown;
}

// Codes 0x0A..0x0F and 0x12 upward are unnamed and print "unknow". The RAID report stops after the
// status line for every code above 15, which covers 0x10 and 0x11.
constexpr std::array<CodeName, 12> kRaidStatus{{
    {0, "Good"},
    {1, "Degraded"},
    {2, "Rebuilding"},
    {3, "Rebuild_Failed"},
    {4, "Data_Lost"},
    {5, "Migrating"},
    {6, "Verifying"},
    {7, "Verify_Failed"},
    {8, "Rebuilding_Paused"},
    {9, "Verifying_Paused"},
    {0x10, "Not_Configured"},
    {0x11, "Broken"},
}};

// Not contiguous: 0x0D..0x10 and 0x12..0x1A have no name.
constexpr std::array<CodeName, 15> kPortStatus{{
    {0, "Good"},
    {1, "Rebuilding"},
    {2, "Empty"},
    {3, "Missing"},
    {4, "Blank"},
    {5, "ID_Mismatch"},
    {6, "Rejected"},
    {7, "Predictive_Failure"},
    {8, "Failed"},
    {9, "Spare"},
    {0x0A, "Not_Participating"},
    {0x0B, "Verifying"},
    {0x0C, "Migrating"},
    {0x11, "Rebuilding_Paused"},
    {0x1B, "Verifying_Paused"},
}};

constexpr std::array<CodeName, 4> kCurrentMode{{
    {0, "Normal(Non-RAID)"},
    {1, "RAID0"},
    {2, "RAID1"},
    {3, "JBOD(Span)"},
}};

// A volume's stripe-size code: 4 KB << code. Not the mode change's numbering.
constexpr std::array<CodeName, 8> kStripeSize{{
    {0, "4KB"},
    {1, "8KB"},
    {2, "16KB"},
    {3, "32KB"},
    {4, "64KB"},
    {5, "128KB"},
    {6, "256KB"},
    {7, "512KB"},
}};

// These check a first entry, one code past the stripe table and an entry after a gap in the port
// table.
static_assert(Lookup(kStripeSize, 0)[0] == '4');
static_assert(Lookup(kStripeSize, 8) == kUnknown);
static_assert(Lookup(kPortStatus, 0x1B)[0] == 'V');

void PrintName(const char* name) {
  std::printf("(%s)\n", name);
}

// For units up to 31, PrintCapacity prints units × 33 in MB, so 31 gives "(~1023 MB)". Above that
// it divides by 1000 for GB, so 100 units gives 3300 MB, printed as "(~3 GB)".
constexpr std::uint32_t kMegabyteLimit = 31;  // units of 2^25 bytes
constexpr std::uint32_t kUnitMegabytes = 33;  // 2^25 bytes, rounded to MB

constexpr char kStars53[] = "*****************************************************";
static_assert(sizeof(kStars53) == 53 + 1);

}  // namespace

const char* RaidStatusName(std::uint8_t code) {
  return Lookup(kRaidStatus, code);
}
const char* PortStatusName(std::uint8_t code) {
  return Lookup(kPortStatus, code);
}
const char* CurrentModeName(std::uint8_t code) {
  return Lookup(kCurrentMode, code);
}
const char* StripeSizeName(std::uint8_t code) {
  return Lookup(kStripeSize, code);
}

void vShowRaidStatus(std::uint8_t code) {
  PrintName(RaidStatusName(code));
}
void vShowPortStatus(std::uint8_t code) {
  PrintName(PortStatusName(code));
}
void vShowCurrentMode(std::uint8_t code) {
  PrintName(CurrentModeName(code));
}
void vShowStripeSize(std::uint8_t code) {
  PrintName(StripeSizeName(code));
}

// Bits 16..47 count groups of 65536 blocks. Multiplying by the block size in 512-byte units gives
// units of 65536 × 512 = 2^25 bytes.
std::uint32_t CapacityUnits(std::uint32_t countBits16To47, std::uint32_t sectorUnits) {
  return countBits16To47 * sectorUnits;
}

void PrintCapacity(std::uint32_t units) {
  if (units <= kMegabyteLimit) {
    std::printf("(~%d MB)", static_cast<int>(units * kUnitMegabytes));
  } else {
    const std::uint32_t megabytes = units * kUnitMegabytes;  // wraps, as it always has
    std::printf("(~%d GB)", static_cast<int>(megabytes / 1000));
  }
}

void vShowHddSize(const std::uint8_t* count, std::uint16_t bytesPerBlock) {
  // Bytes 2..5 of the big-endian count are bits 16..47, and the shift turns the block size into
  // 512-byte units. For example, count 00 00 00 01 00 00 00 00 with 512-byte blocks gives 65536 ×
  // 1 units, printed as "(~2162 GB)".
  PrintCapacity(CapacityUnits(ReadBe32(count + 2), bytesPerBlock >> 9));
  std::putchar('\n');
}

// Prints rows of 16 bytes, each led by its offset. The dump is framed by star lines and appears
// only when ParfShowRawData is nonzero.
void vShowRawData(const std::uint8_t* page) {
  if (ParfShowRawData == 0) {
    return;
  }
  std::puts(kStars53);
  std::puts("      00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
  for (std::size_t row = 0; row < kAtaPageSize; row += 16) {
    std::printf("0x%03X ", static_cast<unsigned>(row));
    for (std::size_t i = row; i < row + 16; ++i) {
      std::printf("%02X ", page[i]);
    }
    std::putchar('\n');
  }
  std::puts(kStars53);
}

// Prints the rule that closes each report after it succeeds.
void cmdend_wait() {
  std::puts(kRule58);
}

void PrintAtaString(const std::uint8_t* start, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    std::putchar(AtaStringChar(start, i));
  }
}

void PrintHexBytes(const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    std::printf("%02X", bytes[i]);
  }
}

// The two bytes are copied into a local before BTLWord turns them to host order. vShowHddSize
// needs that host-order value for the capacity.
void PrintBlockSizeAndCount(const std::uint8_t (&bytesPerBlock)[2],
                            const std::uint8_t (&totalBlocks)[8]) {
  std::uint16_t blockSize;
  std::memcpy(&blockSize, bytesPerBlock, sizeof blockSize);
  BTLWord(&blockSize);  // big-endian on the wire
  std::printf("Bytes Per Block: 0x%04X\n", blockSize);

  std::printf("Total Blocks: 0x");
  PrintHexBytes(totalBlocks, sizeof totalBlocks);
  vShowHddSize(totalBlocks, blockSize);
}
