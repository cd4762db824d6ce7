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
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

inline constexpr std::size_t kWindowSize = 0x1200;
inline constexpr std::size_t kFwVersion = 0x860;  // six bytes
inline constexpr std::size_t kFwReady = 0x867;
inline constexpr std::size_t kDoorbell = 0xD62;
inline constexpr std::size_t kHostWriting = 0xD66;
inline constexpr std::size_t kMailbox = 0x1000;
inline constexpr std::size_t kMailboxSize = 512;

// Command head, as the firmware reads it.
inline constexpr std::array<std::uint8_t, 8> kCommandSignature{'Z', 'Q', '7', 'V', 'X', 'C', 'M', 'D'};
inline constexpr std::array<std::uint8_t, 8> kAckSignature{'Z', 'Q', '7', 'V', 'X', 'A', 'C', 'K'};
inline constexpr std::size_t kCodeByte = 8;
inline constexpr std::size_t kSubCodeByte = 9;
inline constexpr std::size_t kPortByte = 10;  // also the parameter word's low byte
inline constexpr std::size_t kHalfByte = 11;  // also the parameter word's high byte
inline constexpr std::size_t kAckStatusByte = 8;
inline constexpr std::size_t kRecordOffset = 16;  // record (or payload) after the 16-byte head

using Image = std::array<std::uint8_t, kMailboxSize>;
using AtaPage = std::array<std::uint8_t, 512>;

// What the firmware answers to one command.
struct Answer {
  std::uint8_t status = 0;
  // Written from acknowledgement byte 16 on, at most 496 bytes. The rest of the
  // 512-byte acknowledgement image is filled with junk, as are bytes 9 to 15 of
  // its head: a host must never read meaning into either.
  std::vector<std::uint8_t> record;
  int corruptSignatureByte = -1;  // 0..7: that byte of "ZQ7VXACK" is altered
  // A hung firmware: it takes the command but writes no acknowledgement, leaves
  // the doorbell set and answers nothing more until Stop().
  bool neverComplete = false;
  std::chrono::microseconds delay{0};  // between writing the acknowledgement and clearing the doorbell
};

// Chooses the answer for a command image (the whole 512-byte mailbox as the
// firmware found it when it took the command).
using Responder = std::function<Answer(const Image& command)>;

struct Scenario {
  std::array<std::uint8_t, 6> version{0x19, 0x02, 0x28, 0x01, 0x0a, 0x03};
  bool neverReady = false;
  std::uint8_t notReadyValue = 0;  // the ready byte's value while not ready
  // Wall time after Start() before the ready flag is raised (a firmware still
  // booting); the ready byte holds notReadyValue until then.
  std::chrono::microseconds readyDelay{0};
  Responder respond;  // empty: every command gets status 0, no record
};

class Firmware {
 public:
  // window: the first byte of the 4608-byte register window.
  explicit Firmware(volatile std::uint8_t* window);
  ~Firmware();  // stops the thread
  Firmware(const Firmware&) = delete;
  Firmware& operator=(const Firmware&) = delete;

  // Sets the version bytes and the ready flag and starts answering on a thread
  // of its own. Nothing else in the window is touched.
  void Start(Scenario scenario);
  void Stop();

  // For tests that drive the firmware step by step instead of by a thread
  // (never together with Start()): Load() presents the scenario (version bytes
  // and ready flag, readyDelay ignored), Poll() answers a rung doorbell at
  // once on the caller's thread. Poll() returns false when there was nothing
  // to take: the doorbell is clear, the host-writing flag is still raised, the
  // firmware is not ready, or it hung on an earlier command.
  void Load(Scenario scenario);
  bool Poll();

  // Fills the mailbox with one byte value, so that a test can see how many
  // bytes the host wrote. Only while no command is being answered.
  void FillMailbox(std::uint8_t value);

  // Command images taken so far, in order.
  std::vector<Image> Log() const;
  void ClearLog();

  // How many rings the firmware found while the host-writing flag was still
  // raised (it then waits for the flag to drop before it takes the mailbox).
  // The host lowers the flag right after ringing, so a few of these are a
  // matter of timing; a host that never lowers the flag gets no answer at all.
  int DoorbellsWithHostWriting() const;

 private:
  void Present();
  void Run();
  void Respond(const Image& command);

  volatile std::uint8_t* window_;
  Scenario scenario_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  bool hung_ = false;
  bool ready_ = false;
  bool ringSeenWithHostWriting_ = false;
  mutable std::mutex mutex_;
  std::vector<Image> log_;
  int doorbellsWithHostWriting_ = 0;
};

// Helpers that build answers and scenarios. Answer's defaults are the plain
// success: status 0, no record.

Answer StatusAnswer(std::uint8_t status);
Answer RecordAnswer(std::vector<std::uint8_t> record, std::uint8_t status = 0);
// An acknowledgement whose signature byte `byte` (0..7) is altered; whatever
// status and record it carries must go unread.
Answer BadSignatureAnswer(int byte, std::uint8_t status = 0,
                          std::vector<std::uint8_t> record = {});
// The command is taken and never completed.
Answer HangingAnswer();

// A scenario whose every command gets the same answer.
Scenario Answering(Answer answer);

// The answer to a half-page command (SMART data, SMART thresholds, IDENTIFY):
// a 4-byte prefix and page bytes 0..255 for half 0, 256..511 for half 1. Any
// other half is refused with status 0x02 and no record.
Answer HalfPageAnswer(const AtaPage& page, std::uint8_t half, std::uint8_t status = 0);

// A controller in RAID1 with two disks, plausible SMART and IDENTIFY pages.
// Its capabilities record repeats the version bytes the scenario starts with.
// Every command of the tool gets status 0 and its record. A drive command for
// a port without a disk, a half other than 0 or 1 or a mode change without its
// 116-byte payload gets status 0x02; an unknown command, or an image without
// the command signature, gets status 0x01.
Scenario DemoScenario();

}  // namespace sim
