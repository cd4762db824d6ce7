// Fuzz target for the record side: the input is what the simulated firmware
// answers. Every command driver runs in process against it, with its output
// sent to a sink; nothing may read past a record, a page or a table.
//
// The firmware runs on the fuzzing thread: this program's clock() answers a rung
// doorbell at each call, so every exchange completes within a few polls and a
// run does not depend on thread timing.
//
// Input layout: byte 0 chooses the port, the mode-change parameters and the hex
// dump; after it, each command the firmware takes consumes one control byte
// (status, or a corrupted signature byte) and then as many bytes as its result
// record holds, zero-filled once the input runs out.
#include <fcntl.h>
#include <unistd.h>

#include <ctime>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "controller/window.h"
#include "simulator/firmware.h"
#include "tests/fuzz/driver_parameters.h"
#include "tool/drivers.h"
#include "tool/params.h"

namespace {

alignas(4096) volatile std::uint8_t gWindow[sim::kWindowSize];

struct Feed {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;

  std::uint8_t Byte() {
    return pos < size ? data[pos++] : 0;
  }
};
Feed gFeed;

std::size_t RecordLength(const sim::Image& command) {
  const std::uint8_t code = command[8];
  const std::uint8_t sub = command[9];
  switch (code) {
    case 0x11:
      return 30;
    case 0x17:
      return 308;
    case 0x15:
      return 164;
    case 0xEC:
      return 260;
    case 0xB1:
      return sub == 0xDA ? 8 : (sub == 0xD0 || sub == 0xD1) ? 260 : 0;
    default:
      return 0;
  }
}

sim::Answer Respond(const sim::Image& command) {
  sim::Answer answer;
  const std::uint8_t control = gFeed.Byte();
  // Mostly successes, so that the decoders see the records; the rest are
  // firmware statuses and corrupted signatures.
  if (control >= 0xF0) {
    answer.corruptSignatureByte = control & 0x07;
  } else if (control >= 0xC0) {
    answer.status = gFeed.Byte();
  }
  answer.record.resize(RecordLength(command));
  for (std::uint8_t& byte : answer.record) {
    byte = gFeed.Byte();
  }
  return answer;
}

sim::Firmware* gFirmware = nullptr;

constexpr bool (*kDrivers[])() = {
    TestGetCapabilities, TestGetPortsStatus, TestGetRAIDStatus,  TestModeChange,
    TestAutoRebuildEnable, TestGetSmartData, TestSmartEnable,   TestSmartDisable,
    TestGetSmartStatus,  TestGetSmartThreshold, TestGetIdentifyData,
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Reports go to a sink; the fuzzer's own messages use standard error.
  const int sink = open("/dev/null", O_WRONLY);
  if (sink < 0 || dup2(sink, STDOUT_FILENO) < 0) {
    std::abort();
  }
  close(sink);
  pBARPtr = gWindow;
  static sim::Firmware firmware(gWindow);
  sim::Scenario scenario;
  scenario.respond = Respond;
  firmware.Load(scenario);
  gFirmware = &firmware;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (gFirmware == nullptr) {
    LLVMFuzzerInitialize(nullptr, nullptr);
  }
  const std::uint8_t setup = size > 0 ? data[0] : 0;
  SetDriverParameters(setup);
  gFeed.data = data;
  gFeed.size = size;
  gFeed.pos = std::min<std::size_t>(size, 1);
  for (bool (*driver)() : kDrivers) {
    driver();
  }
  std::fflush(stdout);
  gFeed.data = nullptr;
  gFeed.size = 0;
  gFirmware->ClearLog();
  return 0;
}

// The transport's processor clock: each call lets the firmware take a rung
// doorbell, and time creeps forward far too slowly to reach a time-out.
extern "C" std::clock_t clock() noexcept {
  static std::clock_t ticks = 0;
  if (gFirmware != nullptr) {
    gFirmware->Poll();
  }
  return ++ticks;
}
