// Writes the fake PCI tree in the sysfs formats libpci parses, and reads it
// back in the order a run must stage it.
#include "simulator/pci_tree.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Prints "0x", then at least `digits` zero-padded lowercase hex digits, then a newline, as the
// sysfs id files hold them. Hex(0x7C4A, 4) gives "0x7c4a\n" and Hex(0x010400, 6) gives
// "0x010400\n". A wider value is printed whole, and 32 bytes hold any 64-bit value.
std::string Hex(unsigned long long value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%0*llx\n", digits, value);
  return text;
}

std::string ResourceFile(const PciDevice& device) {
  std::string text;
  for (int i = 0; i < 7; ++i) {
    unsigned long long start = 0;
    unsigned long long end = 0;
    unsigned long long flags = 0;
    if (i == 5 && device.bar5 != 0) {
      start = device.bar5;
      // The end column is inclusive and starts from the base with its low flag nibble cleared,
      // while start keeps those bits: bar5 0xFE00000C with size 0x2000 gives start 0xfe00000c and
      // end 0xfe001fff.
      end = (device.bar5 & ~0xFULL) + device.bar5Size - 1;
      flags = device.bar5Flags;
    }
    char line[80];
    std::snprintf(line, sizeof line, "0x%016llx 0x%016llx 0x%016llx\n", start, end, flags);
    text += line;
  }
  return text;
}

// Builds a 256-byte configuration header with little-endian fields at the standard offsets: ids at
// 0x00 and 0x02, command at 0x04, the class code across 0x09..0x0B (programming interface,
// subclass, base class) and BAR5 at 0x24.
std::string ConfigSpace(const PciDevice& device) {
  std::string config(256, '\0');
  auto put16 = [&config](std::size_t at, unsigned value) {
    config[at] = static_cast<char>(value & 0xFF);
    config[at + 1] = static_cast<char>((value >> 8) & 0xFF);
  };
  put16(0x00, device.vendor);
  put16(0x02, device.device);
  put16(0x04, 0x0006);  // memory space and bus master enabled
  config[0x08] = 0x01;  // revision
  config[0x09] = static_cast<char>(device.classCode & 0xFF);
  config[0x0A] = static_cast<char>((device.classCode >> 8) & 0xFF);
  config[0x0B] = static_cast<char>((device.classCode >> 16) & 0xFF);
  // Only the low 32 bits reach the config BAR, with the flags' low nibble ORed in: bar5 0xFE800000
  // with the default flags 0x40200 stores bytes 00 00 80 FE at 0x24.
  const auto bar5 = static_cast<std::uint32_t>(device.bar5 | (device.bar5Flags & 0xF));
  put16(0x24, bar5 & 0xFFFF);
  put16(0x26, bar5 >> 16);
  config[0x3C] = static_cast<char>(device.irq & 0xFF);
  config[0x3D] = 0x01;  // INTA
  return config;
}

// Truncates or creates the file. A stream that failed to open also fails the write, so either
// failure throws with the path.
void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!file) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

}  // namespace

PciDevice Controller(std::string slot, std::uint64_t bar5, std::uint16_t device) {
  PciDevice result;
  result.slot = std::move(slot);
  result.device = device;
  result.bar5 = bar5;
  return result;
}

PciDevice OtherDevice(std::string slot, std::uint16_t vendor, std::uint16_t device) {
  PciDevice result;
  result.slot = std::move(slot);
  result.vendor = vendor;
  result.device = device;
  result.classCode = 0x010601;  // SATA AHCI
  result.bar5 = 0xF0000000;
  return result;
}

// An existing tree or slot folder is reused and its files are overwritten, so two devices with the
// same slot leave only the later one's files.
void WritePciTree(const fs::path& devicesDir, const std::vector<PciDevice>& devices) {
  fs::create_directories(devicesDir);
  for (const PciDevice& device : devices) {
    const fs::path dir = devicesDir / device.slot;
    fs::create_directory(dir);
    WriteFile(dir / "vendor", Hex(device.vendor, 4));
    WriteFile(dir / "device", Hex(device.device, 4));
    WriteFile(dir / "class", Hex(device.classCode, 6));
    WriteFile(dir / "irq", std::to_string(device.irq) + "\n");
    WriteFile(dir / "resource", ResourceFile(device));
    WriteFile(dir / "config", ConfigSpace(device));
  }
}

std::vector<PciFolder> PciFoldersInListOrder(const fs::path& devicesDir,
                                             const std::vector<PciDevice>& devices) {
  std::vector<std::string> slots;
  for (const PciDevice& device : devices) {
    slots.push_back(device.slot);
  }
  std::vector<std::string> extra;
  // Collects folders a test made by hand and skips plain files at the top level.
  // directory_iterator gives no fixed order, hence the sort.
  for (const fs::directory_entry& entry : fs::directory_iterator(devicesDir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory() && std::find(slots.begin(), slots.end(), name) == slots.end()) {
      extra.push_back(name);
    }
  }
  std::sort(extra.begin(), extra.end());
  slots.insert(slots.end(), extra.begin(), extra.end());

  std::vector<PciFolder> folders;
  for (const std::string& slot : slots) {
    PciFolder folder{slot, {}};
    // A listed slot with no folder makes directory_iterator throw. Files are sorted by full path,
    // which within one folder means by name.
    for (const fs::directory_entry& entry : fs::directory_iterator(devicesDir / slot)) {
      if (entry.is_regular_file()) {
        folder.files.push_back(entry.path());
      }
    }
    std::sort(folder.files.begin(), folder.files.end());
    folders.push_back(std::move(folder));
  }
  return folders;
}

}  // namespace e2e
