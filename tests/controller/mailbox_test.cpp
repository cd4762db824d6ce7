// Mailbox transport on the real processor clock, against the simulated
// firmware thread: word counts, waits, the completion time-out, and the
// byte-order and signature helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

#include "controller/byte_order.h"
#include "controller/mailbox.h"
#include "controller/window.h"
#include "tests/controller/sim_window.h"

namespace unit {
namespace {

using namespace std::chrono_literals;

// Start fills the mailbox with kCanary before the firmware thread starts, so any byte nobody wrote
// still reads as the canary afterwards.
class MailboxTest : public ::testing::Test {
 protected:
  void Start(sim::Scenario scenario) {
    window_.firmware().FillMailbox(kCanary);
    window_.firmware().Start(std::move(scenario));
  }

  // Declared before window_, so it is built first. The mailbox-sized pattern lets each length test
  // take its image as a prefix.
  const std::vector<std::uint8_t> command_ = Pattern(sim::kMailboxSize, 40);
  SimWindow window_;
};

// ---- How many words go each way --------------------------------------------------

class SendLengthTest : public MailboxTest, public ::testing::WithParamInterface<int> {};

TEST_P(SendLengthTest, WritesWholeWordsOfTheImageAndNothingElse) {
  const int length = GetParam();
  // Only whole 32-bit words are sent: 18 gives 16 bytes and 3 gives 0.
  const std::size_t written = static_cast<std::size_t>(length) / 4 * 4;
  Start({});

  const auto [result, output] = RunCaptured([&] {
    return MmioSendCommand(command_.data(), static_cast<std::uint16_t>(length), 20);
  });

  // A result of 1 is success, with nothing printed. The firmware's log must hold exactly one
  // image.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(output, "");
  const auto log = window_.firmware().Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(std::equal(command_.begin(), command_.begin() + written, log[0].begin()));
  // The dropped remainder and everything after it stay canary.
  EXPECT_TRUE(AllEqual(log[0].begin() + written, log[0].end(), kCanary));
  // After a completed command, both kHostWriting and the doorbell are back at 0.
  EXPECT_EQ(window_.Peek(sim::kHostWriting), 0);
  EXPECT_EQ(window_.Peek(sim::kDoorbell), 0);
}

// 16: a plain command; 132: the mode change; 276 and 512: the longest images.
// 0, 3 and 18 are not whole words: the remainder is dropped.
INSTANTIATE_TEST_SUITE_P(Lengths, SendLengthTest, ::testing::Values(16, 132, 276, 512, 0, 3, 18));

class AckLengthTest : public MailboxTest, public ::testing::WithParamInterface<int> {};

TEST_P(AckLengthTest, CopiesWholeWordsWithoutWaitingForAnyFlag) {
  const int length = GetParam();
  // Rounds the same way as the send: 18 copies 16 bytes. dst has 8 spare bytes past the mailbox
  // size, so an overrun at 512 would show.
  const std::size_t copied = static_cast<std::size_t>(length) / 4 * 4;
  sim::Image ack;
  std::copy(command_.begin(), command_.end(), ack.begin());
  window_.SetMailbox(ack);
  // A pending doorbell and a firmware that is not ready: the read must not care.
  window_.Poke(sim::kDoorbell, 1);
  window_.Poke(sim::kFwReady, 0);
  std::array<std::uint8_t, sim::kMailboxSize + 8> dst;
  dst.fill(kUntouched);

  // MmioGetAck returns 1 for every length, 0 included.
  EXPECT_EQ(MmioGetAck(dst.data(), static_cast<std::uint16_t>(length)), 1);

  EXPECT_TRUE(std::equal(ack.begin(), ack.begin() + copied, dst.begin()));
  EXPECT_TRUE(AllEqual(dst.begin() + copied, dst.end(), kUntouched));
  // Reading the ack changes neither the mailbox nor the doorbell.
  EXPECT_EQ(window_.Mailbox(), ack);
  EXPECT_EQ(window_.Peek(sim::kDoorbell), 1);
}

INSTANTIATE_TEST_SUITE_P(Lengths, AckLengthTest, ::testing::Values(16, 48, 276, 324, 512, 0, 18));

// ---- Waits ---------------------------------------------------------------------------

TEST_F(MailboxTest, WaitsForAFirmwareThatBecomesReadyLater) {
  sim::Scenario scenario;
  scenario.readyDelay = 100ms;  // wall time: far less processor time than the one-second bound
  Start(std::move(scenario));

  const auto [result, output] = RunCaptured([&] { return MmioSendCommand(command_.data(), 16, 20); });

  EXPECT_EQ(result, 1);
  EXPECT_EQ(output, "");
  EXPECT_EQ(window_.firmware().Log().size(), 1u);
}

TEST_F(MailboxTest, WaitsForASlowCompletion) {
  sim::Answer slow;
  slow.delay = 200ms;
  Start(sim::Answering(slow));

  // With 1 as the last argument, the host gives up after one second of processor time (see the
  // time-out test). A 200 ms sleeping answer uses far less than that.
  const auto [result, output] = RunCaptured([&] { return MmioSendCommand(command_.data(), 16, 1); });

  EXPECT_EQ(result, 1);
  EXPECT_EQ(output, "");
}

TEST_F(MailboxTest, CompletionTimeOutLeavesTheCommandInTheMailbox) {
  Start(sim::Answering(sim::HangingAnswer()));

  const std::clock_t before = std::clock();
  const auto [result, output] = RunCaptured([&] { return MmioSendCommand(command_.data(), 16, 1); });
  // Counted in clock() ticks; 1000000 is one second at POSIX's CLOCKS_PER_SEC. The host must keep
  // waiting for at least a second and give up before three.
  const std::clock_t spent = std::clock() - before;

  EXPECT_EQ(result, 0);
  EXPECT_EQ(output, "firmware execute timeout\n");
  EXPECT_GE(spent, 1000000) << "gave up before one second of processor time";
  EXPECT_LT(spent, 3000000);
  // On a time-out the host has cleared kHostWriting, but the doorbell stays raised and the 16-byte
  // command stays in the mailbox with canary after it.
  EXPECT_EQ(window_.Peek(sim::kHostWriting), 0);
  EXPECT_EQ(window_.Peek(sim::kDoorbell), 1);
  const sim::Image mailbox = window_.Mailbox();
  EXPECT_TRUE(std::equal(command_.begin(), command_.begin() + 16, mailbox.begin()));
  EXPECT_TRUE(AllEqual(mailbox.begin() + 16, mailbox.end(), kCanary));
}

// ---- Window accessors --------------------------------------------------------------------

struct AccessorCase {
  const char* name;
  void (*write)(std::uint16_t offset);
  std::uint32_t (*read)(std::uint16_t offset);
  std::vector<std::uint8_t> bytes;  // what lands at the offset, in window order
};

// Each write stores its value least significant byte first, e.g. 0xA7B8 lands as B8 A7.
const AccessorCase kAccessors[] = {
    {"Byte", [](std::uint16_t o) { MmioWriteByte(o, 0xA7); },
     [](std::uint16_t o) -> std::uint32_t { return MmioReadByte(o); }, {0xA7}},
    {"Word", [](std::uint16_t o) { MmioWriteWord(o, 0xA7B8); },
     [](std::uint16_t o) -> std::uint32_t { return MmioReadWord(o); }, {0xB8, 0xA7}},
    {"Dword", [](std::uint16_t o) { MmioWriteDword(o, 0xA7B8C9DA); },
     [](std::uint16_t o) -> std::uint32_t { return MmioReadDword(o); }, {0xDA, 0xC9, 0xB8, 0xA7}},
};

// Lets gtest print the case by its name instead of dumping its bytes.
void PrintTo(const AccessorCase& c, std::ostream* out) {
  *out << c.name;
}

class AccessorTest : public MailboxTest, public ::testing::WithParamInterface<AccessorCase> {};

TEST_P(AccessorTest, TouchesExactlyItsWidthAtTheOffset) {
  const AccessorCase& c = GetParam();
  // 0x1010 lies inside the mailbox, so index kOffset − kMailbox addresses it, and the canary on
  // both sides shows any stray write.
  constexpr std::uint16_t kOffset = 0x1010;
  window_.firmware().FillMailbox(kCanary);

  c.write(kOffset);

  const sim::Image mailbox = window_.Mailbox();
  const auto at = mailbox.begin() + (kOffset - sim::kMailbox);
  EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), at));
  EXPECT_TRUE(AllEqual(mailbox.begin(), at, kCanary));
  EXPECT_TRUE(AllEqual(at + static_cast<std::ptrdiff_t>(c.bytes.size()), mailbox.end(), kCanary));
  // Rebuilds the value from the window bytes, last byte highest: Dword gives back 0xA7B8C9DA.
  std::uint32_t expected = 0;
  for (std::size_t i = c.bytes.size(); i-- > 0;) {
    expected = expected << 8 | c.bytes[i];
  }
  EXPECT_EQ(c.read(kOffset), expected);
}

