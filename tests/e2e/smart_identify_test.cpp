// -sr, -ss, -se, -sd and -id against a simulated disk: the whole standard
// output byte for byte, the exit status, and the heads of the commands the
// firmware took, in order. Pages are laid out here from the disk's side; the
// expected text is written out in full, the long reports and the hex dumps in
// tests/expected.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulator/fake_machine.h"
#include "tests/e2e/report_fixture.h"
#include "tests/support/golden.h"
#include "simulator/firmware.h"
#include "simulator/wire.h"
#include "tests/e2e/expected_text.h"

namespace e2e {
namespace {

using namespace std::string_literals;
using Head = std::vector<std::uint8_t>;

// ---- Command heads ----------------------------------------------------------

Head SmartEnable(std::uint8_t port) { return CommandHead(0xB1, 0xD8, port, 0); }
// Each head pairs a command code with a sub-code, and the Disk scenario below matches on those
// same bytes. SMART enable, disable, data and status all share code 0xB1 and differ only in the
// sub-code.
Head SmartDisable(std::uint8_t port) { return CommandHead(0xB1, 0xD9, port, 0); }
// A SMART data page arrives as two separate commands, half 0 and half 1. The messages later number
// them 1 and 2.
Head SmartData(std::uint8_t port, std::uint8_t half) { return CommandHead(0xB1, 0xD0, port, half); }
Head SmartStatus(std::uint8_t port) { return CommandHead(0xB1, 0xDA, port, 0); }
// IDENTIFY has a code of its own and sub-code 0, and is also fetched in two halves.
Head Identify(std::uint8_t port, std::uint8_t half) { return CommandHead(0xEC, 0x00, port, half); }

// Only the head is the host's: the rest of the mailbox still holds whatever
// the previous acknowledgement left there.
std::vector<Head> HeadsOf(const std::vector<sim::Image>& log) {
  // Tests compare heads only, so an expected list never depends on what earlier acknowledgements
  // left in the rest of the mailbox image.
  std::vector<Head> heads;
  for (const sim::Image& image : log) heads.push_back(HeadOf(image));
  return heads;
}

// ---- The disk behind the firmware -------------------------------------------

// One command (by code, sub-code and half) that gets a chosen answer.
struct Fault {
  // The port is not part of the match, so a fault fires for the same code, sub-code and half on
  // any port.
  std::uint8_t code;
  std::uint8_t sub;
  std::uint8_t half;
  // This answer is returned in place of the one the disk would otherwise give.
  sim::Answer answer;
};

// Serves page to the SMART data and IDENTIFY commands (a test uses one or the
// other), statusRecord to SMART status, and status 0 to enable and disable.
sim::Scenario Disk(const sim::AtaPage& page, std::vector<std::uint8_t> statusRecord = {},
                   std::optional<Fault> fault = std::nullopt) {
  sim::Scenario scenario;
  // The page, the record and the fault are captured by copy, because the firmware calls the
  // scenario after Disk has returned.
  scenario.respond = [page, statusRecord, fault](const sim::Image& command) {
    const std::uint8_t code = command[sim::kCodeByte];
    const std::uint8_t sub = command[sim::kSubCodeByte];
    const std::uint8_t half = command[sim::kHalfByte];
    // The fault is checked first, so it can replace even a data or IDENTIFY half. It replaces only
    // the one exact code, sub-code and half triple.
    if (fault && fault->code == code && fault->sub == sub && fault->half == half) {
      return fault->answer;
    }
    // IDENTIFY matches on the code alone, and both kinds of read get halves of the same page. That
    // is why a test uses one or the other.
    if ((code == 0xB1 && sub == 0xD0) || code == 0xEC) return sim::HalfPageAnswer(page, half);
    // Enable and disable get the default answer. Only SMART status carries a record.
    sim::Answer answer;
    if (code == 0xB1 && sub == 0xDA) answer.record = statusRecord;
    return answer;
  };
  return scenario;
}

// ---- SMART data pages ---------------------------------------------------------

struct Attribute {
  // One 12-byte table entry as the test sets it. The two flag bytes and the reserved byte are
  // filled by SmartPage, not taken from here.
  std::uint8_t id;
  std::uint8_t current;
  std::uint8_t worst;
  // The report prints these bytes most significant first: {0x23,0x00,0x12,0x00,0x2B,0x00} shows as
  // 002B00120023.
  std::array<std::uint8_t, 6> raw;  // least significant first
};

// Version bytes, then 12-byte entries from byte 2 in the order given (a 31st
// lands after the table). Flags and the reserved byte hold values that no row
// may show.
sim::AtaPage SmartPage(std::uint8_t version0, std::uint8_t version1,
                       const std::vector<Attribute>& attributes) {
  // Zero-filling leaves every entry after the last one given with id 0, the empty entry at which
  // the report stops its rows.
  sim::AtaPage page{};
  page[0] = version0;
  page[1] = version1;
  // Entry i starts at byte 2 + 12·i. Entry 21 spans bytes 254–265, across the 256-byte join of the
  // halves, and thirty entries end at byte 361.
  std::size_t at = 2;
  for (const Attribute& a : attributes) {
    page[at] = a.id;
    // The first flag byte is set to 0x2F and the second stays 0, so a row that showed flags would
    // stand out in the expected text.
    page[at + 1] = 0x2F;
    page[at + 3] = a.current;
    page[at + 4] = a.worst;
    // Raw bytes go to offsets 5–10 of the entry, in the order given.
    for (std::size_t i = 0; i < 6; ++i) page[at + 5 + i] = a.raw[i];
    // Offset 11 is the reserved byte, marked so that a row that read it would not match.
    page[at + 11] = 0xEE;
    at += 12;
  }
  return page;
}

// Thirty named, shared, case-twin and unknown IDs, entry 21 straddling the two
// halves, and a 31st entry just past the table.
const std::vector<Attribute> kThirtyAttributes{
    {0x01, 0x64, 0x40, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}},
    {0x0D, 0x65, 0x41, {0x01, 0x11, 0x00, 0x80, 0x00, 0xEF}},
    {0xC9, 0x66, 0x42, {0x02, 0x12, 0x00, 0x80, 0x00, 0xEE}},
    {0xBF, 0x67, 0x43, {0x03, 0x13, 0x00, 0x80, 0x00, 0xED}},
    {0xDD, 0x68, 0x44, {0x04, 0x14, 0x00, 0x80, 0x00, 0xEC}},
    {0x0E, 0x69, 0x45, {0x05, 0x15, 0x00, 0x80, 0x00, 0xEB}},
    {0xB2, 0x6A, 0x46, {0x06, 0x16, 0x00, 0x80, 0x00, 0xEA}},
    {0xFF, 0x6B, 0x47, {0x07, 0x17, 0x00, 0x80, 0x00, 0xE9}},
    {0xB4, 0x6C, 0x48, {0x08, 0x18, 0x00, 0x80, 0x00, 0xE8}},
    {0xFE, 0x6D, 0x49, {0x09, 0x19, 0x00, 0x80, 0x00, 0xE7}},
    {0xC2, 0x6E, 0x4A, {0x0A, 0x1A, 0x00, 0x80, 0x00, 0xE6}},
    {0xE7, 0x6F, 0x4B, {0x0B, 0x1B, 0x00, 0x80, 0x00, 0xE5}},
    {0xAA, 0x70, 0x4C, {0x0C, 0x1C, 0x00, 0x80, 0x00, 0xE4}},
    {0xE8, 0x71, 0x4D, {0x0D, 0x1D, 0x00, 0x80, 0x00, 0xE3}},
    {0xB0, 0x72, 0x4E, {0x0E, 0x1E, 0x00, 0x80, 0x00, 0xE2}},
    {0xB6, 0x73, 0x4F, {0x0F, 0x1F, 0x00, 0x80, 0x00, 0xE1}},
    {0x16, 0x74, 0x50, {0x10, 0x20, 0x00, 0x80, 0x00, 0xE0}},
    {0xE2, 0x75, 0x51, {0x11, 0x21, 0x00, 0x80, 0x00, 0xDF}},
    {0xF9, 0x76, 0x52, {0x12, 0x22, 0x00, 0x80, 0x00, 0xDE}},
    {0x09, 0x77, 0x53, {0x13, 0x23, 0x00, 0x80, 0x00, 0xDD}},
    {0x05, 0x78, 0x54, {0x14, 0x24, 0x00, 0x80, 0x00, 0xDC}},
    {0xEA, 0x79, 0x55, {0x15, 0x25, 0x00, 0x80, 0x00, 0xDB}},
    {0x02, 0x7A, 0x56, {0x16, 0x26, 0x00, 0x80, 0x00, 0xDA}},
    {0xD3, 0x7B, 0x57, {0x17, 0x27, 0x00, 0x80, 0x00, 0xD9}},
    {0xAE, 0x7C, 0x58, {0x18, 0x28, 0x00, 0x80, 0x00, 0xD8}},
    {0xFC, 0x7D, 0x59, {0x19, 0x29, 0x00, 0x80, 0x00, 0xD7}},
    {0xB3, 0x7E, 0x5A, {0x1A, 0x2A, 0x00, 0x80, 0x00, 0xD6}},
    {0xC7, 0x7F, 0x5B, {0x1B, 0x2B, 0x00, 0x80, 0x00, 0xD5}},
    {0xD0, 0x80, 0x5C, {0x1C, 0x2C, 0x00, 0x80, 0x00, 0xD4}},
    {0x0C, 0x81, 0x5D, {0x1D, 0x2D, 0x00, 0x80, 0x00, 0xD3}},
    {0x05, 0x99, 0x99, {0x99, 0x99, 0x99, 0x99, 0x99, 0x99}},
};


// An empty first entry before a named one, and markers on both sides of the
// join of the halves and past the table, for the dump.
sim::AtaPage EmptyTablePage() {
  // The empty entry at byte 2 ends the table at once, so the named id 5 entry behind it never
  // becomes a row.
  sim::AtaPage page = SmartPage(0x10, 0x00,
                                {{0x00, 0x64, 0x40, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}},
                                 {0x05, 0x64, 0x40, {0x10, 0x00, 0x00, 0x00, 0x00, 0x00}}});
  // Half 0 ends at byte 255 and half 1 begins at 256; a dump that lost or swapped a half would
  // move these two markers.
  page[255] = 0x5A;
  page[256] = 0xA5;
  // Byte 362 is the first byte past thirty entries, and byte 511 is the last byte of the page.
  page[362] = 0x77;
  page[511] = 0xFF;
  return page;
}

