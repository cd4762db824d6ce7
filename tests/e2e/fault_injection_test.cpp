// Faults injected into the real binary's surroundings: a firmware that never
// comes up, hangs on a command, answers badly or slowly, records that claim
// more entries than they hold, and register windows that cannot be mapped.
// Each run's whole standard output, standard error and exit status are compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/fake_machine.h"
#include "simulator/firmware.h"
#include "simulator/wire.h"
#include "tests/e2e/expected_text.h"
#include "tests/e2e/report_fixture.h"

namespace e2e {
namespace {

using Args = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// The demo firmware, except that its command number `at` (counted from 0)
// gets `fault`. Every command the tool sends after a failure would show up in
// the firmware's log.
sim::Scenario DemoFailingAt(std::size_t at, sim::Answer fault) {
  sim::Scenario scenario = sim::DemoScenario();
  auto taken = std::make_shared<std::size_t>(0);
  scenario.respond = [demo = scenario.respond, fault, taken, at](const sim::Image& command) {
    return (*taken)++ == at ? fault : demo(command);
  };
  return scenario;
}

using FaultInjection = ReportTest;

TEST_F(FaultInjection, FirmwareNeverReadyFailsEachCommandWithF2AndLeavesTheWindowAlone) {
  struct Case {
    Args args;
    std::uint8_t notReadyValue;  // every value but 1 means "not ready"
    std::string lines;
  };
  const Case cases[] = {
      {{"-ps"}, 0x00, kPortsStatusNotReady},
      {{"-gr"}, 0xFF, kRaidStatusNotReady},
      // The reading SMART reports fail on their first step, the enable.
      {{"-sr", "1"}, 0x02,
       SmartDataHead(1) +
           "firmware is not ready\n"
           "Cmd SMART Enable operation timeout\n"
           "Smart Enable fail, error code:0xF2\n"},
      {{"-ss", "0"}, 0x00,
       SmartStatusHead(0) +
           "firmware is not ready\n"
           "Cmd SMART Enable operation timeout\n"
           "Smart Enable fail, error code: 0xF2\n"},
      // The disable has no time-out text of its own.
      {{"-sd", "1"}, 0x80,
       SmartDisableHead(1) +
           "firmware is not ready\n"
           "Cmd SMART Enable operation timeout\n"
           "Smart Disable fail, error code:0xF2\n"},
      {{"-id", "0"}, 0x00,
       IdentifyHead(0) +
           "firmware is not ready\n"
           "Cmd Get Identify Device Data timeout\n"
           "Get Identify Device Data 1 fail, error code:0xF2\n"},
  };
  for (const Case& c : cases) {
    sim::Scenario scenario = sim::DemoScenario();
    scenario.neverReady = true;
    scenario.notReadyValue = c.notReadyValue;
    const ReportRun run = RunAgainst(scenario, c.args);
    const RunResult& result = run.result;

    EXPECT_EQ(result.out, FramedReport(c.lines)) << DescribeArgs(c.args) << "\n" << result;
    EXPECT_EQ(result.err, "") << DescribeArgs(c.args);
    EXPECT_EQ(result.status, 7) << DescribeArgs(c.args) << "\n" << result;
    EXPECT_TRUE(run.commands.empty()) << DescribeArgs(c.args);
    // The host gave up before its first store to the window.
    const std::vector<std::uint8_t>& window = run.window;
    EXPECT_EQ(window[sim::kFwReady], c.notReadyValue) << DescribeArgs(c.args);
    EXPECT_EQ(window[sim::kDoorbell], 0) << DescribeArgs(c.args);
    EXPECT_EQ(window[sim::kHostWriting], 0) << DescribeArgs(c.args);
    for (std::size_t offset = sim::kMailbox; offset < sim::kMailbox + sim::kMailboxSize; ++offset) {
      ASSERT_EQ(window[offset], 0) << DescribeArgs(c.args) << ", window offset " << offset;
    }
  }
}

// The only run that waits out the 20-second completion time-out: the firmware
// takes the enable, then hangs on the first SMART data half.
TEST_F(FaultInjection, HungCommandTimesOutAfterTwentySecondsAndNothingMoreIsSent) {
  const auto started = std::chrono::steady_clock::now();
  const ReportRun run = RunAgainst(DemoFailingAt(1, sim::HangingAnswer()), {"-sr", "0"},
                                   {.timeout = 120s});
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const RunResult& result = run.result;

  EXPECT_EQ(result.out, FramedReport(SmartDataHead(0) +
                                     "Smart Enable Success\n"
                                     "firmware execute timeout\n"
                                     "Cmd Get SMART Data timeout\n"
                                     "Get Smart Data 1 fail, error code:0xF2\n"))
      << result;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 7) << result;
  // Twenty seconds of processor time cannot pass in less wall time.
  EXPECT_GE(elapsed, 20s);

