// -ps: the ports, and the disk on each port that is not empty.
#include <algorithm>
#include <cstdio>

#include "controller/corvane.h"
#include "tool/drivers.h"
#include "tool/report_helpers.h"

namespace {

// This is the code kPortStatus names "Empty". Such a port gets only its status lines.
constexpr std::uint8_t kPortEmpty = 2;

// Indexed by diskType. Codes of 4 or more print only the hex value.
constexpr const char* kDiskTypes[] = {"(HDD)", "(SSD)", "(ATAPI)", "(PM)"};

void PrintPort(unsigned index, const PortStatusEntry& entry) {
  std::printf("\n<Port %d Status>\n", index);
  std::printf("Port Status: 0x%02X", entry.status);
  vShowPortStatus(entry.status);
  if (entry.status == kPortEmpty) {
    std::printf("Port %d is empty\n", index);
    return;
  }
  // Orders 0 and 1 print in decimal and higher values in hex. For example, 1 gives "Port Order: 1"
  // and 0x10 gives "Port Order: 0x10".
  if (entry.order <= 1) {
    std::printf("Port Order: %d\n", entry.order);
  } else {
    std::printf("Port Order: 0x%02X\n", entry.order);
  }
  std::printf("Disk Type: 0x%02X", entry.diskType);
  if (entry.diskType < std::size(kDiskTypes)) {
    std::printf("%s", kDiskTypes[entry.diskType]);
  }
  std::putchar('\n');
  std::printf("Sata Link Speed: SATA Gen %d\n", entry.linkSpeed);

  std::printf("Model Number: ");
  PrintAtaString(entry.model, sizeof entry.model);
  std::putchar('\n');
  std::printf("Serial Number: ");
  PrintAtaString(entry.serial, sizeof entry.serial);
  std::putchar('\n');

  PrintBlockSizeAndCount(entry.bytesPerBlock, entry.totalBlocks);
}

}  // namespace

// When the command fails, only the error line is printed: no banner and no closing rule.
bool TestGetPortsStatus() {
  PortsStatusInfo info;
  if (const unsigned code = ResultCode(IFCmdGetPortsStatus(&info)); code != 0) {
    std::printf("Get Ports Status fail, error code:0x%02X\n", code);
    return false;
  }
  std::puts("-------- [GetPortsStatus] ------------");
  std::printf("Current Mode: 0x%02X", info.currentMode);
  vShowCurrentMode(info.currentMode);
  std::printf("Number Of physical Ports: %d\n", info.portCount);

  // The count is a full byte but the record holds four entries: report those.
  const unsigned ports = std::min<unsigned>(info.portCount, kPortEntries);
  // Ports are numbered from 0 in the report, and only the first kPortEntries of the reported count
  // are shown.
  for (unsigned p = 0; p < ports; ++p) {
    PrintPort(p, info.port[p]);
  }
  cmdend_wait();
  return true;
}
