// The command line of the real binary: the help text, and every error exit
// with its lines and status. All of these end before the PCI bus is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulator/fake_machine.h"

namespace e2e {
namespace {

using Args = std::vector<std::string>;

std::string HelpText(const std::string& name) {
  return kBanner + "sudo ./" + name + " -h    => show the help information\n" + "sudo ./" +
         name + " -l\n" +
         "   to list Corvane device pcie bus number, device number, function number and "
         "firmware version.\n" +
         "Usage: sudo ./" + name + " -d[DevNum] [Command ...]\n\n" +
         "DevNum: pcie bus, device, function number. If only one Corvane, the blank is not "
         "needed to specify. EX:-d020000\n"
         "       (If the platform does be existed many Corvane devices, then \n"
         "        -d[DevNum] should be assigned. Otherwise the error message \n"
         "        would be showed up, and the tool would be stopped. If there \n"
         "        is only one Corvane device in the platform, then \n"
         "        -d[DevNum] might not be assigned.) \n"
         "Command: (one command at the time)\n"
         "       -gc     Get Capabilities Command \n"
         "       -gr     Get RAID Status Command \n"
         "       -ps     Get Ports Status Command \n"
         "       -mc [mode] [stripe size]    Mode Change Command\n"
         "           mode: Normal, RAID0, RAID1, JBOD(or SPAN) \n"
         "           stripe size: 4(4KB), 8(8KB), 16(16KB), 32(32KB), 64(64KB), \n"
         "                        128(128KB), 256(256KB), 512(512KB) \n"
         "       -sr [port] (-r)     SMART READ DATA Command \n"
         "       -se [port]          SMART ENABLE OPERATIONS Command \n"
         "       -sd [port]          SMART DISABLE OPERATIONS Command \n"
         "       -ss [port]          SMART RETURN STATUS Command \n"
         "       -id [port] (-r)     Identify Device Command \n"
         "           port: 0(port0), 1(port1) \n"
         "       -ae [d/e]           AutoRebuild Enable Command \n"
         "           d/e: d(disable), e(enable) \n"
         "       -r: to show 512 bytes raw data, it is optional. \n"
         "The detailed descriptions are in the user manual. \n";
}

const char* const kErrorText[] = {
    nullptr,
    "***The command text is not right. Please check it, and try it again.",
    "***The device name is not right. Please check it, and try it again.",
    "***The command is not right. Please check it, and try it again.",
    "***The mode of mode change is not right. Please check it, and try it again.",
    "***The specified port is not right. Please check it, and try it again.",
    "***The stripe size is not right. Please check it, and try it again.",
};

std::string ErrorExit(int code) {
  return kBanner + "***error exit code: 0" + std::to_string(code) + "\n" + kErrorText[code] + "\n";
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override { E2E_REQUIRE_NAMESPACE(); }

  // A controller is present, so a command line that wrongly passed would
  // print a selected line instead of the expected text.
  FakeMachine machine_{{Controller("0000:02:00.0", 0xFE000000)}};
};

TEST_F(CommandLine, HelpTextNamesTheProgramAfterItsLastSlash) {
  struct Case {
    Args args;
    std::string argv0;
    std::string name;
  };
  const Case cases[] = {
      {{"-h"}, "", "corvane-vcmd"},  // the binary's full path
      {{"-H"}, "/usr/local/sbin/raidctl", "raidctl"},
      {{"-h"}, "vcmd", "vcmd"},
      {{"-h"}, "./bin/", ""},
      {{"-h", "-gx"}, "vcmd", "vcmd"},  // options after -h are not read
      {{"-l", "-gc", "-h"}, "vcmd", "vcmd"},
  };
  for (const Case& c : cases) {
    const RunResult result = machine_.Run(c.args, {.argv0 = c.argv0});
    EXPECT_EQ(result.out, HelpText(c.name)) << DescribeArgs(c.args) << "\n" << result;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0) << result;
  }
}

TEST_F(CommandLine, HelpNeedsNoControllerNorDevMem) {
  FakeMachine bare;
  const RunResult result = bare.Run({"-h"}, {.mem = MemDevice::kMissing});
  EXPECT_EQ(result.out, HelpText("corvane-vcmd")) << result;
  EXPECT_EQ(result.status, 0);
}

TEST_F(CommandLine, EachInvalidCommandLineEndsWithItsCodeAndText) {
  struct Case {
    Args args;
    int code;
  };
  const Case cases[] = {
      {{"-x"}, 1},
      {{"-B"}, 1},
      {{"-gc", "-x"}, 1},
      {{"-dFFFFFF"}, 2},
      {{"-d-1"}, 2},
      {{"-d"}, 2},  // no attached text
      {{"-d", "020000"}, 2},
      {{"-D", "-gc"}, 2},
      {{"-gx"}, 3},
      {{"-g"}, 3},
      {{"-p"}, 3},
      {{"-srx", "0"}, 3},  // the attached text must be exactly one letter
      {{"-s", "r"}, 3},
      {{"-ls"}, 3},
      {{"-sx", "0"}, 3},
      {{"-ix"}, 3},
      {{"-ae"}, 3},  // no state word
      {{"-ae", "x"}, 3},
      {{"-gx", "-h"}, 3},  // options are handled in order
      {{"-mx"}, 3},
      {{"-mc"}, 4},  // no mode word
      {{"-mc", "RAID5"}, 4},
      {{"-gc", "-mx"}, 4},
      {{"-sr"}, 5},  // port unset
      {{"-sr", "2"}, 5},
      {{"-sr", "-1"}, 5},
      {{"-id", "1ff"}, 5},
      {{"-l", "-sr"}, 5},  // checked even though the listing would not run it
      {{"-gc", "-ix"}, 5},
      {{"-mc", "RAID0"}, 6},  // no stripe-size word
      {{"-mc", "raid0"}, 6},
  };
  for (const Case& c : cases) {
    const RunResult result = machine_.Run(c.args);
    EXPECT_EQ(result.out, ErrorExit(c.code)) << DescribeArgs(c.args) << "\n" << result;
    EXPECT_EQ(result.err, "") << DescribeArgs(c.args);
    EXPECT_EQ(result.status, c.code) << DescribeArgs(c.args) << "\n" << result;
  }
}

TEST_F(CommandLine, ErrorsComeBeforeDiscoveryAndDevMem) {
  FakeMachine bare;
  const RunResult result = bare.Run({"-sr", "7"}, {.mem = MemDevice::kMissing});
  EXPECT_EQ(result.out, ErrorExit(5)) << result;
  EXPECT_EQ(result.status, 5);
}

}  // namespace
}  // namespace e2e
