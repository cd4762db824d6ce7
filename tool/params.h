// The command-line parameters: what the user asked for, set while the options
// are parsed and only read afterwards.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t kUnset = 0xFF;

// Command codes of ParVCmd. Six equal the vendor command code their driver
// sends; 0xB2..0xB5 are the tool's own codes for the SMART operations.
inline constexpr std::uint8_t kCmdGetCapabilities = 0x11;
inline constexpr std::uint8_t kCmdGetRaidStatus = 0x15;
inline constexpr std::uint8_t kCmdGetPortsStatus = 0x17;
inline constexpr std::uint8_t kCmdModeChange = 0xB0;
inline constexpr std::uint8_t kCmdSmartReadData = 0xB2;
inline constexpr std::uint8_t kCmdSmartEnable = 0xB3;
inline constexpr std::uint8_t kCmdSmartDisable = 0xB4;
inline constexpr std::uint8_t kCmdSmartStatus = 0xB5;
inline constexpr std::uint8_t kCmdIdentify = 0xEC;
inline constexpr std::uint8_t kCmdAutoRebuild = 0xFA;

extern std::uint8_t ParVCmd;
extern std::uint8_t ParPort;
extern std::uint8_t ParBus;
extern std::uint8_t ParDevice;
extern std::uint8_t ParFunc;
extern std::uint8_t ParRaidMode;
extern std::uint8_t ParRaid0StripeSize;  // 0 = not set
extern std::uint8_t ParSetAutoRebuildState;
extern int ParfListDev;
extern int ParfShowRawData;
extern const char* progname;

// Sets every parameter to its unset value.
void ResetParameters();
