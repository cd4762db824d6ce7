// -mc and -ae end to end: the real binary against the simulated firmware, the
// whole standard output, the exit status and every byte the host put into the
// mailbox.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/expected_text.h"
#include "tests/e2e/report_fixture.h"

namespace e2e {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The mailbox is filled with this before every run.
constexpr std::uint8_t kFill = 0xA5;

// The command signature is held as a vector so it compares directly with ImageBytes slices.
const Bytes kSignature(sim::kCommandSignature.begin(), sim::kCommandSignature.end());

// The 116-byte block as the firmware expects it for mode and stripe code.
Bytes ModeChangePayload(std::uint8_t mode, std::uint8_t stripe) {
  // Byte 4 carries the mode code and byte 7 the stripe code. The 28 listed bytes are padded with
  // 88 zeros below. For example, RAID0 with 64 gives mode 0x01 and stripe 0x05.
  Bytes payload{0x02, 0x01, 0x00, 0x00, mode, 0x80, 0x81, stripe,
                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                0x00, 0x01, 0x02, 0x03};
  payload.resize(116, 0x00);
  return payload;
}

class ConfigReportTest : public ReportTest {
 protected:
  static ReportRun RunOverFilledMailbox(const sim::Scenario& scenario,
                                        const std::vector<std::string>& args) {
    // Every run starts with every mailbox byte at kFill, so the checks below can tell written
    // bytes from fill.
    return RunAgainst(scenario, args, {}, kFill);
  }

  // The image holds head, then payload, and the fill from the end of the
  // payload to the end of the mailbox.
  static void ExpectImage(const sim::Image& image, const Bytes& head, const Bytes& payload,
                          const std::string& label) {
    // For a mode change, written is 16 + 116 = 132, so bytes 132 to the end must still be kFill.
    // For auto-rebuild the payload is empty and written is 16.
    const std::size_t written = 16 + payload.size();
    EXPECT_EQ(ImageBytes(image, 0, 8), kSignature) << label;
    EXPECT_EQ(ImageBytes(image, 8, 8), head) << label;
    EXPECT_EQ(ImageBytes(image, 16, payload.size()), payload) << label;
    EXPECT_EQ(ImageBytes(image, written, sim::kMailboxSize - written),
              Bytes(sim::kMailboxSize - written, kFill))
        << label << ": the host wrote past byte " << written - 1;
  }

