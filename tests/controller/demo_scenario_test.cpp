// The demo controller through the real vendor commands: every command gets
// its record, the records agree with each other and with the ATA pages, and
// the firmware serves a window that another process maps from a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>

#include "controller/corvane.h"
#include "tests/controller/command_table.h"
#include "tests/controller/sim_window.h"

namespace unit {
namespace {

// Joins two big-endian 32-bit halves, high half first: bytes 00 00 00 00 74 70 6D B0 give
// 0x74706DB0, which is 1953525168.
std::uint64_t ReadBe64(const std::uint8_t* p) {
  return std::uint64_t{ReadBe32(p)} << 32 | ReadBe32(p + 4);
}

// Each test gets its own SimWindow, and SetUp starts its firmware on the demo scenario before the
// test body runs.
class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override { window_.firmware().Start(sim::DemoScenario()); }

  // Fetches a 512-byte ATA page in its two halves, as the reports do.
  using HalfCommand = int (*)(std::uint8_t, std::uint8_t, HalfSectorData*);
  // Fetches half 0 then half 1 and lets JoinHalfPage place each. A failing half is only an EXPECT,
  // so the page is still returned.
  std::vector<std::uint8_t> Page(HalfCommand command, std::uint8_t port) {
    std::uint8_t page[kAtaPageSize];
    HalfSectorData half;
    for (std::uint8_t h = 0; h < 2; ++h) {
      EXPECT_EQ(command(port, h, &half), 0) << "half " << int{h};
      JoinHalfPage(page, half, h);
    }
    return {page, page + kAtaPageSize};
  }

  SimWindow window_;
};

class DemoCommandTest : public DemoTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(DemoCommandTest, Succeeds) {
  // Zeroed and larger than any record in the table. Only the return code is checked here; the
  // record contents are checked by the tests below.
  std::array<std::uint8_t, 512> storage{};
  EXPECT_EQ(GetParam().call(storage.data()), 0);
}

// The table's own odd port (0x5A) has no disk behind it.
INSTANTIATE_TEST_SUITE_P(AllCommands, DemoCommandTest,
                         ::testing::ValuesIn([] {
                           std::vector<CommandCase> cases;
                           for (const CommandCase& c : Commands()) {
                             if (c.name != "SmartEnablePortUnchanged") {
                               cases.push_back(c);
                             }
                           }
                           return cases;
                         }()),
                         [](const auto& info) { return info.param.name; });

TEST_F(DemoTest, CapabilitiesShowTheWindowsFirmwareVersionAndRaid1) {
  CapabilitiesInfo caps;
  ASSERT_EQ(IFCmdGetCapabilities(&caps), 0);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(caps.firmwareVersion[i], window_.Peek(sim::kFwVersion + i)) << "byte " << i;
  }
  EXPECT_EQ(caps.currentMode, 2);
  EXPECT_EQ(caps.swModeChange, 0);
  EXPECT_EQ(caps.modesSupported, 0x0F);
}

TEST_F(DemoTest, PortsAgreeWithEachDisksIdentifyPage) {
  PortsStatusInfo ports;
  ASSERT_EQ(IFCmdGetPortsStatus(&ports), 0);
  EXPECT_EQ(ports.currentMode, 2);
  ASSERT_EQ(ports.portCount, 2);
  for (std::uint8_t p = 0; p < 2; ++p) {
    SCOPED_TRACE("port " + std::to_string(p));
    const PortStatusEntry& entry = ports.port[p];
    const auto identify = Page(IFCmdGetIdentifyDevice, p);
    EXPECT_EQ(entry.status, 0);
    EXPECT_EQ(ReadBe16(entry.bytesPerBlock), 512);
    // Bytes 54 and 20 are IDENTIFY words 27 and 10, the model (40 characters) and the serial (20).
    // The port record and the page must agree on both.
    EXPECT_EQ(AtaString(entry.model, 40), AtaString(&identify[54], 40));
    EXPECT_EQ(AtaString(entry.serial, 20), AtaString(&identify[20], 20));
    std::uint64_t sectors = 0;
    // Bytes 200..207 are IDENTIFY words 100..103, the 48-bit sector count, stored little-endian.
    // The loop assembles them starting from the top byte.
    for (int i = 7; i >= 0; --i) {
      sectors = sectors << 8 | identify[200 + i];
    }
    EXPECT_EQ(ReadBe64(entry.totalBlocks), sectors);
    EXPECT_EQ(sectors, 1953525168u);
    // The last byte of an ATA page is a checksum that makes all 512 bytes sum to 0 modulo 256.
    EXPECT_EQ(std::accumulate(identify.begin(), identify.end(), 0u) % 256, 0u) << "IDENTIFY checksum";
  }
  EXPECT_EQ(ports.port[2].status, 2);  // Empty
  EXPECT_EQ(ports.port[3].status, 2);
  EXPECT_EQ(AtaString(ports.port[0].model, 20), "WDC WD10EZEX-08WN4A0");
}

