// Shared by the end-to-end tests that run the tool against the simulated
// firmware: one controller at 0000:02:00.0 whose firmware runs on a thread of
// the test, and the command heads that firmware must receive.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulator/fake_machine.h"
#include "simulator/firmware.h"
#include "tests/e2e/expected_text.h"

namespace e2e {

struct ReportRun {
  RunResult result;
  std::vector<sim::Image> commands;  // as the firmware took them, in order
  std::vector<std::uint8_t> window;  // the register window once the tool has exited
};

// Runs the tool with args on a machine whose one controller plays scenario.
// A mailbox filled beforehand shows afterwards how far the host wrote: a byte
// it never stored still reads as the fill.
inline ReportRun RunAgainst(const sim::Scenario& scenario, const std::vector<std::string>& args,
                            const RunOptions& options = {},
                            std::optional<std::uint8_t> mailboxFill = std::nullopt) {
  FakeMachine machine({Controller("0000:02:00.0", 0xFE000000)});
  sim::Firmware firmware(machine.Window(0));
  if (mailboxFill) {
    firmware.FillMailbox(*mailboxFill);
  }
  firmware.Start(scenario);
  ReportRun run{machine.Run(args, options), {}, {}};
  firmware.Stop();
  run.commands = firmware.Log();
  const volatile std::uint8_t* window = machine.Window(0);
  for (std::size_t offset = 0; offset < kWindowSize; ++offset) {
    run.window.push_back(static_cast<std::uint8_t>(window[offset]));
  }
  return run;
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override { E2E_REQUIRE_NAMESPACE(); }
};

// Bytes first..first+count of a command image, for comparing heads and payloads.
inline std::vector<std::uint8_t> ImageBytes(const sim::Image& image, std::size_t first,
                                            std::size_t count) {
  return {image.begin() + static_cast<std::ptrdiff_t>(first),
          image.begin() + static_cast<std::ptrdiff_t>(first + count)};
}

// The 16-byte head of a command without payload: the signature, the code and
// sub-code, and the parameter word, whose bytes are the port and the half.
inline std::vector<std::uint8_t> CommandHead(std::uint8_t code, std::uint8_t sub = 0,
                                             std::uint8_t port = 0, std::uint8_t half = 0) {
  std::vector<std::uint8_t> head(16, 0);
  std::copy(sim::kCommandSignature.begin(), sim::kCommandSignature.end(), head.begin());
  head[8] = code;
  head[9] = sub;
  head[10] = port;
  head[11] = half;
  return head;
}

inline std::vector<std::uint8_t> HeadOf(const sim::Image& image) {
  return ImageBytes(image, 0, 16);
}

}  // namespace e2e
