// Fetching a 512-byte ATA page (SMART data, SMART thresholds, IDENTIFY) in its
// two halves.
#pragma once

#include <cstdint>

#include "controller/corvane.h"

using HalfPageCommand = int (*)(std::uint8_t port, std::uint8_t half, HalfSectorData* record);

// Asks for half 0, then half 1, joining each into page. At the first failure
// prints the matching printf format (which takes the code) and returns false.
bool FetchAtaPage(HalfPageCommand command, std::uint8_t port, std::uint8_t (&page)[kAtaPageSize],
                  const char* firstHalfFailure, const char* secondHalfFailure);
