// A fake machine for end-to-end runs of the real corvane-vcmd binary: a PCI
// tree that libpci reads as /sys/bus/pci, a sparse file that stands in for
// /dev/mem, and a private mount namespace per run that puts both in place.
//
// The test process plays the controller side through Window(i), a shared
// mapping of the same file, so the simulated firmware can run on a thread of
// the test while the tool runs in its own process.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "simulator/namespace_runner.h"
#include "simulator/pci_tree.h"

namespace e2e {

inline constexpr std::size_t kWindowSize = 0x1200;
inline constexpr std::size_t kFwVersionOffset = 0x860;

struct RunOptions {
  MemDevice mem = MemDevice::kFile;
  bool unprivileged = false;  // uid and gid 65534, no supplementary groups
  std::string argv0{};        // empty: the program's path
  std::string program{};      // empty: corvane-vcmd; another program checks the harness itself
  std::vector<std::string> environment{};  // "NAME=value" added to the run's environment
  std::optional<std::string> lockdown{};   // see StagedRun::lockdown
  int mapRefusal = 0;                      // not 0: the window's mapping fails with this errno
  bool dropRawIo = false;                  // root runs without CAP_SYS_RAWIO
  UserNamespace userNamespace = UserNamespace::kHost;
  bool hideNamespaces = false;             // see StagedRun::hideNamespaces
  std::vector<int> closedStreams{};        // of 0, 1 and 2: closed when the program starts
  unsigned openFileLimit = 0;              // RLIMIT_NOFILE of the program; 0: as it is
  bool stdoutToFull = false;               // standard output is /dev/full
  bool mergeStderr = false;                // standard error into result.out, as 2>&1 does
  std::string stderrFile{};                // see StagedRun::stderrFile
  std::function<bool()> signalWhen{};      // once true, the run gets `signal`
  int signal = 0;
  std::chrono::milliseconds timeout{60000};
};

class FakeMachine {
 public:
  // Devices appear to libpci in this order; slots must be distinct.
  explicit FakeMachine(std::vector<PciDevice> devices = {});
  ~FakeMachine();
  FakeMachine(const FakeMachine&) = delete;
  FakeMachine& operator=(const FakeMachine&) = delete;

  const std::vector<PciDevice>& Devices() const { return devices_; }
  // The temporary folder that holds everything below.
  const std::filesystem::path& Root() const { return root_; }
  // The PCI tree: devices/<slot>/{vendor,device,class,irq,resource,config}.
  // Files may be edited or removed before Run() to stage a broken sysfs;
  // extra folders under devices/ follow the listed devices, by name.
  std::filesystem::path PciTree() const { return root_ / "pci"; }
  std::filesystem::path MemoryFile() const { return root_ / "mem"; }

  // Where device i's window lies in the memory file: BAR5's low 32 bits with
  // the flag bits cleared, the physical address a correct tool maps.
  std::uint64_t WindowOffset(std::size_t i) const;
  // Device i's window, a shared mapping of the memory file.
  volatile std::uint8_t* Window(std::size_t i);
  void SetFirmwareVersion(std::size_t i, const std::array<std::uint8_t, 6>& bytes);

  // Runs the program with args in a private mount namespace staged from this
  // machine, and waits for it (killing it after options.timeout).
  RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {}) const;

 private:
  struct Mapping {
    void* base = nullptr;
    std::size_t length = 0;
  };

  std::vector<PciDevice> devices_;
  std::filesystem::path root_;
  std::vector<Mapping> windows_;
};

// The arguments of a run, quoted, for failure messages.
std::string DescribeArgs(const std::vector<std::string>& args);

// Path of the corvane-vcmd binary under test.
std::string ToolPath();

}  // namespace e2e

// For the start of a test body or SetUp(): skips the test on a machine that
// cannot stage runs, and fails it in CI, where that is a broken environment.
#define E2E_REQUIRE_NAMESPACE()                                                     \
  do {                                                                              \
    if (const std::string e2eWhy = ::e2e::NamespaceUnavailableReason();             \
        !e2eWhy.empty()) {                                                          \
      if (::e2e::RunningInCi()) {                                                   \
        FAIL() << "CI=true but runs cannot be staged in a mount namespace: "       \
               << e2eWhy;                                                           \
      }                                                                             \
      GTEST_SKIP() << "no private mount namespace: " << e2eWhy;                   \
    }                                                                               \
  } while (false)
