// The fake machine: writes the PCI tree and the memory file, and stages each
// run in a private mount namespace made in a forked child before it execs.
#include "tests/e2e/fake_machine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <set>
#include <stdexcept>
#include <system_error>

// Passed to execve so the staged program runs with the test process's environment unchanged.
extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The uid and gid that a run with RunOptions::unprivileged drops to.
constexpr int kNobody = 65534;

// ---- The PCI tree ----------------------------------------------------------

std::string Hex(unsigned long long value, int digits) {
  // Formats a value the way sysfs shows the vendor, device and class files: "0x", zero-padded to
  // `digits` lowercase hex digits, then a line end. For example, Hex(0x7C4A, 4) gives "0x7c4a\n".
  char text[32];
  std::snprintf(text, sizeof text, "0x%0*llx\n", digits, value);
  return text;
}

std::string ResourceFile(const PciDevice& device) {
  std::string text;
  for (int i = 0; i < 7; ++i) {
    unsigned long long start = 0;
    unsigned long long end = 0;
    unsigned long long flags = 0;
    if (i == 5 && device.bar5 != 0) {
      start = device.bar5;
      end = (device.bar5 & ~0xFULL) + 0x1FFF;  // an 8 KiB region
      flags = device.bar5Flags;
    }
    char line[80];
    std::snprintf(line, sizeof line, "0x%016llx 0x%016llx 0x%016llx\n", start, end, flags);
    text += line;
  }
  return text;
}

// Builds a 256-byte little-endian config space. BAR5 at 0x24 is the base, truncated to 32 bits,
// OR'd with the low nibble of the flags. With the default flags 0x40200 that nibble is 0, so the
// bar5 value passes through unchanged.
std::string ConfigSpace(const PciDevice& device) {
  std::string config(256, '\0');
  auto put16 = [&config](std::size_t at, unsigned value) {
    config[at] = static_cast<char>(value & 0xFF);
    config[at + 1] = static_cast<char>((value >> 8) & 0xFF);
  };
  put16(0x00, device.vendor);
  put16(0x02, device.device);
  put16(0x04, 0x0006);  // memory space and bus master enabled
  config[0x08] = 0x01;  // revision
  config[0x09] = static_cast<char>(device.classCode & 0xFF);
  config[0x0A] = static_cast<char>((device.classCode >> 8) & 0xFF);
  config[0x0B] = static_cast<char>((device.classCode >> 16) & 0xFF);
  const auto bar5 = static_cast<std::uint32_t>(device.bar5 | (device.bar5Flags & 0xF));
  put16(0x24, bar5 & 0xFFFF);
  put16(0x26, bar5 >> 16);
  config[0x3C] = static_cast<char>(device.irq & 0xFF);
  config[0x3D] = 0x01;  // INTA
  return config;
}

// The stream state is checked only after the write, so a file that failed to open also throws
// here.
void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!file) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

// ---- Staging a run -----------------------------------------------------------
// Everything the child needs is prepared before fork: after it, in a process
// that may have other threads, the child makes system calls only.

struct CopyStep {
  // Source in the host's copy of the tree, and destination under the tmpfs that is mounted in the
  // child.
  std::string from;
  std::string to;
};

struct DeviceFolder {
  std::string path;  // below the mounted PCI tree
  std::vector<CopyStep> files;
};

// Built entirely in the parent before fork. argv points into argvText's buffers, so argvText must
// not change once argv is filled.
struct Plan {
  bool probeOnly = false;  // stage the mounts, then exit 0 instead of the run
  std::string pciMount;    // where the tmpfs for the tree goes
  std::vector<std::string> pciMountDirs;  // made inside it before the tree
  std::string devicesDir;
  std::string probeDir;
  std::string probeA;
  std::string probeB;
  std::vector<DeviceFolder> devices;  // in the order libpci must list them
  MemDevice mem = MemDevice::kFile;
  std::string memPath;
  int nullFd = -1;
  int outFd = -1;
  int errFd = -1;
  bool unprivileged = false;
  std::string program;
  std::vector<std::string> argvText;
  std::vector<char*> argv;
};

