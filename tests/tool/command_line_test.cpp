// Option parsing and validation: each command line ends in the parameters it
// sets, or in the usage code its first failed check gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/refused_command_lines.h"
#include "tool/command_line.h"
#include "tool/params.h"

namespace {

// Mirrors the parser's global parameters so that a whole parse result can be compared at once; the
// defaulted == compares every field, and fields that start at kUnset match a line that never sets
// them.
struct Params {
  std::uint8_t cmd = kUnset;
  std::uint8_t port = kUnset;
  std::uint8_t bus = kUnset;
  std::uint8_t device = kUnset;
  std::uint8_t func = kUnset;
  std::uint8_t mode = kUnset;
  std::uint8_t stripe = 0;
  std::uint8_t rebuild = kUnset;
  int list = 0;
  int raw = 0;

  bool operator==(const Params&) const = default;
};

// Lets gtest print a Params on a mismatch: hex throughout, with unary + so the uint8_t fields
// print as numbers, not characters.
std::ostream& operator<<(std::ostream& os, const Params& p) {
  return os << std::hex << "{cmd=" << +p.cmd << " port=" << +p.port << " bdf=" << +p.bus << ":"
            << +p.device << "." << +p.func << " mode=" << +p.mode << " stripe=" << +p.stripe
            << " rebuild=" << +p.rebuild << " list=" << p.list << " raw=" << p.raw << "}";
}

// Reads the globals after a parse; the initializers go in Params field order, so reordering the
// struct's fields means reordering this list too.
Params Current() {
  return {ParVCmd,     ParPort,            ParBus,
          ParDevice,   ParFunc,            ParRaidMode,
          ParRaid0StripeSize, ParSetAutoRebuildState, ParfListDev,
          ParfShowRawData};
}

// Builds argv as main would get it: the program name first and a null pointer last, with each
// pointer into a string of storage, which must outlive the call. ResetParameters runs first so a
// case never inherits the previous case's values.
int Parse(const std::vector<std::string>& words) {
  std::vector<std::string> storage{"corvane-vcmd"};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& word : storage) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  ResetParameters();
  return ParseOptions(static_cast<int>(storage.size()), argv.data());
}

// Labels a case for SCOPED_TRACE, e.g. {"-sr", "0"} gives "-sr 0" and no words give "".
std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    text += (text.empty() ? "" : " ") + word;
  }
  return text;
}

// The expected result of a plain command line: only the command and port set, every other field at
// its default.
Params With(std::uint8_t cmd, std::uint8_t port = kUnset) {
  Params p;
  p.cmd = cmd;
  p.port = port;
  return p;
}

struct Accepted {
  std::vector<std::string> words;
  Params expected;
};

