// Vendor command interface of the Corvane controllers: the command and
// acknowledgement heads, the result records, the status codes and one function
// per vendor command. All records are the firmware's wire format, byte for byte.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

// Report fields are decoded by swapping big-endian fields in place (BTLWord), and
// ATA pages are little-endian: both rely on an x86-64 (little-endian) host.
static_assert(std::endian::native == std::endian::little);

// ---- Status convention ----------------------------------------------------
// 0 success; 1..255 the firmware's status byte; or one of these.
inline constexpr int VCMD_SUCCESS = 0;
inline constexpr int VCMD_ERR_TRANSPORT = -14;
inline constexpr int VCMD_ERR_ACK_SIGNATURE = -32;
inline constexpr std::uint8_t VCMD_TIMEOUT_SECONDS = 20;

// ---- Heads -----------------------------------------------------------------
inline constexpr std::array<char, 8> kAckSignature{'Z', 'Q', '7', 'V', 'X', 'A', 'C', 'K'};

struct VCmdHeader {
  std::uint8_t signature[8];
  std::uint8_t code;
  std::uint8_t subCode;
  std::uint8_t param[2];          // little-endian parameter word
  std::uint8_t payloadLength[2];  // little-endian
  std::uint8_t reserved[2];
};
static_assert(sizeof(VCmdHeader) == 16);
static_assert(offsetof(VCmdHeader, code) == 8);
static_assert(offsetof(VCmdHeader, subCode) == 9);
static_assert(offsetof(VCmdHeader, param) == 10);
static_assert(offsetof(VCmdHeader, payloadLength) == 12);
static_assert(offsetof(VCmdHeader, reserved) == 14);

struct VCmdAck {
  std::uint8_t signature[8];
  std::uint8_t status;
  std::uint8_t notInterpreted[7];
};
static_assert(sizeof(VCmdAck) == 16);
static_assert(offsetof(VCmdAck, status) == 8);

// ---- Result records ----------------------------------------------------------
// Plain byte images: every member is a byte or a byte array, so there is no
// padding, and the asserts pin each field to its wire offset.

struct CapabilitiesInfo {
  std::uint8_t reserved0[2];
  std::uint8_t word2[2];  // big-endian, not interpreted
  std::uint8_t word4[2];  // big-endian, not interpreted
  std::uint8_t reserved6[2];
  std::uint8_t firmwareVersion[6];
  std::uint8_t reserved14[6];
  std::uint8_t currentMode;
  std::uint8_t swModeChange;    // 0 = supported
  std::uint8_t modesSupported;  // bit 0 Normal, 1 RAID0, 2 RAID1, 3 JBOD
  std::uint8_t reserved23[7];
};
static_assert(sizeof(CapabilitiesInfo) == 30);
static_assert(offsetof(CapabilitiesInfo, word2) == 2);
static_assert(offsetof(CapabilitiesInfo, word4) == 4);
static_assert(offsetof(CapabilitiesInfo, firmwareVersion) == 8);
static_assert(offsetof(CapabilitiesInfo, reserved14) == 14);
static_assert(offsetof(CapabilitiesInfo, currentMode) == 20);
static_assert(offsetof(CapabilitiesInfo, swModeChange) == 21);
static_assert(offsetof(CapabilitiesInfo, modesSupported) == 22);
static_assert(offsetof(CapabilitiesInfo, reserved23) == 23);

struct PortStatusEntry {
  std::uint8_t status;
  std::uint8_t order;
  std::uint8_t diskType;   // 0 HDD, 1 SSD, 2 ATAPI, 3 PM
  std::uint8_t linkSpeed;  // SATA generation
  std::uint8_t model[40];  // ATA string order
  std::uint8_t serial[20];  // ATA string order
  std::uint8_t totalBlocks[8];    // big-endian
  std::uint8_t bytesPerBlock[2];  // big-endian
  std::uint8_t reserved[2];
};
static_assert(sizeof(PortStatusEntry) == 76);
static_assert(offsetof(PortStatusEntry, order) == 1);
static_assert(offsetof(PortStatusEntry, diskType) == 2);
static_assert(offsetof(PortStatusEntry, linkSpeed) == 3);
static_assert(offsetof(PortStatusEntry, model) == 4);
static_assert(offsetof(PortStatusEntry, serial) == 44);
static_assert(offsetof(PortStatusEntry, totalBlocks) == 64);
static_assert(offsetof(PortStatusEntry, bytesPerBlock) == 72);
static_assert(offsetof(PortStatusEntry, reserved) == 74);

inline constexpr std::size_t kPortEntries = 4;

struct PortsStatusInfo {
  std::uint8_t currentMode;
  std::uint8_t portCount;  // a full byte; the record holds at most kPortEntries
  std::uint8_t reserved[2];
  PortStatusEntry port[kPortEntries];
};
static_assert(sizeof(PortsStatusInfo) == 308);
static_assert(offsetof(PortsStatusInfo, portCount) == 1);
static_assert(offsetof(PortsStatusInfo, port) == 4);
static_assert(offsetof(PortsStatusInfo, port) + 3 * sizeof(PortStatusEntry) == 232);

