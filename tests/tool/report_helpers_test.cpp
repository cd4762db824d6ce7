// The pieces every report shares: code names, capacity, hex dump, SMART names
// and the IDENTIFY sector size.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tool/identify_report.h"
#include "tool/params.h"
#include "tool/report_helpers.h"
#include "tool/smart_names.h"

namespace {

// Pairs a code-name routine with a code and the exact text it must print, including the line end
// each routine adds after the name.
struct NameCase {
  void (*routine)(std::uint8_t);
  std::uint8_t code;
  const char* line;
};

// The codes sit on each side of the gaps in the name tables: 9 and 16 are named while 10 through
// 15 fall back to "(unknow)". A table shifted by one entry, or a missed range check, therefore
// shows up as a wrong line.
TEST(ReportHelpers, CodeNamesCloseTheLineAndFallBackAtTheirBoundaries) {
  const std::vector<NameCase> cases = {
      {vShowRaidStatus, 0, "(Good)\n"},
      {vShowRaidStatus, 9, "(Verifying_Paused)\n"},
      {vShowRaidStatus, 10, "(unknow)\n"},
      {vShowRaidStatus, 15, "(unknow)\n"},
      {vShowRaidStatus, 16, "(Not_Configured)\n"},
      {vShowRaidStatus, 17, "(Broken)\n"},
      {vShowRaidStatus, 18, "(unknow)\n"},
      {vShowRaidStatus, 255, "(unknow)\n"},
      {vShowPortStatus, 2, "(Empty)\n"},
      {vShowPortStatus, 12, "(Migrating)\n"},
      {vShowPortStatus, 13, "(unknow)\n"},
      {vShowPortStatus, 16, "(unknow)\n"},
      {vShowPortStatus, 17, "(Rebuilding_Paused)\n"},
      {vShowPortStatus, 26, "(unknow)\n"},
      {vShowPortStatus, 27, "(Verifying_Paused)\n"},
      {vShowPortStatus, 28, "(unknow)\n"},
      {vShowCurrentMode, 0, "(Normal(Non-RAID))\n"},
      {vShowCurrentMode, 3, "(JBOD(Span))\n"},
      {vShowCurrentMode, 4, "(unknow)\n"},
      {vShowStripeSize, 0, "(4KB)\n"},
      {vShowStripeSize, 4, "(64KB)\n"},
      {vShowStripeSize, 7, "(512KB)\n"},
      {vShowStripeSize, 8, "(unknow)\n"},
  };
  for (const NameCase& c : cases) {
    // The trace names the failing code, since the same routine appears in many cases.
    SCOPED_TRACE(static_cast<int>(c.code));
    EXPECT_EQ(CaptureStdout([&] { c.routine(c.code); }), c.line);
  }
}

// count holds the eight sector-count bytes most significant first, so count[1] is bits 48-55 and
// count[2] through count[5] are bits 47-16.
struct SizeCase {
  std::array<std::uint8_t, 8> count;
  std::uint16_t bytesPerBlock;
  const char* line;
};

// The expected lines follow n = bits 16-47, f = bytesPerBlock / 512 truncated, and n * 33 * f
// megabytes in 32 bits, divided by 1000 as GB once n reaches 32 in these cases. For example,
// 0x7470 = 29,808 gives 983,664, printed as 983 GB, and f = 8 for 4096 bytes gives 7869 GB.
TEST(ReportHelpers, CapacityUsesBits16To47AndWrapsLikeThe32BitArithmetic) {
  const std::vector<SizeCase> cases = {
      {{0, 0, 0, 0, 0x74, 0x70, 0x6D, 0xB0}, 512, "(~983 GB)\n"},   // 1,953,525,168 blocks
      {{0, 0, 0, 0, 0x74, 0x70, 0x6D, 0xB0}, 4096, "(~7869 GB)\n"},
      {{0, 0, 0, 0, 0x00, 0x00, 0xFF, 0xFF}, 512, "(~0 MB)\n"},     // below 65,536 blocks
      {{0, 0, 0, 0, 0x00, 0x01, 0x00, 0x00}, 512, "(~33 MB)\n"},
      {{0, 0, 0, 0, 0x00, 0x1F, 0x00, 0x00}, 512, "(~1023 MB)\n"},  // n = 31
      {{0, 0, 0, 0, 0x00, 0x20, 0x00, 0x00}, 512, "(~1 GB)\n"},     // n = 32
      {{0, 0, 0, 0, 0x3A, 0x38, 0x60, 0xB0}, 512, "(~491 GB)\n"},
      {{0, 0, 0, 0, 0x00, 0x10, 0x00, 0x00}, 512, "(~528 MB)\n"},
      {{0, 0, 0, 0, 0x74, 0x70, 0x6D, 0xB0}, 511, "(~0 MB)\n"},     // f = 0 below 512
      {{0, 0, 0, 0, 0x74, 0x70, 0x6D, 0xB0}, 1023, "(~983 GB)\n"},  // f = 1 up to 1023
      {{0, 1, 0, 0, 0x00, 0x00, 0x00, 0x00}, 512, "(~0 MB)\n"},     // 2^48: bytes 0-1 ignored
      // n = 130,150,524 and 130,150,525: the second wraps n * 33 to 29.
      {{0, 0, 0x07, 0xC1, 0xF0, 0x7C, 0, 0}, 512, "(~4294967 GB)\n"},
      {{0, 0, 0x07, 0xC1, 0xF0, 0x7D, 0, 0}, 512, "(~0 GB)\n"},
  };
  for (const SizeCase& c : cases) {
    // Traced by the expected line, since several cases share their count bytes.
    SCOPED_TRACE(c.line);
    EXPECT_EQ(CaptureStdout([&] { vShowHddSize(c.count.data(), c.bytesPerBlock); }), c.line);
  }
}

TEST(ReportHelpers, RawDumpIsThirtyFiveLinesAndOnlyWithTheFlag) {
  // i * 7 keeps only its low byte, so offset 0x1F0 starts at 496 * 7 mod 256 = 0x90, as the row at
  // index 33 expects.
  std::array<std::uint8_t, 512> page;
  for (std::size_t i = 0; i < page.size(); ++i) {
    page[i] = static_cast<std::uint8_t>(i * 7);
  }
  // ParfShowRawData is global; with it clear the dump prints nothing at all.
  ParfShowRawData = 0;
  EXPECT_EQ(CaptureStdout([&] { vShowRawData(page.data()); }), "");

  ParfShowRawData = 1;
  const std::string dump = CaptureStdout([&] { vShowRawData(page.data()); });
  // Cleared before the checks run, so later tests see the flag off.
  ParfShowRawData = 0;

  std::vector<std::string> lines;
  std::size_t start = 0;
  // Splits on line ends; start reaches the size of the dump only if the last line is closed.
  for (std::size_t nl; (nl = dump.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(dump.substr(start, nl - start));
  }
  EXPECT_EQ(start, dump.size()) << "the dump ends with a line end";
  // A star rule, the column header, 32 rows of 16 bytes and a closing star rule.
  ASSERT_EQ(lines.size(), 35u);
  const std::string stars(53, '*');
  EXPECT_EQ(lines[0], stars);
  EXPECT_EQ(lines[1], "      00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
  // Each data row ends with a space after its last byte.
  EXPECT_EQ(lines[2], "0x000 00 07 0E 15 1C 23 2A 31 38 3F 46 4D 54 5B 62 69 ");
  EXPECT_EQ(lines[33], "0x1F0 90 97 9E A5 AC B3 BA C1 C8 CF D6 DD E4 EB F2 F9 ");
  EXPECT_EQ(lines[34], stars);
}

TEST(ReportHelpers, ClosingRuleIsFiftyEightDashes) {
  EXPECT_EQ(CaptureStdout(cmdend_wait), std::string(58, '-') + "\n");
}

TEST(SmartNames, LookupStopsAtTheFirstMatchOrTheTerminator) {
  const std::string unknown = std::string("unknow") + std::string(28, ' ');
  // Several ids share one name, and the two G-sense entries differ in case, so each id is checked
  // on its own.
  const std::vector<std::pair<std::uint8_t, std::string>> cases = {
      {0x01, "Read Error Rate"},
      {0x0D, "Soft Read Error Rate"},
      {0xC9, "Soft Read Error Rate"},
      {0xAA, "Available Reserved Space"},
      {0xE8, "Available Reserved Space"},
      {0xB0, "Erase Fail Count"},
      {0xB6, "Erase Fail Count"},
      {0xC2, "Temperature"},
      {0xE7, "Temperature"},
      {0xBF, "G-sense Error Rate"},
      {0xDD, "G-Sense Error Rate"},
      {0xB4, "Unused Reserved Block Count Total"},
      {0xFE, "Free Fall Protection"},
  };
  for (const auto& [id, name] : cases) {
    SCOPED_TRACE(static_cast<int>(id));
    // Names come back padded with spaces to kSmartNameWidth, so the expected text is padded the
    // same way.
    const std::string padded = name + std::string(kSmartNameWidth - name.size(), ' ');
    EXPECT_EQ(SmartAttributeNameOf(id), padded);
  }
  // None of these ids has a name of its own, and 0x00 gives the fallback as well.
  for (const std::uint8_t id : {0x0E, 0xB2, 0xFF, 0x00}) {
    EXPECT_EQ(SmartAttributeNameOf(id), unknown) << static_cast<int>(id);
  }
}

// word106High is the high byte of IDENTIFY word 106, so its 0x10 is word bit 12.
struct SectorCase {
  std::uint8_t word106High;
  std::uint32_t wordsPerSector;  // words 117-118
  std::uint8_t multiplier;
};

// The multiplier is 1 while bit 12 is clear. Otherwise it is the count in words 117-118 shifted
// right by 8 and kept to 8 bits: 2048 and 2080 give 8, 65,536 gives 256 which wraps to 0, and 255
// gives 0.
TEST(IdentifyReport, SectorMultiplierFollowsWord106AndWords117To118) {
  const std::vector<SectorCase> cases = {
      {0x00, 2048, 1},     // bit 12 clear: 512 bytes, words 117-118 ignored
      {0x20, 2048, 1},     // bit 13 alone: still 512-byte logical sectors
      {0x50, 2048, 8},     // bits 14 and 12: 4096-byte sectors
      {0x10, 2080, 8},     // 4160-byte sectors: the remainder is dropped
      {0x10, 65536, 0},    // only the low 8 bits of the shifted value remain
      {0x10, 255, 0},
      {0x30, 2048, 8},     // bits 12 and 13: logical size still from words 117-118
  };
  for (const SectorCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.word106High));
    // Zeroed so that only the bytes set below can affect the result.
    std::array<std::uint8_t, 512> page{};
    page[213] = c.word106High;
    page[212] = 0x03;  // physical sector exponent; never part of the logical size
    // Copies the count in host byte order into bytes 234-237, which are words 117 and 118.
    std::memcpy(&page[234], &c.wordsPerSector, sizeof c.wordsPerSector);
    EXPECT_EQ(SectorMultiplier(page.data()), c.multiplier);
  }
}

}  // namespace
