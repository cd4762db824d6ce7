// Simulated controller firmware: the other side of the mailbox exchange, for
// tests and the demo. It serves a 4608-byte register window (a buffer in the
// test process, or a shared mapping of the file that stands in for /dev/mem),
// answers each command from a scenario and logs every command image it takes.
//
// Its register offsets and wire constants are written out here on their own,
// not taken from the tool's headers, so a wrong offset in the tool shows up as
// a failed exchange instead of agreeing with itself.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

inline constexpr std::size_t kWindowSize = 0x1200;
inline constexpr std::size_t kFwVersion = 0x860;
inline constexpr std::size_t kFwReady = 0x867;
inline constexpr std::size_t kDoorbell = 0xD62;
inline constexpr std::size_t kHostWriting = 0xD66;
inline constexpr std::size_t kMailbox = 0x1000;
inline constexpr std::size_t kMailboxSize = 512;

using Image = std::array<std::uint8_t, kMailboxSize>;

// What the firmware answers to one command.
struct Answer {
  std::uint8_t status = 0;
  std::vector<std::uint8_t> record;  // written from acknowledgement byte 16 on
  int corruptSignatureByte = -1;     // 0..7: that byte of "ZQ7VXACK" is altered
  bool neverComplete = false;        // leave the doorbell set
  std::chrono::microseconds delay{0};  // before the doorbell is cleared
};

// Chooses the answer for a command image (the whole 512-byte mailbox as the
// firmware found it when the doorbell rang).
using Responder = std::function<Answer(const Image& command)>;

struct Scenario {
  std::array<std::uint8_t, 6> version{0x19, 0x02, 0x28, 0x01, 0x0a, 0x03};
  bool neverReady = false;
  std::uint8_t notReadyValue = 0;  // the ready byte's value while not ready
  Responder respond;               // empty: every command gets status 0, no record
};

class Firmware {
 public:
  // window: the first byte of the 4608-byte register window.
  explicit Firmware(volatile std::uint8_t* window);
  ~Firmware();  // stops the thread
  Firmware(const Firmware&) = delete;
  Firmware& operator=(const Firmware&) = delete;

  // Sets the version bytes and the ready flag and starts answering.
  void Start(Scenario scenario);
  void Stop();

  // Fills the mailbox with one byte value, so that a test can see how many
  // bytes the host wrote.
  void FillMailbox(std::uint8_t value);

  // Command images taken so far, in order.
  std::vector<Image> Log() const;
  void ClearLog();

  // Window events seen so far: the host-writing flag was found raised when the
  // doorbell rang more often than not means the host rang before it finished
  // writing; tests read this to check the order of the host's steps.
  int DoorbellsWithHostWriting() const;

 private:
  void Run();
  void Answer_(const Image& command);

  volatile std::uint8_t* window_;
  Scenario scenario_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Image> log_;
  int doorbellsWithHostWriting_ = 0;
};

// Helpers that build answers and scenarios.

// Splits a 512-byte ATA page into the answer for the half in command byte 11.
Answer HalfPageAnswer(const std::array<std::uint8_t, 512>& page, std::uint8_t half,
                      std::uint8_t status = 0);

// A controller in RAID1 with two disks, plausible SMART and IDENTIFY pages.
Scenario DemoScenario();

}  // namespace sim
