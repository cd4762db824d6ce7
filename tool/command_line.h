// Command line: the banner, option parsing and validation, the help text and
// the error exits.
#pragma once

#include <cstdint>

// Exit statuses of the tool beyond usage_help's 0..6.
inline constexpr int kExitCommandFailed = 7;  // a vendor command failed, or none could be sent
inline constexpr int kExitSystemError = 8;    // /dev/mem could not be opened or mapped

// ParseOptions' result when every option was valid and the run goes on.
inline constexpr int kOptionsParsed = -1;

void trel_show_version_usage();

// Parses argv into the parameters, checking each option as it is read. Returns
// kOptionsParsed, or the usage_help code (0 for -h, 1..6 for the first failed
// check) with which the run must end. It prints nothing itself.
int ParseOptions(int argc, char* argv[]);

// Code 0 prints the help text and exits with 0; codes 1..6 print the error
// lines and exit with the code.
[[noreturn]] void usage_help(std::uint8_t code);

// Prints what usage_help prints for code, without ending the process.
void PrintUsage(std::uint8_t code);
