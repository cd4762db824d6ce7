// Golden files: long expected output kept under tests/expected/ as plain text,
// byte for byte as the user sees it, and a text comparison whose failure names
// the first line that differs instead of printing two long strings.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef CORVANE_EXPECTED_DIR
#error "CORVANE_EXPECTED_DIR must be defined by the build"
#endif

namespace support {

// The bytes of tests/expected/<name>. A file that cannot be read fails the
// running test, and the text returned for it matches no output.
inline std::string Golden(const std::string& name) {
  const std::string path = std::string(CORVANE_EXPECTED_DIR) + "/" + name;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    ADD_FAILURE() << "cannot read the golden file " << path;
    return "\x01<missing golden file " + path + ">\x01";
  }
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A line with its control bytes written out, so blanks, zero bytes and a
// missing line end can be told apart in a failure message.
inline std::string VisibleLine(const std::string& line) {
  std::string text = "\"";
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      text += code;
    } else {
      text += c;
    }
  }
  return text + "\"";
}

// Lines as split at '\n'; text that ends with a line end has an empty last line.
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  for (std::string::size_type end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

// For EXPECT_PRED_FORMAT2 (see EXPECT_SAME_TEXT).
inline ::testing::AssertionResult SameText(const char* actualExpression,
                                           const char* expectedExpression,
                                           const std::string& actual,
                                           const std::string& expected) {
  if (actual == expected) {
    return ::testing::AssertionSuccess();
  }
  const std::vector<std::string> got = SplitLines(actual);
  const std::vector<std::string> want = SplitLines(expected);
  std::size_t line = 0;
  while (line < got.size() && line < want.size() && got[line] == want[line]) {
    ++line;
  }
  auto shown = [line](const std::vector<std::string>& lines) {
    return line < lines.size() ? VisibleLine(lines[line]) : std::string("(no such line)");
  };
  return ::testing::AssertionFailure()
         << actualExpression << " differs from " << expectedExpression << " first at line "
         << line + 1 << " (" << std::count(actual.begin(), actual.end(), '\n')
         << " line ends against " << std::count(expected.begin(), expected.end(), '\n') << ")\n"
         << "  expected: " << shown(want) << "\n"
         << "  actual:   " << shown(got);
}

}  // namespace support

// Compares two texts byte for byte; on a difference, shows the first line
// that differs in both.
#define EXPECT_SAME_TEXT(actual, expected) \
  EXPECT_PRED_FORMAT2(::support::SameText, actual, expected)
