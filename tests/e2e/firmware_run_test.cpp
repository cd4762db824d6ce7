// Runs of the real binary against the simulated firmware on the selected
// controller's window: a command that succeeds, and the failures that end a
// run with status 7.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulator/fake_machine.h"
#include "simulator/firmware.h"
#include "tests/e2e/expected_text.h"
#include "tests/e2e/report_fixture.h"

namespace e2e {
namespace {

constexpr std::uint8_t kGetCapabilities = 0x11;

using FirmwareRun = ReportTest;

TEST_F(FirmwareRun, GetCapabilitiesSucceedsWithStatus0) {
  const ReportRun run = RunAgainst(sim::DemoScenario(), {"-gc"});
  const RunResult& result = run.result;

  EXPECT_EQ(result.out, FramedReport(kDemoCapabilitiesReport)) << result;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0) << result;
  ASSERT_EQ(run.commands.size(), 1u);
  EXPECT_EQ(HeadOf(run.commands[0]), CommandHead(kGetCapabilities));
}

TEST_F(FirmwareRun, FailedCommandEndsWithStatus7AfterTheClosingLine) {
  struct Case {
    const char* name;
    sim::Answer answer;
    std::string lines;
  };
  const Case cases[] = {
      {"firmware status", sim::StatusAnswer(0x05), "Get Capabilities fail, error code:0x05\n"},
      {"acknowledgement signature", sim::BadSignatureAnswer(5),
       "Ack Signature Mismatch\nGet Capabilities fail, error code:0xE0\n"},
  };
  for (const Case& c : cases) {
    const ReportRun run = RunAgainst(sim::Answering(c.answer), {"-gc"});

    EXPECT_EQ(run.result.out, FramedReport(c.lines)) << c.name << "\n" << run.result;
    EXPECT_EQ(run.result.status, 7) << c.name << "\n" << run.result;
    EXPECT_EQ(run.commands.size(), 1u) << c.name;
  }
}

TEST_F(FirmwareRun, CommandGoesToTheWindowOfTheSelectedController) {
  // The same bus, device and function in two domains: -d takes the later one,
  // whose BAR5 carries flag bits that must not shift the mapping.
  PciDevice later = Controller("0001:02:00.0", 0xFE010000, 0x0612);
  later.bar5Flags = 0x14220C;
  FakeMachine machine({
      Controller("0000:05:00.0", 0xFE020000),
      Controller("0000:02:00.0", 0xFE000000),
      later,
  });
  sim::Firmware firmware(machine.Window(2));
  firmware.Start(sim::DemoScenario());

  const RunResult result = machine.Run({"-d020000", "-gc"});
  firmware.Stop();

  EXPECT_EQ(result.out,
            kBanner + " 2. [02:00.00] selected\n\n" + kDemoCapabilitiesReport + kClosingLine)
      << result;
  EXPECT_EQ(result.status, 0) << result;
  ASSERT_EQ(firmware.Log().size(), 1u);
  EXPECT_EQ(HeadOf(firmware.Log()[0]), CommandHead(kGetCapabilities));
}

}  // namespace
}  // namespace e2e
