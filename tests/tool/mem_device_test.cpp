// The lockdown mode the tool names when root is refused /dev/mem.
#include "tool/mem_device.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

TEST(LockedDownMode, NamesTheBracketedModeUnlessItIsNone) {
  struct Case {
    std::string text;
    bool locked;
    std::string mode;
  };
  const Case cases[] = {
      {"none [integrity] confidentiality\n", true, "integrity"},
      {"none integrity [confidentiality]\n", true, "confidentiality"},
      {"[none] integrity confidentiality\n", false, ""},
      {"", false, ""},
      {"none integrity confidentiality\n", false, ""},  // no mode chosen
      {"none [integrity confidentiality\n", false, ""},  // cut off
      {"[]\n", false, ""},
      {"[Integrity]\n", false, ""},              // not a kernel mode name
      {"[integrity mode]\n", false, ""},
      {"[" + std::string(40, 'a') + "]", false, ""},  // longer than any mode
  };
  for (const Case& c : cases) {
    std::array<char, 32> mode{};
    EXPECT_EQ(LockedDownMode(c.text, mode), c.locked) << c.text;
    if (c.locked) {
      EXPECT_EQ(std::string(mode.data()), c.mode) << c.text;
    }
  }
}

}  // namespace
