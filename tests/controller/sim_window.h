// Test scaffolding: a register window in test memory that the simulated
// firmware serves and pBARPtr points at, and a capture of the tool's stdout.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Answers as the tests need them; Answer's defaults are the plain success.
inline sim::Answer StatusAnswer(std::uint8_t status, int corruptSignatureByte = -1) {
  sim::Answer answer;
  answer.status = status;
  answer.corruptSignatureByte = corruptSignatureByte;
  return answer;
}
inline sim::Answer RecordAnswer(std::vector<std::uint8_t> record) {
  sim::Answer answer;
  answer.record = std::move(record);
  return answer;
}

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

}  // namespace unit
