// The three status reports (-gc, -ps, -gr) end to end: records laid out here
// byte by byte as the firmware sends them, the whole standard output compared
// with text written out by hand (the long reports in tests/expected), the exit
// status, and the command the firmware took.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/e2e/report_fixture.h"
#include "simulator/firmware.h"
#include "simulator/wire.h"
#include "tests/e2e/expected_text.h"
#include "tests/support/golden.h"

namespace e2e {
namespace {

using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;
using Count = std::array<std::uint8_t, 8>;  // a block count, most significant byte first
using Word = std::array<std::uint8_t, 2>;   // a controller word, big-endian

// The command codes each report must send; ExpectRun checks the head of the single command the
// firmware took against CommandHead of one of these.
constexpr std::uint8_t kGetCapabilities = 0x11;
constexpr std::uint8_t kGetRaidStatus = 0x15;
constexpr std::uint8_t kGetPortsStatus = 0x17;

// What the reports must ignore gets this unless a test says otherwise, so a
// read at a wrong offset shows up as a wrong line.
constexpr std::uint8_t kIgnored = 0xA5;

// Big-endian block sizes: 0x02,0x00 reads as 512 and 0x10,0x00 as 4096, which the reports print as
// 0x0200 and 0x1000.
constexpr Word k512{0x02, 0x00};
constexpr Word k4096{0x10, 0x00};
// Only the low four bytes are set, so every count fits in 32 bits, yet the reports print all eight
// bytes, e.g. k500GB as 0x000000003A3860B0.
constexpr Count k1TB{0, 0, 0, 0, 0x74, 0x70, 0x6D, 0xB0};      // 1,953,525,168 blocks
constexpr Count k500GB{0, 0, 0, 0, 0x3A, 0x38, 0x60, 0xB0};    // 976,773,296 blocks
constexpr Count k2TB{0, 0, 0, 0, 0xE8, 0xE0, 0xDB, 0x60};      // 3,907,050,336 blocks
constexpr Count kHalfGB{0, 0, 0, 0, 0x00, 0x10, 0x00, 0x00};   // 1,048,576 blocks

// ---- Records --------------------------------------------------------------------

struct Capabilities {
  // Record offsets 8-13, printed in the order given as the twelve hex digits after "Firmware
  // Version: 0x", so {0x00,0x0A,0xFF,0x10,0x09,0xA0} prints 0x000AFF1009A0.
  std::array<std::uint8_t, 6> version;
  // Record offset 20; in the cases below 0 prints Normal(Non-RAID), 3 prints JBOD(Span), and 4 or
  // 0xFF print unknow.
  std::uint8_t mode;
  // Record offset 21; in the cases only 0 prints Supported, while 1, 0x80 and 0xFF all print Not
  // Supported.
  std::uint8_t swModeChange;
  // Record offset 22, a bit set whose bits 0-3 print Normal, RAID0, RAID1 and JBOD: 0x05 prints
  // (Normal)(RAID1), 0xFA prints (RAID0)(JBOD), and 0xF0 prints no name at all.
  std::uint8_t modes;
};

// Builds the 30-byte capabilities record: every byte starts as ignored, then only the version,
// mode, mode-change and modes bytes are overwritten, so a decoder reading any other offset sees
// the fill.
Bytes CapabilitiesRecord(const Capabilities& c, std::uint8_t ignored = kIgnored) {
  Bytes r(30, ignored);  // bytes 0-7, 14-19 and 23-29 carry nothing for the report
  for (std::size_t i = 0; i < c.version.size(); ++i) {
    r[8 + i] = c.version[i];
  }
  r[20] = c.mode;
  r[21] = c.swModeChange;
  r[22] = c.modes;
  return r;
}

// The stored form of an ATA string, padded with blanks as drives report them.
Bytes AtaStored(std::string_view text, std::size_t length) {
  // The result has exactly length bytes, so models and serials fill their 40- and 20-byte entry
  // fields and the next field's offset stays put.
  Bytes stored(length);
  sim::PutAtaString(stored.data(), text, length);
  return stored;
}

// Keeps every byte, embedded zeros included; callers pass std::string literals with the s suffix,
// since a plain literal would end at its first zero.
Bytes Raw(const std::string& bytes) {
  return {bytes.begin(), bytes.end()};
}

// One 76-byte entry of the ports record; PortsRecord places status, order, type and speed at entry
// bytes 0-3, the model at 4, the serial at 44, total blocks at 64 and the block size at 72.
struct Port {
  std::uint8_t status;
  std::uint8_t order;
  std::uint8_t diskType;
  std::uint8_t linkSpeed;
  Bytes model;   // 40 bytes as stored
  Bytes serial;  // 20 bytes as stored
  Count totalBlocks;
  Word bytesPerBlock;
};

// A disk that reports as Disk Type 0x00(HDD) on SATA Gen 3; tests change diskType and linkSpeed
// after the call for other kinds of port.
Port Disk(std::uint8_t status, std::uint8_t order, std::string_view model,
          std::string_view serial, Count blocks = k1TB, Word bytesPerBlock = k512) {
  return {status, order, 0, 3, AtaStored(model, 40), AtaStored(serial, 20), blocks, bytesPerBlock};
}

// Builds the 308-byte ports record: mode at byte 0, port count at byte 1, then room for four
// 76-byte entries from byte 4 (4 + 4 * 76 = 308). count is written as given, apart from
// ports.size(), so a test can claim more ports than the record holds; ports itself must hold at
// most four.
Bytes PortsRecord(std::uint8_t mode, std::uint8_t count, const std::vector<Port>& ports,
                  std::uint8_t ignored = kIgnored) {
  Bytes r(308, ignored);  // bytes 2-3 and 74-75 of each entry carry nothing for the report
  r[0] = mode;
  r[1] = count;
  for (std::size_t p = 0; p < ports.size(); ++p) {
    const Port& port = ports[p];
    // Entry p starts at 4 + 76 * p, so port 3 starts at record byte 232, the offset the port-kinds
    // case names.
    std::uint8_t* e = r.data() + 4 + 76 * p;
    e[0] = port.status;
    e[1] = port.order;
    e[2] = port.diskType;
    e[3] = port.linkSpeed;
    // Copies as many bytes as model and serial hold; AtaStored and the Raw strings below give 40
    // and 20, which end exactly at the serial and block-count offsets.
    std::copy(port.model.begin(), port.model.end(), e + 4);
    std::copy(port.serial.begin(), port.serial.end(), e + 44);
    std::copy(port.totalBlocks.begin(), port.totalBlocks.end(), e + 64);
    std::copy(port.bytesPerBlock.begin(), port.bytesPerBlock.end(), e + 72);
  }
  return r;
}

// One 40-byte entry of the RAID record; RaidRecord puts status, mode and stripe at entry bytes
// 0-2, the block size at 6, total blocks at 8 and tagLba at 32.
struct Volume {
  std::uint8_t status;
  std::uint8_t mode;
  std::uint8_t stripe;
  Word bytesPerBlock;
  Count totalBlocks;
  Count tagLba;
};

// Builds the 164-byte RAID record: mode at byte 0, volume count at byte 2, auto-rebuild state at
// byte 3, and room for four 40-byte entries from byte 4 (4 + 4 * 40 = 164). As with ports, count
// is written apart from volumes.size(), which must be at most four.
Bytes RaidRecord(std::uint8_t mode, std::uint8_t count, std::uint8_t autoRebuild,
                 const std::vector<Volume>& volumes, std::uint8_t ignored = kIgnored) {
  Bytes r(164, ignored);  // byte 1, and bytes 3-5 and 16-31 of each entry, carry nothing
  r[0] = mode;
  r[2] = count;
  r[3] = autoRebuild;
  for (std::size_t v = 0; v < volumes.size(); ++v) {
    const Volume& volume = volumes[v];
    // Volume v starts at 4 + 40 * v, so volume 3 starts at record byte 124, as the case name below
    // says.
    std::uint8_t* e = r.data() + 4 + 40 * v;
    e[0] = volume.status;
    e[1] = volume.mode;
    e[2] = volume.stripe;
    std::copy(volume.bytesPerBlock.begin(), volume.bytesPerBlock.end(), e + 6);
    std::copy(volume.totalBlocks.begin(), volume.totalBlocks.end(), e + 8);
    std::copy(volume.tagLba.begin(), volume.tagLba.end(), e + 32);
  }
  return r;
}

// ---- Realistic records (their reports are golden files) ---------------------------

const Capabilities kRaid1Capabilities{{0x19, 0x02, 0x28, 0x01, 0x0A, 0x03}, 2, 0, 0x0F};

// Two disks in a mirror; serial numbers are right-aligned, as drives often keep them.
const std::vector<Port> kMirrorPorts{
    {0, 0, 0, 3, AtaStored("WDC WD10EZEX-08WN4A0", 40), AtaStored("     WD-WCC6Y3KX2E7N", 20), k1TB,
     k512},
    {0, 1, 0, 2, AtaStored("ST1000DM010-2EP102", 40), AtaStored("            Z9AD1XQ4", 20), k1TB,
     k512},
};

// The mirror keeps its metadata at the end of the disks.
const std::vector<Volume> kMirrorVolume{
    {0, 2, 0, k512, {0, 0, 0, 0, 0x74, 0x70, 0x58, 0x00}, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}},
};

class StatusReportTest : public ReportTest {
 protected:
  // Runs the tool with option against a firmware that answers record.
  static ReportRun RunOnRecord(Bytes record, const char* option) {
    // The firmware answers whatever it is sent with record as the result; the run returns the
    // tool's output, exit status and the log of commands the firmware took.
    return RunAgainst(sim::Answering(sim::RecordAnswer(std::move(record))), {option});
  }

