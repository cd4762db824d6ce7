// Vendor commands against the simulated firmware: the command image each one
// sends, the record it hands back, and the status convention.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <string>
#include <tuple>

#include "controller/corvane.h"
#include "tests/controller/command_table.h"
#include "tests/controller/sim_window.h"

namespace unit {
namespace {

// Caller storage: room for the largest record and a guard well past it.
using Storage = std::array<std::uint8_t, 512>;

// Every byte starts as kUntouched, so a check over all 512 bytes catches any write by a command,
// including writes past its record length.
Storage FreshStorage() {
  Storage s;
  s.fill(kUntouched);
  return s;
}

// Each test gets its own SimWindow, and through it its own simulated firmware. Serve must run
// before the command is called, or no answer is waiting.
class VendorCommandTest : public ::testing::Test {
 protected:
  // The firmware answers every command with `answer`, its record filled with a
  // pattern that runs to the end of the mailbox.
  void Serve(sim::Answer answer) {
    // The record is replaced whatever the caller passed. Status and bad-signature answers
    // therefore still carry the pattern, and a command that copied a refused record would leave
    // pattern bytes in storage.
    answer.record = ackRecord_;
    // The canary goes in before the firmware starts, so any mailbox byte past the command image
    // that is not canary was written by the host.
    window_.firmware().FillMailbox(kCanary);
    window_.firmware().Start(sim::Answering(std::move(answer)));
  }

  // The record fills the mailbox from acknowledgement byte 16 to its end, so it is the longest a
  // command could copy.
  const std::vector<std::uint8_t> ackRecord_ = Pattern(sim::kMailboxSize - 16, 7);
  SimWindow window_;
};

class CommandImageTest : public VendorCommandTest,
                         public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandImageTest, SendsItsImageAndHandsBackExactlyItsRecord) {
  const CommandCase& c = GetParam();
  Serve({});
  Storage storage = FreshStorage();

  const auto [result, output] = RunCaptured([&] { return c.call(storage.data()); });

  EXPECT_EQ(result, 0);
  EXPECT_EQ(output, "");
  const auto log = window_.firmware().Log();
  // One logged image means the command was sent exactly once.
  ASSERT_EQ(log.size(), 1u);
  const sim::Image& image = log[0];
  EXPECT_TRUE(std::equal(sim::kCommandSignature.begin(), sim::kCommandSignature.end(), image.begin()));
  EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), image.begin() + 8))
      << "head bytes 8..15: " << ::testing::PrintToString(std::vector<int>(image.begin() + 8, image.begin() + 16));
  // The table's payload must fill exactly the bytes after the 16-byte head. The ASSERT stops
  // before comparing against a malformed table entry.
  ASSERT_EQ(c.payload.size(), c.sent - 16);
  EXPECT_TRUE(std::equal(c.payload.begin(), c.payload.end(), image.begin() + 16));
  EXPECT_TRUE(AllEqual(image.begin() + c.sent, image.end(), kCanary))
      << "the host wrote past its " << c.sent << " bytes";

  // The record must land in storage from its first byte, taken from acknowledgement byte 16
  // onward.
  EXPECT_TRUE(std::equal(ackRecord_.begin(), ackRecord_.begin() + c.recordLength, storage.begin()))
      << "record not copied from acknowledgement byte 16";
  // Together with the previous check, this pins the copy to exactly recordLength bytes.
  EXPECT_TRUE(AllEqual(storage.begin() + c.recordLength, storage.end(), kUntouched))
      << "more than " << c.recordLength << " bytes handed to the caller";
}

INSTANTIATE_TEST_SUITE_P(AllCommands, CommandImageTest, ::testing::ValuesIn(Commands()),
                         [](const auto& info) { return info.param.name; });

// ---- Firmware status byte -----------------------------------------------------

class FirmwareStatusTest : public VendorCommandTest,
                           public ::testing::WithParamInterface<std::tuple<CommandCase, int>> {};

// A nonzero status must come back as its value in 0..255 and leave every storage byte untouched.
TEST_P(FirmwareStatusTest, ReturnsTheStatusByteUnsignedAndCopiesNothing) {
  const CommandCase& c = std::get<0>(GetParam());
  const int status = std::get<1>(GetParam());
  // The int parameter is always one of the four listed values, so the narrowing cast keeps it
  // unchanged.
  Serve(sim::StatusAnswer(static_cast<std::uint8_t>(status)));
  Storage storage = FreshStorage();

  const auto [result, output] = RunCaptured([&] { return c.call(storage.data()); });

  EXPECT_EQ(result, status);
  EXPECT_EQ(output, "");
  EXPECT_TRUE(AllEqual(storage.begin(), storage.end(), kUntouched));
}

