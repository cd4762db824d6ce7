// Result records: images laid out byte by byte from the wire format go through
// a real exchange, and the tool's record structures and readers must find
// every field where the firmware put it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controller/corvane.h"
#include "simulator/wire.h"
#include "tests/controller/sim_window.h"

namespace unit {
namespace {

// Each test serves one raw record image through the simulated firmware, calls the real command
// reader, and checks each decoded field against the byte it was planted in.
class RecordTest : public ::testing::Test {
 protected:
  // The firmware answers every command with `record`.
  void Serve(std::vector<std::uint8_t> record) {
    // Starting the firmware again needs a Stop first, which is why the capabilities test stops it
    // before its second Serve.
    window_.firmware().Start(sim::Answering(sim::RecordAnswer(std::move(record))));
  }

  // Owns the window storage and points pBARPtr at it for the fixture's lifetime, so the command
  // calls below reach the served bytes.
  SimWindow window_;
};

TEST_F(RecordTest, PortEntriesSitEvery76BytesFromRecordByte4) {
  // 308 bytes is the 4-byte head plus four 76-byte entries: 4 + 4 * 76 = 308.
  std::vector<std::uint8_t> image(308, 0);
  image[0] = 0x02;
  image[1] = 4;
  // Every field of port p gets a value offset by p, so reading an entry from a neighbouring slot
  // shows up as a wrong p.
  for (std::size_t p = 0; p < 4; ++p) {
    const std::size_t e = 4 + 76 * p;
    image[e] = static_cast<std::uint8_t>(0x10 + p);      // status
    image[e + 1] = static_cast<std::uint8_t>(0x20 + p);  // order
    image[e + 2] = static_cast<std::uint8_t>(0x30 + p);  // disk type
    image[e + 3] = static_cast<std::uint8_t>(0x40 + p);  // link speed
    // The model is 6 + 1 + 32 + 1 = 40 characters and the serial 7 + 1 + 11 + 1 = 20, each filling
    // its field exactly, so the closing letter checks the field's last byte.
    sim::PutAtaString(&image[e + 4], "MODEL-" + std::to_string(p) + std::string(32, '.') + "M",
                      40);
    sim::PutAtaString(&image[e + 44], "SERIAL-" + std::to_string(p) + std::string(11, '.') + "S",
                      20);
    // An 8-byte big-endian block count at entry byte 64; only its low byte varies by port.
    const std::uint8_t blocks[8] = {0, 0, 0, 0, 0x3A, 0x38, 0x60, static_cast<std::uint8_t>(0xB0 + p)};
    std::memcpy(&image[e + 64], blocks, sizeof blocks);
    image[e + 72] = 0x02;  // 512 bytes per block, big-endian
    image[e + 73] = 0x00;
    image[e + 74] = static_cast<std::uint8_t>(0x50 + p);
    image[e + 75] = static_cast<std::uint8_t>(0x60 + p);
  }
  // The last entry starts at byte 232 and ends at 308, the end of the image.
  ASSERT_EQ(4 + 76 * 3, 232);
  Serve(image);
  PortsStatusInfo record;

  ASSERT_EQ(IFCmdGetPortsStatus(&record), 0);

  EXPECT_EQ(record.currentMode, 0x02);
  EXPECT_EQ(record.portCount, 4);
  for (std::size_t p = 0; p < 4; ++p) {
    SCOPED_TRACE("port " + std::to_string(p));
    const PortStatusEntry& entry = record.port[p];
    EXPECT_EQ(entry.status, 0x10 + p);
    EXPECT_EQ(entry.order, 0x20 + p);
    EXPECT_EQ(entry.diskType, 0x30 + p);
    EXPECT_EQ(entry.linkSpeed, 0x40 + p);
    EXPECT_EQ(AtaString(entry.model, 40), "MODEL-" + std::to_string(p) + std::string(32, '.') + "M");
    EXPECT_EQ(AtaString(entry.serial, 20), "SERIAL-" + std::to_string(p) + std::string(11, '.') + "S");
    EXPECT_EQ(ReadBe16(entry.bytesPerBlock), 512);
    // Bytes 4..7 of the count read as the low 32 bits, e.g. 0x3A3860B3 for port 3.
    EXPECT_EQ(ReadBe32(entry.totalBlocks + 4), 0x3A3860B0u + p);
    // The capacity estimate takes bits 16..47 of the count: bytes 2..5.
    EXPECT_EQ(ReadBe32(entry.totalBlocks + 2), 0x00003A38u);
    // Bytes 74 and 75 close the 76-byte entry.
    EXPECT_EQ(entry.reserved[0], 0x50 + p);
    EXPECT_EQ(entry.reserved[1], 0x60 + p);
  }
}

TEST_F(RecordTest, VolumeEntriesSitEvery40BytesFromRecordByte4) {
  // 164 bytes is the 4-byte head plus four 40-byte entries.
  std::vector<std::uint8_t> image(164, 0);
  image[0] = 0x01;
  // 0xEE sits between the mode and the volume count, so a reader one byte off gets 0xEE instead of
  // 4 or 1.
  image[1] = 0xEE;
  image[2] = 4;
  image[3] = 0x01;
  for (std::size_t v = 0; v < 4; ++v) {
    const std::size_t e = 4 + 40 * v;
    image[e] = static_cast<std::uint8_t>(0x10 + v);      // status
    image[e + 1] = static_cast<std::uint8_t>(0x20 + v);  // mode
    image[e + 2] = static_cast<std::uint8_t>(0x30 + v);  // stripe size
    image[e + 6] = 0x10;                                 // 4096 bytes per block
    image[e + 7] = 0x00;
    image[e + 15] = static_cast<std::uint8_t>(0x40 + v);  // low byte of the block count
    image[e + 32] = static_cast<std::uint8_t>(0x70 + v);  // TagLBA, first and last byte
    image[e + 39] = static_cast<std::uint8_t>(0x80 + v);
  }
  // The last volume entry starts at 124 and ends at 164.
  ASSERT_EQ(4 + 40 * 3, 124);
  Serve(image);
  RaidStatusInfo record;

  ASSERT_EQ(IFCmdGetRAIDStatus(&record), 0);

  EXPECT_EQ(record.currentMode, 0x01);
  EXPECT_EQ(record.volumeCount, 4);
  EXPECT_EQ(record.autoRebuild, 0x01);
  for (std::size_t v = 0; v < 4; ++v) {
    SCOPED_TRACE("volume " + std::to_string(v));
    const VolumeStatusEntry& entry = record.volume[v];
    EXPECT_EQ(entry.status, 0x10 + v);
    EXPECT_EQ(entry.mode, 0x20 + v);
    EXPECT_EQ(entry.stripeSize, 0x30 + v);
    EXPECT_EQ(ReadBe16(entry.bytesPerBlock), 4096);
    EXPECT_EQ(entry.totalBlocks[7], 0x40 + v);
    EXPECT_EQ(entry.tagLba[0], 0x70 + v);
    EXPECT_EQ(entry.tagLba[7], 0x80 + v);  // record byte 163 for volume 3
  }
}

TEST_F(RecordTest, CapabilitiesAndSmartStatusFieldsAtTheirOffsets) {
  // Filled with 0xEE so any field read from a wrong offset shows the fill instead of the planted
  // value.
  std::vector<std::uint8_t> capabilities(30, 0xEE);
  const std::uint8_t version[6] = {0x19, 0x02, 0x28, 0x01, 0x0A, 0x03};
  std::memcpy(&capabilities[8], version, sizeof version);
  capabilities[20] = 0x02;
  capabilities[21] = 0x00;
  capabilities[22] = 0x05;
  Serve(capabilities);
  CapabilitiesInfo caps;

  ASSERT_EQ(IFCmdGetCapabilities(&caps), 0);

  EXPECT_EQ(0, std::memcmp(caps.firmwareVersion, version, sizeof version));
  EXPECT_EQ(caps.currentMode, 0x02);
  EXPECT_EQ(caps.swModeChange, 0x00);
  EXPECT_EQ(caps.modesSupported, 0x05);
  EXPECT_EQ(caps.reserved23[6], 0xEE);

  window_.firmware().Stop();
  // The status is planted big-endian at bytes 4..5, between bytes of fill, and must read as
  // 0x1234.
  Serve({0xEE, 0xEE, 0xEE, 0xEE, 0x12, 0x34, 0xEE, 0xEE});
  SmartStatusInfo smart;
  ASSERT_EQ(IFCmdGetSmartStatus(0, &smart), 0);
  EXPECT_EQ(ReadBe16(smart.status), 0x1234);
}

// ---- Readers ---------------------------------------------------------------------------

TEST(RecordReaderTest, BigEndianFieldsReadHighByteFirst) {
  const std::uint8_t blockSize[2] = {0x02, 0x00};
  // High byte first: 0x02, 0x00 gives 0x0200 = 512, while little-endian order would give 2.
  EXPECT_EQ(ReadBe16(blockSize), 512);  // not 2
  const std::uint8_t count[8] = {0x00, 0x00, 0x00, 0x00, 0x74, 0x70, 0x6D, 0xB0};
  // The low four bytes of an 8-byte count: 0x74706DB0 = 1953525168.
  EXPECT_EQ(ReadBe32(count + 4), 1953525168u);
  const std::uint8_t version[2] = {0x10, 0x00};  // an ATA page's own words are little-endian
  EXPECT_EQ(ReadLe16(version), 0x0010);
}

TEST(RecordReaderTest, AtaStringsSwapTheCharactersOfEachWord) {
  // Each 2-byte word holds its two characters swapped: 0x42 0x41 gives "AB", 0x44 0x43 "CD", 'Y'
  // 'X' "XY".
  const std::uint8_t stored[] = {0x42, 0x41, 0x44, 0x43, 'Y', 'X'};
  EXPECT_EQ(AtaString(stored, 6), "ABCDXY");
}

TEST(RecordReaderTest, JoinHalfPagePlacesEachHalfAndDropsThePrefix) {
  HalfSectorData first;
  HalfSectorData second;
  // The prefixes hold 0xEE, a value neither pattern's leading bytes take, so prefix bytes copied
  // into the page would show.
  std::memset(first.prefix, 0xEE, sizeof first.prefix);
  std::memset(second.prefix, 0xEE, sizeof second.prefix);
  // Seeds 0 and 100 give halves that differ at every position, so a swapped or shifted half fails.
  const auto low = Pattern(256, 0);
  const auto high = Pattern(256, 100);
  std::memcpy(first.half, low.data(), 256);
  std::memcpy(second.half, high.data(), 256);
  std::uint8_t page[kAtaPageSize];
  std::memset(page, 0, sizeof page);

  // Either order gives the same page.
  JoinHalfPage(page, second, 1);
  // Index 0 lands in page bytes 0..255 and index 1 in 256..511, whatever the call order.
  JoinHalfPage(page, first, 0);

  EXPECT_EQ(std::vector<std::uint8_t>(page, page + 256), low);
  EXPECT_EQ(std::vector<std::uint8_t>(page + 256, page + 512), high);
}

}  // namespace
}  // namespace unit