// Indexes kStepNames, so the two lists must stay in the same order and have the same length.
enum Step : int {
  kStepStdio,
  kStepUnshare,
  kStepPrivate,
  kStepMountPci,
  kStepTree,
  kStepOrderProbe,
  kStepCopy,
  kStepMountDev,
  kStepMemDevice,
  kStepDropRoot,
  kStepExec,
  kStepCount,
};
constexpr const char* kStepNames[kStepCount] = {
    "redirect standard streams",
    "unshare(CLONE_NEWNS)",
    "make / private",
    "mount a tmpfs for the PCI tree",
    "make the PCI tree folders",
    "probe the tmpfs directory order",
    "copy the PCI tree",
    "mount a tmpfs on /dev",
    "put a /dev/mem in place",
    "drop to uid/gid 65534",
    "exec",
};

// Fixed descriptor numbers, so that the paths naming them exist before fork.
constexpr int kMemSourceFd = 1000;
// These paths are valid only after the child dup3s its opened sources onto these numbers. That
// lets the bind mount name them without any string being built after fork.
constexpr int kNullSourceFd = 1001;
constexpr char kMemSourcePath[] = "/proc/self/fd/1000";
constexpr char kNullSourcePath[] = "/proc/self/fd/1001";

// Sent as raw bytes over the report pipe. Parent and child are the same binary, so the layouts
// match.
struct ChildFailure {
  int step;
  int error;
};

// errno is captured before write can change it. _exit skips the atexit handlers and stdio flushing
// that the forked copy inherited from the parent.
[[noreturn]] void ChildFail(int reportFd, Step step) {
  const ChildFailure failure{step, errno};
  [[maybe_unused]] const ssize_t n = write(reportFd, &failure, sizeof failure);
  _exit(127);
}

// Uses plain system calls only, since it runs in the child. A read error or a short write counts
// as failure, and an empty source gives an empty copy.
bool CopyFile(const CopyStep& step) {
  const int in = open(step.from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    return false;
  }
  const int out = open(step.to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return false;
  }
  char buffer[4096];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (write(out, buffer, static_cast<std::size_t>(n)) != n) {
      ok = false;
      break;
    }
  }
  close(in);
  close(out);
  return ok;
}

// Returns 1 when the tmpfs lists the newest entry first, 0 when the oldest,
// -1 on failure.
int NewestFirst(const Plan& plan) {
  if (mkdir(plan.probeDir.c_str(), 0755) != 0 || mkdir(plan.probeA.c_str(), 0755) != 0 ||
      mkdir(plan.probeB.c_str(), 0755) != 0) {
    return -1;
  }
  const int dir = open(plan.probeDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    return -1;
  }
  alignas(8) char buffer[1024];
  const long n = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
  close(dir);
  int result = -1;
  // A failed or empty read (n <= 0) skips the loop and leaves -1. The loop stops at the first of
  // "a" or "b", skipping "." and "..".
  for (long at = 0; at < n && result < 0;) {
    // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
    unsigned short reclen;
    // memcpy reads the record length without assuming the record is aligned.
    std::memcpy(&reclen, buffer + at + 16, sizeof reclen);
    const char* name = buffer + at + 19;
    if (name[0] == 'a' && name[1] == '\0') {
      result = 0;
    } else if (name[0] == 'b' && name[1] == '\0') {
      result = 1;
    }
    at += reclen;
  }
  rmdir(plan.probeA.c_str());
  rmdir(plan.probeB.c_str());
  rmdir(plan.probeDir.c_str());
  return result;
}