// The -sr report up to its data, once the enable has succeeded.
std::string SmartDataEnabled(int port) {
  // Used only where the enable was acknowledged; failure reports that stop at the enable build on
  // SmartDataHead directly.
  return SmartDataHead(port) + "Smart Enable Success\n";
}
// The heading is printed even when no row follows, as the empty-table cases expect.
const std::string kAttributeHeading =
    "Index Attribute Name                      Att ID, CurrValue, WorstValue, RawValue(hex)\n";

// ---- IDENTIFY pages -------------------------------------------------------------

struct Identity {
  // Strings shorter than their field are padded with blanks by PutAtaString, and the report prints
  // the whole field.
  std::string model;     // padded with blanks to 40
  std::string firmware;  // to 8
  std::string serial;    // to 20
  std::uint64_t sectors;
  // Bit 14 alone gives 512-byte sectors. With bit 12 also set, the size comes from wordsPerSector;
  // bit 13 and bits 3–0 change nothing.
  std::uint16_t word106;
  std::uint32_t wordsPerSector;  // words 117-118
};

// Byte offsets are twice the ATA word numbers: serial at words 10–19, firmware at 23–26, model at
// 27–46, the sector count at 100–103, and word 106 at byte 212.
sim::AtaPage IdentifyPage(const Identity& disk) {
  sim::AtaPage page{};
  sim::PutAtaString(&page[20], disk.serial, 20);
  sim::PutAtaString(&page[46], disk.firmware, 8);
  sim::PutAtaString(&page[54], disk.model, 40);
  sim::PutLe(&page[200], disk.sectors, 8);
  sim::PutLe(&page[212], disk.word106, 2);
  sim::PutLe(&page[234], disk.wordsPerSector, 4);
  page[511] = 0xA5;  // integrity word area: must change nothing
  return page;
}