  ASSERT_EQ(run.commands.size(), 2u);
  const std::vector<std::uint8_t> smartDataHalf0 = CommandHead(0xB1, 0xD0, 0, 0);
  EXPECT_EQ(HeadOf(run.commands[1]), smartDataHalf0);
  // The host leaves a hung command as it is: the doorbell still rung, its own
  // flag down, the command still in the mailbox.
  const std::vector<std::uint8_t>& window = run.window;
  EXPECT_EQ(window[sim::kDoorbell], 1);
  EXPECT_EQ(window[sim::kHostWriting], 0);
  for (std::size_t i = 0; i < smartDataHalf0.size(); ++i) {
    EXPECT_EQ(window[sim::kMailbox + i], smartDataHalf0[i]) << "mailbox byte " << i;
  }
}

TEST_F(FaultInjection, BadAcknowledgementEndsTheCommandAtThatExchangeWithStatus7) {
  struct Case {
    const char* name;
    Args args;
    std::size_t failingCommand;  // counted from 0
    sim::Answer answer;
    std::string lines;
  };
  const Case cases[] = {
      {"first signature byte", {"-ps"}, 0, sim::BadSignatureAnswer(0),
       "Ack Signature Mismatch\nGet Ports Status fail, error code:0xE0\n"},
      {"last signature byte; the status is not looked at", {"-gr"}, 0,
       sim::BadSignatureAnswer(7, 0x33),
       "Ack Signature Mismatch\nGet RAID Status fail, error code:0xE0\n"},
      {"status with the high bit set", {"-ps"}, 0, sim::StatusAnswer(0x80),
       "Get Ports Status fail, error code:0x80\n"},
      {"status 0xFF", {"-gr"}, 0, sim::StatusAnswer(0xFF), "Get RAID Status fail, error code:0xFF\n"},
      // A firmware status that looks like a transport failure prints no transport lines.
      {"status 0xF2", {"-gc"}, 0, sim::StatusAnswer(0xF2),
       "Get Capabilities fail, error code:0xF2\n"},
      {"status on the first SMART data half", {"-sr", "0"}, 1, sim::StatusAnswer(0x44),
       SmartDataHead(0) +
           "Smart Enable Success\n"
           "Get Smart Data 1 fail, error code:0x44\n"},
      {"signature on the second IDENTIFY half", {"-id", "1"}, 1, sim::BadSignatureAnswer(3),
       IdentifyHead(1) +
           "Ack Signature Mismatch\n"
           "Get Identify Device Data 2 fail, error code:0xE0\n"},
      {"signature on the SMART status after the enable", {"-ss", "1"}, 1,
       sim::BadSignatureAnswer(4),
       SmartStatusHead(1) +
           "Smart Enable Success\n"
           "Ack Signature Mismatch\n"
           "Get Smart Status fail, error code: 0xE0\n"},
      {"status on the enable itself", {"-se", "0"}, 0, sim::StatusAnswer(0x02),
       SmartEnableHead(0) + "Smart Enable fail, error code:0x02\n"},
  };
  for (const Case& c : cases) {
    const ReportRun run = RunAgainst(DemoFailingAt(c.failingCommand, c.answer), c.args);
    const RunResult& result = run.result;

    EXPECT_EQ(result.out, FramedReport(c.lines)) << c.name << "\n" << result;
    EXPECT_EQ(result.err, "") << c.name;
    EXPECT_EQ(result.status, 7) << c.name << "\n" << result;
    // Nothing is sent after the failing exchange.
    EXPECT_EQ(run.commands.size(), c.failingCommand + 1) << c.name;
  }
}

TEST_F(FaultInjection, SlowFirmwareIsWaitedForOnBothFlags) {
  // Ready only after a while, and the answer held back longer than the ready
  // wait's bound: a host that used that bound for the completion would give up.
  // The ready delay is wall time counted from before the run starts, the
  // tool's bound a second of its own processor time from the start of its
  // wait; 200 ms leaves a loaded machine most of that second.
  sim::Scenario scenario = sim::DemoScenario();
  scenario.readyDelay = 200ms;
  scenario.respond = [demo = scenario.respond](const sim::Image& command) {
    sim::Answer answer = demo(command);
    answer.delay = 1500ms;
    return answer;
  };
  const ReportRun run = RunAgainst(scenario, {"-ae", "d"});
  const RunResult& result = run.result;

  EXPECT_EQ(result.out, FramedReport(kAutoRebuildHeader + "AutoRebuild Disable Success\n" + kRule))
      << result;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0) << result;
  ASSERT_EQ(run.commands.size(), 1u);
  EXPECT_EQ(run.commands[0][9], 0x01);  // the disable sub-code
}

