// The demo controller: two 1 TB disks in one RAID1 volume. Every record is laid
// out here byte by byte from the firmware's own point of view, with offsets of
// its own, so the tool's decoding is checked against an independent layout.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "simulator/firmware.h"
#include "simulator/wire.h"

namespace sim {

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- Controller records (controller fields are big-endian) ------------------

constexpr std::size_t kCapabilitiesSize = 30;
// Offsets into the 30-byte capabilities record. They must agree with the tool's CapabilitiesInfo
// asserts: version at 8, then current mode, software mode change and supported modes at 20, 21 and
// 22. Otherwise the tool decodes the wrong bytes.
constexpr std::size_t kCapVersion = 8;
constexpr std::size_t kCapCurrentMode = 20;
constexpr std::size_t kCapSwModeChange = 21;
constexpr std::size_t kCapModesSupported = 22;

// The ports record is a 4-byte head followed by four 76-byte entries, so 4 + 4 * 76 = 308. Entry p
// starts at 4 + 76p; for example, port 1 starts at byte 80.
constexpr std::size_t kPortsStatusSize = 308;
constexpr std::size_t kPortsMode = 0;
constexpr std::size_t kPortsCount = 1;
constexpr std::size_t kPortEntryFirst = 4;
constexpr std::size_t kPortEntrySize = 76;
// Offsets within one port entry, counted from that entry's first byte.
constexpr std::size_t kPortStatus = 0;
constexpr std::size_t kPortOrder = 1;
constexpr std::size_t kPortDiskType = 2;
constexpr std::size_t kPortLinkSpeed = 3;
constexpr std::size_t kPortModel = 4;    // 40 characters, ATA string order
constexpr std::size_t kPortSerial = 44;  // 20 characters, ATA string order
constexpr std::size_t kPortTotalBlocks = 64;
constexpr std::size_t kPortBytesPerBlock = 72;
constexpr std::size_t kPortReserved = 74;

// The RAID record is a 4-byte head followed by four 40-byte volume entries, so 4 + 4 * 40 = 164.
// Here the count sits at byte 2, not at byte 1 as in the ports record.
constexpr std::size_t kRaidStatusSize = 164;
constexpr std::size_t kRaidMode = 0;
constexpr std::size_t kRaidVolumeCount = 2;
constexpr std::size_t kRaidAutoRebuild = 3;
constexpr std::size_t kVolumeEntryFirst = 4;
constexpr std::size_t kVolumeEntrySize = 40;
// Offsets within one volume entry. Bytes 3..5 have no constant and stay zero, and bytes 16..31 are
// filled with a pattern in RaidStatus.
constexpr std::size_t kVolumeStatus = 0;
constexpr std::size_t kVolumeMode = 1;
constexpr std::size_t kVolumeStripe = 2;
constexpr std::size_t kVolumeBytesPerBlock = 6;
constexpr std::size_t kVolumeTotalBlocks = 8;
constexpr std::size_t kVolumeTagLba = 32;

// The SMART status record is 8 bytes, with its status word at offset 4, big-endian like every
// controller field here.
constexpr std::size_t kSmartStatusSize = 8;
constexpr std::size_t kSmartStatusWord = 4;

// Field values written into the records; the empty and not-configured codes mark the port and
// volume slots that hold no disk or volume.
constexpr std::uint8_t kModeRaid1 = 2;
constexpr std::uint8_t kPortGood = 0;
constexpr std::uint8_t kPortEmpty = 2;
constexpr std::uint8_t kVolumeGood = 0;
constexpr std::uint8_t kVolumeNotConfigured = 0x10;
constexpr std::uint8_t kDiskHdd = 0;
// The block size written into both port and volume entries as a 2-byte big-endian field.
constexpr std::uint16_t kBlockSize = 512;

// Firmware status codes of the demo.
constexpr std::uint8_t kStatusUnknownCommand = 0x01;
// Returned for a missing disk, a mode-change payload length other than 116, or an auto-rebuild
// sub-code above 1.
constexpr std::uint8_t kStatusBadParameter = 0x02;

// The payload length a mode change must declare. The tool writes sizeof(ModeChangeParam), also
// 116, into header bytes 12..13.
constexpr std::size_t kModeChangePayload = 116;

// ---- The disks ----------------------------------------------------------------

struct Attribute {
  // One SMART attribute of a demo disk. The threshold goes only to the thresholds page; id, flags,
  // current, worst and raw go to the data page.
  std::uint8_t id;
  std::uint16_t flags;
  std::uint8_t current;
  std::uint8_t worst;
  std::uint8_t threshold;
  std::uint64_t raw;  // 48 bits
};

// A demo disk. Model and serial appear both in the ports record and on the identify page, firmware
// only on the identify page, and attributes past the thirtieth are dropped when pages are built.
struct Disk {
  std::string_view model;
  std::string_view serial;
  std::string_view firmware;
  std::uint64_t sectors;
  std::uint16_t rpm;
  std::vector<Attribute> attributes;
};

// 1953525168 * 512 = 1,000,204,886,016 bytes.
constexpr std::uint64_t kDiskSectors = 1953525168;  // 1 TB of 512-byte sectors
// The mirror keeps its metadata at the end of the smaller disk.
constexpr std::uint64_t kVolumeSectors = kDiskSectors - 5552;

// Temperature raw value: current, lowest and highest, 16 bits each.
constexpr std::uint64_t Temperature(std::uint64_t now, std::uint64_t low, std::uint64_t high) {
  // Each value takes 16 bits, so each must stay below 65536; for example, Temperature(35, 18, 43)
  // gives 0x2B00120023.
  return now | (low << 16) | (high << 32);
}

// Built on the first call as a function-local static and then shared by reference. A disk's index
// in this vector is the port number that commands carry.
const std::vector<Disk>& Disks() {
  // Disk 0 is on port 0 and disk 1 on port 1, so ports 2 and 3 report as empty.
  static const std::vector<Disk> disks{
      {"WDC WD10EZEX-08WN4A0",
       "WD-WCC6Y3KX2E7N",
       "01.01A01",
       kDiskSectors,
       7200,
       {
           {0x01, 0x002F, 200, 200, 51, 0},
           {0x03, 0x0027, 171, 170, 21, 2425},
           {0x04, 0x0032, 99, 99, 0, 1342},
           {0x05, 0x0033, 200, 200, 140, 0},
           {0x07, 0x002E, 200, 200, 0, 0},
           {0x09, 0x0032, 87, 87, 0, 9652},
           {0x0A, 0x0032, 100, 100, 0, 0},
           {0x0B, 0x0032, 100, 100, 0, 0},
           {0x0C, 0x0032, 99, 99, 0, 1338},
           {0xC0, 0x0032, 200, 200, 0, 74},
           {0xC1, 0x0032, 200, 200, 0, 1401},
           {0xC2, 0x0022, 108, 99, 0, Temperature(35, 18, 43)},
           {0xC4, 0x0032, 200, 200, 0, 0},
           {0xC5, 0x0032, 200, 200, 0, 0},
           {0xC6, 0x0030, 100, 253, 0, 0},
           {0xC7, 0x0032, 200, 200, 0, 0},
           {0xC8, 0x0008, 100, 253, 0, 0},
       }},
      {"ST1000DM010-2EP102",
       "Z9AD1XQ4",
       "CC46",
       kDiskSectors,
       7200,
       {
           {0x01, 0x000F, 80, 64, 6, 112345678},
           {0x03, 0x0003, 97, 97, 0, 0},
           {0x04, 0x0032, 100, 100, 20, 1330},
           {0x05, 0x0033, 100, 100, 10, 0},
           {0x07, 0x000F, 86, 60, 30, 452112345},
           {0x09, 0x0032, 89, 89, 0, 9633},
           {0x0A, 0x0013, 100, 100, 97, 0},
           {0x0C, 0x0032, 100, 100, 20, 1329},
           {0xB7, 0x0032, 100, 100, 0, 0},
           {0xB8, 0x0032, 100, 100, 99, 0},
           {0xBB, 0x0032, 100, 100, 0, 0},
           {0xBC, 0x0032, 100, 100, 0, 0},
           {0xBD, 0x003A, 100, 100, 0, 0},
           {0xBE, 0x0022, 63, 52, 40, Temperature(37, 21, 48)},
           {0xC2, 0x0022, 37, 48, 0, Temperature(37, 21, 48)},
           {0xC5, 0x0012, 100, 100, 0, 0},
           {0xC6, 0x0010, 100, 100, 0, 0},
           {0xC7, 0x003E, 200, 200, 0, 0},
           {0xF0, 0x0000, 100, 253, 0, 9610},
           {0xF1, 0x0000, 100, 253, 0, 18253611829},
           {0xF2, 0x0000, 100, 253, 0, 29351265472},
       }},
  };
  return disks;
}

// ---- ATA pages (little-endian words) -------------------------------------------

constexpr std::size_t kSmartEntryFirst = 2;
// Up to 30 entries of 12 bytes from byte 2 fill bytes 2..361, so the fixed fields from byte 362 on
// lie just past them.
constexpr std::size_t kSmartEntrySize = 12;
constexpr std::size_t kSmartEntries = 30;
constexpr std::uint16_t kSmartVersion = 0x0010;

// The last byte makes the 512 bytes sum to zero, as ATA data structures do.
void SetChecksum(AtaPage& page) {
  // Sums bytes 0..510 modulo 256 and stores the negation; for example, a sum of 0x37 gives 0xC9.
  // It must run after every other byte of the page is set.
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i + 1 < page.size(); ++i) {
    sum = static_cast<std::uint8_t>(sum + page[i]);
  }
  page[511] = static_cast<std::uint8_t>(-sum);
}