// The identity strings stay fixed so that kWdStrings serves every case; only the count and the
// sector-size words vary.
Identity Wd(std::uint64_t sectors, std::uint16_t word106, std::uint32_t wordsPerSector) {
  return {"WDC WD10EZEX-08WN4A0", "01.01A01", "WD-WCC6Y3KX2E7N", sectors, word106, wordsPerSector};
}

// The model is 20 characters plus 20 blanks, and the serial 15 plus 5. The firmware fills its 8
// exactly. There is no trailing newline, because each case begins its next line with one.
const std::string kWdStrings =
    "Model Number: WDC WD10EZEX-08WN4A0                    "
    "\nFirmware Revision: 01.01A01"
    "\nSerial Number: WD-WCC6Y3KX2E7N     ";

// The model in the disk's byte order, the rest mostly zero.
sim::AtaPage RawIdentifyPage() {
  // Each ATA string word holds its two characters swapped, so bytes X W Z Y print as WXYZ.
  sim::AtaPage page{};
  page[54] = 'X';
  page[55] = 'W';
  page[56] = 'Z';
  page[57] = 'Y';
  // 0x20 in byte 2 of the little-endian count is 0x200000 sectors, which the report gives as ~1
  // GB.
  page[202] = 0x20;  // 0x200000 sectors
  page[213] = 0x40;  // word 106: bit 14 only
  page[235] = 0x08;  // words 117-118: 2048, not looked at without bit 12
  // Byte 256 is the first byte of half 1, a marker for the golden dump.
  page[256] = 0x5A;
  page[511] = 0xA5;
  return page;
}


