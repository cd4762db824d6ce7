// The command drivers' parameters from one input byte, for the fuzz targets
// that run the drivers. Every value is one the option parser lets through, so
// no driver ends the process with a usage message.
#pragma once

#include <cstdint>

#include "tool/params.h"

// Bit 0 port, bit 1 hex dump, bits 2-3 mode, bits 4-6 stripe size - 1,
// bit 7 auto-rebuild state; every other parameter unset.
inline void SetDriverParameters(std::uint8_t setup) {
  ResetParameters();
  ParPort = setup & 0x01;
  ParfShowRawData = (setup >> 1) & 0x01;
  ParRaidMode = (setup >> 2) & 0x03;
  ParRaid0StripeSize = static_cast<std::uint8_t>(1 + ((setup >> 4) & 0x07));  // 1..8
  ParSetAutoRebuildState = (setup >> 7) & 0x01;
}
