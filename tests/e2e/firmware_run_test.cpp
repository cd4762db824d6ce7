// Runs of the real binary against the simulated firmware on the selected
// controller's window: a command that succeeds, and the failures that end a
// run with status 7.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulator/fake_machine.h"
#include "simulator/firmware.h"
#include "tests/e2e/expected_text.h"

namespace e2e {
namespace {

// The 16-byte head of a get-capabilities command.
const std::vector<std::uint8_t> kGetCapabilitiesHead{'Z', 'Q', '7', 'V', 'X', 'C', 'M', 'D',
                                                     0x11, 0, 0, 0, 0, 0, 0, 0};

std::vector<std::uint8_t> Head(const sim::Image& image) {
  return {image.begin(), image.begin() + 16};
}

class FirmwareRun : public ::testing::Test {
 protected:
  void SetUp() override { E2E_REQUIRE_NAMESPACE(); }
};

TEST_F(FirmwareRun, GetCapabilitiesSucceedsWithStatus0) {
  FakeMachine machine({Controller("0000:02:00.0", 0xFE000000)});
  sim::Firmware firmware(machine.Window(0));
  firmware.Start(sim::DemoScenario());

  const RunResult result = machine.Run({"-gc"});
  firmware.Stop();

  EXPECT_EQ(result.out, FramedReport(kDemoCapabilitiesReport)) << result;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0) << result;
  const std::vector<sim::Image> log = firmware.Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(Head(log[0]), kGetCapabilitiesHead);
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
    FakeMachine machine({Controller("0000:02:00.0", 0xFE000000)});
    sim::Firmware firmware(machine.Window(0));
    firmware.Start(sim::Answering(c.answer));

    const RunResult result = machine.Run({"-gc"});
    firmware.Stop();

    EXPECT_EQ(result.out, FramedReport(c.lines)) << c.name << "\n" << result;
    EXPECT_EQ(result.status, 7) << c.name << "\n" << result;
    EXPECT_EQ(firmware.Log().size(), 1u) << c.name;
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
  EXPECT_EQ(Head(firmware.Log()[0]), kGetCapabilitiesHead);
}

}  // namespace
}  // namespace e2e
