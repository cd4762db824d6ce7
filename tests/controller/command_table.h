// The vendor commands as the tests drive them: each entry calls one command
// function with fixed arguments and says what the firmware must receive and
// what the caller must get back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace unit {

struct CommandCase {
  std::string name;
  // Calls the command; record points at storage large enough for any record.
  std::function<int(std::uint8_t* record)> call;
  std::array<std::uint8_t, 8> head;  // command image bytes 8..15
  std::size_t sent;                  // bytes the host must write into the mailbox
  std::vector<std::uint8_t> payload;  // image bytes 16..sent-1
  std::size_t recordLength;           // bytes handed to the caller; 0: none
  std::string timeoutLine;
};

const std::vector<CommandCase>& Commands();

// For readable parameterized test names and failure messages.
inline std::ostream& operator<<(std::ostream& out, const CommandCase& c) {
  return out << c.name;
}

}  // namespace unit
