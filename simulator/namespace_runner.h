// Runs a program on the fake machine: a forked child makes a private mount
// namespace, copies the PCI tree onto a tmpfs over /sys/bus/pci, puts a
// /dev/mem in place, then execs; the parent collects both output streams byte
// for byte and the exit status.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "simulator/pci_tree.h"

namespace e2e {

enum class MemDevice {
  kFile,        // /dev/mem is the machine's memory file
  kMissing,     // there is no /dev/mem
  kUnmappable,  // /dev/mem opens but cannot be mapped (it is /dev/null)
  kImmutable,   // /dev/mem is an immutable file: opening it to write is refused
                // with EPERM, to root as well, as the kernel's lockdown does
};

// The user namespace the program runs in.
enum class UserNamespace {
  kHost,  // the one the tests run in
  // A namespace of its own that maps only uid and gid 0, to the user the run
  // is made as: root, or 65534 when unprivileged, as `unshare -U -r` and a
  // rootless container engine do. Its root holds every capability, but only
  // inside it.
  kRootOnly,
  // A namespace of its own whose maps real root writes from outside, each
  // mapping every ID to itself: its maps read as the initial namespace's.
  kIdentity,
};

// Everything a run stages.
struct StagedRun {
  std::vector<PciFolder> pciTree;  // in the order libpci must list them
  std::string memoryFile;          // what /dev/mem is with MemDevice::kFile
  MemDevice mem = MemDevice::kFile;
  bool unprivileged = false;  // uid and gid 65534, no supplementary groups
  std::string program;
  std::vector<std::string> argv;  // argv[0] first
  std::vector<std::string> environment;  // "NAME=value" added to this process's own
  // Set: /sys/kernel/security shows only a lockdown file with this text, or
  // nothing when the text is empty.
  std::optional<std::string> lockdown;
  // Refused mappings: a seccomp filter makes every shared mmap of `length`
  // bytes fail with `error`, as a security module refuses the tool's window.
  struct MapRefusal {
    std::size_t length;
    int error;
  };
  std::optional<MapRefusal> mapRefusal;
  bool dropRawIo = false;  // CAP_SYS_RAWIO out of the bounding set: root execs without it
  UserNamespace userNamespace = UserNamespace::kHost;
  // The program's /proc/self/ns is an empty folder, as where no /proc is
  // mounted: it cannot tell which namespaces it is in. (An empty /proc would
  // also take the sanitizer runtime's view of its own process.)
  bool hideNamespaces = false;
  std::vector<int> closedStreams;  // of 0, 1 and 2: closed when the program starts, as >&- does
  unsigned openFileLimit = 0;      // RLIMIT_NOFILE of the program; 0 leaves it as it is
  bool stdoutToFull = false;  // standard output is /dev/full: every write fails
  bool mergeStderr = false;   // standard error goes into the same pipe as standard output
  // Not empty: standard error goes to this file, as 2>file does, and is read
  // back into RunResult::err after the run. A write to it is there at once.
  std::string stderrFile;
  // Asked while the run goes on; once it says true, the run gets `signal`.
  std::function<bool()> signalWhen;
  int signal = 0;
  std::chrono::milliseconds timeout{60000};
};

struct RunResult {
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error, byte for byte
  int status = -1;  // exit status; -1 when the process did not exit by itself
  int signal = 0;   // the signal that ended it, or 0
  bool timedOut = false;
  std::string setupError;  // why the run could not be staged; empty when it was
};
// Everything about a run, for failure messages.
std::ostream& operator<<(std::ostream& os, const RunResult& result);

// Stages the run and waits for it, killing it after run.timeout.
RunResult RunInNamespace(const StagedRun& run);

// Empty when this process can stage runs (root, mount namespaces, a /sys to
// mount over); otherwise why not. Checked once.
std::string NamespaceUnavailableReason();
// CI=true: a test that cannot stage its run must fail there, not skip.
bool RunningInCi();

}  // namespace e2e
