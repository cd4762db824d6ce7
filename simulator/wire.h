// Byte encoders for the records and pages the simulated firmware serves, from
// the firmware's side: the controller's own fields are big-endian, the words
// of an ATA page little-endian, and ATA strings swap each pair of characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sim {

// The low `width` bytes of value at out, most significant first.
inline void PutBe(std::uint8_t* out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    out[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
  }
}

// The low `width` bytes of value at out, least significant first.
inline void PutLe(std::uint8_t* out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    out[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// An ATA string of `length` bytes at out: two characters per 16-bit word, the
// first in the high byte, padded with blanks. Zero bytes in text are kept.
inline void PutAtaString(std::uint8_t* out, std::string_view text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    out[i ^ 1u] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
  }
}

}  // namespace sim