// ---- Checks -------------------------------------------------------------------

struct Expected {
  // Failure reports hold no closing rule, which is why kRule is added per case and not here.
  std::string report;  // between the selected line and the closing line
  int status;
  std::vector<Head> heads;
};

// stderr must be empty even for status 7, because failure lines go to standard output inside the
// framed report.
void ExpectRun(const char* name, const ReportRun& run, const Expected& expected) {
  EXPECT_SAME_TEXT(run.result.out, FramedReport(expected.report)) << name << "\n" << run.result;
  EXPECT_EQ(run.result.err, "") << name;
  EXPECT_EQ(run.result.status, expected.status) << name << "\n" << run.result;
  // Heads are compared in order, so an extra, missing or reordered command fails the case.
  EXPECT_EQ(HeadsOf(run.commands), expected.heads) << name;
}

using SmartReports = ReportTest;
using IdentifyReport = ReportTest;

TEST_F(SmartReports, DataReportListsAttributesUpToTheFirstEmptyEntry) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    sim::AtaPage page;
    std::string report;
    std::vector<Head> heads;
  };
  // Every data case sends the enable first, then both halves, as the heads show.
  const Case cases[] = {
      {"thirty entries fill the table, nothing past it is an entry",
       {"-sr", "0"},
       SmartPage(0x10, 0x00, kThirtyAttributes),
       support::Golden("sr-thirty-attributes.txt"),
       {SmartEnable(0), SmartData(0, 0), SmartData(0, 1)}},
      {"rows stop at the first empty entry, port 1",
       {"-sr", "1"},
       SmartPage(0x34, 0x12,
                 {{0xC2, 0x6B, 0x63, {0x23, 0x00, 0x12, 0x00, 0x2B, 0x00}},
                  {0x09, 0x57, 0x57, {0xB4, 0x25, 0x00, 0x00, 0x00, 0x00}},
                  {0x00, 0xC8, 0xC8, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
                  {0x05, 0xC8, 0xC8, {0x02, 0x00, 0x00, 0x00, 0x00, 0x00}}}),
       SmartDataEnabled(1) + "Smart structure version: 0x1234\n" + kAttributeHeading +
           " 0:   Temperature                           0xC2,      0x6B,       0x63, 002B00120023\n"
           " 1:   Power-On Hours                        0x09,      0x57,       0x57, 0000000025B4\n" +
           kRule,
       {SmartEnable(1), SmartData(1, 0), SmartData(1, 1)}},
      {"empty first entry, with the dump",
       {"-sr", "0", "-r"},
       EmptyTablePage(),
       SmartDataEnabled(0) + "Smart structure version: 0x0010\n" + kAttributeHeading +
           support::Golden("sr-empty-table-dump.txt") + kRule,
       {SmartEnable(0), SmartData(0, 0), SmartData(0, 1)}},
      {"empty first entry, without the dump",
       {"-sr", "0"},
       EmptyTablePage(),
       SmartDataEnabled(0) + "Smart structure version: 0x0010\n" + kAttributeHeading + kRule,
       {SmartEnable(0), SmartData(0, 0), SmartData(0, 1)}},
  };
  // Each of these runs ends with status 0.
  for (const Case& c : cases) {
    ExpectRun(c.name, RunAgainst(Disk(c.page), c.args), {c.report, 0, c.heads});
  }
}

