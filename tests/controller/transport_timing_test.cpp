// The transport's timing rules on a scripted clock: the exact bounds of the
// ready wait and of the completion wait, what is read before and after each
// time test, and the time-out lines of every vendor command. The firmware is
// stepped from inside the clock calls, so each case is exact and costs no
// real waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "controller/corvane.h"
#include "controller/mailbox.h"
#include "tests/controller/command_table.h"
#include "tests/controller/fake_clock.h"
#include "tests/controller/sim_window.h"

namespace unit {
namespace {

constexpr int kNever = -1;

// The firmware's side of a script: what each clock() call returns, and at
// which call the firmware raises its ready flag or answers the rung doorbell.
// The host calls the clock once to start the ready wait (call 0), once per
// unready flag read, once when it has rung (t1), then once per completion pass.
struct Script {
  std::vector<std::clock_t> ticks;  // the last value repeats
  int readyAt = kNever;
  int answerAt = kNever;
};

class ScriptedFirmware {
 public:
  ScriptedFirmware(SimWindow& window, Script script, bool readyAtStart, std::uint8_t notReadyValue = 0)
      : window_(window), script_(std::move(script)) {
    sim::Scenario scenario;
    scenario.neverReady = !readyAtStart;
    scenario.notReadyValue = notReadyValue;
    window_.firmware().FillMailbox(kCanary);
    window_.firmware().Load(std::move(scenario));
  }

  // Runs inside the host's clock() call number `call`.
  std::clock_t Tick(int call) {
    if (call == script_.readyAt) {
      window_.firmware().Load({});
    }
    if (call == script_.answerAt) {
      answered_ = window_.firmware().Poll();
    }
    // A correct host needs a handful of calls; one that keeps polling past
    // the script is pushed past every bound so the test ends and fails.
    if (call > kMaxCalls) {
      overran_ = true;
      return script_.ticks.back() + kBeyondEveryBound;
    }
    const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(call), script_.ticks.size() - 1);
    return script_.ticks[i];
  }

  bool answered() const { return answered_; }
  bool overran() const { return overran_; }

 private:
  SimWindow& window_;
  Script script_;
  bool answered_ = false;
  bool overran_ = false;
  static constexpr int kMaxCalls = 1000;
  static constexpr std::clock_t kBeyondEveryBound = 1000000000000;
};

// ---- MmioSendCommand --------------------------------------------------------------

struct TimingCase {
  const char* name;
  bool readyAtStart;
  std::uint8_t notReadyValue;
  Script script;
  std::uint8_t timeoutSeconds;
  int result;
  const char* output;
};

const TimingCase kTimingCases[] = {
    // The doorbell is read once right after t1, before any time test, so even a
    // time-out of 0 succeeds when the firmware was that quick ...
    {"DoorbellAlreadyClearAtFirstRead", true, 0, {{0}, kNever, 1}, 0, 1, ""},
    // ... and a failed time test ends the wait without another look.
    {"NoDoorbellReadAfterTheTimeTestFails", true, 0, {{0}, kNever, 2}, 0, 0, "firmware execute timeout\n"},
    {"CompletionJustBeforeTheTimeOut", true, 0, {{0, 0, 1999999}, kNever, 2}, 2, 1, ""},
    {"CompletionAtTheTimeOutIsTooLate", true, 0, {{0, 0, 2000000}, kNever, 2}, 2, 0, "firmware execute timeout\n"},
    // The completion wait counts from the ring, not from the start of the ready wait.
    {"CompletionTimedFromTheRing", false, 0, {{0, 900000, 900000, 2899999}, 1, 3}, 2, 1, ""},
    {"ReadyWaitStillPollsAt999999Ticks", false, 0, {{0, 999999, 999999}, 1, 2}, 20, 1, ""},
    {"ReadyWaitGivesUpPast999999Ticks", false, 0, {{0, 1000000}, 1, kNever}, 20, 0, "firmware is not ready\n"},
    {"ReadyFlagMustBeExactlyOne", false, 0xFF, {{0, 1000000}, kNever, kNever}, 20, 0, "firmware is not ready\n"},
};

void PrintTo(const TimingCase& c, std::ostream* out) {
  *out << c.name;
}

class TimingTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(TimingTest, FollowsTheScript) {
  const TimingCase& c = GetParam();
  SimWindow window;
  ScriptedFirmware firmware(window, c.script, c.readyAtStart, c.notReadyValue);
  const auto command = Pattern(16, 3);

  const auto [result, output] = RunCaptured([&] {
    fake_clock::Scope clock([&](int call) { return firmware.Tick(call); });
    return MmioSendCommand(command.data(), 16, c.timeoutSeconds);
  });

  EXPECT_FALSE(firmware.overran()) << "the host kept polling past the script";
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(output, c.output);
  EXPECT_EQ(window.Peek(sim::kHostWriting), 0);
  if (c.script.answerAt != kNever) {
    EXPECT_TRUE(firmware.answered()) << "the script's answer found no rung doorbell";
    return;
  }
  const sim::Image mailbox = window.Mailbox();
  if (c.result == 0 && std::string(c.output) == "firmware is not ready\n") {
    EXPECT_EQ(window.Peek(sim::kDoorbell), 0);
    EXPECT_TRUE(AllEqual(mailbox.begin(), mailbox.end(), kCanary)) << "wrote to a firmware that was not ready";
  }
}

INSTANTIATE_TEST_SUITE_P(Bounds, TimingTest, ::testing::ValuesIn(kTimingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Every vendor command over a failing or barely completing exchange -------------

struct ExchangeKind {
  const char* name;
  bool readyAtStart;
  Script script;
  const char* transportLine;  // nullptr: the exchange succeeds
};

const ExchangeKind kExchanges[] = {
    {"NotReady", false, {{0, 1000000}, kNever, kNever}, "firmware is not ready\n"},
    {"NoCompletion", true, {{0, 0, 20000000}, kNever, kNever}, "firmware execute timeout\n"},
    // Every command waits the full 20 seconds.
    {"CompletesJustInTime", true, {{0, 0, 19999999}, kNever, 2}, nullptr},
};

void PrintTo(const ExchangeKind& kind, std::ostream* out) {
  *out << kind.name;
}

class CommandExchangeTest
    : public ::testing::TestWithParam<std::tuple<CommandCase, ExchangeKind>> {};

TEST_P(CommandExchangeTest, ReportsTransportFailuresInOrderAndLeavesTheRecord) {
  const CommandCase& c = std::get<0>(GetParam());
  const ExchangeKind& kind = std::get<1>(GetParam());
  SimWindow window;
  ScriptedFirmware firmware(window, kind.script, kind.readyAtStart);
  std::array<std::uint8_t, 512> storage;
  storage.fill(kUntouched);

  const auto [result, output] = RunCaptured([&] {
    fake_clock::Scope clock([&](int call) { return firmware.Tick(call); });
    return c.call(storage.data());
  });

  EXPECT_FALSE(firmware.overran()) << "the host kept polling past the script";
  if (kind.transportLine == nullptr) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(output, "");
    return;
  }
  EXPECT_EQ(result, VCMD_ERR_TRANSPORT);
  EXPECT_EQ(output, kind.transportLine + c.timeoutLine + "\n");
  EXPECT_TRUE(AllEqual(storage.begin(), storage.end(), kUntouched));
}

INSTANTIATE_TEST_SUITE_P(AllCommands, CommandExchangeTest,
                         ::testing::Combine(::testing::ValuesIn(Commands()), ::testing::ValuesIn(kExchanges)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace unit
