// Byte-order helpers: reverse the bytes of a field in place. The controller's
// own report fields are big-endian; these turn them into host order and back.
#pragma once

#include <cstdint>

void BTLExchange(std::uint8_t* buf, std::uint32_t length);
void BTLWord(std::uint16_t* p);
void BTLDword(std::uint32_t* p);