// ---- Records whose count byte exceeds their four entries --------------------------

// Ports 0 to 2 are empty, port 3 holds a disk: the last entry the record has
// room for is the one that must be read right.
Bytes PortsRecord(std::uint8_t count) {
  constexpr std::size_t kFirst = 4;
  constexpr std::size_t kEntry = 76;
  Bytes r(308, 0xEE);  // what an empty port leaves unread
  r[0] = 0x01;         // RAID0
  r[1] = count;
  for (std::size_t p = 0; p < 3; ++p) {
    r[kFirst + kEntry * p] = 0x02;  // empty
  }
  const std::size_t e = kFirst + kEntry * 3;
  r[e + 0] = 0x00;  // good
  r[e + 1] = 0x03;  // order
  r[e + 2] = 0x01;  // SSD
  r[e + 3] = 0x03;  // SATA Gen 3
  sim::PutAtaString(&r[e + 4], "CORVANE TEST SSD", 40);
  sim::PutAtaString(&r[e + 44], "SN-0003", 20);
  const std::uint8_t blocks[8] = {0, 0, 0, 0, 0x00, 0x10, 0x00, 0x00};
  std::copy(std::begin(blocks), std::end(blocks), r.begin() + static_cast<std::ptrdiff_t>(e + 64));
  r[e + 72] = 0x02;  // 512 bytes per block, big-endian
  r[e + 73] = 0x00;
  return r;
}

std::string PortsReport(unsigned count) {
  std::string text = kPortsStatusHeader +
                     "Current Mode: 0x01(RAID0)\n"
                     "Number Of physical Ports: " +
                     std::to_string(count) + "\n";
  for (int p = 0; p < 3; ++p) {
    text += "\n<Port " + std::to_string(p) + " Status>\nPort Status: 0x02(Empty)\nPort " +
            std::to_string(p) + " is empty\n";
  }
  text +=
      "\n<Port 3 Status>\n"
      "Port Status: 0x00(Good)\n"
      "Port Order: 0x03\n"
      "Disk Type: 0x01(SSD)\n"
      "Sata Link Speed: SATA Gen 3\n"
      "Model Number: CORVANE TEST SSD" +
      std::string(24, ' ') +
      "\n"
      "Serial Number: SN-0003" +
      std::string(13, ' ') +
      "\n"
      "Bytes Per Block: 0x0200\n"
      "Total Blocks: 0x0000000000100000(~528 MB)\n";
  return text + kRule;
}

// Volumes 0 to 2 are not configured, volume 3 is a RAID0 volume.
Bytes RaidRecord(std::uint8_t count) {
  constexpr std::size_t kFirst = 4;
  constexpr std::size_t kEntry = 40;
  Bytes r(164, 0xEE);  // what a volume without configuration leaves unread
  r[0] = 0x01;         // RAID0
  r[2] = count;
  r[3] = 0x01;  // auto rebuild disabled
  for (std::size_t v = 0; v < 3; ++v) {
    r[kFirst + kEntry * v] = 0x10;  // not configured
  }
  const std::size_t e = kFirst + kEntry * 3;
  r[e + 0] = 0x00;  // good
  r[e + 1] = 0x01;  // RAID0
  r[e + 2] = 0x04;  // 64 KB
  r[e + 6] = 0x02;  // 512 bytes per block, big-endian
  r[e + 7] = 0x00;
  const std::uint8_t blocks[8] = {0, 0, 0, 0, 0x3A, 0x38, 0x60, 0x00};
  std::copy(std::begin(blocks), std::end(blocks), r.begin() + static_cast<std::ptrdiff_t>(e + 8));
  for (std::size_t i = 0; i < 8; ++i) {
    r[e + 32 + i] = i == 7 ? 0x01 : 0x00;  // tag LBA
  }
  return r;
}