// The order matters. The sources are opened before /dev is covered, the tree is built before /dev
// changes, and credentials are dropped last, because every mount needs root. Each failure reports
// its step through reportFd and exits 127.
[[noreturn]] void StageAndExec(const Plan& plan, int reportFd) {
  // The probe child leaves its standard streams alone, since ProbeNamespace supplies none.
  if (!plan.probeOnly) {
    if (dup2(plan.nullFd, STDIN_FILENO) < 0 || dup2(plan.outFd, STDOUT_FILENO) < 0 ||
        dup2(plan.errFd, STDERR_FILENO) < 0) {
      ChildFail(reportFd, kStepStdio);
    }
  }
  if (unshare(CLONE_NEWNS) != 0) {
    ChildFail(reportFd, kStepUnshare);
  }
  // Without this the mounts below would spread back to the host's namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    ChildFail(reportFd, kStepPrivate);
  }
  // The bind sources are opened in the new namespace (a bind from another
  // namespace's mount is refused) and before /dev is covered.
  const int memSource = open(plan.memPath.c_str(), O_PATH | O_CLOEXEC);
  const int nullSource = open("/dev/null", O_PATH | O_CLOEXEC);
  if (memSource < 0 || nullSource < 0 || dup3(memSource, kMemSourceFd, O_CLOEXEC) < 0 ||
      dup3(nullSource, kNullSourceFd, O_CLOEXEC) < 0) {
    ChildFail(reportFd, kStepMemDevice);
  }
  // Hides the host's PCI tree. MS_NODEV keeps device nodes in it from opening.
  if (mount("corvane-pci", plan.pciMount.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") !=
      0) {
    ChildFail(reportFd, kStepMountPci);
  }
  // Needed only when the tmpfs covers all of /sys, which then starts empty.
  for (const std::string& dir : plan.pciMountDirs) {
    if (mkdir(dir.c_str(), 0755) != 0) {
      ChildFail(reportFd, kStepTree);
    }
  }
  if (mkdir(plan.devicesDir.c_str(), 0755) != 0) {
    ChildFail(reportFd, kStepTree);
  }
  // libpci puts each device it reads at the head of its list, so it lists
  // them in the reverse of the directory's order; a tmpfs reads back in the
  // order of creation or its reverse, depending on the kernel.
  const int newestFirst = NewestFirst(plan);
  if (newestFirst < 0) {
    ChildFail(reportFd, kStepOrderProbe);
  }
  const std::size_t count = plan.devices.size();
  for (std::size_t k = 0; k < count; ++k) {
    // With devices A, B, C and newest-first listing, they are created in the order A, B, C and
    // read back C, B, A, which libpci reverses to A, B, C. With oldest-first listing they are
    // created as C, B, A, with the same result.
    const DeviceFolder& device = plan.devices[newestFirst == 1 ? k : count - 1 - k];
    if (mkdir(device.path.c_str(), 0755) != 0) {
      ChildFail(reportFd, kStepTree);
    }
    for (const CopyStep& file : device.files) {
      if (!CopyFile(file)) {
        ChildFail(reportFd, kStepCopy);
      }
    }
  }
  // After this, the host's /dev is hidden, which is why the null and mem sources were opened
  // earlier.
  if (mount("corvane-dev", "/dev", "tmpfs", MS_NOSUID, "mode=0755") != 0) {
    ChildFail(reportFd, kStepMountDev);
  }
  if (plan.mem != MemDevice::kMissing) {
    // A bind mount needs an existing file as its target, so an empty one is created and then
    // closed.
    const int placeholder = open("/dev/mem", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (placeholder < 0) {
      ChildFail(reportFd, kStepMemDevice);
    }
    close(placeholder);
    // kUnmappable binds /dev/null, which opens but does not map.
    const char* source = plan.mem == MemDevice::kFile ? kMemSourcePath : kNullSourcePath;
    if (mount(source, "/dev/mem", nullptr, MS_BIND, nullptr) != 0) {
      ChildFail(reportFd, kStepMemDevice);
    }
  }
  // A probe stops here: every mount succeeded, and exit status 0 with an empty report means
  // success.
  if (plan.probeOnly) {
    _exit(0);
  }
  if (plan.unprivileged) {
    // Raw calls: this is the only thread, and only its credentials matter.
    if (syscall(SYS_setgroups, 0, nullptr) != 0 ||
        syscall(SYS_setresgid, kNobody, kNobody, kNobody) != 0 ||
        syscall(SYS_setresuid, kNobody, kNobody, kNobody) != 0) {
      ChildFail(reportFd, kStepDropRoot);
    }
  }
  // On success, O_CLOEXEC closes reportFd, so the parent reads end of file with no failure record.
  execve(plan.program.c_str(), plan.argv.data(), environ);
  ChildFail(reportFd, kStepExec);
}

// Where the tree's tmpfs goes: over /sys/bus/pci, or over /sys when the host
// shows no PCI bus (libpci reads nothing else from /sys).
void PlaceTree(Plan& plan) {
  std::error_code error;
  std::string base = "/sys/bus/pci";
  if (fs::is_directory(base, error)) {
    plan.pciMount = base;
  } else {
    plan.pciMount = "/sys";
    plan.pciMountDirs = {"/sys/bus", base};
  }
  plan.devicesDir = base + "/devices";
  plan.probeDir = base + "/.order-probe";
  plan.probeA = plan.probeDir + "/a";
  plan.probeB = plan.probeDir + "/b";
}

// Guards against an out-of-range step read back from the pipe.
std::string ReasonOf(const ChildFailure& failure) {
  const char* step = failure.step >= 0 && failure.step < kStepCount ? kStepNames[failure.step]
                                                                      : "unknown step";
  return std::string(step) + ": " + std::strerror(failure.error);
}

// Move-only owner of one descriptor. Move assignment closes the descriptor it held before taking
// the other's.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) {
      close(fd_);
    }
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

