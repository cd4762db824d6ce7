// What keeps a run from writing where it must not, from mixing its exchange
// with another run's, and from reporting lost output as success: the BAR5
// checks, the lock on /dev/mem, option parsing under POSIXLY_CORRECT, and the
// way standard output reaches its reader.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "simulator/fake_machine.h"
#include "simulator/firmware.h"
#include "tests/e2e/expected_text.h"

namespace e2e {
namespace {

using Args = std::vector<std::string>;


class Safety : public ::testing::Test {
 protected:
  void SetUp() override { E2E_REQUIRE_NAMESPACE(); }
};

// One controller whose firmware plays the demo scenario.
class SafetyOnDemo : public Safety {
 protected:
  SafetyOnDemo() : machine_({Controller("0000:02:00.0", 0xFE000000)}), firmware_(machine_.Window(0)) {
    firmware_.Start(sim::DemoScenario());
  }

  FakeMachine machine_;
  sim::Firmware firmware_;
};

struct ArgsAndStatus {
  Args args;
  int status;
};

std::vector<std::uint8_t> WindowBytes(FakeMachine& machine) {
  volatile std::uint8_t* window = machine.Window(0);
  std::vector<std::uint8_t> bytes(kWindowSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = window[i];
  }
  return bytes;
}

// A BAR5 that names no memory window below 4 GiB is never mapped, whatever the
// run asks for: one line on standard error, status 8, and the memory where its
// low 32 bits point stays as it was, although it looks like a ready firmware.
TEST_F(Safety, UnusableBar5IsNeverMappedAndEndsWithStatus8) {
  struct Bar {
    const char* name;
    std::uint64_t start;
    std::uint64_t flags;
    std::string shown;   // BAR5 as the message gives it
    std::string reason;
  };
  const Bar bars[] = {
      {"unassigned", 0, 0, "BAR5 0x0 ", "it is not assigned"},
      {"I/O space", 0xE000, 0x40101, "BAR5 0xe001 ", "it is an I/O port range, not memory"},
      {"above 4 GiB", 0x1F7E10000ULL, 0x140204, "BAR5 0x1f7e10004 ",
       "it lies above 4 GiB, beyond the 32-bit address the tool maps"},
  };
  const Args runs[] = {{"-gc"}, {"-ae", "e"}, {"-l"}};
  for (const Bar& bar : bars) {
    PciDevice device = Controller("0000:02:00.0", bar.start);
    device.bar5Flags = bar.flags;
    FakeMachine machine({device});
    machine.SetFirmwareVersion(0, {0x19, 0x02, 0x28, 0x01, 0x0a, 0x03});
    machine.Window(0)[0x867] = 1;  // a tool that mapped it would go on and write
    for (std::size_t i = 0; i < 512; i += 4) {
      machine.Window(0)[0x1000 + i] = static_cast<std::uint8_t>(i);
    }
    const std::vector<std::uint8_t> before = WindowBytes(machine);

    for (const Args& args : runs) {
      SCOPED_TRACE(std::string(bar.name) + ", " + DescribeArgs(args));
      const RunResult result = machine.Run(args);
      const std::string head = args[0] == "-l" ? ListingHead(1) : "";
      EXPECT_EQ(result.out, kBanner + head + kClosingLine) << result;
      EXPECT_EQ(result.err, "corvane-vcmd: controller [02:00.00]: " + bar.shown +
                                "is no register window the tool can map: " + bar.reason + "\n")
          << result;
      EXPECT_EQ(result.status, 8) << result;
      EXPECT_TRUE(WindowBytes(machine) == before) << "the window's bytes changed";
    }
  }
}

// Runs args on the machine from a thread of its own.
class BackgroundRun {
 public:
  BackgroundRun(const FakeMachine& machine, Args args)
      : thread_([this, &machine, args = std::move(args)] {
          result_ = machine.Run(args);
          done_ = true;
        }) {}
  ~BackgroundRun() {
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  bool done() const { return done_; }
  const RunResult& Wait() {
    thread_.join();
    return result_;
  }

 private:
  RunResult result_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// True when /proc/locks shows a process waiting for a flock on the file.
bool SomeoneWaitsForLockOn(const std::filesystem::path& file) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) {
    return false;
  }
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The firmware holds its answer to the first command until the second run has
// either queued for the lock or ended: with the lock, the second run's command
// reaches the firmware only after the first exchange, and both succeed.
TEST_F(Safety, SecondRunWaitsForTheFirstAndBothCommandsReachTheFirmware) {
  FakeMachine machine({Controller("0000:02:00.0", 0xFE000000)});
  std::atomic<bool> firstTaken{false};
  std::unique_ptr<BackgroundRun> second;
  std::atomic<BackgroundRun*> secondRun{nullptr};

  sim::Scenario scenario = sim::DemoScenario();
  scenario.respond = [demo = scenario.respond, &firstTaken, &secondRun,
                      &machine](const sim::Image& command) {
    if (!firstTaken.exchange(true)) {
      // Until the second run exists, then until it waits or has finished.
      for (;;) {
        BackgroundRun* run = secondRun.load();
        if (run != nullptr && (run->done() || SomeoneWaitsForLockOn(machine.MemoryFile()))) {
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return demo(command);
  };
  sim::Firmware firmware(machine.Window(0));
  firmware.Start(scenario);

  BackgroundRun first(machine, {"-mc", "RAID1"});
  while (!firstTaken) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  second = std::make_unique<BackgroundRun>(machine, Args{"-ae", "e"});
  secondRun = second.get();
  const RunResult& a = first.Wait();
  const RunResult& b = second->Wait();
  firmware.Stop();

  EXPECT_EQ(a.status, 0) << a;
  EXPECT_NE(a.out.find("Mode Change Success\n"), std::string::npos) << a;
  EXPECT_EQ(a.err, "") << a;
  EXPECT_EQ(b.status, 0) << b;
  EXPECT_NE(b.out.find("AutoRebuild Enable Success\n"), std::string::npos) << b;
  EXPECT_EQ(b.err, "corvane-vcmd: another run is using the controllers; waiting\n") << b;
  const std::vector<sim::Image> log = firmware.Log();
  ASSERT_EQ(log.size(), 2u) << "the firmware must take both commands";
  EXPECT_EQ(log[0][sim::kCodeByte], 0xB0) << "the mode change first";
  EXPECT_EQ(log[1][sim::kCodeByte], 0xFA) << "then the auto rebuild";
}

// Runs that send no command take no lock: a listing goes on while a command
// holds the controllers.
TEST_F(Safety, ListingDoesNotWaitForARunningCommand) {
  FakeMachine machine({Controller("0000:02:00.0", 0xFE000000)});
  std::atomic<bool> taken{false};
  std::atomic<bool> release{false};
  sim::Scenario scenario = sim::DemoScenario();
  scenario.respond = [demo = scenario.respond, &taken, &release](const sim::Image& command) {
    taken = true;
    while (!release) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return demo(command);
  };
  sim::Firmware firmware(machine.Window(0));
  firmware.Start(scenario);

  BackgroundRun command(machine, {"-gc"});
  while (!taken) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const RunResult listing = machine.Run({"-l"});
  release = true;
  const RunResult& gc = command.Wait();
  firmware.Stop();

  EXPECT_EQ(listing.status, 0) << listing;
  EXPECT_EQ(listing.err, "") << listing;
  EXPECT_EQ(gc.status, 0) << gc;
  EXPECT_EQ(gc.err, "") << gc;
}

// The 16-byte head of each command the firmware took; the rest of an image
// holds what the mailbox kept from earlier exchanges.
std::vector<std::vector<std::uint8_t>> Heads(const std::vector<sim::Image>& log) {
  std::vector<std::vector<std::uint8_t>> heads;
  for (const sim::Image& image : log) {
    heads.emplace_back(image.begin(), image.begin() + 16);
  }
  return heads;
}

// getopt stops at the first word that is no option when POSIXLY_CORRECT is
// set; the tool must read every option anyway.
TEST_F(SafetyOnDemo, PosixlyCorrectChangesNothing) {
  FakeMachine& machine = machine_;
  sim::Firmware& firmware = firmware_;
  const ArgsAndStatus cases[] = {
      {{"-mc", "RAID1", "-d030000"}, 2},  // no controller at 03:00.0: no mode is changed
      {{"-gc", "0", "-x"}, 1},
      {{"-sr", "0", "-r"}, 0},  // with the hex dump
  };
  for (const ArgsAndStatus& c : cases) {
    firmware.ClearLog();
    const RunResult posix = machine.Run(c.args, {.environment = {"POSIXLY_CORRECT=1"}});
    const std::vector<sim::Image> posixCommands = firmware.Log();
    firmware.ClearLog();
    const RunResult plain = machine.Run(c.args);
    EXPECT_EQ(posix.status, c.status) << DescribeArgs(c.args) << "\n" << posix;
    EXPECT_EQ(posix.out, plain.out) << DescribeArgs(c.args);
    EXPECT_EQ(posix.err, plain.err) << DescribeArgs(c.args);
    EXPECT_EQ(Heads(posixCommands), Heads(firmware.Log())) << DescribeArgs(c.args);
  }
}

// Output that cannot be written is no success; a run that already failed
// keeps its own status.
TEST_F(SafetyOnDemo, StandardOutputOnAFullDeviceIsAFailure) {
  const ArgsAndStatus cases[] = {
      {{"-h"}, 8},
      {{"-gc"}, 8},
      {{"-l"}, 8},
      {{"-x"}, 1},
      {{"-sr", "2"}, 5},
  };
  for (const ArgsAndStatus& c : cases) {
    const RunResult result = machine_.Run(c.args, {.stdoutToFull = true});
    EXPECT_EQ(result.status, c.status) << DescribeArgs(c.args) << "\n" << result;
    EXPECT_EQ(result.err, "corvane-vcmd: write error on standard output: No space left on device\n")
        << DescribeArgs(c.args) << "\n" << result;
  }
}

// Killed while it waits for a hung firmware, a run has already handed its
// banner and its selected line to the pipe.
TEST_F(Safety, LinesPrintedBeforeAHangReachTheReaderWhenTheRunIsKilled) {
  FakeMachine machine({Controller("0000:02:00.0", 0xFE000000)});
  sim::Scenario scenario;
  scenario.respond = [](const sim::Image&) { return sim::HangingAnswer(); };
  sim::Firmware firmware(machine.Window(0));
  firmware.Start(scenario);
  const RunResult result = machine.Run(
      {"-gc"}, {.signalWhen = [&firmware] { return !firmware.Log().empty(); }, .signal = SIGTERM});
  firmware.Stop();

  EXPECT_EQ(result.signal, SIGTERM) << result;
  EXPECT_EQ(result.out, kBanner + kSelected + "\n") << result;
}

// With both streams in one file, the status-8 reason stands where it happened.
TEST_F(Safety, MergedStreamsKeepTheOrderOfWriting) {
  FakeMachine machine({Controller("0000:02:00.0", 0)});
  const RunResult result = machine.Run({"-gc"}, {.mergeStderr = true});
  EXPECT_EQ(result.status, 8) << result;
  EXPECT_EQ(result.out,
            kBanner +
                "corvane-vcmd: controller [02:00.00]: BAR5 0x0 is no register window the tool "
                "can map: it is not assigned\n" +
                kClosingLine)
      << result;
}

}  // namespace
}  // namespace e2e
