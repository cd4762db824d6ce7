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
#include <iosfwd>
#include <string>
#include <vector>

namespace e2e {

inline constexpr std::uint16_t kCorvaneVendor = 0x7C4A;
inline constexpr std::size_t kWindowSize = 0x1200;
inline constexpr std::size_t kFwVersionOffset = 0x860;

// What every run prints first and, on an orderly end, last.
inline const std::string kBanner =
    "\nCorvane Vendor Command Linux Tool x64 v0.2\n" + std::string(58, '-') + "\n";
inline const std::string kClosingLine = "\n---exit tools----------\n";

// One PCI function as sysfs shows it.
struct PciDevice {
  std::string slot;  // "DDDD:BB:DD.F", the folder name under devices/
  std::uint16_t vendor = kCorvaneVendor;
  std::uint16_t device = 0x0610;
  std::uint32_t classCode = 0x010400;  // RAID bus controller
  // BAR5 as the resource file gives it: the start column, and the flags
  // column whose low four bits libpci folds into the base address.
  std::uint64_t bar5 = 0;
  std::uint64_t bar5Flags = 0x40200;  // IORESOURCE_MEM | IORESOURCE_SIZEALIGN
  unsigned irq = 16;
};

// A supported controller; bar5 may carry flag bits in its low nibble.
PciDevice Controller(std::string slot, std::uint64_t bar5, std::uint16_t device = 0x0610);
// A device of another vendor (an Intel AHCI function by default).
PciDevice OtherDevice(std::string slot, std::uint16_t vendor = 0x8086,
                      std::uint16_t device = 0x2922);

enum class MemDevice {
  kFile,        // /dev/mem is the machine's memory file
  kMissing,     // there is no /dev/mem
  kUnmappable,  // /dev/mem opens but cannot be mapped (it is /dev/null)
};

struct RunOptions {
  MemDevice mem = MemDevice::kFile;
  bool unprivileged = false;  // uid and gid 65534, no supplementary groups
  std::string argv0{};        // empty: the program's path
  std::string program{};      // empty: corvane-vcmd; another program checks the harness itself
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

  void WriteTree() const;

  std::vector<PciDevice> devices_;
  std::filesystem::path root_;
  std::vector<Mapping> windows_;
};

// The arguments of a run, quoted, for failure messages.
std::string DescribeArgs(const std::vector<std::string>& args);

// Path of the corvane-vcmd binary under test.
std::string ToolPath();

// Empty when this process can stage runs (root, mount namespaces, a /sys to
// mount over); otherwise why not. Checked once.
std::string NamespaceUnavailableReason();
// CI=true: a test that cannot stage its run must fail there, not skip.
bool RunningInCi();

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