// 0x80 and 0xF2 would turn negative, and 0xF2 into the transport's -14, if the
// byte were read as signed.
INSTANTIATE_TEST_SUITE_P(AllCommands, FirmwareStatusTest,
                         ::testing::Combine(::testing::ValuesIn(Commands()),
                                            ::testing::Values(0x01, 0x80, 0xF2, 0xFF)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_status" +
                                  std::to_string(std::get<1>(info.param));
                         });

// ---- Acknowledgement signature ---------------------------------------------------

class AckSignatureTest : public VendorCommandTest,
                         public ::testing::WithParamInterface<std::tuple<CommandCase, int>> {};

TEST_P(AckSignatureTest, AnyAlteredByteIsRefusedWhateverTheStatus) {
  const CommandCase& c = std::get<0>(GetParam());
  const int byte = std::get<1>(GetParam());
  // With status 0 a command that looked at the status first would copy the
  // record; with 0x80 it would return 128.
  const std::uint8_t status = byte % 2 == 0 ? 0x00 : 0x80;
  // The signature byte at index `byte` is altered, with the status picked above. For example, byte
  // 3 gives status 0x80.
  Serve(sim::BadSignatureAnswer(byte, status));
  Storage storage = FreshStorage();

  const auto [result, output] = RunCaptured([&] { return c.call(storage.data()); });

  // The signature check must come before the status check. Either status, 0 or 0x80, would
  // otherwise give a different result.
  EXPECT_EQ(result, VCMD_ERR_ACK_SIGNATURE);
  EXPECT_EQ(output, "Ack Signature Mismatch\n");
  EXPECT_TRUE(AllEqual(storage.begin(), storage.end(), kUntouched));
}

INSTANTIATE_TEST_SUITE_P(AllCommands, AckSignatureTest,
                         ::testing::Combine(::testing::ValuesIn(Commands()), ::testing::Range(0, 8)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_byte" +
                                  std::to_string(std::get<1>(info.param));
                         });

// ---- Transport failure, end to end on the processor clock ---------------------------

TEST_F(VendorCommandTest, FirmwareNeverReadyFailsAfterAboutOneSecondWithoutTouchingTheWindow) {
  sim::Scenario scenario;
  scenario.neverReady = true;
  scenario.notReadyValue = 0x02;  // only 1 means ready
  window_.firmware().FillMailbox(kCanary);
  window_.firmware().Start(std::move(scenario));
  Storage storage = FreshStorage();

  // This is the real processor clock, not a scripted one, so the ready wait is actually spent. Its
  // result is the elapsed time in clock ticks.
  const std::clock_t before = std::clock();
  const auto [result, output] = RunCaptured([&] {
    return IFCmdGetCapabilities(reinterpret_cast<CapabilitiesInfo*>(storage.data()));
  });
  const std::clock_t spent = std::clock() - before;

  EXPECT_EQ(result, VCMD_ERR_TRANSPORT);
  EXPECT_EQ(output, "firmware is not ready\nCmd GetCapabilities timeout\n");
  EXPECT_TRUE(AllEqual(storage.begin(), storage.end(), kUntouched));
  // These bounds take one million ticks as one second, which is POSIX's CLOCKS_PER_SEC. The upper
  // bound leaves room for a slow machine.
  EXPECT_GE(spent, 1000000) << "gave up before one second of processor time";
  EXPECT_LT(spent, 3000000);
  // The not-ready value is still there. The host never set its writing flag and never rang the
  // doorbell.
  EXPECT_EQ(window_.Peek(sim::kFwReady), 0x02);
  EXPECT_EQ(window_.Peek(sim::kHostWriting), 0);
  EXPECT_EQ(window_.Peek(sim::kDoorbell), 0);
  const sim::Image mailbox = window_.Mailbox();
  EXPECT_TRUE(AllEqual(mailbox.begin(), mailbox.end(), kCanary));
  // An empty log means no command image reached the firmware.
  EXPECT_TRUE(window_.firmware().Log().empty());
}

}  // namespace
}  // namespace unit
