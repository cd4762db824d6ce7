// Vendor command layer: one skeleton, driven by a table of per-command values.
// The record a command hands back is tied to it by type, so its length and the
// acknowledgement's read length both come from the record's size.
#include <cstdio>
#include <cstring>
#include <type_traits>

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
  const char* timeoutLine;
};

constexpr CommandSpec kGetCapabilities{0x11, 0x00, "Cmd GetCapabilities timeout"};
constexpr CommandSpec kGetPortsStatus{0x17, 0x00, "Cmd GetPortsStatus timeout"};
constexpr CommandSpec kGetRaidStatus{0x15, 0x00, "Cmd GetRAIDStatus timeout"};
constexpr CommandSpec kModeChange{0xB0, 0x00, "Cmd ModeChange timeout"};
constexpr CommandSpec kGetSmartData{0xB1, 0xD0, "Cmd Get SMART Data timeout"};
constexpr CommandSpec kGetSmartStatus{0xB1, 0xDA, "Cmd Get SMART Status timeout"};
constexpr CommandSpec kGetIdentify{0xEC, 0x00, "Cmd Get Identify Device Data timeout"};
constexpr CommandSpec kGetSmartThreshold{0xB1, 0xD1, "Cmd Get SMART Threshold timeout"};
constexpr CommandSpec kSmartEnable{0xB1, 0xD8, "Cmd SMART Enable operation timeout"};
// The firmware's disable shares the enable's time-out text.
constexpr CommandSpec kSmartDisable{0xB1, 0xD9, "Cmd SMART Enable operation timeout"};
constexpr CommandSpec kAutoRebuild{0xFA, 0x00, "Cmd Auto Rebuild Enable operation timeout"};

static_assert(AckLength(sizeof(CapabilitiesInfo)) == 48);
static_assert(AckLength(sizeof(PortsStatusInfo)) == 324);
static_assert(AckLength(sizeof(RaidStatusInfo)) == 180);
static_assert(AckLength(sizeof(HalfSectorData)) == 276);
static_assert(AckLength(sizeof(SmartStatusInfo)) == 24);
static_assert(kHeadSize + sizeof(ModeChangeParam) == 132);

// The parameter word as it varies from call to call: bytes 10 and 11.
struct Param {
  std::uint8_t low;
  std::uint8_t high;
};

// Sends one command and reads ackLength bytes of its acknowledgement into ack.
// Returns the firmware's status byte, or the transport or signature error.
int Transact(const CommandSpec& spec, Param param, const ModeChangeParam* payload,
             std::uint8_t (&ack)[MAILBOX_SIZE], std::uint16_t ackLength) {
  std::uint8_t cmd[MAILBOX_SIZE] = {};
  FillOutSignature(cmd);
  cmd[offsetof(VCmdHeader, code)] = spec.code;
  cmd[offsetof(VCmdHeader, subCode)] = spec.subCode;
  cmd[offsetof(VCmdHeader, param)] = param.low;
  cmd[offsetof(VCmdHeader, param) + 1] = param.high;
  std::uint16_t sendLength = kHeadSize;
  if (payload != nullptr) {
    cmd[offsetof(VCmdHeader, payloadLength)] = static_cast<std::uint8_t>(sizeof(ModeChangeParam));
    cmd[offsetof(VCmdHeader, payloadLength) + 1] = 0;
    std::memcpy(cmd + kHeadSize, payload->bytes, sizeof(ModeChangeParam));
    sendLength += sizeof(ModeChangeParam);
  }

  if (MmioSendCommand(cmd, sendLength, VCMD_TIMEOUT_SECONDS) == 0) {
    std::puts(spec.timeoutLine);
    return VCMD_ERR_TRANSPORT;
  }
  MmioGetAck(ack, ackLength);

  if (std::memcmp(ack, kAckSignature.data(), kAckSignature.size()) != 0) {
    std::puts("Ack Signature Mismatch");
    return VCMD_ERR_ACK_SIGNATURE;
  }
  return ack[offsetof(VCmdAck, status)];
}

// A command that returns a record: on status 0 the record is copied to the caller.
template <class Record>
int Query(const CommandSpec& spec, Param param, Record* record) {
  static_assert(std::is_trivially_copyable_v<Record>);
  constexpr std::uint16_t kAckLength = AckLength(sizeof(Record));
  static_assert(kAckLength <= MAILBOX_SIZE);

  std::uint8_t ack[MAILBOX_SIZE] = {};
  const int status = Transact(spec, param, nullptr, ack, kAckLength);
  if (status != VCMD_SUCCESS) {
    return status;
  }
  std::memcpy(record, ack + kHeadSize, sizeof(Record));
  return VCMD_SUCCESS;
}

// A command without a record: the acknowledgement's head alone is read.
int Order(const CommandSpec& spec, Param param, const ModeChangeParam* payload = nullptr) {
  std::uint8_t ack[MAILBOX_SIZE] = {};
  return Transact(spec, param, payload, ack, AckLength(0));
}

}  // namespace

void JoinHalfPage(std::uint8_t (&page)[kAtaPageSize], const HalfSectorData& record, unsigned half) {
  std::memcpy(page + (half != 0 ? kHalfPageSize : 0), record.half, kHalfPageSize);
}

int IFCmdGetCapabilities(CapabilitiesInfo* record) {
  return Query(kGetCapabilities, {0, 0}, record);
}

int IFCmdGetPortsStatus(PortsStatusInfo* record) {
  return Query(kGetPortsStatus, {0, 0}, record);
}

int IFCmdGetRAIDStatus(RaidStatusInfo* record) {
  return Query(kGetRaidStatus, {0, 0}, record);
}

int IFCmdModeChange(const ModeChangeParam* param, std::uint16_t word) {
  const auto low = static_cast<std::uint8_t>(word & 0xFF);
  const auto high = static_cast<std::uint8_t>(word >> 8);
  return Order(kModeChange, {low, high}, param);
}

int IFCmdGetSmartData(std::uint8_t port, std::uint8_t half, HalfSectorData* record) {
  return Query(kGetSmartData, {port, half}, record);
}

int IFCmdGetSmartStatus(std::uint8_t port, SmartStatusInfo* record) {
  return Query(kGetSmartStatus, {port, 0}, record);
}

int IFCmdGetIdentifyDevice(std::uint8_t port, std::uint8_t half, HalfSectorData* record) {
  return Query(kGetIdentify, {port, half}, record);
}

int IFCmdGetSmartThreshole(std::uint8_t port, std::uint8_t half, HalfSectorData* record) {
  return Query(kGetSmartThreshold, {port, half}, record);
}

int IFCmdSmartEnable(std::uint8_t port) {
  return Order(kSmartEnable, {port, 0});
}

int IFCmdSmartDisable(std::uint8_t port) {
  return Order(kSmartDisable, {port, 0});
}

int IFCmdAutoRebuildEnable(std::uint8_t state) {
  // The state travels as the sub-code.
  CommandSpec spec = kAutoRebuild;
  spec.subCode = state;
  return Order(spec, {0, 0});
}