TEST_F(SmartReports, StatusEnableAndDisableReports) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::uint8_t> statusRecord;
    std::string report;
    std::vector<Head> heads;
  };
  const Case cases[] = {
      {"status word from record bytes 4-5, big-endian",
       {"-ss", "0"},
       {0xFF, 0xEE, 0xDD, 0xCC, 0x12, 0x34, 0xBB, 0xAA},
       SmartStatusHead(0) +
           "Smart Enable Success\n"
           "Smart Status: 0x1234\n" +
           kRule,
       {SmartEnable(0), SmartStatus(0)}},
      {"status on port 1",
       {"-ss", "1"},
       {0x00, 0x00, 0x00, 0x00, 0xC2, 0x4F, 0x00, 0x00},
       SmartStatusHead(1) +
           "Smart Enable Success\n"
           "Smart Status: 0xC24F\n" +
           kRule,
       {SmartEnable(1), SmartStatus(1)}},
      {"enable, port 0",
       {"-se", "0"},
       {},
       SmartEnableHead(0) +
           "Smart Enable Success\n" +
           kRule,
       {SmartEnable(0)}},
      {"enable, port 1",
       {"-se", "1"},
       {},
       SmartEnableHead(1) +
           "Smart Enable Success\n" +
           kRule,
       {SmartEnable(1)}},
      {"disable sends no enable, port 0",
       {"-sd", "0"},
       {},
       SmartDisableHead(0) +
           "Smart Disable Success\n" +
           kRule,
       {SmartDisable(0)}},
      {"disable, port 1",
       {"-sd", "1"},
       {},
       SmartDisableHead(1) +
           "Smart Disable Success\n" +
           kRule,
       {SmartDisable(1)}},
  };
  for (const Case& c : cases) {
    // An empty page serves here, since none of these runs asks for data.
    ExpectRun(c.name, RunAgainst(Disk(sim::AtaPage{}, c.statusRecord), c.args), {c.report, 0, c.heads});
  }
}

TEST_F(SmartReports, FirstFailedCommandEndsTheReportWithStatus7) {
  const sim::AtaPage page = SmartPage(0x10, 0x00, kThirtyAttributes);
  const std::vector<std::uint8_t> statusRecord{0, 0, 0, 0, 0x12, 0x34, 0, 0};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Fault fault;
    std::string report;
    std::vector<Head> heads;
  };
  const Case cases[] = {
      {"-sr: enable refused, no read sent",
       {"-sr", "0"},
       {0xB1, 0xD8, 0, sim::StatusAnswer(0x05)},
       SmartDataHead(0) + "Smart Enable fail, error code:0x05\n",
       {SmartEnable(0)}},
      {"-sr: first half refused, no second half asked for",
       {"-sr", "1"},
       {0xB1, 0xD0, 0, sim::HalfPageAnswer(page, 0, 0x80)},
       SmartDataEnabled(1) +
           "Get Smart Data 1 fail, error code:0x80\n",
       {SmartEnable(1), SmartData(1, 0)}},
      {"-sr: second half refused, first half not printed",
       {"-sr", "0", "-r"},
       {0xB1, 0xD0, 1, sim::HalfPageAnswer(page, 1, 0x04)},
       SmartDataEnabled(0) + "Get Smart Data 2 fail, error code:0x04\n",
       {SmartEnable(0), SmartData(0, 0), SmartData(0, 1)}},
      {"-ss: enable refused, blank after the colon",
       {"-ss", "0"},
       {0xB1, 0xD8, 0, sim::StatusAnswer(0x05)},
       SmartStatusHead(0) + "Smart Enable fail, error code: 0x05\n",
       {SmartEnable(0)}},
      {"-ss: status refused",
       {"-ss", "1"},
       {0xB1, 0xDA, 0, sim::StatusAnswer(0x21)},
       SmartStatusHead(1) +
           "Smart Enable Success\n"
           "Get Smart Status fail, error code: 0x21\n",
       {SmartEnable(1), SmartStatus(1)}},
      {"-ss: status acknowledged with a bad signature",
       {"-ss", "0"},
       {0xB1, 0xDA, 0, sim::BadSignatureAnswer(7)},
       SmartStatusHead(0) +
           "Smart Enable Success\n"
           "Ack Signature Mismatch\n"
           "Get Smart Status fail, error code: 0xE0\n",
       {SmartEnable(0), SmartStatus(0)}},
      {"-se refused",
       {"-se", "0"},
       {0xB1, 0xD8, 0, sim::StatusAnswer(0x33)},
       SmartEnableHead(0) + "Smart Enable fail, error code:0x33\n",
       {SmartEnable(0)}},
      {"-sd refused",
       {"-sd", "1"},
       {0xB1, 0xD9, 0, sim::StatusAnswer(0x44)},
       SmartDisableHead(1) + "Smart Disable fail, error code:0x44\n",
       {SmartDisable(1)}},
  };
  for (const Case& c : cases) {
    // Each of these runs ends with status 7.
    ExpectRun(c.name, RunAgainst(Disk(page, statusRecord, c.fault), c.args), {c.report, 7, c.heads});
  }
}