// O_CLOEXEC keeps the pipe ends out of the executed program. The child's dup2 onto 0 to 2 gives
// those copies their own descriptors without the flag.
void MakePipe(Pipe& pipe) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  pipe.read = Fd(fds[0]);
  pipe.write = Fd(fds[1]);
}

// Drains the child's streams and its failure report until all three close,
// killing the child once the deadline passes.
void Collect(pid_t pid, int outFd, int errFd, int reportFd, std::chrono::milliseconds timeout,
             RunResult& result, std::string& report) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {reportFd, POLLIN, 0}};
  std::string* sinks[3] = {&result.out, &result.err, &report};
  int streams = 3;
  while (streams > 0) {
    int wait = -1;
    if (!result.timedOut) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        kill(pid, SIGKILL);
        result.timedOut = true;
      } else {
        // duration_cast truncates, so +1 makes a wakeup land at or past the deadline. Each wait is
        // capped at one second.
        wait = static_cast<int>(std::min<long long>(left.count() + 1, 1000));
      }
    }
    const int ready = poll(fds, 3, wait);
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    for (int i = 0; i < 3; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --streams;
      }
    }
  }
}

// Retries on EINTR. A run killed by a signal keeps status -1 and records the signal instead.
int Reap(pid_t pid, RunResult& result) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "waitpid");
    }
  }
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return status;
}

// Dry run of the staging with no streams or tree files, and /dev/null as the memory source. It
// returns the failed step's reason, a note on an abnormal end, or an empty string when namespaces
// work.
std::string ProbeNamespace() {
  Plan plan;
  plan.probeOnly = true;
  plan.mem = MemDevice::kUnmappable;
  plan.memPath = "/dev/null";
  PlaceTree(plan);
  Pipe report;
  MakePipe(report);
  const pid_t pid = fork();
  if (pid < 0) {
    return std::string("fork: ") + std::strerror(errno);
  }
  if (pid == 0) {
    StageAndExec(plan, report.write.get());
  }
  report.write.Reset();
  std::string bytes;
  char buffer[sizeof(ChildFailure)];
  for (;;) {
    const ssize_t n = read(report.read.get(), buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  RunResult ignored;
  const int status = Reap(pid, ignored);
  if (bytes.size() >= sizeof(ChildFailure)) {
    ChildFailure failure;
    std::memcpy(&failure, bytes.data(), sizeof failure);
    return ReasonOf(failure);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "the probe child ended abnormally";
  }
  return {};
}

// Shows control and non-ASCII bytes as \xNN (for example 0x1b becomes "\x1b"), and each newline as
// "\n" followed by a real line break, so the lines still match.
void PrintEscaped(std::ostream& os, const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      os << "\\n\n";
    } else if (byte < 0x20 || byte >= 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      os << code;
    } else {
      os << c;
    }
  }
}

}  // namespace

// Vendor and class keep PciDevice's defaults: the supported vendor and a RAID controller.
PciDevice Controller(std::string slot, std::uint64_t bar5, std::uint16_t device) {
  PciDevice result;
  result.slot = std::move(slot);
  result.device = device;
  result.bar5 = bar5;
  return result;
}

PciDevice OtherDevice(std::string slot, std::uint16_t vendor, std::uint16_t device) {
  PciDevice result;
  result.slot = std::move(slot);
  result.vendor = vendor;
  result.device = device;
  result.classCode = 0x010601;  // SATA AHCI
  result.bar5 = 0xF0000000;
  return result;
}

