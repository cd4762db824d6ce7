// Captures what a call writes to standard output, byte for byte. The tool
// prints through stdio, so its buffer is flushed on both sides of the switch.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

inline std::string CaptureStdout(const std::function<void()>& call) {
  std::fflush(stdout);
  std::FILE* sink = std::tmpfile();
  const int saved = dup(STDOUT_FILENO);
  if (sink == nullptr || saved < 0 || dup2(fileno(sink), STDOUT_FILENO) < 0) {
    ADD_FAILURE() << "cannot redirect standard output: " << std::strerror(errno);
  }
  call();
  std::fflush(stdout);
  if (saved >= 0) {
    dup2(saved, STDOUT_FILENO);
    close(saved);
  }

  std::string text;
  if (sink != nullptr) {
    std::rewind(sink);
    char chunk[512];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, sink)) > 0) {
      text.append(chunk, n);
    }
    std::fclose(sink);
  }
  return text;
}
