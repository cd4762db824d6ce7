// A register window that records the tool's traffic: a program links
// tracing_window.cpp in place of corvane_window (see controller/window.h) and
// then sees every load and store the tool makes, in order, with its offset,
// width and value.
//
// The seam, per call of one of the six Mmio* accessors:
//   1. the access is appended to the trace;
//   2. the installed Firmware reacts: BeforeLoad runs before a load is served,
//      so the host reads what the firmware has just put there; AfterStore runs
//      once a store has landed;
//   3. the access is served from the window's own 4608-byte buffer, whatever
//      pBARPtr points at (the run sequence repoints it at each mapping).
// An access that does not fit in the window is traced, not served: a load
// returns 0, a store is dropped and the firmware sees neither.
//
// One Window is installed at a time, from construction to destruction; an
// access with none installed aborts, since the tool would be touching memory
// nobody mapped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "controller/window.h"

namespace tracing {

enum class Op : std::uint8_t { kLoad, kStore };

struct Access {
  Op op;
  unsigned width;  // bits: 8, 16 or 32
  std::uint16_t offset;
  std::uint32_t value;  // what was stored, or what the load returned
  friend bool operator==(const Access&, const Access&) = default;
};

constexpr Access Load8(std::uint16_t offset, std::uint8_t value) {
  return {Op::kLoad, 8, offset, value};
}
constexpr Access Store8(std::uint16_t offset, std::uint8_t value) {
  return {Op::kStore, 8, offset, value};
}
constexpr Access Load32(std::uint16_t offset, std::uint32_t value) {
  return {Op::kLoad, 32, offset, value};
}
constexpr Access Store32(std::uint16_t offset, std::uint32_t value) {
  return {Op::kStore, 32, offset, value};
}

// "load8   0x0867 = 0x01", "store32 0x1004 = 0x00001100".
std::string Describe(const Access& access);
std::ostream& operator<<(std::ostream& out, const Access& access);

// Empty when both traces are equal. Otherwise says where they first part and
// lists them side by side, numbered, with long equal stretches elided.
std::string DescribeDifference(const std::vector<Access>& expected, const std::vector<Access>& actual);

class Window;

// The firmware's side of the seam. The default reactions do nothing: the
// window is then plain memory.
class Firmware {
 public:
  virtual ~Firmware() = default;
  virtual void BeforeLoad(Window& window, std::uint16_t offset, unsigned width);
  virtual void AfterStore(Window& window, std::uint16_t offset, unsigned width, std::uint32_t value);
};

class Window {
 public:
  Window();   // installs this window and points pBARPtr at its buffer
  ~Window();  // uninstalls it and clears pBARPtr
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // nullptr: no firmware. The firmware must outlive its installation.
  void SetFirmware(Firmware* firmware) { firmware_ = firmware; }

  const std::vector<Access>& Trace() const { return trace_; }
  void ClearTrace() { trace_.clear(); }

  // The firmware's and the test's access to the buffer: not traced, no
  // reaction.
  // Offsets outside the window throw std::out_of_range.
  std::uint8_t Byte(std::size_t offset) const { return bytes_.at(offset); }
  void SetByte(std::size_t offset, std::uint8_t value) { bytes_.at(offset) = value; }
  std::uint32_t Dword(std::size_t offset) const;  // little-endian, as the host reads it
  void SetBytes(std::size_t offset, std::span<const std::uint8_t> bytes);
  void Fill(std::uint8_t value) { bytes_.fill(value); }

  // The accessors' entry points.
  std::uint32_t Load(std::uint16_t offset, unsigned width);
  void Store(std::uint16_t offset, unsigned width, std::uint32_t value);

 private:
  void CheckRange(std::size_t offset, std::size_t length) const;

  alignas(8) std::array<std::uint8_t, WINDOW_SIZE> bytes_{};
  std::vector<Access> trace_;
  Firmware* firmware_ = nullptr;
};

}  // namespace tracing
