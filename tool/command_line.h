// Command line: the banner, option parsing and validation, the help text and
// the error exits.
#pragma once

#include <cstdint>

// The codes of usage_help: each is also the exit status it ends the process
// with, and each error code has its own text (command_line.cpp).
enum UsageCode : std::uint8_t {
  kUsageHelp = 0,            // -h: the help text
  kUsageBadOption = 1,       // an option letter the tool does not know
  kUsageBadDevice = 2,       // -d missing, invalid, or matching no controller
  kUsageBadCommand = 3,      // no command option matched, or -ae without its state
  kUsageBadMode = 4,         // -mc without a mode it knows
  kUsageBadPort = 5,         // a port other than 0 or 1
  kUsageBadStripeSize = 6,   // -mc RAID0 without a stripe size it knows
};

// Exit statuses of the tool beyond usage_help's 0..6.
inline constexpr int kExitCommandFailed = 7;  // a vendor command failed, or none could be sent
// /dev/mem could not be opened, locked or mapped, the controller has no usable
// window, or the output could not be written
inline constexpr int kExitSystemError = 8;

// ParseOptions' result when every option was valid and the run goes on.
inline constexpr int kOptionsParsed = -1;

void trel_show_version_usage();

// Parses argv into the parameters, checking each option as it is read. Returns
// kOptionsParsed, or the usage_help code (0 for -h, 1..6 for the first failed
// check) with which the run must end. It prints nothing itself.
int ParseOptions(int argc, char* argv[]);

// Code 0 prints the help text and exits with 0; codes 1..6 print the error
// lines and exit with the code (or with kExitSystemError when the text could
// not be written and the code was 0).
[[noreturn]] void usage_help(std::uint8_t code);

// Prints what usage_help prints for code, without ending the process.
void PrintUsage(std::uint8_t code);
