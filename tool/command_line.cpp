// Command-line parsing. Each option is handled completely, effect and checks,
// before the next one is read; the first failed check decides the exit code.
#include "tool/command_line.h"

#include <getopt.h>
#include <strings.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "tool/output.h"
#include "tool/params.h"
#include "tool/rule.h"

namespace {

// Every letter in both cases. The leading ':' keeps getopt silent, and the GNU
// getopt moves non-option words behind the options, which lets the tool read
// the words after an option itself.
constexpr char kOptionString[] = ":hHlLd::D::g::G::p::P::m::M::s::S::i::I::a::A::rR";

struct ErrorText {
  UsageCode code;
  const char* text;
};
constexpr std::array<ErrorText, 6> kErrorTexts{{
    {kUsageBadOption, "***The command text is not right. Please check it, and try it again."},
    {kUsageBadDevice, "***The device name is not right. Please check it, and try it again."},
    {kUsageBadCommand, "***The command is not right. Please check it, and try it again."},
    {kUsageBadMode,
     "***The mode of mode change is not right. Please check it, and try it again."},
    {kUsageBadPort, "***The specified port is not right. Please check it, and try it again."},
    {kUsageBadStripeSize, "***The stripe size is not right. Please check it, and try it again."},
}};

// Help text from its fourth row on; each row is printed with a line end.
constexpr const char* kHelpLines[] = {
    "DevNum: pcie bus, device, function number. If only one Corvane, the blank is not needed to specify. EX:-d020000",  // NOLINT(whitespace/line_length)
    "       (If the platform does be existed many Corvane devices, then ",
    "        -d[DevNum] should be assigned. Otherwise the error message ",
    "        would be showed up, and the tool would be stopped. If there ",
    "        is only one Corvane device in the platform, then ",
    "        -d[DevNum] might not be assigned.) ",
    "Command: (one command at the time)",
    "       -gc     Get Capabilities Command ",
    "       -gr     Get RAID Status Command ",
    "       -ps     Get Ports Status Command ",
    "       -mc [mode] [stripe size]    Mode Change Command",
    "           mode: Normal, RAID0, RAID1, JBOD(or SPAN) ",
    "           stripe size: 4(4KB), 8(8KB), 16(16KB), 32(32KB), 64(64KB), ",
    "                        128(128KB), 256(256KB), 512(512KB) ",
    "       -sr [port] (-r)     SMART READ DATA Command ",
    "       -se [port]          SMART ENABLE OPERATIONS Command ",
    "       -sd [port]          SMART DISABLE OPERATIONS Command ",
    "       -ss [port]          SMART RETURN STATUS Command ",
    "       -id [port] (-r)     Identify Device Command ",
    "           port: 0(port0), 1(port1) ",
    "       -ae [d/e]           AutoRebuild Enable Command ",
    "           d/e: d(disable), e(enable) ",
    "       -r: to show 512 bytes raw data, it is optional. ",
    "The detailed descriptions are in the user manual. ",
};

struct StripeWord {
  long kilobytes;
  std::uint8_t code;
};
constexpr std::array<StripeWord, 8> kStripeWords{{
    {4, 1}, {8, 2}, {16, 3}, {32, 4}, {64, 5}, {128, 6}, {256, 7}, {512, 8},
}};

// The whole attached text must equal the sub-letter; a missing one matches nothing.
bool SubLetterIs(const char* attached, const char* letter) {
  return attached != nullptr && strcasecmp(attached, letter) == 0;
}

// The word typed right after the option just returned, or null at the end.
const char* WordAfterOption(int argc, char* argv[], int ahead = 0) {
  const int index = optind + ahead;
  return index < argc ? argv[index] : nullptr;
}

std::uint8_t LowByte(long value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}

void ReadPortWord(int argc, char* argv[]) {
  if (const char* word = WordAfterOption(argc, argv)) {
    ParPort = LowByte(std::strtol(word, nullptr, 16));
  }
}

// Handles the words after -mc. Returns kUsageBadStripeSize when RAID0 has no
// stripe-size word.
int ReadModeWords(int argc, char* argv[]) {
  const char* mode = WordAfterOption(argc, argv);
  if (mode == nullptr) {
    return kOptionsParsed;
  }
  if (strcasecmp(mode, "Normal") == 0) {
    ParRaidMode = 0;
  } else if (strcasecmp(mode, "RAID0") == 0) {
    ParRaidMode = 1;
    const char* size = WordAfterOption(argc, argv, 1);
    if (size == nullptr) {
      return kUsageBadStripeSize;
    }
    const long kilobytes = std::strtol(size, nullptr, 10);
    for (const StripeWord& entry : kStripeWords) {
      if (entry.kilobytes == kilobytes) {
        ParRaid0StripeSize = entry.code;
      }
    }
  } else if (strcasecmp(mode, "RAID1") == 0) {
    ParRaidMode = 2;
  } else if (strcasecmp(mode, "SPAN") == 0 || strcasecmp(mode, "JBOD") == 0) {
    ParRaidMode = 3;
  }
  return kOptionsParsed;
}

int HandleOption(int option, const char* attached, int argc, char* argv[]) {
  switch (option) {
    case 'h':
    case 'H':
      return kUsageHelp;
    case 'l':
    case 'L':
      ParfListDev = 1;
      return kOptionsParsed;
    case 'r':
    case 'R':
      ParfShowRawData = 1;
      return kOptionsParsed;
    case 'd':
    case 'D': {
      // Without attached text there is no address to select by.
      if (attached == nullptr) {
        return kUsageBadDevice;
      }
      const long value = std::strtol(attached, nullptr, 16);
      ParFunc = LowByte(value);
      ParDevice = LowByte(value >> 8);
      ParBus = LowByte(value >> 16);
      if (ParBus == kUnset && ParDevice == kUnset && ParFunc == kUnset) {
        return kUsageBadDevice;
      }
      return kOptionsParsed;
    }
    case 'g':
    case 'G':
      if (SubLetterIs(attached, "c")) {
        ParVCmd = kCmdGetCapabilities;
      } else if (SubLetterIs(attached, "r")) {
        ParVCmd = kCmdGetRaidStatus;
      }
      return ParVCmd == kUnset ? kUsageBadCommand : kOptionsParsed;
    case 'p':
    case 'P':
      if (SubLetterIs(attached, "s")) {
        ParVCmd = kCmdGetPortsStatus;
      }
      return ParVCmd == kUnset ? kUsageBadCommand : kOptionsParsed;
    case 'm':
    case 'M':
      if (SubLetterIs(attached, "c")) {
        ParVCmd = kCmdModeChange;
        if (const int code = ReadModeWords(argc, argv); code != kOptionsParsed) {
          return code;
        }
      }
      if (ParVCmd == kUnset) {
        return kUsageBadCommand;
      }
      if (ParRaidMode > 3) {
        return kUsageBadMode;
      }
      return ParRaid0StripeSize > 8 ? kUsageBadStripeSize : kOptionsParsed;
    case 's':
    case 'S':
      if (SubLetterIs(attached, "r")) {
        ParVCmd = kCmdSmartReadData;
      } else if (SubLetterIs(attached, "e")) {
        ParVCmd = kCmdSmartEnable;
      } else if (SubLetterIs(attached, "d")) {
        ParVCmd = kCmdSmartDisable;
      } else if (SubLetterIs(attached, "s")) {
        ParVCmd = kCmdSmartStatus;
      }
      ReadPortWord(argc, argv);
      if (ParVCmd == kUnset) {
        return kUsageBadCommand;
      }
      return ParPort > 1 ? kUsageBadPort : kOptionsParsed;
    case 'i':
    case 'I':
      if (SubLetterIs(attached, "d")) {
        ParVCmd = kCmdIdentify;
        ReadPortWord(argc, argv);
      }
      if (ParVCmd == kUnset) {
        return kUsageBadCommand;
      }
      return ParPort > 1 ? kUsageBadPort : kOptionsParsed;
    case 'a':
    case 'A':
      if (SubLetterIs(attached, "e")) {
        ParVCmd = kCmdAutoRebuild;
      }
      if (const char* state = WordAfterOption(argc, argv)) {
        if (strcasecmp(state, "e") == 0) {
          ParSetAutoRebuildState = 0;
        } else if (strcasecmp(state, "d") == 0) {
          ParSetAutoRebuildState = 1;
        }
      }
      return (ParVCmd == kUnset || ParSetAutoRebuildState == kUnset) ? kUsageBadCommand
                                                                      : kOptionsParsed;
    default:  // '?': a letter outside the option string
      return kUsageBadOption;
  }
}

}  // namespace

