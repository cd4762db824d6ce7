// The window accessors: the one place that dereferences pBARPtr. Kept in a
// library of its own so that tests can link a tracing window in its place.
#include "controller/window.h"

volatile std::uint8_t* pBARPtr = nullptr;

namespace {

template <class T>
volatile T* At(std::uint16_t offset) {
  return reinterpret_cast<volatile T*>(pBARPtr + offset);
}

}  // namespace

std::uint8_t MmioReadByte(std::uint16_t offset) {
  return *At<std::uint8_t>(offset);
}
std::uint16_t MmioReadWord(std::uint16_t offset) {
  return *At<std::uint16_t>(offset);
}
std::uint32_t MmioReadDword(std::uint16_t offset) {
  return *At<std::uint32_t>(offset);
}
void MmioWriteByte(std::uint16_t offset, std::uint8_t value) {
  *At<std::uint8_t>(offset) = value;
}
void MmioWriteWord(std::uint16_t offset, std::uint16_t value) {
  *At<std::uint16_t>(offset) = value;
}
void MmioWriteDword(std::uint16_t offset, std::uint32_t value) {
  *At<std::uint32_t>(offset) = value;
}
