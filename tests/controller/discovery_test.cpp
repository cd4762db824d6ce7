// Which BAR5s the tool may map: the whole 4608-byte window must be memory,
// assigned, below 4 GiB and within the BAR's known length.
#include <gtest/gtest.h>

#include <cstdint>

#include "controller/discovery.h"

namespace {

TEST(CheckBar5, AcceptsOnlyAWholeMemoryWindowBelow4GiB) {
  struct Case {
    const char* name;
    std::uint64_t bar5;
    std::uint64_t size;
    BarProblem expected;
  };
  // The window is 4608 bytes (0x1200), so 0x1200 passes and 0x11FF fails. A length of 0 counts as
  // unknown and passes. 0xFFFFEE00 + 0x1200 ends exactly at 0x100000000. The low four bits are
  // flags: bit 0 marks I/O space, and 0x0C alone leaves a zero base.
  const Case cases[] = {
      {"32-bit memory, 8 KiB", 0xFE000000, 0x2000, BarProblem::kNone},
      {"64-bit prefetchable below 4 GiB", 0xFE00000C, 0x2000, BarProblem::kNone},
      {"length unknown", 0xFE000000, 0, BarProblem::kNone},
      {"exactly the window's length", 0xFE000000, 0x1200, BarProblem::kNone},
      {"one byte short of the window", 0xFE000000, 0x11FF, BarProblem::kShorterThanWindow},
      {"4 KiB", 0xFE000000, 0x1000, BarProblem::kShorterThanWindow},
      {"window ends exactly at 4 GiB", 0xFFFFEE00, 0x2000, BarProblem::kNone},
      {"window crosses 4 GiB", 0xFFFFF000, 0x2000, BarProblem::kNotBelow4GiB},
      {"64-bit above 4 GiB", 0x1F7E1000CULL, 0x2000, BarProblem::kNotBelow4GiB},
      {"I/O space", 0xE001, 0x20, BarProblem::kIoSpace},
      {"unassigned", 0, 0, BarProblem::kUnassigned},
      {"flag bits only", 0x0C, 0x2000, BarProblem::kUnassigned},
  };
  // Each failing case is named in its message.
  for (const Case& c : cases) {
    EXPECT_EQ(CheckBar5(c.bar5, c.size), c.expected) << c.name;
  }
}

}  // namespace