AtaPage SmartDataPage(const Disk& disk) {
  AtaPage page{};
  PutLe(&page[0], kSmartVersion, 2);
  // Disk 0 has 17 attributes and disk 1 has 21, so the remaining entries of each page stay zero.
  const std::size_t count = std::min(disk.attributes.size(), kSmartEntries);
  for (std::size_t i = 0; i < count; ++i) {
    const Attribute& a = disk.attributes[i];
    // Entry i starts at 2 + 12i, so attribute 3 starts at byte 38. Bytes 5..10 of the entry take
    // the 48-bit raw value, and byte 11 stays zero.
    std::uint8_t* entry = &page[kSmartEntryFirst + kSmartEntrySize * i];
    entry[0] = a.id;
    PutLe(entry + 1, a.flags, 2);
    entry[3] = a.current;
    entry[4] = a.worst;
    PutLe(entry + 5, a.raw, 6);
  }
  page[362] = 0x82;  // off-line data collection completed without error
  page[363] = 0x00;  // last self-test completed without error
  PutLe(&page[364], 10980, 2);  // off-line collection time, seconds
  page[367] = 0x7B;             // off-line capabilities
  PutLe(&page[368], 0x0003, 2);  // SMART capability: saves data over power cycles
  page[370] = 0x01;              // error logging supported
  page[372] = 2;                 // short self-test, minutes
  page[373] = 113;               // extended self-test, minutes
  page[374] = 5;                 // conveyance self-test, minutes
  SetChecksum(page);
  return page;
}