struct VolumeStatusEntry {
  std::uint8_t status;
  std::uint8_t mode;
  std::uint8_t stripeSize;  // 0 = 4 KB .. 7 = 512 KB
  std::uint8_t reserved3[3];
  std::uint8_t bytesPerBlock[2];  // big-endian
  std::uint8_t totalBlocks[8];    // big-endian
  std::uint8_t reserved16[16];
  std::uint8_t tagLba[8];
};
static_assert(sizeof(VolumeStatusEntry) == 40);
static_assert(offsetof(VolumeStatusEntry, mode) == 1);
static_assert(offsetof(VolumeStatusEntry, stripeSize) == 2);
static_assert(offsetof(VolumeStatusEntry, reserved3) == 3);
static_assert(offsetof(VolumeStatusEntry, bytesPerBlock) == 6);
static_assert(offsetof(VolumeStatusEntry, totalBlocks) == 8);
static_assert(offsetof(VolumeStatusEntry, reserved16) == 16);
static_assert(offsetof(VolumeStatusEntry, tagLba) == 32);

inline constexpr std::size_t kVolumeEntries = 4;

struct RaidStatusInfo {
  std::uint8_t currentMode;
  std::uint8_t reserved1;
  std::uint8_t volumeCount;  // a full byte; the record holds at most kVolumeEntries
  std::uint8_t autoRebuild;  // 0 enabled, 1 disabled
  VolumeStatusEntry volume[kVolumeEntries];
};
static_assert(sizeof(RaidStatusInfo) == 164);
static_assert(offsetof(RaidStatusInfo, volumeCount) == 2);
static_assert(offsetof(RaidStatusInfo, autoRebuild) == 3);
static_assert(offsetof(RaidStatusInfo, volume) == 4);
static_assert(offsetof(RaidStatusInfo, volume) + 3 * sizeof(VolumeStatusEntry) == 124);

struct SmartStatusInfo {
  std::uint8_t reserved0[4];
  std::uint8_t status[2];  // big-endian
  std::uint8_t reserved6[2];
};
static_assert(sizeof(SmartStatusInfo) == 8);
static_assert(offsetof(SmartStatusInfo, status) == 4);

inline constexpr std::size_t kHalfPageSize = 256;
inline constexpr std::size_t kAtaPageSize = 2 * kHalfPageSize;

struct HalfSectorData {
  std::uint8_t prefix[4];
  std::uint8_t half[kHalfPageSize];
};
static_assert(sizeof(HalfSectorData) == 260);
static_assert(offsetof(HalfSectorData, half) == 4);

// Mode-change payload; the mode-change driver fills it byte for byte.
struct ModeChangeParam {
  std::uint8_t bytes[116];
};
static_assert(sizeof(ModeChangeParam) == 116);

// ---- Field readers ---------------------------------------------------------
constexpr std::uint16_t ReadBe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
constexpr std::uint16_t ReadLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
constexpr std::uint32_t ReadBe32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}
constexpr std::uint32_t ReadLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}
namespace readers_check {
inline constexpr std::uint8_t kBytes[4] = {0x12, 0x34, 0x56, 0x78};
static_assert(ReadBe16(kBytes) == 0x1234 && ReadLe16(kBytes) == 0x3412);
static_assert(ReadBe32(kBytes) == 0x12345678 && ReadLe32(kBytes) == 0x78563412);
}  // namespace readers_check

// Character i of an ATA string starting at s is byte s + (i XOR 1): each 16-bit
// word holds its two characters swapped.
constexpr std::uint8_t AtaStringChar(const std::uint8_t* s, std::size_t i) {
  return s[i ^ 1u];
}

// Joins one half of a 512-byte ATA page into place (half 0 or 1).
void JoinHalfPage(std::uint8_t (&page)[kAtaPageSize], const HalfSectorData& record, unsigned half);

// ---- Vendor commands -------------------------------------------------------
// Each builds its command image, runs one mailbox exchange, checks the
// acknowledgement and, on status 0, copies the result record into the caller's
// storage. The caller's storage is written only on success.
int IFCmdGetCapabilities(CapabilitiesInfo* record);
int IFCmdGetPortsStatus(PortsStatusInfo* record);
int IFCmdGetRAIDStatus(RaidStatusInfo* record);
int IFCmdModeChange(const ModeChangeParam* param, std::uint16_t word);
int IFCmdGetSmartData(std::uint8_t port, std::uint8_t half, HalfSectorData* record);
int IFCmdGetSmartStatus(std::uint8_t port, SmartStatusInfo* record);
int IFCmdGetIdentifyDevice(std::uint8_t port, std::uint8_t half, HalfSectorData* record);
int IFCmdGetSmartThreshole(std::uint8_t port, std::uint8_t half, HalfSectorData* record);
int IFCmdSmartEnable(std::uint8_t port);
int IFCmdSmartDisable(std::uint8_t port);
int IFCmdAutoRebuildEnable(std::uint8_t state);
