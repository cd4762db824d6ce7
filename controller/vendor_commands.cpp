// Vendor command layer: one skeleton, driven by a table of per-command values.
#include <cstdio>
#include <cstring>

#include "controller/corvane.h"
#include "controller/mailbox.h"
#include "controller/window.h"

namespace {

constexpr std::size_t kHeadSize = sizeof(VCmdHeader);

// Acknowledgement read length: head plus record, raised to whole 32-bit words.
constexpr std::uint16_t AckLength(std::size_t record) {
  return static_cast<std::uint16_t>((kHeadSize + record + 3) / 4 * 4);
}

struct CommandSpec {
  std::uint8_t code;
  std::uint8_t subCode;
  std::uint16_t sendLength;
  std::uint16_t ackLength;
  std::uint16_t recordLength;  // 0: the command returns no record
  const char* timeoutLine;
};

constexpr CommandSpec kGetCapabilities{0x11, 0x00, 16, AckLength(sizeof(CapabilitiesInfo)),
                                       sizeof(CapabilitiesInfo), "Cmd GetCapabilities timeout"};
constexpr CommandSpec kGetPortsStatus{0x17, 0x00, 16, AckLength(sizeof(PortsStatusInfo)),
                                      sizeof(PortsStatusInfo), "Cmd GetPortsStatus timeout"};
constexpr CommandSpec kGetRaidStatus{0x15, 0x00, 16, AckLength(sizeof(RaidStatusInfo)),
                                     sizeof(RaidStatusInfo), "Cmd GetRAIDStatus timeout"};
constexpr CommandSpec kModeChange{0xB0, 0x00, kHeadSize + sizeof(ModeChangeParam), 16, 0,
                                  "Cmd ModeChange timeout"};
constexpr CommandSpec kGetSmartData{0xB1, 0xD0, 16, AckLength(sizeof(HalfSectorData)),
                                    sizeof(HalfSectorData), "Cmd Get SMART Data timeout"};
constexpr CommandSpec kGetSmartStatus{0xB1, 0xDA, 16, AckLength(sizeof(SmartStatusInfo)),
                                      sizeof(SmartStatusInfo), "Cmd Get SMART Status timeout"};
constexpr CommandSpec kGetIdentify{0xEC, 0x00, 16, AckLength(sizeof(HalfSectorData)),
                                   sizeof(HalfSectorData), "Cmd Get Identify Device Data timeout"};
constexpr CommandSpec kGetSmartThreshold{0xB1, 0xD1, 16, AckLength(sizeof(HalfSectorData)),
                                         sizeof(HalfSectorData), "Cmd Get SMART Threshold timeout"};
constexpr CommandSpec kSmartEnable{0xB1, 0xD8, 16, 16, 0, "Cmd SMART Enable operation timeout"};
// The firmware's disable shares the enable's time-out text.
constexpr CommandSpec kSmartDisable{0xB1, 0xD9, 16, 16, 0, "Cmd SMART Enable operation timeout"};
constexpr CommandSpec kAutoRebuild{0xFA, 0x00, 16, 16, 0,
                                   "Cmd Auto Rebuild Enable operation timeout"};

static_assert(kGetCapabilities.ackLength == 48);
static_assert(kGetPortsStatus.ackLength == 324);
static_assert(kGetRaidStatus.ackLength == 180);
static_assert(kGetSmartData.ackLength == 276);
static_assert(kGetSmartStatus.ackLength == 24);
static_assert(kModeChange.sendLength == 132);
static_assert(kGetPortsStatus.ackLength <= MAILBOX_SIZE);

struct Request {
  std::uint8_t subCode;
  std::uint8_t param0;  // byte 10
  std::uint8_t param1;  // byte 11
  const ModeChangeParam* payload;
};

int Exchange(const CommandSpec& spec, const Request& req, void* record) {
  std::uint8_t cmd[MAILBOX_SIZE] = {};
  std::uint8_t ack[MAILBOX_SIZE] = {};

  FillOutSignature(cmd);
  cmd[offsetof(VCmdHeader, code)] = spec.code;
  cmd[offsetof(VCmdHeader, subCode)] = req.subCode;
  cmd[offsetof(VCmdHeader, param)] = req.param0;
  cmd[offsetof(VCmdHeader, param) + 1] = req.param1;
  if (req.payload != nullptr) {
    cmd[offsetof(VCmdHeader, payloadLength)] = static_cast<std::uint8_t>(sizeof(ModeChangeParam));
    cmd[offsetof(VCmdHeader, payloadLength) + 1] = 0;
    std::memcpy(cmd + kHeadSize, req.payload->bytes, sizeof(ModeChangeParam));
  }

  if (MmioSendCommand(cmd, spec.sendLength, VCMD_TIMEOUT_SECONDS) == 0) {
    std::puts(spec.timeoutLine);
    return VCMD_ERR_TRANSPORT;
  }
  MmioGetAck(ack, spec.ackLength);

  if (std::memcmp(ack, kAckSignature.data(), kAckSignature.size()) != 0) {
    std::puts("Ack Signature Mismatch");
    return VCMD_ERR_ACK_SIGNATURE;
  }
  const std::uint8_t status = ack[offsetof(VCmdAck, status)];
  if (status != 0 || spec.recordLength == 0) {
    return status;
  }
  std::memcpy(record, ack + kHeadSize, spec.recordLength);
  return VCMD_SUCCESS;
}

}  // namespace