INSTANTIATE_TEST_SUITE_P(Widths, AccessorTest, ::testing::ValuesIn(kAccessors),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Byte order and signature helpers ---------------------------------------------------

struct ExchangeCase {
  std::uint32_t length;
  std::vector<std::uint8_t> expected;  // the first 8 bytes after the call
};

void PrintTo(const ExchangeCase& c, std::ostream* out) {
  *out << "length " << c.length;
}

class ExchangeTest : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(ExchangeTest, ReversesExactlyTheGivenBytes) {
  // BTLExchange reverses the first length bytes in place. Lengths 0 and 1 change nothing, and the
  // untouched tail shows there is no overrun.
  std::array<std::uint8_t, 8> bytes{1, 2, 3, 4, 5, 6, 7, 8};
  BTLExchange(bytes.data(), GetParam().length);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ExchangeTest,
                         ::testing::Values(ExchangeCase{0, {1, 2, 3, 4, 5, 6, 7, 8}},
                                           ExchangeCase{1, {1, 2, 3, 4, 5, 6, 7, 8}},
                                           ExchangeCase{2, {2, 1, 3, 4, 5, 6, 7, 8}},
                                           ExchangeCase{3, {3, 2, 1, 4, 5, 6, 7, 8}},
                                           ExchangeCase{5, {5, 4, 3, 2, 1, 6, 7, 8}},
                                           ExchangeCase{8, {8, 7, 6, 5, 4, 3, 2, 1}}));

TEST(ByteOrderTest, WordAndDwordTurnBigEndianFieldsIntoHostOrder) {
  // Bytes per block as the controller stores them: 02 00 means 512.
  std::uint16_t blockSize;
  const std::uint8_t stored[2] = {0x02, 0x00};
  // On a little-endian host the copied bytes 02 00 read as 0x0002. One BTLWord gives 0x0200 (512),
  // and a second one restores 0x0002.
  std::memcpy(&blockSize, stored, sizeof blockSize);
  BTLWord(&blockSize);
  EXPECT_EQ(blockSize, 0x0200);
  BTLWord(&blockSize);
  EXPECT_EQ(blockSize, 0x0002);

  std::uint32_t dword = 0x12345678;
  BTLDword(&dword);
  EXPECT_EQ(dword, 0x78563412u);
}

TEST(SignatureTest, WritesEightBytesAndNothingAroundThem) {
  std::array<std::uint8_t, 18> buffer;
  buffer.fill(kUntouched);

  // Writes starting one byte in, so both neighbours can be checked: exactly eight bytes are
  // written, with no terminating zero.
  FillOutSignature(buffer.data() + 1);

  EXPECT_EQ(buffer[0], kUntouched);
  EXPECT_EQ(std::string(buffer.begin() + 1, buffer.begin() + 9), "ZQ7VXCMD");
  EXPECT_TRUE(AllEqual(buffer.begin() + 9, buffer.end(), kUntouched));
}

}  // namespace
}  // namespace unit
