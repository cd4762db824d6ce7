// The pieces of the tool's standard output that several end-to-end tests
// expect. Written out here by hand, never taken from the tool's own tables, so
// that a changed message shows up as a failed test.
#pragma once

#include <string>

#include "tests/support/golden.h"

namespace e2e {

// What every run prints first and, on an orderly end, last.
inline const std::string kBanner =
    "\nCorvane Vendor Command Linux Tool x64 v0.2\n" + std::string(58, '-') + "\n";
inline const std::string kClosingLine = "\n---exit tools----------\n";

// The rule that ends every completed report.
inline const std::string kRule = std::string(58, '-') + "\n";

// The selection of the one controller at PCI 0000:02:00.0.
inline const std::string kSelected = " 0. [02:00.00] selected\n";

// Printed before the selection when several controllers are found and no -d
// is given. It has no line end of its own.
inline const std::string kHint = "DevNum: pcie bus, device, function number. EX:-d020000";

inline const std::string kNoDevice = "There is no Corvane Device.\n";

// What a run on the one controller at 0000:02:00.0 prints around the lines of
// its command.
inline std::string FramedReport(const std::string& report) {
  return kBanner + kSelected + "\n" + report + kClosingLine;
}

// The two lines of a usage error (exit codes 1 to 6); the run ends right
// after them.
inline std::string ErrorLines(int code) {
  static const char* const kText[] = {
      nullptr,
      "***The command text is not right. Please check it, and try it again.",
      "***The device name is not right. Please check it, and try it again.",
      "***The command is not right. Please check it, and try it again.",
      "***The mode of mode change is not right. Please check it, and try it again.",
      "***The specified port is not right. Please check it, and try it again.",
      "***The stripe size is not right. Please check it, and try it again.",
  };
  return "***error exit code: 0" + std::to_string(code) + "\n" + kText[code] + "\n";
}

// The whole standard output of a run that ends with a usage error.
inline std::string ErrorExit(int code) {
  return kBanner + ErrorLines(code);
}

// The listing's first lines, for `count` controllers.
inline std::string ListingHead(int count) {
  return "Device number = " + std::to_string(count) + "\n    [Bus:Dev.Func]\n";
}

// The listing's device line of a controller at 0000:02:00.0, window
// 0xFE000000; alone when its window cannot be mapped.
inline const std::string kDemoControllerLine =
    " 0. [02:00.00] VendorId=7C4A DeviceId=0610 AhciBAR=fe000000\n";

// Its whole listing entry when it runs the demo firmware's version.
inline const std::string kListedDemoController =
    kDemoControllerLine + "FW Version: 190228_01_0a_03\n";

// The whole standard output of -h, for a program called `name`; the golden
// file holds it for corvane-vcmd.
inline std::string HelpText(const std::string& name) {
  std::string text = support::Golden("help.txt");
  const std::string golden = "sudo ./corvane-vcmd";
  const std::string named = "sudo ./" + name;
  for (std::string::size_type at = text.find(golden); at != std::string::npos;
       at = text.find(golden, at + named.size())) {
    text.replace(at, golden.size(), named);
  }
  return text;
}

// ---- Reports ------------------------------------------------------------------

inline const std::string kPortsStatusHeader = "-------- [GetPortsStatus] ------------\n";
inline const std::string kRaidStatusHeader = "-------- [GetRAIDStatus] -------------\n";
inline const std::string kModeChangeHeader = "-------- [ModeChange] ----------------\n";
inline const std::string kAutoRebuildHeader = "-------- [AutoRebuildEnable] --------------\n";

// What follows the banner when the mode-change driver refuses a RAID0 stripe
// size that the parser let through: the error lines continue the unfinished
// stripe-size line, and the run ends there, without a closing line.
inline const std::string kRefusedStripeSize = kSelected + "\n" + kModeChangeHeader +
                                              "Mode to be changed = RAID 0\n"
                                              "RAID0 Stripe Size = " +
                                              ErrorLines(6);

// The capabilities report of the demo controller.
inline const std::string kDemoCapabilitiesReport =
    "-------- [GetCapabilities] -----------\n"
    "Firmware Version: 0x190228010A03\n"
    "Current Mode: 0x02(RAID1)\n"
    "SW Mode Change: 0x00(Supported)\n"
    "Mode Supported: 0x0F(Normal)(RAID0)(RAID1)(JBOD)\n" +
    kRule;

// The first lines of the per-port reports: the title, an empty line, and what
// the report does on which port.
inline std::string PortReportHead(const std::string& title, const std::string& what, int port) {
  return title + "\n\n" + what + " from Physical Port: " + std::to_string(port) + "\n";
}
inline std::string SmartDataHead(int port) {
  return PortReportHead("-------- [GetSmartData] --------------", "Get SMART Data", port);
}
inline std::string SmartStatusHead(int port) {
  return PortReportHead("-------- [GetSmartStatus] ------------", "Get SMART Status", port);
}
inline std::string SmartEnableHead(int port) {
  return PortReportHead("-------- [SmartEnable] ---------------", "SMART Enable", port);
}
inline std::string SmartDisableHead(int port) {
  return PortReportHead("-------- [SmartDisable] --------------", "SMART Disable", port);
}
inline std::string IdentifyHead(int port) {
  return PortReportHead("-------- [GetIdentifyData] -----------", "Get Identify Device Data",
                        port);
}

// The status reports on a firmware that never raises its ready flag.
inline const std::string kCapabilitiesNotReady =
    "firmware is not ready\n"
    "Cmd GetCapabilities timeout\n"
    "Get Capabilities fail, error code:0xF2\n";
inline const std::string kPortsStatusNotReady =
    "firmware is not ready\n"
    "Cmd GetPortsStatus timeout\n"
    "Get Ports Status fail, error code:0xF2\n";
inline const std::string kRaidStatusNotReady =
    "firmware is not ready\n"
    "Cmd GetRAIDStatus timeout\n"
    "Get RAID Status fail, error code:0xF2\n";

}  // namespace e2e
