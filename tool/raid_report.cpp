// -gr: the RAID mode, the auto-rebuild state and the volumes.
#include <algorithm>
#include <cstdio>

#include "controller/corvane.h"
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

  PrintBlockSizeAndCount(entry.bytesPerBlock, entry.totalBlocks);

  std::printf("TagLBA: 0x");
  PrintHexBytes(entry.tagLba, sizeof entry.tagLba);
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
