// One row per vendor command variant, written from the firmware's command
// table rather than from the command layer's own constants.
#include "tests/controller/command_table.h"

#include "controller/corvane.h"

namespace unit {

namespace {

// Fills each byte with 0x80 + 3·i, so a byte sent to the wrong place shows. Values past 0xFF wrap
// through the cast (index 43: 0x80 + 129 = 0x101, stored as 0x01).
ModeChangeParam MakePayload() {
  ModeChangeParam param{};
  for (std::size_t i = 0; i < sizeof param.bytes; ++i) {
    param.bytes[i] = static_cast<std::uint8_t>(0x80 + 3 * i);
  }
  return param;
}

// Built once at namespace scope. The ModeChange rows both send it and expect its bytes as the
// payload, so the call and its expectation use the same bytes.
const ModeChangeParam kPayload = MakePayload();

// Views the caller's storage as the record type the command fills. The tests pass a 512-byte
// buffer, larger than the largest recordLength in the table (308).
template <class Record>
Record* As(std::uint8_t* storage) {
  return reinterpret_cast<Record*>(storage);
}

}  // namespace

// A function-local static: the table is built on the first call and the same vector is returned
// every time, so callers may keep references into it.
const std::vector<CommandCase>& Commands() {
  // The mode-change driver sends 50 with its two bytes exchanged.
  constexpr std::uint16_t kModeWord = 0x3200;
  // In the SMART and IDENTIFY rows, byte 8 is the opcode, byte 9 the subcommand (0 for IDENTIFY)
  // and bytes 10 and 11 the port and half, e.g. GetSmartData(1, 1) gives B1 D0 01 01.
  // AutoRebuildEnable's argument lands in byte 9 instead. Rows that return no record pass a lambda
  // that ignores the storage and have recordLength 0.
  static const std::vector<CommandCase> commands{
      {"GetCapabilities", [](std::uint8_t* r) { return IFCmdGetCapabilities(As<CapabilitiesInfo>(r)); },
       {0x11, 0x00, 0, 0, 0, 0, 0, 0}, 16, {}, 30, "Cmd GetCapabilities timeout"},
      {"GetPortsStatus", [](std::uint8_t* r) { return IFCmdGetPortsStatus(As<PortsStatusInfo>(r)); },
       {0x17, 0x00, 0, 0, 0, 0, 0, 0}, 16, {}, 308, "Cmd GetPortsStatus timeout"},
      {"GetRAIDStatus", [](std::uint8_t* r) { return IFCmdGetRAIDStatus(As<RaidStatusInfo>(r)); },
       {0x15, 0x00, 0, 0, 0, 0, 0, 0}, 16, {}, 164, "Cmd GetRAIDStatus timeout"},
      {"ModeChange", [](std::uint8_t*) { return IFCmdModeChange(&kPayload, kModeWord); },
       {0xB0, 0x00, 0x00, 0x32, 0x74, 0x00, 0, 0}, 132,
       std::vector<std::uint8_t>(kPayload.bytes, kPayload.bytes + sizeof kPayload.bytes), 0,
       "Cmd ModeChange timeout"},
      {"ModeChangeWordLittleEndian", [](std::uint8_t*) { return IFCmdModeChange(&kPayload, 0xABCD); },
       {0xB0, 0x00, 0xCD, 0xAB, 0x74, 0x00, 0, 0}, 132,
       std::vector<std::uint8_t>(kPayload.bytes, kPayload.bytes + sizeof kPayload.bytes), 0,
       "Cmd ModeChange timeout"},
      {"GetSmartDataPort1Half1",
       [](std::uint8_t* r) { return IFCmdGetSmartData(1, 1, As<HalfSectorData>(r)); },
       {0xB1, 0xD0, 0x01, 0x01, 0, 0, 0, 0}, 16, {}, 260, "Cmd Get SMART Data timeout"},
      {"GetSmartDataPort0Half0",
       [](std::uint8_t* r) { return IFCmdGetSmartData(0, 0, As<HalfSectorData>(r)); },
       {0xB1, 0xD0, 0x00, 0x00, 0, 0, 0, 0}, 16, {}, 260, "Cmd Get SMART Data timeout"},
      {"GetSmartStatus", [](std::uint8_t* r) { return IFCmdGetSmartStatus(1, As<SmartStatusInfo>(r)); },
       {0xB1, 0xDA, 0x01, 0x00, 0, 0, 0, 0}, 16, {}, 8, "Cmd Get SMART Status timeout"},
      {"GetIdentifyDevicePort1Half0",
       [](std::uint8_t* r) { return IFCmdGetIdentifyDevice(1, 0, As<HalfSectorData>(r)); },
       {0xEC, 0x00, 0x01, 0x00, 0, 0, 0, 0}, 16, {}, 260, "Cmd Get Identify Device Data timeout"},
      {"GetIdentifyDevicePort0Half1",
       [](std::uint8_t* r) { return IFCmdGetIdentifyDevice(0, 1, As<HalfSectorData>(r)); },
       {0xEC, 0x00, 0x00, 0x01, 0, 0, 0, 0}, 16, {}, 260, "Cmd Get Identify Device Data timeout"},
      {"GetSmartThreshole",
       [](std::uint8_t* r) { return IFCmdGetSmartThreshole(1, 1, As<HalfSectorData>(r)); },
       {0xB1, 0xD1, 0x01, 0x01, 0, 0, 0, 0}, 16, {}, 260, "Cmd Get SMART Threshold timeout"},
      // A port number goes to byte 10 as it is, even one the command line would refuse.
      {"SmartEnablePortUnchanged", [](std::uint8_t*) { return IFCmdSmartEnable(0x5A); },
       {0xB1, 0xD8, 0x5A, 0x00, 0, 0, 0, 0}, 16, {}, 0, "Cmd SMART Enable operation timeout"},
      {"SmartDisable", [](std::uint8_t*) { return IFCmdSmartDisable(1); },
       {0xB1, 0xD9, 0x01, 0x00, 0, 0, 0, 0}, 16, {}, 0, "Cmd SMART Enable operation timeout"},
      {"AutoRebuildDisable", [](std::uint8_t*) { return IFCmdAutoRebuildEnable(1); },
       {0xFA, 0x01, 0x00, 0x00, 0, 0, 0, 0}, 16, {}, 0, "Cmd Auto Rebuild Enable operation timeout"},
      {"AutoRebuildEnable", [](std::uint8_t*) { return IFCmdAutoRebuildEnable(0); },
       {0xFA, 0x00, 0x00, 0x00, 0, 0, 0, 0}, 16, {}, 0, "Cmd Auto Rebuild Enable operation timeout"},
  };
  return commands;
}

}  // namespace unit
