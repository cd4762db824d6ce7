// Shared by the report tests: one controller at 0000:02:00.0 whose firmware is
// simulated in this process.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "simulator/fake_machine.h"
#include "simulator/firmware.h"
#include "tests/e2e/expected_text.h"

namespace e2e {

struct ReportRun {
  RunResult result;
  std::vector<sim::Image> commands;  // as the firmware took them, in order
};

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override { E2E_REQUIRE_NAMESPACE(); }

  // Runs the tool with args against a firmware that plays scenario.
  static ReportRun RunAgainst(const sim::Scenario& scenario, const std::vector<std::string>& args) {
    FakeMachine machine({Controller("0000:02:00.0", 0xFE000000)});
    sim::Firmware firmware(machine.Window(0));
    firmware.Start(scenario);
    ReportRun run{machine.Run(args), {}};
    firmware.Stop();
    run.commands = firmware.Log();
    return run;
  }
};

// Bytes first..first+count of a command image, for comparing heads and payloads.
inline std::vector<std::uint8_t> ImageBytes(const sim::Image& image, std::size_t first,
                                            std::size_t count) {
  return {image.begin() + static_cast<std::ptrdiff_t>(first),
          image.begin() + static_cast<std::ptrdiff_t>(first + count)};
}

}  // namespace e2e
