// The dispatcher: one command per run, chosen by ParVCmd.
#include <array>
#include <cstdio>

#include "tool/drivers.h"
#include "tool/params.h"

namespace {

struct Route {
  std::uint8_t code;
  bool (*driver)();
};

// Searched in order and the first matching code wins, so each code needs only one entry.
constexpr std::array<Route, 10> kRoutes{{
    {kCmdGetCapabilities, TestGetCapabilities},
    {kCmdGetRaidStatus, TestGetRAIDStatus},
    {kCmdGetPortsStatus, TestGetPortsStatus},
    {kCmdModeChange, TestModeChange},
    {kCmdSmartReadData, TestGetSmartData},
    {kCmdSmartEnable, TestSmartEnable},
    {kCmdSmartDisable, TestSmartDisable},
    {kCmdSmartStatus, TestGetSmartStatus},
    {kCmdIdentify, TestGetIdentifyData},
    {kCmdAutoRebuild, TestAutoRebuildEnable},
}};

}  // namespace

// An unmatched ParVCmd prints the apology and still returns true, so the run does not end with the
// failed-command status.
bool doVendorCommand_Loop() {
  std::putchar('\n');
  for (const Route& route : kRoutes) {
    if (route.code == ParVCmd) {
      return route.driver();
    }
  }
  std::puts("Sorry. This command does not be supported now!");
  return true;
}