void trel_show_version_usage() {
  std::printf("\nCorvane Vendor Command Linux Tool x64 v0.2\n%s\n", kRule58);
}

int ParseOptions(int argc, char* argv[]) {
  // The words after an option are read by the tool and must be moved behind
  // the options; with POSIXLY_CORRECT set, getopt would stop at the first of
  // them and silently drop every option after it. getopt reads the variable
  // when a scan starts, so it goes before the first call.
  unsetenv("POSIXLY_CORRECT");
  optind = 0;  // glibc: 0 starts a fresh scan, so the parser can run more than once
  opterr = 0;
  for (;;) {
    const int option = getopt(argc, argv, kOptionString);
    if (option == -1) {
      return kOptionsParsed;
    }
    if (const int code = HandleOption(option, optarg, argc, argv); code != kOptionsParsed) {
      return code;
    }
  }
}

void PrintUsage(std::uint8_t code) {
  if (code == 0) {
    std::printf("sudo ./%s -h    => show the help information\n", progname);
    std::printf("sudo ./%s -l\n", progname);
    std::puts(
        "   to list Corvane device pcie bus number, device number, function number and firmware "
        "version.");
    std::printf("Usage: sudo ./%s -d[DevNum] [Command ...]\n\n", progname);
    for (const char* line : kHelpLines) {
      std::puts(line);
    }
    return;
  }
  std::printf("***error exit code: %02X\n", code);
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.code == code) {
      std::puts(entry.text);
    }
  }
}

void usage_help(std::uint8_t code) {
  PrintUsage(code);
  std::exit(CheckedExitStatus(code));
}