AtaPage SmartThresholdsPage(const Disk& disk) {
  AtaPage page{};
  PutLe(&page[0], kSmartVersion, 2);
  const std::size_t count = std::min(disk.attributes.size(), kSmartEntries);
  for (std::size_t i = 0; i < count; ++i) {
    // Same entry positions as the data page, so entry i here pairs with entry i there by id; only
    // id and threshold are set.
    std::uint8_t* entry = &page[kSmartEntryFirst + kSmartEntrySize * i];
    entry[0] = disk.attributes[i].id;
    entry[1] = disk.attributes[i].threshold;
  }
  SetChecksum(page);
  return page;
}

AtaPage IdentifyPage(const Disk& disk) {
  // Words are set by number and then written two bytes each, so word n lands at byte 2n.
  std::array<std::uint16_t, 256> word{};
  word[0] = 0x0C5A;  // fixed, non-removable ATA device
  word[1] = 16383;   // legacy geometry
  word[3] = 16;
  word[6] = 63;
  word[47] = 0x8010;  // 16 sectors per multiple transfer
  word[49] = 0x2F00;  // LBA, DMA, IORDY
  word[53] = 0x0007;
  word[60] = 0xFFFF;  // 28-bit LBA capacity saturates
  word[61] = 0x0FFF;
  word[63] = 0x0007;
  word[64] = 0x0003;
  word[75] = 31;      // queue depth - 1
  word[76] = 0x970E;  // SATA Gen1..3, NCQ
  word[80] = 0x03F8;  // ATA/ATAPI-4 .. ACS-2
  word[82] = 0x746B;
  word[83] = 0x7F61;  // 48-bit addressing
  word[84] = 0x6163;
  word[85] = 0x7469;
  word[86] = 0xBC41;
  word[87] = 0x6163;
  word[88] = 0x207F;  // UDMA 0..6, mode 5 selected
  // The sector count goes in 16 bits at a time, lowest word first: 1953525168 = 0x74706DB0 gives
  // word 100 = 0x6DB0, word 101 = 0x7470, and words 102 and 103 = 0.
  for (std::size_t i = 0; i < 4; ++i) {
    word[100 + i] = static_cast<std::uint16_t>(disk.sectors >> (16 * i));
  }
  // Valid; several 512-byte logical sectors (2^3) per 4096-byte physical sector.
  word[106] = 0x6003;
  word[217] = disk.rpm;

  AtaPage page{};
  for (std::size_t i = 0; i < word.size(); ++i) {
    PutLe(&page[2 * i], word[i], 2);
  }
  // Written after the word loop so they replace the zero words there: serial in words 10..19,
  // firmware in 23..26, model in 27..46.
  PutAtaString(&page[20], disk.serial, 20);
  PutAtaString(&page[46], disk.firmware, 8);
  PutAtaString(&page[54], disk.model, 40);
  page[510] = 0xA5;  // integrity word signature; its checksum byte follows
  SetChecksum(page);
  return page;
}

