// Simulated controller firmware: polls the doorbell, takes the command image
// from the mailbox and writes the acknowledgement back, touching the window
// only with single volatile 8- and 32-bit accesses, as the real device would
// see them.
#include "simulator/firmware.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sim {

namespace {

// Short enough to answer quickly, long enough that the firmware thread barely
// shows in the process's processor time, which is the host's clock.
constexpr std::chrono::microseconds kPollInterval{50};

// Bytes 9..15 of every acknowledgement head: not interpreted by the host, so
// they are deliberately non-zero.
constexpr std::array<std::uint8_t, 7> kAckHeadJunk{0x5C, 0xA3, 0x3A, 0xC5, 0x96, 0x69, 0xF0};

constexpr std::uint8_t JunkByte(std::size_t k) {
  return static_cast<std::uint8_t>(k * 0x3B + 0x91);
}

}  // namespace

Firmware::Firmware(volatile std::uint8_t* window) : window_(window) {}

Firmware::~Firmware() {
  Stop();
}

void Firmware::Present() {
  for (std::size_t i = 0; i < scenario_.version.size(); ++i) {
    window_[kFwVersion + i] = scenario_.version[i];
  }
  hung_ = false;
  ringSeenWithHostWriting_ = false;
  ready_ = !scenario_.neverReady && scenario_.readyDelay.count() <= 0;
  window_[kFwReady] = ready_ ? 1 : scenario_.notReadyValue;
}

void Firmware::Start(Scenario scenario) {
  Stop();
  scenario_ = std::move(scenario);
  Present();
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void Firmware::Stop() {
  stop_ = true;
  if (thread_.joinable()) {
    thread_.join();
  }
}

void Firmware::Load(Scenario scenario) {
  Stop();
  scenario_ = std::move(scenario);
  scenario_.readyDelay = std::chrono::microseconds{0};
  Present();
}

void Firmware::Run() {
  const auto started = std::chrono::steady_clock::now();
  while (!stop_) {
    if (!ready_ && !scenario_.neverReady &&
        std::chrono::steady_clock::now() - started >= scenario_.readyDelay) {
      window_[kFwReady] = 1;
      ready_ = true;
    }
    if (!Poll()) {
      std::this_thread::sleep_for(kPollInterval);
    }
  }
}

bool Firmware::Poll() {
  if (!ready_ || hung_) {
    return false;
  }
  if (window_[kDoorbell] == 0) {
    ringSeenWithHostWriting_ = false;
    return false;
  }
  // The host may have rung before lowering its flag; the mailbox is only ours
  // once the flag is down.
  if (window_[kHostWriting] != 0) {
    if (!ringSeenWithHostWriting_) {
      ringSeenWithHostWriting_ = true;
      std::lock_guard lock(mutex_);
      ++doorbellsWithHostWriting_;
    }
    return false;
  }
  ringSeenWithHostWriting_ = false;
  std::atomic_thread_fence(std::memory_order_acquire);

  Image command{};
  for (std::size_t i = 0; i < kMailboxSize / 4; ++i) {
    const std::uint32_t word = *reinterpret_cast<volatile std::uint32_t*>(window_ + kMailbox + 4 * i);
    std::memcpy(command.data() + 4 * i, &word, sizeof word);
  }
  {
    std::lock_guard lock(mutex_);
    log_.push_back(command);
  }
  Respond(command);
  return true;
}

void Firmware::Respond(const Image& command) {
  const Answer answer = scenario_.respond ? scenario_.respond(command) : Answer{};
  if (answer.neverComplete) {
    hung_ = true;
    return;
  }

  Image ack{};
  std::copy(kAckSignature.begin(), kAckSignature.end(), ack.begin());
  if (answer.corruptSignatureByte >= 0 && answer.corruptSignatureByte < 8) {
    ack[static_cast<std::size_t>(answer.corruptSignatureByte)] ^= 0x20;
  }
  ack[kAckStatusByte] = answer.status;
  std::copy(kAckHeadJunk.begin(), kAckHeadJunk.end(), ack.begin() + kAckStatusByte + 1);
  const std::size_t recordLength = std::min(answer.record.size(), kMailboxSize - kRecordOffset);
  std::copy_n(answer.record.begin(), recordLength, ack.begin() + kRecordOffset);
  for (std::size_t k = kRecordOffset + recordLength; k < kMailboxSize; ++k) {
    ack[k] = JunkByte(k);
  }

  for (std::size_t i = 0; i < kMailboxSize / 4; ++i) {
    std::uint32_t word;
    std::memcpy(&word, ack.data() + 4 * i, sizeof word);
    *reinterpret_cast<volatile std::uint32_t*>(window_ + kMailbox + 4 * i) = word;
  }
  if (answer.delay.count() > 0) {
    std::this_thread::sleep_for(answer.delay);
  }
  // The acknowledgement must be in place before the host can see the doorbell drop.
  std::atomic_thread_fence(std::memory_order_release);
  window_[kDoorbell] = 0;
}

void Firmware::FillMailbox(std::uint8_t value) {
  const std::uint32_t word = 0x01010101u * value;
  for (std::size_t i = 0; i < kMailboxSize / 4; ++i) {
    *reinterpret_cast<volatile std::uint32_t*>(window_ + kMailbox + 4 * i) = word;
  }
}

std::vector<Image> Firmware::Log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void Firmware::ClearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

int Firmware::DoorbellsWithHostWriting() const {
  std::lock_guard lock(mutex_);
  return doorbellsWithHostWriting_;
}

Answer StatusAnswer(std::uint8_t status) {
  Answer answer;
  answer.status = status;
  return answer;
}

Answer RecordAnswer(std::vector<std::uint8_t> record, std::uint8_t status) {
  Answer answer;
  answer.status = status;
  answer.record = std::move(record);
  return answer;
}

Answer BadSignatureAnswer(int byte, std::uint8_t status, std::vector<std::uint8_t> record) {
  Answer answer = RecordAnswer(std::move(record), status);
  answer.corruptSignatureByte = byte;
  return answer;
}

Answer HangingAnswer() {
  Answer answer;
  answer.neverComplete = true;
  return answer;
}

Scenario Answering(Answer answer) {
  Scenario scenario;
  scenario.respond = [answer = std::move(answer)](const Image&) { return answer; };
  return scenario;
}

Answer HalfPageAnswer(const AtaPage& page, std::uint8_t half, std::uint8_t status) {
  Answer answer;
  answer.status = status;
  if (half > 1) {
    answer.status = 0x02;
    return answer;
  }
  // The prefix carries nothing the host uses; make it visible if it ever leaks into a page.
  answer.record.assign(4 + 256, 0);
  answer.record[0] = 0xC3;
  answer.record[1] = 0x3C;
  answer.record[2] = 0x7E;
  answer.record[3] = half;
  std::copy_n(page.begin() + 256 * half, 256, answer.record.begin() + 4);
  return answer;
}

}  // namespace sim
