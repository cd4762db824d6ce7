// Fuzz target for the option parser: the input is split into argument words at
// blanks, line ends and zero bytes. Every command line must end in parameters
// that the drivers can rely on, or in one of the usage codes 0 to 6.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tool/command_line.h"
#include "tool/params.h"

namespace {

std::vector<std::string> SplitWords(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words{"corvane-vcmd"};
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == ' ' || c == '\n' || c == '\0') {
      if (!word.empty()) {
        words.push_back(word);
        word.clear();
      }
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) {
    words.push_back(word);
  }
  return words;
}

void Require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

bool IsCommandCode(std::uint8_t code) {
  switch (code) {
    case kCmdGetCapabilities:
    case kCmdGetRaidStatus:
    case kCmdGetPortsStatus:
    case kCmdModeChange:
    case kCmdSmartReadData:
    case kCmdSmartEnable:
    case kCmdSmartDisable:
    case kCmdSmartStatus:
    case kCmdIdentify:
    case kCmdAutoRebuild:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words = SplitWords(data, size);
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);

  ResetParameters();
  const int code = ParseOptions(static_cast<int>(words.size()), argv.data());
  if (code != kOptionsParsed) {
    Require(code >= 0 && code <= 6);
    return 0;
  }
  // What the drivers take as already validated.
  Require(ParVCmd == kUnset || IsCommandCode(ParVCmd));
  switch (ParVCmd) {
    case kCmdSmartReadData:
    case kCmdSmartEnable:
    case kCmdSmartDisable:
    case kCmdSmartStatus:
    case kCmdIdentify:
      Require(ParPort <= 1);
      break;
    case kCmdModeChange:
      Require(ParRaidMode <= 3 && ParRaid0StripeSize <= 8);
      break;
    case kCmdAutoRebuild:
      Require(ParSetAutoRebuildState <= 1);
      break;
    default:
      break;
  }
  Require(ParfListDev == 0 || ParfListDev == 1);
  Require(ParfShowRawData == 0 || ParfShowRawData == 1);
  return 0;
}