// ---- Controller records ---------------------------------------------------------

Bytes Capabilities(const std::array<std::uint8_t, 6>& version) {
  // The version bytes come from the caller; DemoScenario passes scenario.version, so this record
  // carries that same version.
  Bytes r(kCapabilitiesSize, 0);
  PutBe(&r[0], 0x0001, 2);
  PutBe(&r[2], 0x0002, 2);  // words the tool does not interpret
  PutBe(&r[4], 0x0004, 2);
  std::copy(version.begin(), version.end(), r.begin() + kCapVersion);
  r[14] = 0x20;  // build date, not interpreted
  r[15] = 0x19;
  r[16] = 0x02;
  r[17] = 0x28;
  r[kCapCurrentMode] = kModeRaid1;
  r[kCapSwModeChange] = 0x00;    // mode changes by software are supported
  r[kCapModesSupported] = 0x0F;  // Normal, RAID0, RAID1, JBOD
  // Reserved bytes 23..29 get 0xE0 plus their offset, 0xF7..0xFD, rather than zero.
  for (std::size_t i = 23; i < kCapabilitiesSize; ++i) {
    r[i] = static_cast<std::uint8_t>(0xE0 + i);
  }
  return r;
}

Bytes PortsStatus() {
  Bytes r(kPortsStatusSize, 0);
  r[kPortsMode] = kModeRaid1;
  r[kPortsCount] = static_cast<std::uint8_t>(Disks().size());
  r[2] = 0x5A;
  r[3] = 0xA5;
  // All four slots are written; a slot at or past the disk count gets only the empty status and
  // otherwise stays zero.
  for (std::size_t p = 0; p < 4; ++p) {
    const std::size_t e = kPortEntryFirst + kPortEntrySize * p;
    if (p >= Disks().size()) {
      r[e + kPortStatus] = kPortEmpty;
      continue;
    }
    const Disk& disk = Disks()[p];
    r[e + kPortStatus] = kPortGood;
    r[e + kPortOrder] = static_cast<std::uint8_t>(p);
    r[e + kPortDiskType] = kDiskHdd;
    r[e + kPortLinkSpeed] = 3;
    PutAtaString(&r[e + kPortModel], disk.model, 40);
    PutAtaString(&r[e + kPortSerial], disk.serial, 20);
    PutBe(&r[e + kPortTotalBlocks], disk.sectors, 8);
    PutBe(&r[e + kPortBytesPerBlock], kBlockSize, 2);
    r[e + kPortReserved] = 0x3C;
    r[e + kPortReserved + 1] = 0xC3;
  }
  return r;
}

Bytes RaidStatus() {
  Bytes r(kRaidStatusSize, 0);
  r[kRaidMode] = kModeRaid1;
  r[1] = 0x77;  // not interpreted
  r[kRaidVolumeCount] = 1;
  r[kRaidAutoRebuild] = 0;  // enabled
  for (std::size_t v = 0; v < 4; ++v) {
    const std::size_t e = kVolumeEntryFirst + kVolumeEntrySize * v;
    // Only volume 0 is configured; volumes 1..3 carry only the not-configured status, and every
    // other byte of them stays zero.
    if (v > 0) {
      r[e + kVolumeStatus] = kVolumeNotConfigured;
      continue;
    }
    r[e + kVolumeStatus] = kVolumeGood;
    r[e + kVolumeMode] = kModeRaid1;
    r[e + kVolumeStripe] = 0x04;  // 64 KB
    PutBe(&r[e + kVolumeBytesPerBlock], kBlockSize, 2);
    PutBe(&r[e + kVolumeTotalBlocks], kVolumeSectors, 8);
    // Bytes 16..31 of the entry, reserved in the tool's layout, get 0x50..0x5F.
    for (std::size_t i = 16; i < 32; ++i) {
      r[e + i] = static_cast<std::uint8_t>(0x40 + i);
    }
    // 1953519616 + 4096 = 1953523712, which still lies inside the disks' 1953525168 sectors.
    PutBe(&r[e + kVolumeTagLba], kVolumeSectors + 0x1000, 8);
  }
  return r;
}