TEST_F(IdentifyReport, PrintsIdentityBlocksSectorSizeAndCapacity) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    sim::AtaPage page;
    std::string report;
    std::vector<Head> heads;
  };
  const std::vector<Head> port0{Identify(0, 0), Identify(0, 1)};
  // The port heading comes only after both halves succeed; the failure reports below lack it.
  const std::string head0 = IdentifyHead(0) + "\n<Port 0 Identify Device Data>\n";
  const Case cases[] = {
      {"1 TB of 512-byte sectors",
       {"-id", "0"},
       IdentifyPage(Wd(1953525168, 0x4000, 0)),
       head0 + kWdStrings + "\nTotal Blocks: 0x0000000074706DB0,512 bytes per sector(~983 GB)\n" +
           kRule,
       port0},
      {"4096-byte logical sectors, port 1",
       {"-id", "1"},
       IdentifyPage({"ST4000NM0035-1V4107", "TNC3", "ZC1A2B3C", 244190646, 0x5000, 2048}),
       IdentifyHead(1) + "\n<Port 1 Identify Device Data>\n" +
           "Model Number: ST4000NM0035-1V4107                     "
           "\nFirmware Revision: TNC3    "
           "\nSerial Number: ZC1A2B3C            "
           "\nTotal Blocks: 0x000000000E8E0DB6,4096 bytes per sector(~983 GB)\n" +
           kRule,
       {Identify(1, 0), Identify(1, 1)}},
      {"bits 12 and 13: size still from words 117-118, bits 3-0 ignored",
       {"-id", "0"},
       IdentifyPage(Wd(244190646, 0x7003, 2048)),
       head0 + kWdStrings + "\nTotal Blocks: 0x000000000E8E0DB6,4096 bytes per sector(~983 GB)\n" +
           kRule,
       port0},
      {"bit 13 alone: 512, words 117-118 not looked at",
       {"-id", "0"},
       IdentifyPage(Wd(1953525168, 0x6003, 2048)),
       head0 + kWdStrings + "\nTotal Blocks: 0x0000000074706DB0,512 bytes per sector(~983 GB)\n" +
           kRule,
       port0},
      {"2080 words per sector: the remainder is dropped",
       {"-id", "0"},
       IdentifyPage(Wd(244190646, 0x5000, 2080)),
       head0 + kWdStrings + "\nTotal Blocks: 0x000000000E8E0DB6,4096 bytes per sector(~983 GB)\n" +
           kRule,
       port0},
      {"65536 words per sector leave a multiplier of 0",
       {"-id", "0"},
       IdentifyPage(Wd(1953525168, 0x5000, 65536)),
       head0 + kWdStrings + "\nTotal Blocks: 0x0000000074706DB0,0 bytes per sector(~0 MB)\n" +
           kRule,
       port0},
      {"31 units: the largest MB figure",
       {"-id", "0"},
       IdentifyPage(Wd(31 * 65536, 0x4000, 0)),
       head0 + kWdStrings + "\nTotal Blocks: 0x00000000001F0000,512 bytes per sector(~1023 MB)\n" +
           kRule,
       port0},
      {"count bits below 16 and above 47 do not enter the capacity",
       {"-id", "0"},
       IdentifyPage(Wd(0x000100000000FFFF, 0x4000, 0)),
       head0 + kWdStrings + "\nTotal Blocks: 0x000100000000FFFF,512 bytes per sector(~0 MB)\n" +
           kRule,
       port0},
      {"zero bytes inside the strings are written",
       {"-id", "0"},
       IdentifyPage({"AB\0CD"s, "1\0002"s, "S\0"s, 1953525168, 0x4000, 0}),
       head0 + "Model Number: AB\0CD                                   "s +
           "\nFirmware Revision: 1\0002     "s + "\nSerial Number: S\0                  "s +
           "\nTotal Blocks: 0x0000000074706DB0,512 bytes per sector(~983 GB)\n" + kRule,
       port0},
      {"all-zero page",
       {"-id", "0"},
       sim::AtaPage{},
       head0 + "Model Number: " + std::string(40, '\0') + "\nFirmware Revision: " +
           std::string(8, '\0') + "\nSerial Number: " + std::string(20, '\0') +
           "\nTotal Blocks: 0x0000000000000000,512 bytes per sector(~0 MB)\n" + kRule,
       port0},
      {"characters in ATA order, with the dump before the rule",
       {"-id", "0", "-r"},
       RawIdentifyPage(),
       head0 + "Model Number: WXYZ" + std::string(36, '\0') + "\nFirmware Revision: " +
           std::string(8, '\0') + "\nSerial Number: " + std::string(20, '\0') +
           "\nTotal Blocks: 0x0000000000200000,512 bytes per sector(~1 GB)\n" +
           support::Golden("id-raw-page-dump.txt") + kRule,
       port0},
  };
  for (const Case& c : cases) {
    ExpectRun(c.name, RunAgainst(Disk(c.page), c.args), {c.report, 0, c.heads});
  }
}

