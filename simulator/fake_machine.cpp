// The fake machine: owns the temporary folder with the PCI tree and the memory
// file, maps the controller windows, and hands each run to the namespace runner.
#include "simulator/fake_machine.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <system_error>

namespace e2e {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void ThrowErrno(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

// Each word is wrapped in single quotes and appended after a space, so {"-v", "a b"} gives "args:
// '-v' 'a b'" and no arguments give just "args:".
std::string DescribeArgs(const std::vector<std::string>& args) {
  std::string text = "args:";
  for (const std::string& word : args) {
    text += " '" + word + "'";
  }
  return text;
}

// Duplicate slots are rejected before the temporary folder exists, so a throw here leaves nothing
// on disk. windows_ starts with one empty mapping per device.
FakeMachine::FakeMachine(std::vector<PciDevice> devices)
    : devices_(std::move(devices)), windows_(devices_.size()) {
  std::set<std::string> slots;
  for (const PciDevice& device : devices_) {
    if (!slots.insert(device.slot).second) {
      throw std::invalid_argument("two devices in slot " + device.slot);
    }
  }
  // mkdtemp rewrites the trailing XXXXXX in place, which is why it needs the string's writable
  // buffer.
  std::string pattern = (fs::temp_directory_path() / "corvane-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ThrowErrno(errno, "mkdtemp");
  }
  root_ = pattern;
  WritePciTree(PciTree() / "devices", devices_);

  // Room for the highest window; the file stays sparse below it.
  std::uint64_t size = kWindowSize;
  // For example, a single device whose window lies at 0x10000 needs 0x10000 + 0x1200 = 0x11200
  // bytes, which rounds up to 0x12000 with 4096-byte pages.
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    size = std::max<std::uint64_t>(size, WindowOffset(i) + kWindowSize);
  }
  const long page = sysconf(_SC_PAGESIZE);
  size = (size + static_cast<std::uint64_t>(page) - 1) / static_cast<std::uint64_t>(page) *
         static_cast<std::uint64_t>(page);
  // O_EXCL makes creation fail if the file already exists in the new folder.
  const int mem = open(MemoryFile().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (mem < 0) {
    ThrowErrno(errno, "memory file");
  }
  const bool sized = ftruncate(mem, static_cast<off_t>(size)) == 0;
  // errno is saved before close() so that close cannot overwrite the ftruncate error.
  const int error = errno;
  close(mem);
  if (!sized) {
    ThrowErrno(error, "memory file");
  }
}

// Windows are unmapped before the folder is removed. Removal errors are ignored so that the
// destructor never throws.
FakeMachine::~FakeMachine() {
  for (const Mapping& mapping : windows_) {
    if (mapping.base != nullptr) {
      munmap(mapping.base, mapping.length);
    }
  }
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::uint64_t FakeMachine::WindowOffset(std::size_t i) const {
  // at() throws std::out_of_range for a bad index. The mask keeps the low 32 bits and clears the
  // four flag bits, so a bar5 of 0x1F000100C yields 0xF0001000.
  return devices_.at(i).bar5 & 0xFFFFFFF0ULL;
}

volatile std::uint8_t* FakeMachine::Window(std::size_t i) {
  const std::uint64_t offset = WindowOffset(i);
  Mapping& mapping = windows_.at(i);
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  // mmap needs a page-aligned file offset, so the mapping starts at the page holding the window.
  // An offset of 0xF0001800 with 4096-byte pages maps from 0xF0001000, with a length of 0x800 +
  // 0x1200.
  const std::uint64_t base = offset / page * page;
  // The mapping is made once per device and reused, so repeated calls return the same address.
  if (mapping.base == nullptr) {
    const int mem = open(MemoryFile().c_str(), O_RDWR | O_CLOEXEC);
    if (mem < 0) {
      ThrowErrno(errno, "open memory file");
    }
    const std::size_t length = static_cast<std::size_t>(offset - base) + kWindowSize;
    void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, mem,
                         static_cast<off_t>(base));
    const int error = errno;
    close(mem);
    if (address == MAP_FAILED) {
      ThrowErrno(error, "map memory file");
    }
    mapping = {address, length};
  }
  return static_cast<volatile std::uint8_t*>(mapping.base) + (offset - base);
}

void FakeMachine::SetFirmwareVersion(std::size_t i, const std::array<std::uint8_t, 6>& bytes) {
  volatile std::uint8_t* window = Window(i);
  for (std::size_t b = 0; b < bytes.size(); ++b) {
    // The version bytes are written one at a time through the volatile pointer into the shared
    // mapping.
    window[kFwVersionOffset + b] = bytes[b];
  }
}

RunResult FakeMachine::Run(const std::vector<std::string>& args,
                           const RunOptions& options) const {
  StagedRun run;
  run.pciTree = PciFoldersInListOrder(PciTree() / "devices", devices_);
  run.memoryFile = MemoryFile().string();
  run.mem = options.mem;
  run.unprivileged = options.unprivileged;
  // Without an explicit program, the tool under test runs, and argv[0] defaults to that program's
  // path.
  run.program = options.program.empty() ? ToolPath() : options.program;
  run.argv.push_back(options.argv0.empty() ? run.program : options.argv0);
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  run.environment = options.environment;
  run.lockdown = options.lockdown;
  // A mapRefusal of 0 means no refusal. Otherwise, mappings of the window's size fail with that
  // errno.
  if (options.mapRefusal != 0) {
    run.mapRefusal = StagedRun::MapRefusal{kWindowSize, options.mapRefusal};
  }
  run.dropRawIo = options.dropRawIo;
  run.userNamespace = options.userNamespace;
  run.hideNamespaces = options.hideNamespaces;
  run.closedStreams = options.closedStreams;
  run.openFileLimit = options.openFileLimit;
  run.stdoutToFull = options.stdoutToFull;
  run.mergeStderr = options.mergeStderr;
  run.stderrFile = options.stderrFile;
  run.signalWhen = options.signalWhen;
  run.signal = options.signal;
  run.timeout = options.timeout;
  return RunInNamespace(run);
}

std::string ToolPath() {
  return CORVANE_VCMD_PATH;
}

}  // namespace e2e
