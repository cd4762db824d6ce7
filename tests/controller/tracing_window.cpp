// The tracing window and the accessors that route to it (see tracing_window.h).
#include "tests/controller/tracing_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

// Pointed at the installed window's buffer by the Window constructor and cleared by its
// destructor.
volatile std::uint8_t* pBARPtr = nullptr;

namespace tracing {
namespace {

// Set and cleared by the Window constructor and destructor; the accessors reach it only through
// Installed.
Window* gInstalled = nullptr;

// Aborts instead of returning, since no buffer exists to serve the access.
Window& Installed() {
  if (gInstalled == nullptr) {
    std::fputs("tracing window: register access with no window installed\n", stderr);
    std::abort();
  }
  return *gInstalled;
}

// Widening before the add keeps offset + bytes from wrapping; in the 4608-byte window a 32-bit
// access at 4606 needs 4610 bytes and does not fit.
bool Fits(std::uint16_t offset, unsigned width) {
  return std::size_t{offset} + width / 8 <= WINDOW_SIZE;
}

}  // namespace

// The op name is padded to seven characters and the value gets width / 4 hex digits: two for 8
// bits, eight for 32.
std::string Describe(const Access& access) {
  const std::string op = (access.op == Op::kLoad ? "load" : "store") + std::to_string(access.width);
  char text[48];
  std::snprintf(text, sizeof text, "%-7s 0x%04x = 0x%0*x", op.c_str(), access.offset,
                static_cast<int>(access.width / 4), access.value);
  return text;
}

std::ostream& operator<<(std::ostream& out, const Access& access) {
  return out << Describe(access);
}

std::string DescribeDifference(const std::vector<Access>& expected, const std::vector<Access>& actual) {
  if (expected == actual) {
    return {};
  }
  const std::size_t rows = std::max(expected.size(), actual.size());
  const auto cell = [](const std::vector<Access>& trace, std::size_t i) {
    return i < trace.size() ? Describe(trace[i]) : std::string("-");
  };
  const auto same = [&](std::size_t i) {
    return i < expected.size() && i < actual.size() && expected[i] == actual[i];
  };
  // Stops at the shorter trace's end when one is a prefix of the other, since same is false past
  // either end.
  std::size_t first = 0;
  while (same(first)) {
    ++first;
  }

  std::ostringstream out;
  out << "the traces part at access #" << first << " (expected " << expected.size() << " accesses, got "
      << actual.size() << ")\n";
  char line[128];
  std::snprintf(line, sizeof line, "  %5s  %-28s %s\n", "#", "expected", "actual");
  out << line;
  // Equal stretches longer than this keep only their ends.
  constexpr std::size_t kKeep = 2;
  std::size_t i = 0;
  // Each pass finds the equal run from i; one longer than five rows prints two rows, an elision
  // and resumes two before its end: a run over rows 0..9 prints 0, 1, "6 equal accesses", 8, 9.
  while (i < rows) {
    std::size_t end = i;
    while (end < rows && same(end)) {
      ++end;
    }
    if (end - i > 2 * kKeep + 1) {
      for (std::size_t k = i; k < i + kKeep; ++k) {
        std::snprintf(line, sizeof line, "  %5zu  %-28s %s\n", k, cell(expected, k).c_str(),
                      cell(actual, k).c_str());
        out << line;
      }
      out << "         ... " << (end - i - 2 * kKeep) << " equal accesses ...\n";
      i = end - kKeep;
    }
    // Prints the rest of the equal run, then every differing row, marked '>', until the next equal
    // row.
    for (; i < rows && (i < end || !same(i)); ++i) {
      std::snprintf(line, sizeof line, "%c %5zu  %-28s %s\n", same(i) ? ' ' : '>', i,
                    cell(expected, i).c_str(), cell(actual, i).c_str());
      out << line;
    }
  }
  return out.str();
}

void Firmware::BeforeLoad(Window&, std::uint16_t, unsigned) {}
void Firmware::AfterStore(Window&, std::uint16_t, unsigned, std::uint32_t) {}

// A second live window aborts because the accessors route through one global.
Window::Window() {
  if (gInstalled != nullptr) {
    std::fputs("tracing window: a second window installed\n", stderr);
    std::abort();
  }
  gInstalled = this;
  pBARPtr = bytes_.data();
}

Window::~Window() {
  gInstalled = nullptr;
  pBARPtr = nullptr;
}

std::uint32_t Window::Dword(std::size_t offset) const {
  CheckRange(offset, sizeof(std::uint32_t));
  std::uint32_t value = 0;
  std::memcpy(&value, bytes_.data() + offset, sizeof value);
  return value;
}

void Window::SetBytes(std::size_t offset, std::span<const std::uint8_t> bytes) {
  CheckRange(offset, bytes.size());
  std::memcpy(bytes_.data() + offset, bytes.data(), bytes.size());
}

void Window::CheckRange(std::size_t offset, std::size_t length) const {
  // Checks the offset first so bytes_.size() - offset cannot underflow.
  if (offset > bytes_.size() || length > bytes_.size() - offset) {
    throw std::out_of_range("tracing window: bytes outside the window");
  }
}

std::uint32_t Window::Load(std::uint16_t offset, unsigned width) {
  std::uint32_t value = 0;
  if (Fits(offset, width)) {
    if (firmware_ != nullptr) {
      firmware_->BeforeLoad(*this, offset, width);
    }
    std::memcpy(&value, bytes_.data() + offset, width / 8);  // little-endian host
  }
  // The traced value is what the host received, after the firmware's reaction, or 0 for an access
  // outside the window.
  trace_.push_back({Op::kLoad, width, offset, value});
  return value;
}

void Window::Store(std::uint16_t offset, unsigned width, std::uint32_t value) {
  // Traced before the fit check, so even dropped stores appear in the trace.
  trace_.push_back({Op::kStore, width, offset, value});
  if (!Fits(offset, width)) {
    return;
  }
  std::memcpy(bytes_.data() + offset, &value, width / 8);
  if (firmware_ != nullptr) {
    firmware_->AfterStore(*this, offset, width, value);
  }
}

}  // namespace tracing

// The six accessors of controller/window.h, for the program that links this
// file instead of corvane_window.
std::uint8_t MmioReadByte(std::uint16_t offset) {
  // Load copies only width / 8 bytes into a zeroed word, so the narrowing cast loses nothing.
  return static_cast<std::uint8_t>(tracing::Installed().Load(offset, 8));
}
std::uint16_t MmioReadWord(std::uint16_t offset) {
  return static_cast<std::uint16_t>(tracing::Installed().Load(offset, 16));
}
std::uint32_t MmioReadDword(std::uint16_t offset) {
  return tracing::Installed().Load(offset, 32);
}
void MmioWriteByte(std::uint16_t offset, std::uint8_t value) {
  tracing::Installed().Store(offset, 8, value);
}
void MmioWriteWord(std::uint16_t offset, std::uint16_t value) {
  tracing::Installed().Store(offset, 16, value);
}
void MmioWriteDword(std::uint16_t offset, std::uint32_t value) {
  tracing::Installed().Store(offset, 32, value);
}
