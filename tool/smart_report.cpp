// -sr, -se, -sd, -ss and the SMART thresholds report (reached by no option).
#include <cstdio>
#include <cstring>

#include "controller/corvane.h"
#include "controller/byte_order.h"
#include "tool/ata_page.h"
#include "tool/drivers.h"
#include "tool/params.h"
#include "tool/report_helpers.h"
#include "tool/smart_names.h"

namespace {

// The attribute table of SFF-8035i: 30 entries of 12 bytes from page byte 2.
constexpr std::size_t kAttributeTable = 2;
constexpr std::size_t kAttributeSize = 12;
constexpr std::size_t kAttributeCount = 30;
// 2 + 30 × 12 = 362, the first page byte past the attribute table. The assert fails if any of
// these three constants is changed alone.
static_assert(kAttributeTable + kAttributeCount * kAttributeSize == 362);

// Offsets inside one 12-byte attribute entry: byte 0 is the ID, bytes 3 and 4 are the current and
// worst values, and bytes 5 to 10 are the raw value.
constexpr std::size_t kAttrCurrent = 3;
constexpr std::size_t kAttrWorst = 4;
constexpr std::size_t kAttrRaw = 5;  // 6 bytes, least significant first
constexpr std::size_t kAttrRawLength = 6;
// In the threshold page, an entry keeps its ID at byte 0 and its threshold at byte 1.
constexpr std::size_t kThresholdValue = 1;

// Enables SMART on the port first, as the reading reports always do. The
// reports differ only in the blank after the colon of the failure line.
bool EnableSmart(std::uint8_t port, const char* blank) {
  // ResultCode turns the command's return value into a code, and any nonzero code counts as
  // failure. The if-initializer keeps code scoped to this check.
  if (const unsigned code = ResultCode(IFCmdSmartEnable(port)); code != 0) {
    // The data report passes "" and prints "code:0x05", while the other reports pass " " and print
    // "code: 0x05".
    std::printf("Smart Enable fail, error code:%s0x%02X\n", blank, code);
    return false;
  }
  std::puts("Smart Enable Success");
  return true;
}

void PrintAttributeRow(unsigned index, const std::uint8_t* entry) {
  // The index takes two columns, and the name is padded to kSmartNameWidth, so each hex field sits
  // under its title in the header line.
  std::printf("%2d: ", index);
  std::printf("  %s", SmartAttributeNameOf(entry[0]));
  std::printf("    0x%02X,", entry[0]);
  std::printf("      0x%02X,", entry[kAttrCurrent]);
  std::printf("       0x%02X,", entry[kAttrWorst]);
  std::putchar(' ');
  // Prints the raw bytes from index 5 down to 0, giving most significant first. Stored bytes 10 27
  // 00 00 00 00 print as 000000002710. Testing i-- > 0 checks before decrementing, so the unsigned
  // counter never wraps.
  for (std::size_t i = kAttrRawLength; i-- > 0;) {
    std::printf("%02X", entry[kAttrRaw + i]);
  }
  std::putchar('\n');
}

// -se and -sd print the same report but for their header and their verb.
struct SmartSwitch {
  const char* header;
  const char* verb;  // "Enable" or "Disable"
  // Called with the global ParPort.
  int (*command)(std::uint8_t port);
};

// Unlike the reading reports, this path does not call EnableSmart first, so -sd sends only the
// disable command.
bool SwitchSmart(const SmartSwitch& smart) {
  std::puts(smart.header);
  std::printf("\nSMART %s from Physical Port: %d\n", smart.verb, ParPort);
  // On failure it returns before cmdend_wait, so only a successful switch waits there.
  if (const unsigned code = ResultCode(smart.command(ParPort)); code != 0) {
    std::printf("Smart %s fail, error code:0x%02X\n", smart.verb, code);
    return false;
  }
  std::printf("Smart %s Success\n", smart.verb);
  cmdend_wait();
  return true;
}

}  // namespace

