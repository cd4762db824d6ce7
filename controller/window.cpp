// Single-access window readers and writers.
#include "controller/window.h"

volatile std::uint8_t* pBARPtr = nullptr;

std::uint8_t MmioReadByte(std::uint16_t offset) {
  return WindowLoad8(offset);
}
std::uint16_t MmioReadWord(std::uint16_t offset) {
  return *reinterpret_cast<volatile std::uint16_t*>(pBARPtr + offset);
}
std::uint32_t MmioReadDword(std::uint16_t offset) {
  return WindowLoad32(offset);
}
void MmioWriteByte(std::uint16_t offset, std::uint8_t value) {
  WindowStore8(offset, value);
}
void MmioWriteWord(std::uint16_t offset, std::uint16_t value) {
  *reinterpret_cast<volatile std::uint16_t*>(pBARPtr + offset) = value;
}
void MmioWriteDword(std::uint16_t offset, std::uint32_t value) {
  WindowStore32(offset, value);
}
