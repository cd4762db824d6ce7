// -mc and -ae: the two drivers that change the controller's configuration.
#include <array>
#include <cstdio>
#include <cstring>

#include "controller/corvane.h"
#include "controller/byte_order.h"
#include "tool/command_line.h"
#include "tool/drivers.h"
#include "tool/params.h"
#include "tool/report_helpers.h"

namespace {

// Indexed by ParRaidMode. TestModeChange sends any value of 4 or more to usage_help before
// indexing, and that includes kUnset (0xFF).
constexpr std::array<const char*, 4> kModeNames{"Normal", "RAID 0", "RAID 1", "JBOD(SPAN)"};
// Only RAID 0 asks for a stripe code and checks it. For the other modes ParRaid0StripeSize goes
// into the block unchecked, and it is 0 when it was not set.
constexpr std::uint8_t kModeRaid0 = 1;

// The mode change's own stripe codes: 1 = 4 KB .. 8 = 512 KB (index = code - 1).
constexpr std::array<const char*, 8> kStripeNames{"4KB",  "8KB",   "16KB",  "32KB",
                                                  "64KB", "128KB", "256KB", "512KB"};

// The firmware expects the number 50 in the head's parameter word, most
// significant byte first.
constexpr std::uint16_t kModeChangeWord = 50;

// Fixed bytes of the parameter block, by offset.
constexpr std::size_t kModeOffset = 4;
constexpr std::size_t kStripeOffset = 7;
constexpr std::size_t kOnesOffset = 16;   // eight bytes 0xFF
constexpr std::size_t kOnesLength = 8;
// The block's first four bytes past this offset hold their own index. BuildModeChangeParam writes
// them in a loop.
constexpr std::size_t kOrderOffset = 24;  // 00 01 02 03

// The block starts zeroed, so every byte not set here is 0. For example, mode 1 with stripe 5
// gives byte 4 = 0x01, byte 7 = 0x05, bytes 16..23 = 0xFF and bytes 24..27 = 00 01 02 03.
ModeChangeParam BuildModeChangeParam(std::uint8_t mode, std::uint8_t stripe) {
  ModeChangeParam param{};
  param.bytes[0] = 0x02;
  param.bytes[1] = 0x01;
  param.bytes[kModeOffset] = mode;
  param.bytes[5] = 0x80;
  param.bytes[6] = 0x81;
  param.bytes[kStripeOffset] = stripe;
  std::memset(param.bytes + kOnesOffset, 0xFF, kOnesLength);
  for (std::uint8_t i = 0; i < 4; ++i) {
    param.bytes[kOrderOffset + i] = i;
  }
  return param;
}

}  // namespace

bool TestModeChange() {
  std::uint16_t word = kModeChangeWord;
  // BTLWord puts the word into the most-significant-byte-first form that kModeChangeWord's comment
  // calls for. It does this before the word goes to IFCmdModeChange.
  BTLWord(&word);

  std::puts("-------- [ModeChange] ----------------");
  std::printf("Mode to be changed = ");
  if (ParRaidMode >= kModeNames.size()) {
    usage_help(kUsageBadMode);
  }
  std::puts(kModeNames[ParRaidMode]);
  if (ParRaidMode == kModeRaid0) {
    std::printf("RAID0 Stripe Size = ");
    // Stripe codes count from 1. Code 5 prints kStripeNames[4], "64KB", while 0 and 9..0xFF go to
    // usage_help.
    if (ParRaid0StripeSize == 0 || ParRaid0StripeSize > kStripeNames.size()) {
      usage_help(kUsageBadStripeSize);
    }
    std::puts(kStripeNames[ParRaid0StripeSize - 1]);
  }

  const ModeChangeParam param = BuildModeChangeParam(ParRaidMode, ParRaid0StripeSize);
  // A nonzero result code returns false without cmdend_wait, so a failed change prints no closing
  // rule.
  if (const unsigned code = ResultCode(IFCmdModeChange(&param, word)); code != 0) {
    std::printf("Mode Change fail, error code:0x%02X\n", code);
    return false;
  }
  std::puts("Mode Change Success");
  cmdend_wait();
  return true;
}

bool TestAutoRebuildEnable() {
  std::puts("-------- [AutoRebuildEnable] --------------");
  // The state goes to the controller as given: 0 enables and 1 disables, as the RAID report's
  // "0:En, 1:Dis" shows. Any other value the controller accepts prints no success line but still
  // returns true.
  if (const unsigned code = ResultCode(IFCmdAutoRebuildEnable(ParSetAutoRebuildState)); code != 0) {
    std::printf("AutoRebuild Enable fail, error code:0x%02X\n", code);
    return false;
  }
  if (ParSetAutoRebuildState == 0) {
    std::puts("AutoRebuild Enable Success");
  } else if (ParSetAutoRebuildState == 1) {
    std::puts("AutoRebuild Disable Success");
  }
  cmdend_wait();
  return true;
}
