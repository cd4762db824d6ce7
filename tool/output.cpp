// Output policy of the tool: line-buffered standard output and a check, at
// every end of the run, that what it printed was written.
#include "tool/output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tool/command_line.h"
#include "tool/params.h"

namespace {

// A buffer of our own, so that setting up the stream allocates nothing.
char gStdoutBuffer[BUFSIZ];

}  // namespace

void SetUpOutput() {
  std::setvbuf(stdout, gStdoutBuffer, _IOLBF, sizeof gStdoutBuffer);
}

void ReportError(const char* format, ...) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: ", progname);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

int CheckedExitStatus(int status) {
  // A failed line write discards the line and leaves only the error flag; the
  // reason is what errno held after it, since the last output was just made.
  int error = errno;
  if (std::fflush(stdout) != 0) {
    error = errno;
  } else if (!std::ferror(stdout)) {
    return status;
  }
  if (error != 0) {
    ReportError("write error on standard output: %s", std::strerror(error));
  } else {
    ReportError("write error on standard output");
  }
  return status == 0 ? kExitSystemError : status;
}