  // Passes only if no command was logged and every window byte from sim::kMailbox to the window's
  // end is still kFill.
  static void ExpectMailboxUntouched(const ReportRun& run, const std::string& label) {
    EXPECT_TRUE(run.commands.empty()) << label;
    EXPECT_EQ(Bytes(run.window.begin() + sim::kMailbox, run.window.end()),
              Bytes(sim::kMailboxSize, kFill))
        << label;
  }
};

// These two empty subclasses exist only to give each command its own test-suite name.
class ModeChangeReport : public ConfigReportTest {};
class AutoRebuildReport : public ConfigReportTest {};

const Bytes kModeChangeHead{0xB0, 0x00, 0x00, 0x32, 0x74, 0x00, 0x00, 0x00};

TEST_F(ModeChangeReport, EachModeIsShownAndSentAsItsBlock) {
  struct Case {
    std::vector<std::string> args;
    std::string modeLines;
    std::uint8_t mode;
    std::uint8_t stripe;
  };
  // Mode names and the option are matched without regard to case. The stripe code is 0 whenever no
  // stripe size was given.
  const Case cases[] = {
      {{"-mc", "RAID0", "64"},
       "Mode to be changed = RAID 0\nRAID0 Stripe Size = 64KB\n", 0x01, 0x05},
      {{"-mc", "RAID0", "512"},
       "Mode to be changed = RAID 0\nRAID0 Stripe Size = 512KB\n", 0x01, 0x08},
      {{"-mc", "raid0", "4"}, "Mode to be changed = RAID 0\nRAID0 Stripe Size = 4KB\n", 0x01, 0x01},
      {{"-mc", "RAID1"}, "Mode to be changed = RAID 1\n", 0x02, 0x00},
      {{"-mc", "Raid1"}, "Mode to be changed = RAID 1\n", 0x02, 0x00},
      {{"-mc", "JBOD"}, "Mode to be changed = JBOD(SPAN)\n", 0x03, 0x00},
      {{"-mc", "SPAN"}, "Mode to be changed = JBOD(SPAN)\n", 0x03, 0x00},
      {{"-mc", "sPaN"}, "Mode to be changed = JBOD(SPAN)\n", 0x03, 0x00},
      {{"-mc", "Normal"}, "Mode to be changed = Normal\n", 0x00, 0x00},
      {{"-MC", "NORMAL"}, "Mode to be changed = Normal\n", 0x00, 0x00},
      // A stripe size named for an earlier RAID0 still travels with a later
      // mode, though only RAID0 shows it.
      {{"-mc", "RAID0", "64", "-mc", "RAID1"}, "Mode to be changed = RAID 1\n", 0x02, 0x05},
  };
  for (const Case& c : cases) {
    const std::string label = DescribeArgs(c.args);
    const ReportRun run = RunOverFilledMailbox(sim::DemoScenario(), c.args);
    const RunResult& result = run.result;

    // A success ends with the success line and then kRule.
    EXPECT_EQ(result.out, FramedReport(kModeChangeHeader + c.modeLines + "Mode Change Success\n" +
                                       kRule))
        << label << "\n" << result;
    EXPECT_EQ(result.err, "") << label;
    EXPECT_EQ(result.status, 0) << label << "\n" << result;
    // The ASSERT stops the run before run.commands[0] would be indexed on an empty log.
    ASSERT_EQ(run.commands.size(), 1u) << label;
    ExpectImage(run.commands[0], kModeChangeHead, ModeChangePayload(c.mode, c.stripe), label);
  }
}

TEST_F(ModeChangeReport, UnknownStripeSizeEndsWithCode6BeforeAnythingIsSent) {
  // Sizes 100 and 12 are outside the accepted list. Refusal prints the banner and the refusal text
  // with status 6, and nothing is sent.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-mc", "RAID0", "100"},
                                               std::vector<std::string>{"-mc", "raid0", "12"}}) {
    const std::string label = DescribeArgs(args);
    const ReportRun run = RunOverFilledMailbox(sim::DemoScenario(), args);
    const RunResult& result = run.result;

    EXPECT_EQ(result.out, kBanner + kRefusedStripeSize) << label << "\n" << result;
    EXPECT_EQ(result.err, "") << label;
    EXPECT_EQ(result.status, 6) << label << "\n" << result;
    ExpectMailboxUntouched(run, label);
  }
}

// The image is checked as in the success case, because the command goes out unchanged and only the
// answer differs. A bad signature is reported as code 0xE0, and a failed report carries no kRule.
TEST_F(ModeChangeReport, FailedExchangeEndsWithStatus7AfterTheClosingLine) {
  struct Case {
    const char* name;
    sim::Answer answer;
    std::string lines;
  };
  const Case cases[] = {
      {"firmware status", sim::StatusAnswer(0x03), "Mode Change fail, error code:0x03\n"},
      {"acknowledgement signature", sim::BadSignatureAnswer(7),
       "Ack Signature Mismatch\nMode Change fail, error code:0xE0\n"},
  };
  for (const Case& c : cases) {
    const ReportRun run = RunOverFilledMailbox(sim::Answering(c.answer), {"-mc", "RAID1"});
    const RunResult& result = run.result;

    EXPECT_EQ(result.out,
              FramedReport(kModeChangeHeader + "Mode to be changed = RAID 1\n" + c.lines))
        << c.name << "\n" << result;
    EXPECT_EQ(result.err, "") << c.name;
    EXPECT_EQ(result.status, 7) << c.name << "\n" << result;
    ASSERT_EQ(run.commands.size(), 1u) << c.name;
    ExpectImage(run.commands[0], kModeChangeHead, ModeChangePayload(0x02, 0x00), c.name);
  }
}