Bytes SmartStatus() {
  Bytes r(kSmartStatusSize, 0);
  // Bytes 0..3 and 6..7 fall in the tool's reserved fields.
  r[0] = 0x01;
  r[1] = 0xB1;
  r[2] = 0xDA;
  r[3] = 0x00;
  PutBe(&r[kSmartStatusWord], 0xC24F, 2);  // the ATA "no threshold exceeded" signature
  r[6] = 0x5A;
  r[7] = 0xA5;
  return r;
}

// Per-disk pages indexed by port, built once and held through a shared_ptr, so every copy of the
// respond closure shares one set.
struct DemoPages {
  std::vector<AtaPage> smart, thresholds, identify;
};

}  // namespace

Scenario DemoScenario() {
  Scenario scenario;
  auto pages = std::make_shared<DemoPages>();
  for (const Disk& disk : Disks()) {
    pages->smart.push_back(SmartDataPage(disk));
    pages->thresholds.push_back(SmartThresholdsPage(disk));
    pages->identify.push_back(IdentifyPage(disk));
  }
  // Built once and captured by value. The ports, RAID and SMART status records are rebuilt on each
  // command instead.
  const Bytes capabilities = Capabilities(scenario.version);

  scenario.respond = [pages, capabilities](const Image& cmd) -> Answer {
    // A command whose head does not start with the command signature gets status 1 before any
    // other byte is read.
    if (!std::equal(kCommandSignature.begin(), kCommandSignature.end(), cmd.begin())) {
      return StatusAnswer(kStatusUnknownCommand);
    }
    const std::uint8_t code = cmd[kCodeByte];
    const std::uint8_t sub = cmd[kSubCodeByte];
    const std::size_t port = cmd[kPortByte];
    const std::uint8_t half = cmd[kHalfByte];
    // The tool sends port and half as the low and high bytes of the parameter word. Only ports
    // below the disk count, 2 here, have a disk.
    const bool diskPresent = port < pages->identify.size();

    switch (code) {
      case 0x11:
        return RecordAnswer(capabilities);
      case 0x17:
        return RecordAnswer(PortsStatus());
      case 0x15:
        return RecordAnswer(RaidStatus());
      case 0xB0: {
        // Reads the little-endian payload length from header bytes 12..13. The tool sends 116 and
        // 0, and the payload's contents are not checked.
        const std::size_t payload = cmd[12] | (cmd[13] << 8);
        return StatusAnswer(payload == kModeChangePayload ? 0 : kStatusBadParameter);
      }
      case 0xFA:
        // Auto rebuild carries its state in the sub-code; only 0 and 1 are accepted.
        return StatusAnswer(sub <= 1 ? 0 : kStatusBadParameter);
      case 0xEC:
        return diskPresent ? HalfPageAnswer(pages->identify[port], half)
                           : StatusAnswer(kStatusBadParameter);
      case 0xB1:
        // Checked before the sub-code, so even enable or disable on an empty port returns a bad
        // parameter.
        if (!diskPresent) {
          return StatusAnswer(kStatusBadParameter);
        }
        switch (sub) {
          case 0xD0:
            return HalfPageAnswer(pages->smart[port], half);
          case 0xD1:
            return HalfPageAnswer(pages->thresholds[port], half);
          case 0xD8:
          // Enable and disable succeed without changing anything in the scenario.
          case 0xD9:
            return StatusAnswer(0);
          case 0xDA:
            return RecordAnswer(SmartStatus());
          default:
            return StatusAnswer(kStatusUnknownCommand);
        }
      // Any code not listed gets the unknown-command status, as does an unlisted SMART sub-code
      // above.
      default:
        return StatusAnswer(kStatusUnknownCommand);
    }
  };
  return scenario;
}

}  // namespace sim
