// The command line of the real binary: the help text, and every error exit
// with its lines and status. All of these end before the PCI bus is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulator/fake_machine.h"
#include "tests/e2e/expected_text.h"
#include "tests/support/refused_command_lines.h"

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
    EXPECT_SAME_TEXT(result.out, HelpText(c.name)) << DescribeArgs(c.args) << "\n" << result;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0) << result;
  }
}

TEST_F(CommandLine, HelpNeedsNoControllerNorDevMem) {
  FakeMachine bare;
  const RunResult result = bare.Run({"-h"}, {.mem = MemDevice::kMissing});
  EXPECT_SAME_TEXT(result.out, HelpText("corvane-vcmd")) << result;
  EXPECT_EQ(result.status, 0);
}

// Code 0 is -h: the help text and status 0.
TEST_F(CommandLine, EachInvalidCommandLineEndsWithItsCodeAndText) {
  for (const support::RefusedCommandLine& c : support::RefusedCommandLines()) {
    const RunResult result = machine_.Run(c.words);
    const std::string expected = c.code == 0 ? HelpText("corvane-vcmd") : ErrorExit(c.code);
    EXPECT_SAME_TEXT(result.out, expected) << DescribeArgs(c.words) << "\n" << result;
    EXPECT_EQ(result.err, "") << DescribeArgs(c.words);
    EXPECT_EQ(result.status, c.code) << DescribeArgs(c.words) << "\n" << result;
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
