// Byte-order helpers.
#include "controller/byte_order.h"

#include <utility>

// Reverses the bytes in place by swapping mirrored pairs from both ends inward. Length 0 or 1
// changes nothing, and an odd length leaves the middle byte.
void BTLExchange(std::uint8_t* buf, std::uint32_t length) {
  for (std::uint32_t i = 0; i < length / 2; ++i) {
    std::swap(buf[i], buf[length - 1 - i]);
  }
}

void BTLWord(std::uint16_t* p) {
  BTLExchange(reinterpret_cast<std::uint8_t*>(p), 2);
}

void BTLDword(std::uint32_t* p) {
  BTLExchange(reinterpret_cast<std::uint8_t*>(p), 4);
}
