// -gr: the RAID mode, the auto-rebuild state and the volumes.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "controller/corvane.h"
#include "controller/mailbox.h"
#include "tool/drivers.h"
#include "tool/report_helpers.h"

namespace {

// Above this the volume is not configured or broken: only its status is shown.
constexpr std::uint8_t kLastConfiguredStatus = 15;

void PrintVolume(const VolumeStatusEntry& entry) {
  std::puts("\n<Volume Status>");
  std::printf("Status: 0x%02X", entry.status);
  vShowRaidStatus(entry.status);
  if (entry.status > kLastConfiguredStatus) {
    return;
  }
  std::printf("Mode: 0x%02X", entry.mode);
  vShowCurrentMode(entry.mode);
  std::printf("Stripe Size: 0x%02X", entry.stripeSize);
  vShowStripeSize(entry.stripeSize);

  std::uint16_t bytesPerBlock;
  std::memcpy(&bytesPerBlock, entry.bytesPerBlock, sizeof bytesPerBlock);
  BTLWord(&bytesPerBlock);  // big-endian on the wire
  std::printf("Bytes Per Block: 0x%04X\n", bytesPerBlock);

  std::printf("Total Blocks: 0x");
  for (const std::uint8_t byte : entry.totalBlocks) {
    std::printf("%02X", byte);
  }
  vShowHddSize(entry.totalBlocks, bytesPerBlock);

  std::printf("TagLBA: 0x");
  for (const std::uint8_t byte : entry.tagLba) {
    std::printf("%02X", byte);
  }
  std::putchar('\n');
}

}  // namespace

bool TestGetRAIDStatus() {
  RaidStatusInfo info;
  if (const unsigned code = ResultCode(IFCmdGetRAIDStatus(&info)); code != 0) {
    std::printf("Get RAID Status fail, error code:0x%02X\n", code);
    return false;
  }
  std::puts("-------- [GetRAIDStatus] -------------");
  std::printf("Current Mode: 0x%02X", info.currentMode);
  vShowCurrentMode(info.currentMode);
  std::printf("Auto Rebuild State: 0x%02X(0:En, 1:Dis)\n", info.autoRebuild);

  if (info.currentMode != 0) {
    // The count is a full byte but the record holds four entries: report those.
    const unsigned volumes = std::min<unsigned>(info.volumeCount, kVolumeEntries);
    for (unsigned v = 0; v < volumes; ++v) {
      PrintVolume(info.volume[v]);
    }
  }
  cmdend_wait();
  return true;
}