TEST_F(IdentifyReport, FailedHalfEndsTheReportWithStatus7) {
  const sim::AtaPage page = IdentifyPage(Wd(1953525168, 0x4000, 0));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    sim::Scenario scenario;
    std::string report;
    std::vector<Head> heads;
  };
  // The scenario is copied into the case, so the flag set here is part of it.
  sim::Scenario neverReady = Disk(page);
  neverReady.neverReady = true;
  const Case cases[] = {
      // The ready wait burns about a processor-second; once is enough.
      {"firmware never ready for half 0",
       {"-id", "0", "-r"},
       neverReady,
       IdentifyHead(0) +
           "firmware is not ready\n"
           "Cmd Get Identify Device Data timeout\n"
           "Get Identify Device Data 1 fail, error code:0xF2\n",
       {}},
      {"half 0 refused, no half 1 asked for",
       {"-id", "1"},
       Disk(page, {}, Fault{0xEC, 0x00, 0, sim::HalfPageAnswer(page, 0, 0x02)}),
       IdentifyHead(1) + "Get Identify Device Data 1 fail, error code:0x02\n",
       {Identify(1, 0)}},
      {"half 1 refused, half 0 not printed",
       {"-id", "0", "-r"},
       Disk(page, {}, Fault{0xEC, 0x00, 1, sim::HalfPageAnswer(page, 1, 0x04)}),
       IdentifyHead(0) + "Get Identify Device Data 2 fail, error code:0x04\n",
       {Identify(0, 0), Identify(0, 1)}},
      {"half 1 acknowledged with a bad signature",
       {"-id", "0"},
       Disk(page, {}, Fault{0xEC, 0x00, 1, sim::BadSignatureAnswer(7)}),
       IdentifyHead(0) + "Ack Signature Mismatch\nGet Identify Device Data 2 fail, error code:0xE0\n",
       {Identify(0, 0), Identify(0, 1)}},
  };
  for (const Case& c : cases) {
    // Each of these runs ends with status 7, and only the heads the firmware actually took are
    // expected.
    ExpectRun(c.name, RunAgainst(c.scenario, c.args), {c.report, 7, c.heads});
  }
}

}  // namespace
}  // namespace e2e
