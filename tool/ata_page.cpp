// One record buffer serves both halves: the first is copied into the page
// before the second is asked for.
#include "tool/ata_page.h"

#include "tool/drivers.h"

PageFetch FetchAtaPage(HalfPageCommand command, std::uint8_t port,
                       std::uint8_t (&page)[kAtaPageSize]) {
  HalfSectorData record;
  for (std::uint8_t half = 0; half < 2; ++half) {
    if (const unsigned code = ResultCode(command(port, half, &record)); code != 0) {
      return {half + 1u, code};
    }
    JoinHalfPage(page, record, half);
  }
  return {0, 0};
}
