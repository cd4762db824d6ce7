// Mailbox transport. The flags of the exchange are the only synchronisation with
// the firmware, so every flag read is fresh and every store happens in order.
#include "controller/mailbox.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "controller/window.h"

namespace {

constexpr std::int64_t kTicksPerSecond = 1000000;
// The ready wait has no parameter: about one second of processor time.
constexpr std::int64_t kReadyWaitTicks = 999999;

static_assert(CLOCKS_PER_SEC == kTicksPerSecond);

std::int64_t Now() {
  return static_cast<std::int64_t>(std::clock());
}

}  // namespace

int MmioSendCommand(const std::uint8_t* buf, std::uint16_t length, std::uint8_t timeout_seconds) {
  const std::int64_t t0 = Now();
  while (MmioReadByte(REG_FW_READY) != 1) {
    if (Now() - t0 > kReadyWaitTicks) {
      std::puts("firmware is not ready");
      return 0;
    }
  }

  MmioWriteByte(REG_HOST_WRITING, 1);
  const std::size_t words = length / 4u;
  for (std::size_t i = 0; i < words; ++i) {
    std::uint32_t word;
    std::memcpy(&word, buf + 4 * i, sizeof word);  // host buffer, not the window
    MmioWriteDword(static_cast<std::uint16_t>(MAILBOX_OFFSET + 4 * i), word);
  }
  MmioWriteByte(REG_CMD_DOORBELL, 1);
  MmioWriteByte(REG_HOST_WRITING, 0);

  const std::int64_t t1 = Now();
  if (MmioReadByte(REG_CMD_DOORBELL) == 0) {
    return 1;
  }
  for (;;) {
    const std::int64_t seconds = (Now() - t1) / kTicksPerSecond;
    if (seconds >= timeout_seconds) {
      std::puts("firmware execute timeout");
      return 0;
    }
    if (MmioReadByte(REG_CMD_DOORBELL) == 0) {
      return 1;
    }
  }
}

int MmioGetAck(std::uint8_t* dst, std::uint16_t length) {
  const std::size_t words = length / 4u;
  for (std::size_t i = 0; i < words; ++i) {
    const std::uint32_t word = MmioReadDword(static_cast<std::uint16_t>(MAILBOX_OFFSET + 4 * i));
    std::memcpy(dst + 4 * i, &word, sizeof word);
  }
  return 1;
}

void FillOutSignature(std::uint8_t* p) {
  static constexpr char kSignature[8] = {'Z', 'Q', '7', 'V', 'X', 'C', 'M', 'D'};
  std::memcpy(p, kSignature, sizeof kSignature);
}