// The transport's two lines come before the failure line, and the code shown is 0xF2. The mailbox
// keeps its fill because nothing was written.
TEST_F(ModeChangeReport, FirmwareNeverReadyFailsWithF2AndLeavesTheMailboxAlone) {
  sim::Scenario neverReady;
  neverReady.neverReady = true;
  const ReportRun run = RunOverFilledMailbox(neverReady, {"-mc", "RAID0", "64"});
  const RunResult& result = run.result;

  EXPECT_EQ(result.out, FramedReport(kModeChangeHeader +
                                     "Mode to be changed = RAID 0\n"
                                     "RAID0 Stripe Size = 64KB\n"
                                     "firmware is not ready\n"
                                     "Cmd ModeChange timeout\n"
                                     "Mode Change fail, error code:0xF2\n"))
      << result;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 7) << result;
  ExpectMailboxUntouched(run, "never ready");
}

// For "e" the sub-code is 0 and for "d" it is 1. It travels in head byte 1 after 0xFA, with an
// empty payload, so only the 16-byte head is written.
TEST_F(AutoRebuildReport, StateWordBecomesTheSubCode) {
  struct Case {
    std::vector<std::string> args;
    std::string successLine;
    std::uint8_t subCode;
  };
  const Case cases[] = {
      {{"-ae", "e"}, "AutoRebuild Enable Success\n", 0x00},
      {{"-AE", "E"}, "AutoRebuild Enable Success\n", 0x00},
      {{"-ae", "d"}, "AutoRebuild Disable Success\n", 0x01},
      {{"-aE", "D"}, "AutoRebuild Disable Success\n", 0x01},
  };
  for (const Case& c : cases) {
    const std::string label = DescribeArgs(c.args);
    const ReportRun run = RunOverFilledMailbox(sim::DemoScenario(), c.args);
    const RunResult& result = run.result;

    EXPECT_EQ(result.out, FramedReport(kAutoRebuildHeader + c.successLine + kRule))
        << label << "\n" << result;
    EXPECT_EQ(result.err, "") << label;
    EXPECT_EQ(result.status, 0) << label << "\n" << result;
    ASSERT_EQ(run.commands.size(), 1u) << label;
    ExpectImage(run.commands[0], {0xFA, c.subCode, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {},
                label);
  }
}

// Both "e" and "d" produce the word Enable on the failure line, and every failure exits with
// status 7.
TEST_F(AutoRebuildReport, FailureLineNamesEnableForBothStates) {
  struct Case {
    std::vector<std::string> args;
    sim::Answer answer;
    std::string lines;
  };
  const Case cases[] = {
      {{"-ae", "d"}, sim::StatusAnswer(0x03), "AutoRebuild Enable fail, error code:0x03\n"},
      {{"-ae", "e"}, sim::StatusAnswer(0x80), "AutoRebuild Enable fail, error code:0x80\n"},
      {{"-ae", "d"}, sim::BadSignatureAnswer(0),
       "Ack Signature Mismatch\nAutoRebuild Enable fail, error code:0xE0\n"},
  };
  for (const Case& c : cases) {
    const std::string label = DescribeArgs(c.args);
    const ReportRun run = RunOverFilledMailbox(sim::Answering(c.answer), c.args);
    const RunResult& result = run.result;

    EXPECT_EQ(result.out, FramedReport(kAutoRebuildHeader + c.lines)) << label << "\n" << result;
    EXPECT_EQ(result.err, "") << label;
    EXPECT_EQ(result.status, 7) << label << "\n" << result;
    // EXPECT is enough here because no image is indexed afterwards.
    EXPECT_EQ(run.commands.size(), 1u) << label;
  }
}

}  // namespace
}  // namespace e2e