  // A run that got as far as its one command, whose head must be code's.
  static void ExpectRun(const ReportRun& run, const std::string& report, int status,
                        std::uint8_t code) {
    // FramedReport adds the lines the tool prints around every report, so each case lists only its
    // report's own lines, closing rule included.
    EXPECT_SAME_TEXT(run.result.out, FramedReport(report)) << run.result;
    EXPECT_EQ(run.result.err, "") << run.result;
    EXPECT_EQ(run.result.status, status) << run.result;
    // ASSERT ends the check on a wrong count, so commands[0] is read only when exactly one command
    // went out.
    ASSERT_EQ(run.commands.size(), 1u);
    EXPECT_EQ(HeadOf(run.commands[0]), CommandHead(code));
  }
};

TEST_F(StatusReportTest, CapabilitiesReport) {
  struct Case {
    const char* name;
    Capabilities record;
    std::string report;
  };
  // Each case pins the whole report as text; the modes byte decides which names follow its hex
  // value, and unnamed modes fall back to unknow.
  const Case cases[] = {
      {"RAID1 controller that can change its mode", kRaid1Capabilities, kDemoCapabilitiesReport},
      {"mode 4, mode change byte 1, no mode supported",
       {{0x00, 0x0A, 0xFF, 0x10, 0x09, 0xA0}, 4, 0x01, 0x00},
       "-------- [GetCapabilities] -----------\n"
       "Firmware Version: 0x000AFF1009A0\n"
       "Current Mode: 0x04(unknow)\n"
       "SW Mode Change: 0x01(Not Supported)\n"
       "Mode Supported: 0x00\n" +
           kRule},
      {"mode 0xFF, mode change byte 0x80, only the bits without a mode",
       {{0x20, 0x11, 0x05, 0x17, 0x00, 0x01}, 0xFF, 0x80, 0xF0},
       "-------- [GetCapabilities] -----------\n"
       "Firmware Version: 0x201105170001\n"
       "Current Mode: 0xFF(unknow)\n"
       "SW Mode Change: 0x80(Not Supported)\n"
       "Mode Supported: 0xF0\n" +
           kRule},
      {"Normal mode, mode change byte 0xFF, Normal and RAID1",
       {{0x19, 0x02, 0x28, 0x01, 0x0A, 0x03}, 0, 0xFF, 0x05},
       "-------- [GetCapabilities] -----------\n"
       "Firmware Version: 0x190228010A03\n"
       "Current Mode: 0x00(Normal(Non-RAID))\n"
       "SW Mode Change: 0xFF(Not Supported)\n"
       "Mode Supported: 0x05(Normal)(RAID1)\n" +
           kRule},
      {"JBOD, RAID0 and JBOD among bits without a mode",
       {{0x19, 0x02, 0x28, 0x01, 0x0A, 0x03}, 3, 0x00, 0xFA},
       "-------- [GetCapabilities] -----------\n"
       "Firmware Version: 0x190228010A03\n"
       "Current Mode: 0x03(JBOD(Span))\n"
       "SW Mode Change: 0x00(Supported)\n"
       "Mode Supported: 0xFA(RAID0)(JBOD)\n" +
           kRule},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every capabilities case must exit 0 after sending exactly one GetCapabilities command.
    ExpectRun(RunOnRecord(CapabilitiesRecord(c.record), "-gc"), c.report, 0, kGetCapabilities);
  }
}

// Four ports, each with its own serial, for the counts the record has no room for.
const std::vector<Port> kFourPorts{
    Disk(0, 0, "ST1000DM010-2EP102", "Z9AD1XQ1"),
    Disk(0, 1, "ST1000DM010-2EP102", "Z9AD1XQ2"),
    Disk(0, 2, "ST1000DM010-2EP102", "Z9AD1XQ3"),
    Disk(0, 3, "ST1000DM010-2EP102", "Z9AD1XQ4", k500GB),
};

TEST_F(StatusReportTest, PortsStatusReport) {
  // Four ports that move status, order, disk type and link speed away from Disk's defaults,
  // including order 0xFF and speed 255, for the port-kinds golden report.
  Port atapi = Disk(7, 1, "HL-DT-ST DVDRAM GH24NSD1", "K9UE6HB2517");
  atapi.diskType = 2;
  atapi.linkSpeed = 1;
  Port multiplier = Disk(0x1B, 2, "SiI 5744 Port Multiplier", "PM0000001");
  multiplier.diskType = 3;
  multiplier.linkSpeed = 0;
  Port type4 = Disk(0x0D, 0xFF, "ST1000DM010-2EP102", "Z9AD1XQ4");
  type4.diskType = 4;
  type4.linkSpeed = 255;
  Port typeFF = Disk(0x11, 0x10, "ST1000DM010-2EP102", "Z9AD1XQ5");
  typeFF.diskType = 0xFF;
  typeFF.linkSpeed = 2;

  // The stored bytes of the strings, written out: every byte goes out, zeros too.
  Port zeros = Disk(0, 0, "", "", k500GB, {0x01, 0xFF});
  zeros.diskType = 1;
  // The report swaps each stored byte pair, so BADC\0EG\0 prints as ABCDE\0\0G and the final \0Z
  // as Z\0; every zero byte reaches the output.
  zeros.model = Raw("BADC\0EG\0"s + std::string(30, ' ') + "\0Z"s);
  // Stored as \0\0 1SN2 and printed as \0\0S12N: leading zeros are neither trimmed nor stop the
  // string.
  zeros.serial = Raw("\0\0" "1SN2"s + std::string(12, ' ') + "\0\0"s);
  // Statuses 1, 9 and 0x0C print Rebuilding, Spare and Migrating; bigBlocks pairs the 500 GB count
  // with 4096-byte blocks.
  Port rebuilding = Disk(1, 0, "Hitachi HTS545050A7E380", "TEF52ABC1234", k500GB);
  Port spare = Disk(9, 1, "SAMSUNG MZ7TD128HAFV-000L1", "S1ZNNEAD512345", kHalfGB);
  spare.diskType = 1;
  Port bigBlocks = Disk(0x0C, 0, "WDC WD40EFRX-68N32N0", "WD-WCC7K4ABCDEF", k500GB, k4096);

  struct Case {
    const char* name;
    Bytes record;
    std::string report;
  };
  // Count 0 lists no port though all four entries are filled, while counts of 7 and 255 still list
  // only the four entries the record has room for.
  const Case cases[] = {
      {"two-port mirror", PortsRecord(2, 2, kMirrorPorts), support::Golden("ps-mirror.txt")},
      {"no ports, whatever the entries hold", PortsRecord(0, 0, kFourPorts),
       "-------- [GetPortsStatus] ------------\n"
       "Current Mode: 0x00(Normal(Non-RAID))\n"
       "Number Of physical Ports: 0\n" +
           kRule},
      {"empty ports among a full one",
       PortsRecord(2, 3, {Disk(2, 0, "WDC WD10EZEX-08WN4A0", "WD-WCC6Y3KX2E7N"), kMirrorPorts[1],
                          Disk(2, 2, "WDC WD10EZEX-08WN4A0", "WD-WCC6Y3KX2E7N")}),
       support::Golden("ps-empty-ports.txt")},
      {"port orders, disk types and link speeds; port 3 from record byte 232",
       PortsRecord(3, 4, {atapi, multiplier, type4, typeFF}),
       support::Golden("ps-port-kinds.txt")},
      {"zero bytes in the strings, block sizes and capacities",
       PortsRecord(1, 4, {zeros, rebuilding, spare, bigBlocks}),
       "-------- [GetPortsStatus] ------------\n"
       "Current Mode: 0x01(RAID0)\n"
       "Number Of physical Ports: 4\n"
       "\n"
       "<Port 0 Status>\n"
       "Port Status: 0x00(Good)\n"
       "Port Order: 0\n"
       "Disk Type: 0x01(SSD)\n"
       "Sata Link Speed: SATA Gen 3\n"
       "Model Number: ABCDE\0\0G"s + std::string(30, ' ') + "Z\0\n"s +
       "Serial Number: \0\0S12N"s + std::string(12, ' ') + "\0\0\n"s +
       "Bytes Per Block: 0x01FF\n"
       "Total Blocks: 0x000000003A3860B0(~0 MB)\n"
       "\n"
       "<Port 1 Status>\n"
       "Port Status: 0x01(Rebuilding)\n"
       "Port Order: 0\n"
       "Disk Type: 0x00(HDD)\n"
       "Sata Link Speed: SATA Gen 3\n"
       "Model Number: Hitachi HTS545050A7E380                 \n"
       "Serial Number: TEF52ABC1234        \n"
       "Bytes Per Block: 0x0200\n"
       "Total Blocks: 0x000000003A3860B0(~491 GB)\n"
       "\n"
       "<Port 2 Status>\n"
       "Port Status: 0x09(Spare)\n"
       "Port Order: 1\n"
       "Disk Type: 0x01(SSD)\n"
       "Sata Link Speed: SATA Gen 3\n"
       "Model Number: SAMSUNG MZ7TD128HAFV-000L1              \n"
       "Serial Number: S1ZNNEAD512345      \n"
       "Bytes Per Block: 0x0200\n"
       "Total Blocks: 0x0000000000100000(~528 MB)\n"
       "\n"
       "<Port 3 Status>\n"
       "Port Status: 0x0C(Migrating)\n"
       "Port Order: 0\n"
       "Disk Type: 0x00(HDD)\n"
       "Sata Link Speed: SATA Gen 3\n"
       "Model Number: WDC WD40EFRX-68N32N0                    \n"
       "Serial Number: WD-WCC7K4ABCDEF     \n"
       "Bytes Per Block: 0x1000\n"
       "Total Blocks: 0x000000003A3860B0(~3934 GB)\n"s +
           kRule},
      {"7 ports: the 4 the record holds", PortsRecord(2, 7, kFourPorts),
       support::Golden("ps-seven-ports.txt")},
      {"255 ports: the 4 the record holds", PortsRecord(0, 255, kFourPorts),
       support::Golden("ps-255-ports.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each ports case must exit 0 after exactly one GetPortsStatus command.
    ExpectRun(RunOnRecord(c.record, "-ps"), c.report, 0, kGetPortsStatus);
  }
}

// Four volumes, each telling itself apart, for the counts the record has no room for.
const std::vector<Volume> kFourVolumes{
    {0, 2, 0, k512, k1TB, {0, 0, 0, 0, 0, 0, 0, 0x01}},
    {1, 2, 1, k512, k1TB, {0, 0, 0, 0, 0, 0, 0, 0x02}},
    {2, 2, 2, k512, k1TB, {0, 0, 0, 0, 0, 0, 0, 0x03}},
    {3, 1, 3, k512, k500GB, {0, 0, 0, 0, 0, 0, 0, 0x04}},
};

TEST_F(StatusReportTest, RaidStatusReport) {
  struct Case {
    const char* name;
    Bytes record;
    std::string report;
  };
  // In mode 0 no volume is listed whatever the count, count 0 leaves only the mode and
  // auto-rebuild lines, and the auto-rebuild byte is printed in hex as given, 0x05 included.
  const Case cases[] = {
      {"one mirrored volume", RaidRecord(2, 1, 0, kMirrorVolume), support::Golden("gr-mirror.txt")},
      {"two striped volumes",
       RaidRecord(1, 2, 1,
                  {{0, 1, 0x04, k512, k2TB, {0, 0, 0, 0, 0, 0, 0, 0x01}},
                   {0, 1, 0x08, k4096, {0, 0, 0, 0, 0x3A, 0x38, 0x60, 0x00}, {}}}),
       support::Golden("gr-two-stripes.txt")},
      {"Normal mode lists no volume, whatever the count", RaidRecord(0, 2, 1, kFourVolumes),
       "-------- [GetRAIDStatus] -------------\n"
       "Current Mode: 0x00(Normal(Non-RAID))\n"
       "Auto Rebuild State: 0x01(0:En, 1:Dis)\n" +
           kRule},
      {"RAID0 with no volume", RaidRecord(1, 0, 0, kFourVolumes),
       "-------- [GetRAIDStatus] -------------\n"
       "Current Mode: 0x01(RAID0)\n"
       "Auto Rebuild State: 0x00(0:En, 1:Dis)\n" +
           kRule},
      {"statuses above 15 end their block, 15 does not; volume 3 from record byte 124",
       RaidRecord(3, 4, 0x05,
                  {{0x10, 3, 0, k512, k1TB, {0, 0, 0, 0, 0, 0, 0, 0x01}},
                   {0x0F, 4, 7, k512, kHalfGB, {0, 0, 0, 0, 0, 0, 0, 0x01}},
                   {0x11, 3, 0, k512, k1TB, {0, 0, 0, 0, 0, 0, 0, 0x01}},
                   {0xFF, 3, 0, k512, k1TB, {0, 0, 0, 0, 0, 0, 0, 0x01}}}),
       support::Golden("gr-unconfigured-and-broken.txt")},
      {"5 volumes in an unnamed mode: the 4 the record holds", RaidRecord(4, 5, 0, kFourVolumes),
       support::Golden("gr-five-volumes.txt")},
      {"255 volumes: the 4 the record holds", RaidRecord(2, 255, 1, kFourVolumes),
       support::Golden("gr-255-volumes.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each RAID case must exit 0 after exactly one GetRaidStatus command.
    ExpectRun(RunOnRecord(c.record, "-gr"), c.report, 0, kGetRaidStatus);
  }
}

// The simulator already sends junk in acknowledgement bytes 9-15 and after the
// record; here the record's own ignored bytes go from all zeros to all ones.
TEST_F(StatusReportTest, BytesNotInterpretedChangeNothing) {
  struct Case {
    const char* option;
    // A plain function pointer, so the lambdas below must not capture; each builds its record with
    // the given fill in every ignored byte.
    Bytes (*record)(std::uint8_t ignored);
    std::string report;
    std::uint8_t code;
  };
  const Case cases[] = {
      {"-gc", [](std::uint8_t f) { return CapabilitiesRecord(kRaid1Capabilities, f); },
       kDemoCapabilitiesReport, kGetCapabilities},
      {"-ps", [](std::uint8_t f) { return PortsRecord(2, 2, kMirrorPorts, f); },
       support::Golden("ps-mirror.txt"), kGetPortsStatus},
      {"-gr", [](std::uint8_t f) { return RaidRecord(2, 1, 0, kMirrorVolume, f); },
       support::Golden("gr-mirror.txt"), kGetRaidStatus},
  };
  for (const Case& c : cases) {
    // Each record runs with fill 0x00 and then 0xFF and must give the same report as with
    // kIgnored; a decoder reading an ignored byte would print a different line in at least one
    // run.
    for (const std::uint8_t fill : {0x00, 0xFF}) {
      // std::to_string takes the byte as a number, so the trace reads 0 or 255 rather than a
      // character.
      SCOPED_TRACE(std::string(c.option) + " with ignored bytes " + std::to_string(fill));
      ExpectRun(RunOnRecord(c.record(fill), c.option), c.report, 0, c.code);
    }
  }
}

TEST_F(StatusReportTest, FailedCommandPrintsOnlyItsFailureLine) {
  // Valid records, so any report line in the output would show the record was read despite the
  // failure.
  const Bytes capabilities = CapabilitiesRecord(kRaid1Capabilities);
  const Bytes ports = PortsRecord(2, 2, kMirrorPorts);
  const Bytes raid = RaidRecord(2, 1, 0, kMirrorVolume);
  struct Case {
    const char* name;
    const char* option;
    sim::Answer answer;  // every one carries a well-formed record, which must go unread
    std::string lines;
    std::uint8_t code;
  };
  // A nonzero status prints the command's fail line with that status in hex; a corrupted signature
  // byte prints the mismatch line and code 0xE0 in place of the status, even when the status is
  // 0x05.
  const Case cases[] = {
      {"capabilities, status 0x01", "-gc", sim::RecordAnswer(capabilities, 0x01),
       "Get Capabilities fail, error code:0x01\n", kGetCapabilities},
      {"capabilities, status 0x80", "-gc", sim::RecordAnswer(capabilities, 0x80),
       "Get Capabilities fail, error code:0x80\n", kGetCapabilities},
      {"ports, status 0x05", "-ps", sim::RecordAnswer(ports, 0x05),
       "Get Ports Status fail, error code:0x05\n", kGetPortsStatus},
      {"RAID, status 0x07", "-gr", sim::RecordAnswer(raid, 0x07),
       "Get RAID Status fail, error code:0x07\n", kGetRaidStatus},
      {"capabilities, signature byte 0", "-gc", sim::BadSignatureAnswer(0, 0, capabilities),
       "Ack Signature Mismatch\nGet Capabilities fail, error code:0xE0\n", kGetCapabilities},
      {"ports, signature byte 7", "-ps", sim::BadSignatureAnswer(7, 0, ports),
       "Ack Signature Mismatch\nGet Ports Status fail, error code:0xE0\n", kGetPortsStatus},
      {"RAID, signature byte 3 with status 0x05", "-gr", sim::BadSignatureAnswer(3, 0x05, raid),
       "Ack Signature Mismatch\nGet RAID Status fail, error code:0xE0\n", kGetRaidStatus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every failure ends with exit status 7 yet still sends exactly one command of the right code.
    ExpectRun(RunAgainst(sim::Answering(c.answer), {c.option}), c.lines, 7, c.code);
  }
}

// Each run waits out a processor-second of the ready wait.
TEST_F(StatusReportTest, FirmwareNeverReady) {
  struct Case {
    const char* option;
    std::string lines;
  };
  const Case cases[] = {
      {"-gc", kCapabilitiesNotReady},
      {"-ps", kPortsStatusNotReady},
      {"-gr", kRaidStatusNotReady},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    // The demo scenario with neverReady set, so the tool waits for readiness, gives up and prints
    // the command's not-ready lines.
    sim::Scenario scenario = sim::DemoScenario();
    scenario.neverReady = true;
    const ReportRun run = RunAgainst(scenario, {c.option});
    EXPECT_SAME_TEXT(run.result.out, FramedReport(c.lines)) << run.result;
    EXPECT_EQ(run.result.err, "") << run.result;
    // The same exit status 7 as a failed command, though here nothing reached the firmware.
    EXPECT_EQ(run.result.status, 7) << run.result;
    EXPECT_TRUE(run.commands.empty()) << "a firmware that is not ready took a command";
  }
}

}  // namespace
}  // namespace e2e
