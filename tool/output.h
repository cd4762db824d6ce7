// How the tool's output reaches its reader: standard output line-buffered for
// the whole run, diagnostics on standard error after what was printed before
// them, and an exit status that tells when the report could not be written.
#pragma once

// Makes standard output line-buffered, so that a log shows each line before a
// long wait and nothing printed is lost when the run is killed. Call first.
void SetUpOutput();

// Prints one diagnostic line on standard error, prefixed with the program name,
// after flushing standard output so that both streams keep their order.
[[gnu::format(printf, 1, 2)]] void ReportError(const char* format, ...);

// Flushes standard output and returns the status the process must end with:
// status itself, or kExitSystemError (after a line on standard error) when
// writing the output failed and the run would otherwise have succeeded.
int CheckedExitStatus(int status);