std::string RaidReport() {
  std::string text = kRaidStatusHeader +
                     "Current Mode: 0x01(RAID0)\n"
      "Auto Rebuild State: 0x01(0:En, 1:Dis)\n";
  for (int v = 0; v < 3; ++v) {
    text += "\n<Volume Status>\nStatus: 0x10(Not_Configured)\n";
  }
  text +=
      "\n<Volume Status>\n"
      "Status: 0x00(Good)\n"
      "Mode: 0x01(RAID0)\n"
      "Stripe Size: 0x04(64KB)\n"
      "Bytes Per Block: 0x0200\n"
      "Total Blocks: 0x000000003A386000(~491 GB)\n"
      "TagLBA: 0x0000000000000001\n";
  return text + kRule;
}

TEST_F(FaultInjection, CountAboveFourReportsOnlyTheFourEntriesTheRecordHolds) {
  struct Case {
    const char* name;
    Args args;
    Bytes record;
    std::string report;
  };
  const Case cases[] = {
      {"5 ports", {"-ps"}, PortsRecord(5), PortsReport(5)},
      {"128 ports", {"-ps"}, PortsRecord(0x80), PortsReport(128)},
      {"255 ports", {"-ps"}, PortsRecord(0xFF), PortsReport(255)},
      {"5 volumes", {"-gr"}, RaidRecord(5), RaidReport()},
      {"255 volumes", {"-gr"}, RaidRecord(0xFF), RaidReport()},
  };
  for (const Case& c : cases) {
    const ReportRun run = RunAgainst(sim::Answering(sim::RecordAnswer(c.record)), c.args);
    const RunResult& result = run.result;

    const char* what = c.name;
    EXPECT_EQ(result.out, FramedReport(c.report)) << what << "\n" << result;
    // A read past the record would show here in the sanitizer build.
    EXPECT_EQ(result.err, "") << what;
    EXPECT_EQ(result.status, 0) << what << "\n" << result;
    EXPECT_EQ(run.commands.size(), 1u) << what;
  }
}

// ---- Windows that cannot be mapped ---------------------------------------------

TEST_F(FaultInjection, WindowOffAPageBoundaryIsNotMappedAndEndsWithStatus8) {
  // mmap refuses an offset that is not a multiple of the page size (EINVAL).
  FakeMachine one({Controller("0000:02:00.0", 0xFE000800)});
  FakeMachine two({Controller("0000:02:00.0", 0xFE000000),
                   Controller("0000:03:00.0", 0xFE01080C)});  // flag bits in the start
  two.SetFirmwareVersion(0, {0x19, 0x02, 0x28, 0x01, 0x0a, 0x03});
  const std::string atFe000800 =
      "corvane-vcmd: cannot map the controller window at 0xfe000800 from /dev/mem: Invalid "
      "argument\n";
  const std::string atFe010800 =
      "corvane-vcmd: cannot map the controller window at 0xfe010800 from /dev/mem: Invalid "
      "argument\n";
  struct Case {
    const char* name;
    const FakeMachine& machine;
    Args args;
    std::string out;
    std::string err;
    int status;
  };
  const Case cases[] = {
      {"no command", one, {}, kBanner + kClosingLine, atFe000800, 8},
      {"command", one, {"-gc"}, kBanner + kClosingLine, atFe000800, 8},
      // The listing keeps the device line of a controller it cannot map.
      {"listing", one, {"-l"},
       kBanner + ListingHead(1) + " 0. [02:00.00] VendorId=7C4A DeviceId=0610 AhciBAR=fe000800\n" +
           kClosingLine,
       atFe000800, 8},
      {"listing, second unmappable", two, {"-l"},
       kBanner + ListingHead(2) + kListedDemoController +
           " 1. [03:00.00] VendorId=7C4A DeviceId=0610 AhciBAR=fe010800\n" + kClosingLine,
       atFe010800, 8},
      {"-d selects the unmappable one", two, {"-d030000", "-ps"}, kBanner + kClosingLine,
       atFe010800, 8},
      // An unmappable controller that is not selected does not matter.
      {"first found is mappable", two, {}, kBanner + kHint + kSelected + kClosingLine, "", 0},
      {"-d selects the mappable one", two, {"-d020000"}, kBanner + kSelected + kClosingLine, "",
       0},
  };
  for (const Case& c : cases) {
    const RunResult result = c.machine.Run(c.args);
    EXPECT_EQ(result.out, c.out) << c.name << "\n" << result;
    EXPECT_EQ(result.err, c.err) << c.name << "\n" << result;
    EXPECT_EQ(result.status, c.status) << c.name << "\n" << result;
  }
}

}  // namespace
}  // namespace e2e
