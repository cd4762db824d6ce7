// The fake machine's PCI tree: each PCI function as the sysfs files libpci
// reads (vendor, device, class, irq, resource, config), in a folder that a run
// copies over /sys/bus/pci.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

inline constexpr std::uint16_t kCorvaneVendor = 0x7C4A;

// One PCI function as sysfs shows it.
struct PciDevice {
  std::string slot;  // "DDDD:BB:DD.F", the folder name under devices/
  std::uint16_t vendor = kCorvaneVendor;
  std::uint16_t device = 0x0610;
  std::uint32_t classCode = 0x010400;  // RAID bus controller
  // BAR5 as the resource file gives it: the start column, and the flags
  // column whose low four bits libpci folds into the base address.
  std::uint64_t bar5 = 0;
  std::uint64_t bar5Flags = 0x40200;  // IORESOURCE_MEM | IORESOURCE_SIZEALIGN
  std::uint64_t bar5Size = 0x2000;    // the region's length, from the end column
  unsigned irq = 16;
};

// A supported controller; bar5 may carry flag bits in its low nibble.
PciDevice Controller(std::string slot, std::uint64_t bar5, std::uint16_t device = 0x0610);
// A device of another vendor (an Intel AHCI function by default).
PciDevice OtherDevice(std::string slot, std::uint16_t vendor = 0x8086,
                      std::uint16_t device = 0x2922);

// Writes devicesDir/<slot>/{vendor,device,class,irq,resource,config} for each
// device.
void WritePciTree(const std::filesystem::path& devicesDir, const std::vector<PciDevice>& devices);

// A device folder as a run copies it: its name and its regular files.
struct PciFolder {
  std::string slot;
  std::vector<std::filesystem::path> files;  // by name
};

// The folders under devicesDir in the order libpci must list them: the listed
// devices first, in their order, then any folder a test added by hand, by name.
std::vector<PciFolder> PciFoldersInListOrder(const std::filesystem::path& devicesDir,
                                             const std::vector<PciDevice>& devices);

}  // namespace e2e
