// -id: the disk's identity, sector count, sector size and capacity from its
// ATA IDENTIFY DEVICE page.
#include "tool/identify_report.h"

#include <cstdio>

#include "controller/corvane.h"
#include "tool/ata_page.h"
#include "tool/drivers.h"
#include "tool/params.h"
#include "tool/report_helpers.h"

namespace {

// Byte offsets of the IDENTIFY DEVICE words the report reads (word w at 2w).
constexpr std::size_t kSerial = 20;     // words 10-19
constexpr std::size_t kSerialLength = 20;
constexpr std::size_t kFirmware = 46;   // words 23-26
constexpr std::size_t kFirmwareLength = 8;
constexpr std::size_t kModel = 54;      // words 27-46
constexpr std::size_t kModelLength = 40;
constexpr std::size_t kSectors = 200;   // words 100-103, 48-bit sector count
constexpr std::size_t kSectorsLength = 8;
constexpr std::size_t kSectorSizeHigh = 213;   // word 106, high byte
constexpr std::size_t kLogicalSectorWords = 234;  // words 117-118

constexpr std::uint8_t kWord106Bit12 = 1u << 4;  // logical sector longer than 256 words

}  // namespace

std::uint8_t SectorMultiplier(const std::uint8_t* page) {
  // Bit 13 (several logical sectors per physical sector) and bits 3-0 describe
  // the physical sector only. The printed size and the capacity both concern the
  // logical sector, so with bits 12 and 13 both set the logical size still comes
  // from words 117-118, as it does with bit 12 alone.
  if ((page[kSectorSizeHigh] & kWord106Bit12) == 0) {
    return 1;
  }
  return static_cast<std::uint8_t>(ReadLe32(page + kLogicalSectorWords) >> 8);
}

bool TestGetIdentifyData() {
  std::puts("-------- [GetIdentifyData] -----------");
  std::printf("\nGet Identify Device Data from Physical Port: %d\n", ParPort);
  std::uint8_t page[kAtaPageSize];
  if (const PageFetch fetch = FetchAtaPage(IFCmdGetIdentifyDevice, ParPort, page);
      fetch.half != 0) {
    std::printf("Get Identify Device Data %u fail, error code:0x%02X\n", fetch.half, fetch.code);
    return false;
  }
  std::printf("\n<Port %d Identify Device Data>\n", ParPort);
  std::printf("Model Number: ");
  PrintAtaString(page + kModel, kModelLength);
  std::printf("\nFirmware Revision: ");
  PrintAtaString(page + kFirmware, kFirmwareLength);
  std::printf("\nSerial Number: ");
  PrintAtaString(page + kSerial, kSerialLength);

  std::printf("\nTotal Blocks: 0x");
  for (std::size_t i = kSectorsLength; i-- > 0;) {
    std::printf("%02X", page[kSectors + i]);
  }
  const std::uint8_t multiplier = SectorMultiplier(page);
  std::printf(",%d bytes per sector", multiplier * 512);
  PrintCapacity(CapacityUnits(ReadLe32(page + kSectors + 2), multiplier));
  std::putchar('\n');

  vShowRawData(page);
  cmdend_wait();
  return true;
}