std::ostream& operator<<(std::ostream& os, const RunResult& result) {
  os << "status " << result.status << ", signal " << result.signal
     << (result.timedOut ? ", timed out" : "");
  if (!result.setupError.empty()) {
    os << ", setup failed: " << result.setupError;
  }
  os << "\n--- stdout ---\n";
  PrintEscaped(os, result.out);
  os << "\n--- stderr ---\n";
  PrintEscaped(os, result.err);
  return os << "\n";
}

std::string DescribeArgs(const std::vector<std::string>& args) {
  std::string text = "args:";
  for (const std::string& word : args) {
    text += " '" + word + "'";
  }
  return text;
}

// Duplicate slots are rejected before any temporary folder is made, so nothing is left behind.
FakeMachine::FakeMachine(std::vector<PciDevice> devices)
    : devices_(std::move(devices)), windows_(devices_.size()) {
  std::set<std::string> slots;
  for (const PciDevice& device : devices_) {
    if (!slots.insert(device.slot).second) {
      throw std::invalid_argument("two devices in slot " + device.slot);
    }
  }
  std::string pattern = (fs::temp_directory_path() / "corvane-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  root_ = pattern;
  WriteTree();

  // Room for the highest window; the file stays sparse below it.
  std::uint64_t size = kWindowSize;
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    size = std::max<std::uint64_t>(size, WindowOffset(i) + kWindowSize);
  }
  const long page = sysconf(_SC_PAGESIZE);
  size = (size + static_cast<std::uint64_t>(page) - 1) / static_cast<std::uint64_t>(page) *
         static_cast<std::uint64_t>(page);
  // O_EXCL fails rather than reuse a file. ftruncate allocates no blocks, so the file stays
  // sparse.
  const Fd mem(open(MemoryFile().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (mem.get() < 0 || ftruncate(mem.get(), static_cast<off_t>(size)) != 0) {
    throw std::system_error(errno, std::generic_category(), "memory file");
  }
}

// Any mappings made by Window() are released before the folder and memory file are removed.
FakeMachine::~FakeMachine() {
  for (const Mapping& mapping : windows_) {
    if (mapping.base != nullptr) {
      munmap(mapping.base, mapping.length);
    }
  }
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void FakeMachine::WriteTree() const {
  const fs::path devicesDir = PciTree() / "devices";
  fs::create_directories(devicesDir);
  for (const PciDevice& device : devices_) {
    const fs::path dir = devicesDir / device.slot;
    fs::create_directory(dir);
    WriteFile(dir / "vendor", Hex(device.vendor, 4));
    WriteFile(dir / "device", Hex(device.device, 4));
    WriteFile(dir / "class", Hex(device.classCode, 6));
    WriteFile(dir / "irq", std::to_string(device.irq) + "\n");
    WriteFile(dir / "resource", ResourceFile(device));
    WriteFile(dir / "config", ConfigSpace(device));
  }
}

// Drops BAR5's upper 32 bits and flag nibble: 0xFE000004 gives 0xFE000000. at() throws for an
// unknown index.
std::uint64_t FakeMachine::WindowOffset(std::size_t i) const {
  return devices_.at(i).bar5 & 0xFFFFFFF0ULL;
}

// Maps lazily once per device and caches the mapping. mmap needs a page-aligned offset, so for a
// window at 0xFE000800 with 4 KiB pages it maps 0x1A00 bytes from 0xFE000000 and returns base +
// 0x800. The descriptor closes after mmap while the mapping stays.
volatile std::uint8_t* FakeMachine::Window(std::size_t i) {
  const std::uint64_t offset = WindowOffset(i);
  Mapping& mapping = windows_.at(i);
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const std::uint64_t base = offset / page * page;
  if (mapping.base == nullptr) {
    const Fd mem(open(MemoryFile().c_str(), O_RDWR | O_CLOEXEC));
    if (mem.get() < 0) {
      throw std::system_error(errno, std::generic_category(), "open memory file");
    }
    const std::size_t length = static_cast<std::size_t>(offset - base) + kWindowSize;
    void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, mem.get(),
                         static_cast<off_t>(base));
    if (address == MAP_FAILED) {
      throw std::system_error(errno, std::generic_category(), "map memory file");
    }
    mapping = {address, length};
  }
  return static_cast<volatile std::uint8_t*>(mapping.base) + (offset - base);
}

// Writes through the volatile window, which is shared with the memory file that the tool maps.
void FakeMachine::SetFirmwareVersion(std::size_t i, const std::array<std::uint8_t, 6>& bytes) {
  volatile std::uint8_t* window = Window(i);
  for (std::size_t b = 0; b < bytes.size(); ++b) {
    window[kFwVersionOffset + b] = bytes[b];
  }
}

// The tree is read back from disk at each call, so edits made after construction take effect. File
// names and extra folders are sorted so the copy order is the same on every run.
RunResult FakeMachine::Run(const std::vector<std::string>& args,
                           const RunOptions& options) const {
  RunResult result;
  Plan plan;
  PlaceTree(plan);
  plan.mem = options.mem;
  plan.unprivileged = options.unprivileged;
  plan.program = options.program.empty() ? ToolPath() : options.program;

  // The listed devices first, in order, then whatever a test added by hand.
  const fs::path devicesDir = PciTree() / "devices";
  std::vector<std::string> slots;
  for (const PciDevice& device : devices_) {
    slots.push_back(device.slot);
  }
  std::vector<std::string> extra;
  for (const fs::directory_entry& entry : fs::directory_iterator(devicesDir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory() && std::find(slots.begin(), slots.end(), name) == slots.end()) {
      extra.push_back(name);
    }
  }
  std::sort(extra.begin(), extra.end());
  slots.insert(slots.end(), extra.begin(), extra.end());
  for (const std::string& slot : slots) {
    DeviceFolder folder;
    folder.path = plan.devicesDir + "/" + slot;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(devicesDir / slot)) {
      if (entry.is_regular_file()) {
        names.push_back(entry.path().filename().string());
      }
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      folder.files.push_back({(devicesDir / slot / name).string(), folder.path + "/" + name});
    }
    plan.devices.push_back(std::move(folder));
  }

  // Opened in the parent because the child's /dev is covered. It is held open until Run returns.
  const Fd null(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null.get() < 0) {
    result.setupError = std::string("open /dev/null: ") + std::strerror(errno);
    return result;
  }
  plan.nullFd = null.get();
  plan.memPath = MemoryFile().string();

  plan.argvText.push_back(options.argv0.empty() ? plan.program : options.argv0);
  plan.argvText.insert(plan.argvText.end(), args.begin(), args.end());
  // Pointers are taken only after argvText is complete, since a later push_back could reallocate
  // and leave them dangling.
  for (std::string& word : plan.argvText) {
    plan.argv.push_back(word.data());
  }
  plan.argv.push_back(nullptr);

  Pipe out;
  Pipe err;
  Pipe report;
  MakePipe(out);
  MakePipe(err);
  MakePipe(report);
  plan.outFd = out.write.get();
  plan.errFd = err.write.get();

  const pid_t pid = fork();
  if (pid < 0) {
    result.setupError = std::string("fork: ") + std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    StageAndExec(plan, report.write.get());
  }
  // The parent must drop its write ends. Otherwise the read ends never reach end of file, and
  // Collect would wait until the timeout.
  out.write.Reset();
  err.write.Reset();
  report.write.Reset();

  std::string failure;
  Collect(pid, out.read.get(), err.read.get(), report.read.get(), options.timeout, result,
          failure);
  Reap(pid, result);
  // A partial record decodes to nothing and leaves setupError empty.
  if (failure.size() >= sizeof(ChildFailure)) {
    ChildFailure decoded;
    std::memcpy(&decoded, failure.data(), sizeof decoded);
    result.setupError = ReasonOf(decoded);
  }
  return result;
}

// CORVANE_VCMD_PATH is a macro supplied at compile time.
std::string ToolPath() {
  return CORVANE_VCMD_PATH;
}

// The static local runs the probe on the first call only, and later calls return the stored
// reason.
std::string NamespaceUnavailableReason() {
  static const std::string reason = ProbeNamespace();
  return reason;
}

// Only the exact value "true" counts; any other value, or an unset variable, is treated as not CI.
bool RunningInCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace e2e
