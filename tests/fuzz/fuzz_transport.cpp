// Fuzz target for the mailbox transport's waits: the input scripts the
// firmware's timing and answers and the processor clock, and one command
// driver runs against them over the tracing window. Everything happens on the
// fuzzing thread, in the order of the host's own accesses and clock calls, so
// a run is deterministic and costs no real time.
//
// The firmware checks the host's side of every exchange as it happens and
// aborts on the first breach: an access of another width or at another
// register; a store to the mailbox outside the host-writing window or out of
// order; a ring before the head is in place; an acknowledgement read before
// the doorbell clears; a poll after its time bound, or a give-up before it.
// After the run, the driver's result must say whether every exchange
// succeeded.
//
// Input layout (every byte past the end of the input reads as 0):
//   byte 0  the driver, modulo the eleven below
//   byte 1  its parameters (see driver_parameters.h)
//   byte 2  clock budget: 4 * b clock calls follow the script; every later
//           call jumps past every bound, so each wait ends
// then, as the exchanges happen:
//   at a ready-flag read with no ready plan pending (the first read, and the
//   first after one showed 1, so the flag can drop again for the next
//   command; a plan that never shows 1 stays pending):  R, S
//     R bits 0-5  reads that show not-ready before one shows 1; 63: never
//     R bits 6-7  the not-ready value: 0, 2, 0x80, 0xFF
//     S           clock ticks per call from now on: S * 16384, or for
//                 0xF8-0xFF a step that lands on a bound: 333,333, 999,999,
//                 1,000,000, 500,000, 250,000, 4,000,000, 19,999,999, 20,000,000
//   at the ring:  C, S, K [, status]
//     C bits 0-4  doorbell reads that still show it set; 31: never
//     C bits 5-6  the value shown while set: 1, 2, 0x80, 0xFF
//     C bit 7     the doorbell clears with no acknowledgement written
//     S           as above
//     K           0xF0-0xFF: signature byte K & 7 corrupted; 0xC0-0xEF: the
//                 status is the next byte; otherwise status 0
//   at each acknowledgement word after the 16-byte head: its four bytes,
//     so the record appears only as the host reads it, after the clear.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <span>

#include "controller/corvane.h"
#include "controller/window.h"
#include "tests/controller/tracing_window.h"
#include "tests/fuzz/driver_parameters.h"
#include "tool/drivers.h"

namespace {

// The transport's bounds, as the firmware relies on them.
constexpr std::int64_t kReadyBoundTicks = 999999;  // gives up once more have passed
constexpr std::int64_t kTicksPerSecond = 1000000;
constexpr std::int64_t kBeyondEveryBound = 1000000000000;
constexpr std::int64_t kTicksPerStepUnit = 16384;
constexpr std::int64_t kBoundarySteps[] = {333333, 999999, 1000000, 500000, 250000, 4000000, 19999999, 20000000};

// The wire's acknowledgement signature, written here rather than taken from
// the command layer that checks it.
constexpr std::uint8_t kWireAckSignature[] = {'Z', 'Q', '7', 'V', 'X', 'A', 'C', 'K'};

constexpr std::uint8_t kNotReadyValues[] = {0, 2, 0x80, 0xFF};
constexpr std::uint8_t kBusyValues[] = {1, 2, 0x80, 0xFF};
constexpr unsigned kNeverReady = 0x3F;
constexpr unsigned kNeverClears = 0x1F;
constexpr int kNoRead = -1;

constexpr bool (*kDrivers[])() = {
    TestGetCapabilities,   TestGetPortsStatus, TestGetRAIDStatus,  TestModeChange,
    TestAutoRebuildEnable, TestGetSmartData,   TestSmartEnable,    TestSmartDisable,
    TestGetSmartStatus,    TestGetSmartThreshold, TestGetIdentifyData,
};

struct Feed {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;

  std::uint8_t Byte() { return pos < size ? data[pos++] : 0; }
};

std::int64_t Step(std::uint8_t code) {
  return code >= 0xF8 ? kBoundarySteps[code & 0x07] : code * kTicksPerStepUnit;
}

[[noreturn]] void Breach(const char* what) {
  std::fprintf(stderr, "fuzz_transport: %s\n", what);
  std::abort();
}

void Require(bool condition, const char* what) {
  if (!condition) {
    Breach(what);
  }
}

enum class Phase { kIdle, kWriting, kRung, kWaiting, kCompleted };

// The firmware and the clock of one run: both follow the feed, and both
// watch the host, since a wait is a pattern of accesses and clock calls.
class ScriptedController : public tracing::Firmware {
 public:
  explicit ScriptedController(Feed& feed) : feed_(feed) {
    budget_ = 4 * feed_.Byte();
  }

  std::clock_t Clock() {
    now_ += calls_++ < budget_ ? step_ : kBeyondEveryBound;
    if (clocksSinceAccess_++ == 0) {
      firstClockSinceAccess_ = now_;
    }
    return static_cast<std::clock_t>(now_);
  }