bool TestGetSmartData() {
  std::puts("-------- [GetSmartData] --------------");
  std::printf("\nGet SMART Data from Physical Port: %d\n", ParPort);
  if (!EnableSmart(ParPort, "")) {
    return false;
  }
  std::uint8_t page[kAtaPageSize];
  // fetch.half is zero on success; otherwise it names the failing half, and fetch.code holds that
  // half's error code.
  if (const PageFetch fetch = FetchAtaPage(IFCmdGetSmartData, ParPort, page); fetch.half != 0) {
    std::printf("Get Smart Data %u fail, error code:0x%02X\n", fetch.half, fetch.code);
    return false;
  }
  // The first two page bytes hold the structure version, read least significant first.
  std::printf("Smart structure version: 0x%04X\n", ReadLe16(page));
  std::puts("Index Attribute Name                      Att ID, CurrValue, WorstValue, RawValue(hex)");
  for (unsigned i = 0; i < kAttributeCount; ++i) {
    const std::uint8_t* entry = page + kAttributeTable + kAttributeSize * i;
    // An ID of 0 marks an empty slot. The loop stops at the first one, so any entries after it are
    // not printed.
    if (entry[0] == 0) {
      break;
    }
    PrintAttributeRow(i, entry);
  }
  // Dumps the whole fetched page after the decoded rows.
  vShowRawData(page);
  cmdend_wait();
  return true;
}

bool TestGetSmartStatus() {
  std::puts("-------- [GetSmartStatus] ------------");
  std::printf("\nGet SMART Status from Physical Port: %d\n", ParPort);
  if (!EnableSmart(ParPort, " ")) {
    return false;
  }
  SmartStatusInfo info;
  if (const unsigned code = ResultCode(IFCmdGetSmartStatus(ParPort, &info)); code != 0) {
    std::printf("Get Smart Status fail, error code: 0x%02X\n", code);
    return false;
  }
  std::uint16_t status;
  // Copies the two status bytes into an aligned local so they can be treated as one 16-bit word.
  std::memcpy(&status, info.status, sizeof status);
  BTLWord(&status);  // big-endian on the wire
  std::printf("Smart Status: 0x%04X\n", status);
  cmdend_wait();
  return true;
}

bool TestSmartEnable() {
  // Same flow as TestSmartDisable; only the header, verb and command differ.
  return SwitchSmart({"-------- [SmartEnable] ---------------", "Enable", IFCmdSmartEnable});
}

bool TestSmartDisable() {
  return SwitchSmart({"-------- [SmartDisable] --------------", "Disable", IFCmdSmartDisable});
}

bool TestGetSmartThreshold() {
  std::puts("-------- [GetSmartThreshold] ---------");
  std::printf("\nGet SMART Threshold from Physical Port: %d\n", ParPort);
  if (!EnableSmart(ParPort, " ")) {
    return false;
  }
  std::uint8_t page[kAtaPageSize];
  // IFCmdGetSmartThreshole is used under its own spelling.
  if (const PageFetch fetch = FetchAtaPage(IFCmdGetSmartThreshole, ParPort, page);
      fetch.half != 0) {
    std::printf("Get Smart Threshole %u fail, error code: 0x%02X\n", fetch.half, fetch.code);
    return false;
  }
  std::printf("Smart structure version: 0x%04X\n", ReadLe16(page));
  std::puts("Index Att ID, Threshold(hex)");
  // Unlike the data report, this loop has no stop at ID 0, so all 30 slots print, including empty
  // ones.
  for (unsigned i = 0; i < kAttributeCount; ++i) {
    const std::uint8_t* entry = page + kAttributeTable + kAttributeSize * i;
    std::printf("%2d: ", i);
    std::printf("    0x%02X,", entry[0]);
    std::printf("     0x%02X\n", entry[kThresholdValue]);
  }
  vShowRawData(page);
  cmdend_wait();
  return true;
}
