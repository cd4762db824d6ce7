// The listing's register traffic: the run sequence maps each controller in
// turn and reads its six firmware-version bytes, one 8-bit load each, in
// order, while that controller's window is mapped, and touches nothing else.
//
// The listing is reached only through RunTool, so the traced tool runs on the
// fake machine and reports its trace on standard error.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "controller/window.h"
#include "tests/controller/tracing_window.h"
#include "simulator/fake_machine.h"

namespace {

using Version = std::array<std::uint8_t, FW_VERSION_LENGTH>;

TEST(ListingTrafficTest, LoadsEachControllersSixVersionBytesOneByteAtATime) {
  E2E_REQUIRE_NAMESPACE();
  e2e::FakeMachine machine({e2e::Controller("0000:02:00.0", 0xfe800000),
                            e2e::Controller("0000:05:00.0", 0xfe900000, 0x0613)});
  const Version versions[] = {{0x19, 0x02, 0x28, 0x01, 0x0a, 0x03}, {0x21, 0x43, 0x65, 0x87, 0xa9, 0xcb}};
  std::string expected;
  for (std::size_t i = 0; i < std::size(versions); ++i) {
    machine.SetFirmwareVersion(i, versions[i]);
    for (std::size_t b = 0; b < FW_VERSION_LENGTH; ++b) {
      expected += tracing::Describe(tracing::Load8(static_cast<std::uint16_t>(REG_FW_VERSION + b), versions[i][b]));
      expected += '\n';
    }
  }

  const e2e::RunResult result = machine.Run({"-l"}, {.program = CORVANE_TRACED_TOOL_PATH});

  EXPECT_EQ(result.status, 0) << result;
  EXPECT_EQ(result.err, expected) << result;
  EXPECT_NE(result.out.find("FW Version: 190228_01_0a_03\n"), std::string::npos) << result;
  EXPECT_NE(result.out.find("FW Version: 214365_87_a9_cb\n"), std::string::npos) << result;
}

}  // namespace
