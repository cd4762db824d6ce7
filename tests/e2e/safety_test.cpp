// What keeps a run from writing where it must not, from mixing its exchange
// with another run's, and from reporting lost output as success: the BAR5
// checks, /dev/mem kept off the standard streams, the lock on /dev/mem, option
// parsing under POSIXLY_CORRECT, and the way standard output reaches its reader.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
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
    std::uint64_t size;
    std::string shown;   // BAR5 as the message gives it
    std::string reason;
    std::string listed;  // the window address of the listing's device line
  };
  const std::string notBelow4GiB =
      "it does not lie wholly below 4 GiB, as the tool's 32-bit window address needs";
  const Bar bars[] = {
      {"unassigned", 0, 0, 0x2000, "BAR5 0x0 ", "it is not assigned", "00000000"},
      {"I/O space", 0xE000, 0x40101, 0x2000, "BAR5 0xe001 ", "it is an I/O port range, not memory",
       "0000e000"},
      {"above 4 GiB", 0x1F7E10000ULL, 0x140204, 0x2000, "BAR5 0x1f7e10004 ", notBelow4GiB, "f7e10000"},
      {"across 4 GiB", 0xFFFFF000, 0x40200, 0x2000, "BAR5 0xfffff000 ", notBelow4GiB, "fffff000"},
      // The mailbox, the window's last 512 bytes, would be written past the BAR.
      {"4 KiB long", 0xFE000000, 0x40200, 0x1000, "BAR5 0xfe000000 ",
       "it is shorter than the 4608-byte register window the tool maps", "fe000000"},
  };
  const Args runs[] = {{"-gc"}, {"-ae", "e"}, {"-l"}};
  for (const Bar& bar : bars) {
    PciDevice device = Controller("0000:02:00.0", bar.start);
    device.bar5Flags = bar.flags;
    device.bar5Size = bar.size;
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
      // The listing still shows the controller, without a firmware version.
      const std::string head =
          args[0] == "-l"
              ? ListingHead(1) + " 0. [02:00.00] VendorId=7C4A DeviceId=0610 AhciBAR=" + bar.listed + "\n"
              : "";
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
  BackgroundRun(const FakeMachine& machine, Args args, RunOptions options = {})
      : thread_([this, &machine, args = std::move(args), options = std::move(options)] {
          result_ = machine.Run(args, options);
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

// A file's bytes, whole; empty when it cannot be read.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Two runs on one controller, the second started once the firmware has taken
// the first run's first command.
struct QueuedRuns {
  RunResult first;
  RunResult second;
  bool secondWaited = false;  // seen waiting for the lock on /dev/mem
  std::string errWhileWaiting;  // the second run's standard error at that moment
  std::vector<sim::Image> log;
};

// The firmware holds its answer to the first command until the second run has
// either queued for the lock or ended, so what the second run does while a
// command is under way is seen without any timing. The second run's standard
// error goes to a file, so what it wrote before it queued is there to read
// while it waits.
QueuedRuns RunWhileACommandIsUnderWay(FakeMachine& machine, Args first, Args second,
                                      RunOptions secondOptions = {}) {
  std::atomic<bool> firstTaken{false};
  std::atomic<bool> secondWaited{false};
  std::atomic<BackgroundRun*> secondRun{nullptr};
  std::string errWhileWaiting;
  secondOptions.stderrFile = (machine.Root() / "second-run-stderr").string();

  sim::Scenario scenario = sim::DemoScenario();
  scenario.respond = [demo = scenario.respond, &firstTaken, &secondRun, &secondWaited,
                      &errWhileWaiting, &machine,
                      errFile = secondOptions.stderrFile](const sim::Image& command) {
    if (!firstTaken.exchange(true)) {
      // Until the second run exists, then until it waits or has finished.
      for (;;) {
        BackgroundRun* run = secondRun.load();
        if (run != nullptr && SomeoneWaitsForLockOn(machine.MemoryFile())) {
          errWhileWaiting = FileText(errFile);
          secondWaited = true;
          break;
        }
        if (run != nullptr && run->done()) {
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return demo(command);
  };
  sim::Firmware firmware(machine.Window(0));
  firmware.Start(scenario);

  BackgroundRun firstRun(machine, std::move(first));
  while (!firstTaken) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  BackgroundRun secondBackground(machine, std::move(second), std::move(secondOptions));
  secondRun = &secondBackground;
  QueuedRuns runs;
  runs.first = firstRun.Wait();
  runs.second = secondBackground.Wait();
  firmware.Stop();
  runs.secondWaited = secondWaited;
  runs.errWhileWaiting = errWhileWaiting;
  runs.log = firmware.Log();
  return runs;
}

// With the lock, the second run's command reaches the firmware only after the
// first exchange, and both succeed.
TEST_F(Safety, SecondRunWaitsForTheFirstAndBothCommandsReachTheFirmware) {
  FakeMachine machine({Controller("0000:02:00.0", 0xFE000000)});
  const QueuedRuns runs = RunWhileACommandIsUnderWay(machine, {"-mc", "RAID1"}, {"-ae", "e"});
  const RunResult& a = runs.first;
  const RunResult& b = runs.second;

  const std::string waiting = "corvane-vcmd: another run is using the controllers; waiting\n";
  EXPECT_TRUE(runs.secondWaited);
  // Said before the wait, not after it: an administrator sees why nothing happens.
  EXPECT_EQ(runs.errWhileWaiting, waiting);
  EXPECT_EQ(a.status, 0) << a;
  EXPECT_NE(a.out.find("Mode Change Success\n"), std::string::npos) << a;
  EXPECT_EQ(a.err, "") << a;
  EXPECT_EQ(b.status, 0) << b;
  EXPECT_NE(b.out.find("AutoRebuild Enable Success\n"), std::string::npos) << b;
  EXPECT_EQ(b.err, waiting) << b;
  ASSERT_EQ(runs.log.size(), 2u) << "the firmware must take both commands";
  EXPECT_EQ(runs.log[0][sim::kCodeByte], 0xB0) << "the mode change first";
  EXPECT_EQ(runs.log[1][sim::kCodeByte], 0xFA) << "then the auto rebuild";
}

// Only a command on a selected, usable window takes the lock. Every other
// run goes on at once while a command holds the controllers: it never queues
// and never says that it waits.
TEST_F(Safety, RunsThatSendNoCommandNeverWaitForTheLock) {
  PciDevice ioSpace = Controller("0000:03:00.0", 0xE000);
  ioSpace.bar5Flags = 0x40101;
  FakeMachine machine({Controller("0000:02:00.0", 0xFE000000), ioSpace});
  const std::string refusal =
      "corvane-vcmd: controller [03:00.00]: BAR5 0xe001 is no register window the tool can "
      "map: it is an I/O port range, not memory\n";
  struct Case {
    const char* name;
    Args args;
    std::string out;
    std::string err;
    int status;
  };
  const Case cases[] = {
      {"listing", {"-l"},
       kBanner + ListingHead(2) + kListedDemoController +
           " 1. [03:00.00] VendorId=7C4A DeviceId=0610 AhciBAR=0000e000\n" + kClosingLine,
       refusal, 8},
      {"selected, no command", {}, kBanner + kHint + kSelected + kClosingLine, "", 0},
      {"-d matching nothing", {"-d990000", "-gr"}, ErrorExit(2), "", 2},
      {"command on an unusable BAR5", {"-d030000", "-gc"}, kBanner + kClosingLine, refusal, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QueuedRuns runs = RunWhileACommandIsUnderWay(machine, {"-mc", "RAID1"}, c.args);

    EXPECT_FALSE(runs.secondWaited);
    EXPECT_EQ(runs.second.out, c.out) << runs.second;
    EXPECT_EQ(runs.second.err, c.err) << runs.second;
    EXPECT_EQ(runs.second.status, c.status) << runs.second;
    EXPECT_EQ(runs.first.status, 0) << runs.first;
    ASSERT_EQ(runs.log.size(), 1u);
    EXPECT_EQ(runs.log[0][sim::kCodeByte], 0xB0);
  }
}

// The memory file with device 0's window blanked out: what a run must leave as
// it was, while the firmware may change the window itself.
std::string MemoryOutsideTheWindow(const FakeMachine& machine) {
  std::string bytes = FileText(machine.MemoryFile());
  const std::uint64_t window = machine.WindowOffset(0);
  if (window < bytes.size()) {
    bytes.replace(window, kWindowSize, kWindowSize, '\0');
  }
  return bytes;
}

// Empty when the two are equal; otherwise where they first differ and what the
// run left there.
std::string FirstChange(const std::string& before, const std::string& after) {
  if (before.size() != after.size()) {
    return "the memory file's size changed from " + std::to_string(before.size()) + " to " +
           std::to_string(after.size());
  }
  const auto at = static_cast<std::size_t>(
      std::mismatch(before.begin(), before.end(), after.begin()).first - before.begin());
  if (at == before.size()) {
    return "";
  }
  std::string text = after.substr(at, 48);
  for (char& c : text) {
    c = (c >= 0x20 && c < 0x7F) ? c : '.';
  }
  return "changed at physical address " + std::to_string(at) + ": \"" + text + "\"";
}

// One controller whose window lies low in the memory file, so that the whole
// file can be compared after a run.
PciDevice LowController() {
  return Controller("0000:02:00.0", 0x00100000);
}

// Started with a standard stream closed, the tool must not let /dev/mem take
// its number: every line printed to it would be written into physical memory
// from address 0 on. The closed stream stays closed: its writes fail.
TEST_F(Safety, ClosedStandardStreamsNeverBecomeDevMem) {
  PciDevice ioSpace = LowController();
  ioSpace.bar5 = 0xE000;
  ioSpace.bar5Flags = 0x40101;
  const std::string writeError =
      "corvane-vcmd: write error on standard output: Bad file descriptor\n";
  struct Case {
    const char* name;
    PciDevice device;
    Args args;
    RunOptions options;
    std::string out;
    std::string err;
    int status;
  };
  const Case cases[] = {
      {"stdout closed, -gc", LowController(), {"-gc"}, {.closedStreams = {1}}, "", writeError, 8},
      {"stdout closed, -l", LowController(), {"-l"}, {.closedStreams = {1}}, "", writeError, 8},
      {"stdin closed, -gc", LowController(), {"-gc"}, {.closedStreams = {0}},
       FramedReport(kDemoCapabilitiesReport), "", 0},
      // Its refusal line is lost with the stream, and nothing else changes.
      {"stderr closed, I/O-space BAR5, -gc", ioSpace, {"-gc"}, {.closedStreams = {2}},
       kBanner + kClosingLine, "", 8},
      // /dev/mem opens as 0 or 1 and must move past standard error too: each
      // of these runs writes its refusal to standard error while /dev/mem is
      // open.
      {"stdin and stderr closed, I/O-space BAR5, -gc", ioSpace, {"-gc"},
       {.closedStreams = {0, 2}}, kBanner + kClosingLine, "", 8},
      {"stdout and stderr closed, I/O-space BAR5, -gc", ioSpace, {"-gc"},
       {.closedStreams = {1, 2}}, "", "", 8},
      {"all three closed, I/O-space BAR5, -gc", ioSpace, {"-gc"}, {.closedStreams = {0, 1, 2}},
       "", "", 8},
      // No descriptor above the standard streams: the run says why it stops.
      {"stdin closed, open-file limit 3", LowController(), {"-gc"},
       {.closedStreams = {0}, .openFileLimit = 3}, kBanner + kClosingLine,
       "corvane-vcmd: cannot open /dev/mem: Too many open files\n", 8},
      // The same with /dev/mem on standard error's number: it is closed before
      // the reason is written, and the reason is lost with the stream.
      {"stderr closed, open-file limit 3", LowController(), {"-gc"},
       {.closedStreams = {2}, .openFileLimit = 3}, kBanner + kClosingLine, "", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sanitizer runtime moves the descriptors it opens above 2 as well,
    // and spins when the open-file limit leaves it no room.
    if (CORVANE_E2E_SANITIZED && c.options.openFileLimit != 0) {
      continue;
    }
    FakeMachine machine({c.device});
    sim::Firmware firmware(machine.Window(0));
    firmware.Start(sim::DemoScenario());
    const std::string before = MemoryOutsideTheWindow(machine);

    const RunResult result = machine.Run(c.args, c.options);
    firmware.Stop();

    EXPECT_EQ(result.out, c.out) << result;
    EXPECT_EQ(result.err, c.err) << result;
    EXPECT_EQ(result.status, c.status) << result;
    EXPECT_EQ(FirstChange(before, MemoryOutsideTheWindow(machine)), "");
  }
}

// The note that a run waits for another goes to standard error; with that
// stream closed it is lost, and the run goes on as usual.
TEST_F(Safety, WaitingRunWithStandardErrorClosedWritesNothingIntoMemory) {
  FakeMachine machine({LowController()});
  const std::string before = MemoryOutsideTheWindow(machine);
  const QueuedRuns runs = RunWhileACommandIsUnderWay(machine, {"-mc", "RAID1"}, {"-ae", "e"},
                                                     {.closedStreams = {2}});

  EXPECT_TRUE(runs.secondWaited);
  EXPECT_EQ(runs.second.status, 0) << runs.second;
  EXPECT_NE(runs.second.out.find("AutoRebuild Enable Success\n"), std::string::npos)
      << runs.second;
  EXPECT_EQ(runs.second.err, "") << runs.second;
  EXPECT_EQ(runs.first.status, 0) << runs.first;
  EXPECT_EQ(runs.log.size(), 2u);
  EXPECT_EQ(FirstChange(before, MemoryOutsideTheWindow(machine)), "");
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
