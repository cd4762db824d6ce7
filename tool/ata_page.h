// Fetching a 512-byte ATA page (SMART data, SMART thresholds, IDENTIFY) in its
// two halves.
#pragma once

#include <cstdint>

#include "controller/corvane.h"

using HalfPageCommand = int (*)(std::uint8_t port, std::uint8_t half, HalfSectorData* record);

// Which half failed (1 or 2, as the reports count them) and the low byte of
// its result; half is 0 when the whole page was fetched.
struct PageFetch {
  unsigned half;
  unsigned code;
};

// Asks for half 0, then half 1, joining each into page, and stops at the first
// failure. Prints nothing: each report words its own failure line.
PageFetch FetchAtaPage(HalfPageCommand command, std::uint8_t port,
                       std::uint8_t (&page)[kAtaPageSize]);
