// Test scaffolding for the controller tests: a register window in test memory
// that the simulated firmware serves and pBARPtr points at, a capture of the
// tool's stdout, and the byte checks and readers the tests share.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "controller/corvane.h"
#include "controller/window.h"
#include "simulator/firmware.h"
#include "tests/support/capture.h"

namespace unit {

// Page-aligned like a real mapping, so the mailbox words are naturally aligned.
struct alignas(4096) WindowStorage {
  std::uint8_t bytes[sim::kWindowSize];
};

class SimWindow {
 public:
  SimWindow() : storage_(std::make_unique<WindowStorage>()), firmware_(storage_->bytes) {
    pBARPtr = storage_->bytes;
  }
  ~SimWindow() {
    firmware_.Stop();
    pBARPtr = nullptr;
  }
  SimWindow(const SimWindow&) = delete;
  SimWindow& operator=(const SimWindow&) = delete;

  sim::Firmware& firmware() { return firmware_; }

  // The firmware thread shares these bytes, so the test reads and writes them
  // as the host does: one volatile access at a time.
  std::uint8_t Peek(std::size_t offset) const { return Window()[offset]; }
  void Poke(std::size_t offset, std::uint8_t value) { Window()[offset] = value; }

  sim::Image Mailbox() const {
    sim::Image image{};
    for (std::size_t i = 0; i < image.size(); i += 4) {
      const std::uint32_t word = *reinterpret_cast<volatile std::uint32_t*>(Window() + sim::kMailbox + i);
      std::memcpy(image.data() + i, &word, sizeof word);
    }
    return image;
  }
  void SetMailbox(const sim::Image& image) {
    for (std::size_t i = 0; i < image.size(); i += 4) {
      std::uint32_t word;
      std::memcpy(&word, image.data() + i, sizeof word);
      *reinterpret_cast<volatile std::uint32_t*>(Window() + sim::kMailbox + i) = word;
    }
  }

 private:
  volatile std::uint8_t* Window() const { return storage_->bytes; }

  std::unique_ptr<WindowStorage> storage_;
  sim::Firmware firmware_;
};

// Runs f with standard output captured; returns f's result and the text.
template <class F>
auto RunCaptured(F&& f) -> std::pair<decltype(f()), std::string> {
  std::optional<decltype(f())> result;
  std::string text = CaptureStdout([&] { result.emplace(f()); });
  return {std::move(*result), std::move(text)};
}

// A byte pattern with no repeats over 251 bytes, so a shifted or truncated
// copy never matches by accident.
inline std::vector<std::uint8_t> Pattern(std::size_t length, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<std::uint8_t>((i + seed) % 251 + 1);
  }
  return bytes;
}

inline constexpr std::uint8_t kCanary = 0xCC;     // mailbox bytes the host must not write
inline constexpr std::uint8_t kUntouched = 0x5A;  // caller storage that must not be written

// Whether every byte in [first, last) is value.
template <class It>
bool AllEqual(It first, It last, std::uint8_t value) {
  return std::all_of(first, last, [value](std::uint8_t b) { return b == value; });
}

// An ATA string as the controller layer reads it, through AtaStringChar.
inline std::string AtaString(const std::uint8_t* field, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text.push_back(static_cast<char>(AtaStringChar(field, i)));
  }
  return text;
}

}  // namespace unit
