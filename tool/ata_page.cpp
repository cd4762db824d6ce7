// One record buffer serves both halves: the first is copied into the page
// before the second is asked for.
#include "tool/ata_page.h"

#include <cstdio>

#include "tool/drivers.h"

bool FetchAtaPage(HalfPageCommand command, std::uint8_t port, std::uint8_t (&page)[kAtaPageSize],
                  const char* firstHalfFailure, const char* secondHalfFailure) {
  HalfSectorData record;
  const char* failures[2] = {firstHalfFailure, secondHalfFailure};
  for (std::uint8_t half = 0; half < 2; ++half) {
    if (const unsigned code = ResultCode(command(port, half, &record)); code != 0) {
      std::printf(failures[half], code);
      return false;
    }
    JoinHalfPage(page, record, half);
  }
  return true;
}