void JoinHalfPage(std::uint8_t (&page)[kAtaPageSize], const HalfSectorData& record, unsigned half) {
  std::memcpy(page + (half != 0 ? kHalfPageSize : 0), record.half, kHalfPageSize);
}

int IFCmdGetCapabilities(CapabilitiesInfo* record) {
  return Exchange(kGetCapabilities, {kGetCapabilities.subCode, 0, 0, nullptr}, record);
}

int IFCmdGetPortsStatus(PortsStatusInfo* record) {
  return Exchange(kGetPortsStatus, {kGetPortsStatus.subCode, 0, 0, nullptr}, record);
}

int IFCmdGetRAIDStatus(RaidStatusInfo* record) {
  return Exchange(kGetRaidStatus, {kGetRaidStatus.subCode, 0, 0, nullptr}, record);
}

int IFCmdModeChange(const ModeChangeParam* param, std::uint16_t word) {
  const auto low = static_cast<std::uint8_t>(word & 0xFF);
  const auto high = static_cast<std::uint8_t>(word >> 8);
  return Exchange(kModeChange, {kModeChange.subCode, low, high, param}, nullptr);
}

int IFCmdGetSmartData(std::uint8_t port, std::uint8_t half, HalfSectorData* record) {
  return Exchange(kGetSmartData, {kGetSmartData.subCode, port, half, nullptr}, record);
}

int IFCmdGetSmartStatus(std::uint8_t port, SmartStatusInfo* record) {
  return Exchange(kGetSmartStatus, {kGetSmartStatus.subCode, port, 0, nullptr}, record);
}

int IFCmdGetIdentifyDevice(std::uint8_t port, std::uint8_t half, HalfSectorData* record) {
  return Exchange(kGetIdentify, {kGetIdentify.subCode, port, half, nullptr}, record);
}

int IFCmdGetSmartThreshole(std::uint8_t port, std::uint8_t half, HalfSectorData* record) {
  return Exchange(kGetSmartThreshold, {kGetSmartThreshold.subCode, port, half, nullptr}, record);
}

int IFCmdSmartEnable(std::uint8_t port) {
  return Exchange(kSmartEnable, {kSmartEnable.subCode, port, 0, nullptr}, nullptr);
}

int IFCmdSmartDisable(std::uint8_t port) {
  return Exchange(kSmartDisable, {kSmartDisable.subCode, port, 0, nullptr}, nullptr);
}

int IFCmdAutoRebuildEnable(std::uint8_t state) {
  return Exchange(kAutoRebuild, {state, 0, 0, nullptr}, nullptr);
}
