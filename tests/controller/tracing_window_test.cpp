// The tracing window itself: the register-traffic tests are only as good as
// what it records, so each accessor must be traced with its own width, serve
// the buffer byte for byte, and let the firmware act at the right moment.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "controller/window.h"
#include "tests/controller/tracing_window.h"

namespace {

using tracing::Access;
using tracing::Op;

constexpr std::uint16_t kAt = MAILBOX_OFFSET;
constexpr std::array<std::uint8_t, 4> kBefore{0x11, 0x22, 0x33, 0x44};

struct AccessorCase {
  const char* name;
  std::function<std::uint32_t()> call;  // returns what a load returned, 0 for a store
  Access traced;
  std::array<std::uint8_t, 4> after;  // the four bytes at kAt afterwards
};

const AccessorCase kAccessors[] = {
    {"ReadByte", [] { return MmioReadByte(kAt + 1); }, {Op::kLoad, 8, kAt + 1, 0x22}, kBefore},
    {"ReadWord", [] { return MmioReadWord(kAt + 2); }, {Op::kLoad, 16, kAt + 2, 0x4433}, kBefore},
    {"ReadDword", [] { return MmioReadDword(kAt); }, {Op::kLoad, 32, kAt, 0x44332211}, kBefore},
    {"WriteByte", [] { return MmioWriteByte(kAt + 3, 0xAB), 0u; }, {Op::kStore, 8, kAt + 3, 0xAB},
     {0x11, 0x22, 0x33, 0xAB}},
    {"WriteWord", [] { return MmioWriteWord(kAt, 0xBEEF), 0u; }, {Op::kStore, 16, kAt, 0xBEEF},
     {0xEF, 0xBE, 0x33, 0x44}},
    {"WriteDword", [] { return MmioWriteDword(kAt, 0xA1B2C3D4), 0u; }, {Op::kStore, 32, kAt, 0xA1B2C3D4},
     {0xD4, 0xC3, 0xB2, 0xA1}},
    // Past the end of the window: traced, but neither served nor stored.
    {"ReadDwordPastTheEnd", [] { return MmioReadDword(WINDOW_SIZE - 2); },
     {Op::kLoad, 32, WINDOW_SIZE - 2, 0}, kBefore},
    {"WriteWordPastTheEnd", [] { return MmioWriteWord(WINDOW_SIZE - 1, 0xFFFF), 0u; },
     {Op::kStore, 16, WINDOW_SIZE - 1, 0xFFFF}, kBefore},
};

// The name alone: a default print would dump the case's bytes, pointers
// included, into every CTest name and change it with each build.
void PrintTo(const AccessorCase& c, std::ostream* out) {
  *out << c.name;
}

class AccessorTraceTest : public ::testing::TestWithParam<AccessorCase> {};

TEST_P(AccessorTraceTest, RecordsTheAccessWithItsWidthAndServesTheBuffer) {
  const AccessorCase& c = GetParam();
  tracing::Window window;
  window.SetBytes(kAt, kBefore);
  window.SetByte(WINDOW_SIZE - 1, 0x5A);

  const std::uint32_t loaded = c.call();

  EXPECT_EQ(window.Trace(), std::vector<Access>{c.traced});
  EXPECT_EQ(loaded, c.traced.op == Op::kLoad ? c.traced.value : 0u);
  EXPECT_EQ((std::array{window.Byte(kAt), window.Byte(kAt + 1), window.Byte(kAt + 2), window.Byte(kAt + 3)}),
            c.after);
  EXPECT_EQ(window.Byte(WINDOW_SIZE - 1), 0x5A);
}

INSTANTIATE_TEST_SUITE_P(Accessors, AccessorTraceTest, ::testing::ValuesIn(kAccessors),
                         [](const auto& info) { return std::string(info.param.name); });

// Records what it saw and answers a load of 0x867 with the number of accesses
// so far, so the test can tell whether it ran before the load was served.
class CountingFirmware : public tracing::Firmware {
 public:
  void BeforeLoad(tracing::Window& window, std::uint16_t offset, unsigned width) override {
    seen.push_back({Op::kLoad, width, offset, 0});
    window.SetByte(REG_FW_READY, static_cast<std::uint8_t>(seen.size()));
  }
  void AfterStore(tracing::Window& window, std::uint16_t offset, unsigned width, std::uint32_t value) override {
    seen.push_back({Op::kStore, width, offset, value});
    landed.push_back(window.Byte(offset));
  }
  std::vector<Access> seen;
  std::vector<std::uint8_t> landed;  // the byte at a store's offset when the firmware saw the store
};

TEST(TracingWindowTest, FirmwareActsBeforeEachLoadAndAfterEachStore) {
  tracing::Window window;
  CountingFirmware firmware;
  window.SetFirmware(&firmware);

  MmioWriteByte(REG_HOST_WRITING, 1);
  const std::uint8_t first = MmioReadByte(REG_FW_READY);
  MmioWriteDword(MAILBOX_OFFSET, 0x0403027F);
  const std::uint8_t second = MmioReadByte(REG_FW_READY);

  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 4);
  EXPECT_EQ(firmware.landed, (std::vector<std::uint8_t>{1, 0x7F}));
  EXPECT_EQ(firmware.seen, (std::vector<Access>{tracing::Store8(REG_HOST_WRITING, 1), {Op::kLoad, 8, REG_FW_READY, 0},
                                                tracing::Store32(MAILBOX_OFFSET, 0x0403027F),
                                                {Op::kLoad, 8, REG_FW_READY, 0}}));
  EXPECT_EQ(window.Trace(), (std::vector<Access>{tracing::Store8(REG_HOST_WRITING, 1), tracing::Load8(REG_FW_READY, 2),
                                                 tracing::Store32(MAILBOX_OFFSET, 0x0403027F),
                                                 tracing::Load8(REG_FW_READY, 4)}));
}

// Code that reads pBARPtr itself sees the same bytes as the accessors, and
// none once the window is gone.
TEST(TracingWindowTest, PointsPBARPtrAtItsBufferWhileInstalled) {
  {
    tracing::Window window;
    window.SetByte(REG_FW_VERSION, 0x9C);
    ASSERT_NE(pBARPtr, nullptr);
    EXPECT_EQ(pBARPtr[REG_FW_VERSION], 0x9C);
  }
  EXPECT_EQ(pBARPtr, nullptr);
}

TEST(TracingWindowTest, DescribesTheFirstDifferenceWithBothTraces) {
  const std::vector<Access> expected{tracing::Load8(REG_FW_READY, 1), tracing::Store8(REG_HOST_WRITING, 1),
                                     tracing::Store32(MAILBOX_OFFSET, 0x5856375A)};
  std::vector<Access> actual = expected;
  actual[2] = {Op::kStore, 8, MAILBOX_OFFSET, 0x5A};

  EXPECT_EQ(tracing::DescribeDifference(expected, expected), "");
  const std::string text = tracing::DescribeDifference(expected, actual);
  EXPECT_NE(text.find("part at access #2 (expected 3 accesses, got 3)"), std::string::npos) << text;
  EXPECT_NE(text.find(">     2  store32 0x1000 = 0x5856375a  store8  0x1000 = 0x5a"), std::string::npos) << text;
}

}  // namespace
