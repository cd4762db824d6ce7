// The command line of the real binary: the help text, and every error exit
// with its lines and status. All of these end before the PCI bus is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulator/fake_machine.h"
#include "tests/e2e/expected_text.h"

namespace e2e {
namespace {

using Args = std::vector<std::string>;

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