TEST(CommandLine, AcceptedLinesSetTheirParameters) {
  // As the cases pair them, "64" sets stripe 5 and "512" sets 8, while "12" leaves 0; the modes
  // are Normal 0, RAID0 1, RAID1 2, JBOD or span 3.
  Params raid0_64 = With(kCmdModeChange);
  raid0_64.mode = 1;
  raid0_64.stripe = 5;
  Params raid0_512 = raid0_64;
  raid0_512.stripe = 8;
  Params raid0_12 = raid0_64;  // the driver refuses it later
  raid0_12.stripe = 0;
  Params jbod = With(kCmdModeChange);
  jbod.mode = 3;
  Params normal = With(kCmdModeChange);
  normal.mode = 0;
  Params raid1 = With(kCmdModeChange);
  raid1.mode = 2;
  // Here "E" sets the rebuild field to 0 and "d" sets it to 1.
  Params rebuildOn = With(kCmdAutoRebuild);
  rebuildOn.rebuild = 0;
  Params rebuildOff = With(kCmdAutoRebuild);
  rebuildOff.rebuild = 1;
  Params gcWithState = With(kCmdGetCapabilities);
  gcWithState.rebuild = 0;
  // A word read after an option is still parsed as an option afterwards.
  Params raid0ThenGc = With(kCmdGetCapabilities);
  raid0ThenGc.mode = 1;
  Params listed;
  listed.list = 1;
  Params raw0 = With(kCmdSmartReadData, 0);
  raw0.raw = 1;
  // In these cases the six digits after -d give bus, device and function, two hex digits each:
  // "020000" is bus 2, device 0, function 0, and "000020" is function 0x20.
  Params bus2 = With(kCmdGetCapabilities);
  bus2.bus = 2;
  bus2.device = 0;
  bus2.func = 0;
  Params zz;
  zz.bus = 0;
  zz.device = 0;
  zz.func = 0;
  Params func20;
  func20.bus = 0;
  func20.device = 0;
  func20.func = 0x20;
  // Only all three bytes 0xFF read as "no address": bus 0xFF alone is one.
  Params busFF;
  busFF.bus = 0xFF;
  busFF.device = 0;
  busFF.func = 0;
  Params bus2only;
  bus2only.bus = 2;
  bus2only.device = 0;
  bus2only.func = 0;

  const std::vector<Accepted> cases = {
      {{}, Params{}},
      {{"-gc"}, With(kCmdGetCapabilities)},
      {{"-GR"}, With(kCmdGetRaidStatus)},
      {{"-ps"}, With(kCmdGetPortsStatus)},
      {{"-gc", "-gr"}, With(kCmdGetRaidStatus)},            // the last command wins
      {{"-gc", "-gx"}, With(kCmdGetCapabilities)},          // unmatched after a command passes
      {{"-SR", "1"}, With(kCmdSmartReadData, 1)},
      {{"-se", "0"}, With(kCmdSmartEnable, 0)},
      {{"-sD", "1"}, With(kCmdSmartDisable, 1)},
      {{"-ss", "0"}, With(kCmdSmartStatus, 0)},
      {{"-id", "1"}, With(kCmdIdentify, 1)},
      {{"-se", "1", "-sr"}, With(kCmdSmartReadData, 1)},    // no word: the earlier port stands
      {{"-sr", "100"}, With(kCmdSmartReadData, 0)},         // low eight bits of 0x100
      {{"-sr", "101"}, With(kCmdSmartReadData, 1)},
      {{"-sr", "0x1"}, With(kCmdSmartReadData, 1)},
      {{"-sr", "-r"}, raw0},                                // "-r" reads as port 0, then as -r
      {{"-sr", "0", "-r"}, raw0},                           // options after a word still count
      {{"stray", "-gc"}, With(kCmdGetCapabilities)},
      {{"-mc", "raid0", "64"}, raid0_64},
      {{"-Mc", "RAID0", "512"}, raid0_512},
      {{"-mc", "RAID0", "12"}, raid0_12},
      {{"-mc", "raid0", "-gc"}, raid0ThenGc},
      {{"-mc", "JBOD"}, jbod},
      {{"-mc", "span"}, jbod},
      {{"-mc", "Normal"}, normal},
      {{"-mc", "RAID1"}, raid1},
      {{"-ae", "E"}, rebuildOn},
      {{"-ae", "d"}, rebuildOff},
      {{"-gc", "-ax", "e"}, gcWithState},
      {{"-l"}, listed},
      {{"-d020000", "-gc"}, bus2},
      {{"-dzz"}, zz},
      {{"-d000020"}, func20},
      {{"-dFF0000"}, busFF},
      {{"-d1020000"}, bus2only},  // bits above 23 are ignored
  };
  // Both checks run for every case, so a line that parses but sets the wrong fields still fails,
  // labelled with its words.
  for (const Accepted& c : cases) {
    SCOPED_TRACE(Joined(c.words));
    EXPECT_EQ(Parse(c.words), kOptionsParsed);
    EXPECT_EQ(Current(), c.expected);
  }
}

// Only the returned usage code is checked here; what the refused line left in the globals is not.
TEST(CommandLine, RefusedLinesEndWithTheFirstFailedCheck) {
  for (const support::RefusedCommandLine& c : support::RefusedCommandLines()) {
    SCOPED_TRACE(Joined(c.words));
    EXPECT_EQ(Parse(c.words), c.code);
  }
}

}  // namespace