TEST_F(DemoTest, OneMirrorNoLargerThanItsDisks) {
  RaidStatusInfo raid;
  ASSERT_EQ(IFCmdGetRAIDStatus(&raid), 0);
  EXPECT_EQ(raid.currentMode, 2);
  ASSERT_EQ(raid.volumeCount, 1);
  EXPECT_EQ(raid.volume[0].status, 0);
  EXPECT_EQ(raid.volume[0].mode, 2);
  EXPECT_EQ(ReadBe16(raid.volume[0].bytesPerBlock), 512);
  const std::uint64_t blocks = ReadBe64(raid.volume[0].totalBlocks);
  EXPECT_GT(blocks, 0u);
  // A mirror cannot be larger than one of its members, so its block count is bounded by a disk's
  // 1953525168 sectors.
  EXPECT_LE(blocks, 1953525168u);
}

TEST_F(DemoTest, SmartPagesAreConsistentAndChecksummed) {
  for (std::uint8_t p = 0; p < 2; ++p) {
    SCOPED_TRACE("port " + std::to_string(p));
    const auto data = Page(IFCmdGetSmartData, p);
    const auto thresholds = Page(IFCmdGetSmartThreshole, p);
    // The data page starts with the revision word 0x0010, followed by up to 30 attribute entries
    // of 12 bytes from byte 2. An entry whose id byte is 0 ends the list, and the threshold page
    // must hold the same id in the same slot.
    EXPECT_EQ(ReadLe16(&data[0]), 0x0010);
    EXPECT_EQ(std::accumulate(data.begin(), data.end(), 0u) % 256, 0u);
    EXPECT_EQ(std::accumulate(thresholds.begin(), thresholds.end(), 0u) % 256, 0u);
    int attributes = 0;
    for (std::size_t i = 0; i < 30 && data[2 + 12 * i] != 0; ++i) {
      EXPECT_EQ(thresholds[2 + 12 * i], data[2 + 12 * i]) << "entry " << i;
      ++attributes;
    }
    EXPECT_GE(attributes, 12);
  }
  SmartStatusInfo status;
  ASSERT_EQ(IFCmdGetSmartStatus(0, &status), 0);
  // 0xC24F, read big-endian from the record, is the ATA value for a SMART status that has crossed
  // no threshold.
  EXPECT_EQ(ReadBe16(status.status), 0xC24F);
}

TEST_F(DemoTest, RefusesAPortWithoutADiskAndAnUnknownHalf) {
  HalfSectorData half;
  // Port 2 has no disk and half 2 is neither 0 nor 1. Each refusal comes back as status 0x02.
  EXPECT_EQ(IFCmdGetIdentifyDevice(2, 0, &half), 0x02);
  EXPECT_EQ(IFCmdGetSmartData(0, 2, &half), 0x02);
  EXPECT_EQ(IFCmdSmartEnable(3), 0x02);
}

// The tool runs as its own process and maps the file that stands in for
// /dev/mem; the firmware thread lives in the harness with a mapping of its own.
TEST(SharedFileWindowTest, ServesAnotherProcessThroughItsOwnMapping) {
  char path[] = "/tmp/corvane-sim-window-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // After the unlink the file lives only through fd, so nothing is left behind once both processes
  // close it. ftruncate then gives it the window's size so the mappings have backing.
  unlink(path);
  ASSERT_EQ(ftruncate(fd, sim::kWindowSize), 0);
  void* ours = mmap(nullptr, sim::kWindowSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(ours, MAP_FAILED);
  sim::Firmware firmware(static_cast<std::uint8_t*>(ours));
  firmware.Start(sim::DemoScenario());

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child inherits fd across fork and maps it separately, then points pBARPtr at that
    // mapping. The command therefore reaches the firmware only through the shared file.
    void* theirs = mmap(nullptr, sim::kWindowSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (theirs == MAP_FAILED) {
      // _exit skips the forked copy's atexit handlers and stdio flush. Codes 90, 91 and 92 tell a
      // failed map, a failed command and a wrong port count apart.
      _exit(90);
    }
    pBARPtr = static_cast<std::uint8_t*>(theirs);
    PortsStatusInfo ports;
    const int result = IFCmdGetPortsStatus(&ports);
    _exit(result != 0 ? 91 : ports.portCount == 2 ? 0 : 92);
  }
  int status = 0;
  // The firmware is stopped only after the child is reaped, because it must keep serving while the
  // child waits for its answer.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  firmware.Stop();
  munmap(ours, sim::kWindowSize);
  close(fd);

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Exactly one command reached the firmware through the parent's mapping.
  EXPECT_EQ(firmware.Log().size(), 1u);
}

}  // namespace
}  // namespace unit