  void BeforeLoad(tracing::Window& window, std::uint16_t offset, unsigned width) override {
    const int clocks = TakeClocks();
    if (width == 8 && offset == REG_FW_READY) {
      ReadyRead(window, clocks);
    } else if (width == 8 && offset == REG_CMD_DOORBELL) {
      DoorbellRead(window, clocks);
    } else if (width == 32 && offset == MAILBOX_OFFSET + 4 * ackWords_) {
      AckRead(window);
    } else {
      Breach("a load out of order, of another width or at another register");
    }
  }

  void AfterStore(tracing::Window&, std::uint16_t offset, unsigned width, std::uint32_t value) override {
    TakeClocks();
    if (width == 8 && offset == REG_HOST_WRITING && value == 1) {
      Require(phase_ == Phase::kIdle && lastReady_ == 1, "host writing raised without the ready flag just read as 1");
      phase_ = Phase::kWriting;
      words_ = 0;
      ackWords_ = 0;
      lastReady_ = kNoRead;
    } else if (width == 32 && offset == MAILBOX_OFFSET + 4 * words_) {
      Require(phase_ == Phase::kWriting, "a mailbox word stored outside the host-writing window");
      ++words_;
    } else if (width == 8 && offset == REG_CMD_DOORBELL && value == 1) {
      Require(phase_ == Phase::kWriting && words_ * 4 >= sizeof(VCmdHeader), "rang before the head was in the mailbox");
      phase_ = Phase::kRung;
      TakeCompletionPlan();
    } else if (width == 8 && offset == REG_HOST_WRITING && value == 0) {
      Require(phase_ == Phase::kRung, "host writing lowered before the ring");
      phase_ = Phase::kWaiting;
      doorbellReads_ = 0;
    } else {
      Breach("a store of another width, value or order, or at another register");
    }
  }

  // After the driver has returned: how the last exchange ended, and whether
  // the driver's result says what the exchanges did.
  void CheckRunEnd(bool driverResult) {
    Require(phase_ != Phase::kWriting && phase_ != Phase::kRung, "the run ended with the mailbox half written");
    Require(!(phase_ == Phase::kIdle && lastReady_ == 1), "the ready flag read as 1 and nothing sent");
    const int clocks = TakeClocks();
    if (phase_ == Phase::kWaiting) {
      CompletionGivenUp(clocks);
    } else if (phase_ == Phase::kIdle && lastReady_ != kNoRead) {
      ReadyGivenUp(clocks);
    }
    Require(exchanges_ > 0, "the driver sent no command");
    Require(driverResult == (failures_ == 0), "the driver's result disagrees with its exchanges");
  }

 private:
  int TakeClocks() {
    const int clocks = clocksSinceAccess_;
    clocksSinceAccess_ = 0;
    return clocks;
  }

  // The host read the flag as not-ready and then stopped polling: it must
  // have seen more than the bound pass at its last time test.
  void ReadyGivenUp(int clocks) {
    Require(clocks >= 1 && firstClockSinceAccess_ - t0_ > kReadyBoundTicks, "gave up on the ready flag too early");
    ++exchanges_;
    ++failures_;
  }

  void CompletionGivenUp(int clocks) {
    Require(doorbellReads_ > 0, "gave up on the doorbell without reading it");
    Require(clocks >= 1 && (firstClockSinceAccess_ - t1_) / kTicksPerSecond >= VCMD_TIMEOUT_SECONDS,
            "gave up on the doorbell too early");
    ++failures_;
  }

  void ReadyRead(tracing::Window& window, int clocks) {
    Require(phase_ == Phase::kIdle || phase_ == Phase::kWaiting || phase_ == Phase::kCompleted,
            "the ready flag read in the middle of an exchange");
    Require(!(phase_ == Phase::kIdle && lastReady_ == 1), "the ready flag read again after it showed 1");
    if (phase_ == Phase::kWaiting) {
      // Its time test, then the next command's start of the ready wait.
      Require(clocks == 2, "the ready wait started without its own clock reading");
      CompletionGivenUp(clocks);
      lastReady_ = kNoRead;
    } else if (lastReady_ != kNoRead && clocks == 2) {
      ReadyGivenUp(clocks);
      lastReady_ = kNoRead;
    }
    if (lastReady_ == kNoRead) {
      Require(clocks >= 1, "the ready wait started without a clock reading");
      t0_ = now_;
    } else {
      Require(clocks == 1, "the ready flag polled without a time test");
      Require(now_ - t0_ <= kReadyBoundTicks, "the ready flag polled past its bound");
    }
    phase_ = Phase::kIdle;

    if (!readyPlanOpen_) {
      const std::uint8_t plan = feed_.Byte();
      step_ = Step(feed_.Byte());
      unreadyLeft_ = plan & 0x3F;
      notReady_ = kNotReadyValues[plan >> 6];
      readyPlanOpen_ = true;
    }
    std::uint8_t value = notReady_;
    if (unreadyLeft_ == 0) {
      value = 1;
      readyPlanOpen_ = false;
    } else if (unreadyLeft_ != kNeverReady) {
      --unreadyLeft_;
    }
    window.SetByte(REG_FW_READY, value);
    lastReady_ = value;
  }

