// Command drivers: each issues its vendor commands and prints one report. Each
// returns true when every command it sent succeeded, so that the run can end
// with a status that tells a failed command from a successful one.
#pragma once

bool TestGetCapabilities();
bool TestGetPortsStatus();
bool TestGetRAIDStatus();
bool TestModeChange();
bool TestAutoRebuildEnable();
bool TestGetSmartData();
bool TestSmartEnable();
bool TestSmartDisable();
bool TestGetSmartStatus();
bool TestGetSmartThreshold();  // reached by no option
bool TestGetIdentifyData();

// Runs the driver that ParVCmd names, after one empty line. Returns false when
// its command failed.
bool doVendorCommand_Loop();

// Low byte of a vendor command result: 0 on success, else the code to print.
inline unsigned ResultCode(int result) {
  return static_cast<unsigned>(result) & 0xFFu;
}
