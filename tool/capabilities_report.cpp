// -gc: the controller's firmware version, current mode and RAID abilities.
#include <cstdio>

#include "controller/corvane.h"
#include "tool/drivers.h"
#include "tool/report_helpers.h"

namespace {

// One bit of modesSupported and the text printed when it is set.
struct ModeBit {
  std::uint8_t mask;
  const char* text;
};
// Checked in this order, so 0x05 prints "(Normal)(RAID1)"; bits above 0x08 print nothing.
constexpr ModeBit kModeBits[] = {
    {0x01, "(Normal)"},
    {0x02, "(RAID0)"},
    {0x04, "(RAID1)"},
    {0x08, "(JBOD)"},
};

}  // namespace

bool TestGetCapabilities() {
  CapabilitiesInfo info;
  // On failure only the error line is printed, with no report header, and false lets the run end
  // with a failed-command status.
  if (const unsigned code = ResultCode(IFCmdGetCapabilities(&info)); code != 0) {
    std::printf("Get Capabilities fail, error code:0x%02X\n", code);
    return false;
  }
  std::puts("-------- [GetCapabilities] -----------");
  std::printf("Firmware Version: 0x");
  PrintHexBytes(info.firmwareVersion, sizeof info.firmwareVersion);
  std::putchar('\n');

  std::printf("Current Mode: 0x%02X", info.currentMode);
  vShowCurrentMode(info.currentMode);

  std::printf("SW Mode Change: 0x%02X", info.swModeChange);
  // Only 0 counts as supported.
  std::puts(info.swModeChange == 0 ? "(Supported)" : "(Not Supported)");

  std::printf("Mode Supported: 0x%02X", info.modesSupported);
  for (const ModeBit& bit : kModeBits) {
    if ((info.modesSupported & bit.mask) != 0) {
      std::printf("%s", bit.text);
    }
  }
  std::putchar('\n');
  // Prints the closing rule that ends every report.
  cmdend_wait();
  return true;
}