  void TakeCompletionPlan() {
    const std::uint8_t plan = feed_.Byte();
    step_ = Step(feed_.Byte());
    busyLeft_ = plan & 0x1F;
    busyValue_ = kBusyValues[(plan >> 5) & 0x03];
    writeAck_ = (plan & 0x80) == 0;
    const std::uint8_t control = feed_.Byte();
    corruptByte_ = control >= 0xF0 ? control & 0x07 : -1;
    status_ = control >= 0xC0 && control < 0xF0 ? feed_.Byte() : 0;
    ++exchanges_;
  }

  void DoorbellRead(tracing::Window& window, int clocks) {
    Require(phase_ == Phase::kWaiting, "the doorbell read outside the completion wait");
    Require(clocks == 1, "the doorbell read without a clock reading before it");
    if (doorbellReads_++ == 0) {
      t1_ = now_;
    } else {
      Require((now_ - t1_) / kTicksPerSecond < VCMD_TIMEOUT_SECONDS, "the doorbell polled after the time-out");
    }
    if (busyLeft_ != 0) {
      if (busyLeft_ != kNeverClears) {
        --busyLeft_;
      }
      window.SetByte(REG_CMD_DOORBELL, busyValue_);
      return;
    }
    if (writeAck_) {
      window.SetBytes(MAILBOX_OFFSET, kWireAckSignature);
      if (corruptByte_ >= 0) {
        const auto at = static_cast<std::size_t>(MAILBOX_OFFSET + corruptByte_);
        window.SetByte(at, static_cast<std::uint8_t>(window.Byte(at) ^ 0x20));
      }
      window.SetByte(MAILBOX_OFFSET + offsetof(VCmdAck, status), status_);
    }
    // Without an acknowledgement the mailbox still holds the command, whose
    // signature is not the acknowledgement's.
    if (!writeAck_ || corruptByte_ >= 0 || status_ != 0) {
      ++failures_;
    }
    window.SetByte(REG_CMD_DOORBELL, 0);
    phase_ = Phase::kCompleted;
    ackWords_ = 0;
  }

  void AckRead(tracing::Window& window) {
    Require(phase_ == Phase::kCompleted, "the acknowledgement read before the doorbell cleared");
    const std::size_t at = MAILBOX_OFFSET + 4 * ackWords_;
    Require(at + 4 <= WINDOW_SIZE, "the acknowledgement read past the mailbox");
    if (writeAck_ && at >= MAILBOX_OFFSET + sizeof(VCmdAck)) {
      for (std::size_t i = 0; i < 4; ++i) {
        window.SetByte(at + i, feed_.Byte());
      }
    }
    ++ackWords_;
  }

  Feed& feed_;
  // The clock.
  std::int64_t now_ = 0;
  std::int64_t step_ = 0;
  unsigned calls_ = 0;
  unsigned budget_ = 0;
  int clocksSinceAccess_ = 0;
  std::int64_t firstClockSinceAccess_ = 0;
  // The host's progress.
  Phase phase_ = Phase::kIdle;
  int lastReady_ = kNoRead;  // the last ready-flag value the host read in this wait
  std::int64_t t0_ = 0;
  std::int64_t t1_ = 0;
  std::size_t words_ = 0;
  std::size_t ackWords_ = 0;
  int doorbellReads_ = 0;
  int exchanges_ = 0;
  int failures_ = 0;
  // The firmware's plans.
  bool readyPlanOpen_ = false;
  unsigned unreadyLeft_ = 0;
  std::uint8_t notReady_ = 0;
  unsigned busyLeft_ = 0;
  std::uint8_t busyValue_ = 1;
  bool writeAck_ = true;
  int corruptByte_ = -1;
  std::uint8_t status_ = 0;
};

ScriptedController* gController = nullptr;

void SilenceStdout() {
  // Reports go to a sink; the fuzzer's own messages use standard error.
  const int sink = open("/dev/null", O_WRONLY);
  if (sink < 0 || dup2(sink, STDOUT_FILENO) < 0) {
    std::abort();
  }
  close(sink);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool silenced = (SilenceStdout(), true);
  (void)silenced;
  Feed feed{data, size, 0};
  bool (*driver)() = kDrivers[feed.Byte() % std::size(kDrivers)];
  const std::uint8_t setup = feed.Byte();
  SetDriverParameters(setup);

  tracing::Window window;
  ScriptedController controller(feed);
  window.SetFirmware(&controller);
  gController = &controller;
  const bool result = driver();
  std::fflush(stdout);
  gController = nullptr;
  for (const tracing::Access& access : window.Trace()) {
    Require(access.offset + access.width / 8 <= WINDOW_SIZE, "an access past the end of the window");
  }
  controller.CheckRunEnd(result);
  return 0;
}

// The transport's processor clock, scripted by the run's input.
extern "C" std::clock_t clock() noexcept {
  return gController != nullptr ? gController->Clock() : 0;
}
