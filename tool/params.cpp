// Storage of the command-line parameters.
#include "tool/params.h"

// Each parameter starts at the value ResetParameters restores. That is kUnset, except the stripe
// size and the two flags, which use 0.
std::uint8_t ParVCmd = kUnset;
std::uint8_t ParPort = kUnset;
std::uint8_t ParBus = kUnset;
std::uint8_t ParDevice = kUnset;
std::uint8_t ParFunc = kUnset;
std::uint8_t ParRaidMode = kUnset;
std::uint8_t ParRaid0StripeSize = 0;
std::uint8_t ParSetAutoRebuildState = kUnset;
int ParfListDev = 0;
int ParfShowRawData = 0;
// ResetParameters leaves progname alone, because RunTool sets it before calling it.
const char* progname = "";

void ResetParameters() {
  ParVCmd = kUnset;
  ParPort = kUnset;
  ParBus = kUnset;
  ParDevice = kUnset;
  ParFunc = kUnset;
  ParRaidMode = kUnset;
  ParRaid0StripeSize = 0;
  ParSetAutoRebuildState = kUnset;
  ParfListDev = 0;
  ParfShowRawData = 0;
}
