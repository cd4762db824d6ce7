// The register traffic of every vendor command, access by access: the firmware
// shares the window with the host and sees each load and store as it happens,
// so a flag raised late, a word split into bytes or a doorbell rung before the
// mailbox is full is a fault even when the command still "works" here.
//
// Each case runs one command against a tracing window and a firmware that
// answers from the accesses themselves, on a scripted clock, and compares the
// whole trace with the exchange as the firmware expects it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <ctime>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "controller/corvane.h"
#include "controller/window.h"
#include "tests/controller/tracing_window.h"
#include "tests/support/capture.h"
#include "tests/controller/command_table.h"
#include "tests/controller/fake_clock.h"

namespace {

using tracing::Access;
using tracing::Load32;
using tracing::Load8;
using tracing::Store32;
using tracing::Store8;
using unit::CommandCase;

constexpr int kNever = -1;
constexpr std::uint8_t kCanary = 0xCC;
// The wire's signatures, written here rather than taken from the command layer.
constexpr std::array<std::uint8_t, 8> kWireCommandSignature{'Z', 'Q', '7', 'V', 'X', 'C', 'M', 'D'};
constexpr std::array<std::uint8_t, 8> kWireAckSignature{'Z', 'Q', '7', 'V', 'X', 'A', 'C', 'K'};

::testing::AssertionResult SameTrace(const std::vector<Access>& expected, const std::vector<Access>& actual) {
  const std::string difference = tracing::DescribeDifference(expected, actual);
  if (difference.empty()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << difference;
}

std::uint32_t WordAt(const std::vector<std::uint8_t>& bytes, std::size_t i) {
  return ReadLe32(bytes.data() + 4 * i);
}

// The command image as the firmware must find it: signature, head, payload.
std::vector<std::uint8_t> CommandImage(const CommandCase& c) {
  std::vector<std::uint8_t> image(c.sent, 0);
  std::copy(kWireCommandSignature.begin(), kWireCommandSignature.end(), image.begin());
  std::copy(c.head.begin(), c.head.end(), image.begin() + kWireCommandSignature.size());
  std::copy(c.payload.begin(), c.payload.end(), image.begin() + sizeof(VCmdHeader));
  return image;
}

// A good acknowledgement: signature, status 0, then a record pattern, in whole
// words as the host reads them.
std::vector<std::uint8_t> AckImage(const CommandCase& c) {
  std::vector<std::uint8_t> ack((sizeof(VCmdAck) + c.recordLength + 3) / 4 * 4, 0x77);
  std::copy(kWireAckSignature.begin(), kWireAckSignature.end(), ack.begin());
  ack[offsetof(VCmdAck, status)] = 0;
  for (std::size_t i = 0; i < c.recordLength; ++i) {
    ack[sizeof(VCmdAck) + i] = static_cast<std::uint8_t>(0x31 + 7 * i);
  }
  return ack;
}

// What the firmware does, what the clock says, and what the host must do.
struct Scenario {
  const char* name;
  int unreadyReads;       // ready-flag reads that show notReady before one shows 1; kNever
  std::uint8_t notReady;
  int busyReads;          // doorbell reads after the ring that still show it set; kNever
  std::clock_t (*clock)(int call);
  int flagReads;          // 0x867 loads the host makes
  int doorbellReads;      // 0xD62 loads the host makes; 0: it never rings
  const char* transportLine;  // nullptr: the exchange completes
};

// The host calls the clock once to start the ready wait (call 0), once after
// each flag read that is not 1, once when it has rung (t1), then once per
// completion pass before its doorbell read.
std::clock_t Standstill(int) {
  return 0;
}
// The ready wait gives up when more than 999,999 ticks have passed: at the
// tenth poll.
std::clock_t TenthOfASecondPerCall(int call) {
  return static_cast<std::clock_t>(call) * 100000;
}
// Two unready polls, then the ring at 0.5 s; 20 s after the ring is the
// time-out, which one more pass just misses: measured from the start of the
// ready wait instead, it would already have passed.
std::clock_t TimeOutAfterTheRing(int call) {
  constexpr std::clock_t kRing = 500000;
  constexpr std::clock_t kTimeOut = 20000000;
  return call < 3 ? 0 : call == 3 ? kRing : call == 4 ? kRing + kTimeOut - 1 : kRing + kTimeOut;
}

const Scenario kScenarios[] = {
    {"ReadyAndDoneAtOnce", 0, 0, 0, Standstill, 1, 1, nullptr},
    {"ReadyAfterThreePollsDoneAfterTwo", 3, 0, 2, Standstill, 4, 3, nullptr},
    {"ReadyFlagAtTwoUntilTheFifthPoll", 4, 2, 1, Standstill, 5, 2, nullptr},
    {"NeverReady", kNever, 0, kNever, TenthOfASecondPerCall, 10, 0, "firmware is not ready"},
    {"ReadyFlagStuckAtFF", kNever, 0xFF, kNever, TenthOfASecondPerCall, 10, 0, "firmware is not ready"},
    {"NeverCompletes", 2, 0, kNever, TimeOutAfterTheRing, 3, 2, "firmware execute timeout"},
};

void PrintTo(const Scenario& s, std::ostream* out) {
  *out << s.name;
}

// A firmware that takes its script from the accesses: it keeps the ready flag
// down for a number of reads, keeps the rung doorbell set for a number of
// reads, and puts its acknowledgement in the mailbox only as it clears the
// doorbell, the way the controller does.
class ScriptedFirmware : public tracing::Firmware {
 public:
  ScriptedFirmware(const Scenario& scenario, std::vector<std::uint8_t> ack)
      : scenario_(scenario), ack_(std::move(ack)) {}

  void BeforeLoad(tracing::Window& window, std::uint16_t offset, unsigned width) override {
    if (width != 8) {
      return;
    }
    if (offset == REG_FW_READY) {
      const bool ready = scenario_.unreadyReads != kNever && flagReads_ >= scenario_.unreadyReads;
      window.SetByte(REG_FW_READY, ready ? 1 : scenario_.notReady);
      ++flagReads_;
    } else if (offset == REG_CMD_DOORBELL && rung_) {
      if (scenario_.busyReads != kNever && doorbellReads_ == scenario_.busyReads) {
        window.SetBytes(MAILBOX_OFFSET, ack_);
        window.SetByte(REG_CMD_DOORBELL, 0);
        rung_ = false;
      }
      ++doorbellReads_;
    }
  }

  void AfterStore(tracing::Window&, std::uint16_t offset, unsigned width, std::uint32_t value) override {
    if (offset == REG_CMD_DOORBELL && width == 8 && value == 1) {
      rung_ = true;
    }
  }

 private:
  const Scenario& scenario_;
  std::vector<std::uint8_t> ack_;
  int flagReads_ = 0;
  int doorbellReads_ = 0;
  bool rung_ = false;
};

// The exchange as the firmware expects it.
std::vector<Access> ExpectedTrace(const CommandCase& c, const Scenario& s, const std::vector<std::uint8_t>& ack) {
  std::vector<Access> trace;
  const bool rings = s.doorbellReads > 0;
  for (int i = 0; i < s.flagReads; ++i) {
    trace.push_back(Load8(REG_FW_READY, rings && i == s.flagReads - 1 ? 1 : s.notReady));
  }
  if (!rings) {
    return trace;
  }
  trace.push_back(Store8(REG_HOST_WRITING, 1));
  const std::vector<std::uint8_t> image = CommandImage(c);
  for (std::size_t i = 0; i < image.size() / 4; ++i) {
    trace.push_back(Store32(static_cast<std::uint16_t>(MAILBOX_OFFSET + 4 * i), WordAt(image, i)));
  }
  trace.push_back(Store8(REG_CMD_DOORBELL, 1));
  trace.push_back(Store8(REG_HOST_WRITING, 0));
  const bool completes = s.transportLine == nullptr;
  for (int i = 0; i < s.doorbellReads; ++i) {
    trace.push_back(Load8(REG_CMD_DOORBELL, completes && i == s.doorbellReads - 1 ? 0 : 1));
  }
  if (!completes) {
    return trace;
  }
  for (std::size_t i = 0; i < ack.size() / 4; ++i) {
    trace.push_back(Load32(static_cast<std::uint16_t>(MAILBOX_OFFSET + 4 * i), WordAt(ack, i)));
  }
  return trace;
}

class CommandTrafficTest : public ::testing::TestWithParam<std::tuple<CommandCase, Scenario>> {};

TEST_P(CommandTrafficTest, IsExactlyTheExchange) {
  const CommandCase& c = std::get<0>(GetParam());
  const Scenario& s = std::get<1>(GetParam());
  const std::vector<std::uint8_t> ack = AckImage(c);
  tracing::Window window;
  window.SetBytes(MAILBOX_OFFSET, std::vector<std::uint8_t>(MAILBOX_SIZE, kCanary));
  ScriptedFirmware firmware(s, ack);
  window.SetFirmware(&firmware);

  // A host that keeps polling past the script meets a clock past every bound,
  // so the case ends, and fails, instead of hanging.
  constexpr int kMaxClockCalls = 1000;
  bool overran = false;
  std::array<std::uint8_t, MAILBOX_SIZE> record{};
  int result = 0;
  const std::string output = CaptureStdout([&] {
    unit::fake_clock::Scope clock([&](int call) {
      overran = overran || call > kMaxClockCalls;
      return overran ? std::clock_t{1000000000000} : s.clock(call);
    });
    result = c.call(record.data());
  });

  EXPECT_TRUE(SameTrace(ExpectedTrace(c, s, ack), window.Trace()));
  EXPECT_FALSE(overran) << "the host kept polling past the script";
  if (s.transportLine == nullptr) {
    EXPECT_EQ(result, VCMD_SUCCESS);
    EXPECT_EQ(output, "");
  } else {
    EXPECT_EQ(result, VCMD_ERR_TRANSPORT);
    EXPECT_EQ(output, std::string(s.transportLine) + "\n" + c.timeoutLine + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(AllCommands, CommandTrafficTest,
                         ::testing::Combine(::testing::ValuesIn(unit::Commands()), ::testing::ValuesIn(kScenarios)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
