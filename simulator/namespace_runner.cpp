// The namespace runner. Everything the child needs is prepared before fork:
// after it, in a process that may have other threads, the child makes system
// calls only, and reports the step that failed through a pipe.
#include "simulator/namespace_runner.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <system_error>

extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kNobody = 65534;

struct CopyStep {
  std::string from;
  std::string to;
};

struct DeviceFolder {
  std::string path;  // below the mounted PCI tree
  std::vector<CopyStep> files;
};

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
  std::vector<std::string> securityDirs;  // made if missing, the last one covered; none: untouched
  std::string lockdownPath;
  std::string lockdownText;  // empty: no lockdown file
  std::vector<int> closedStreams;
  bool dropRawIo = false;
  UserNamespace userNamespace = UserNamespace::kHost;
  std::string rootOnlyMap;  // "0 <the run's user> 1"
  bool hideNamespaces = false;
  std::vector<sock_filter> mapFilter;  // empty: no seccomp filter
  unsigned openFileLimit = 0;
  int nullFd = -1;
  int outFd = -1;
  int errFd = -1;
  bool unprivileged = false;
  std::string program;
  std::vector<std::string> argvText;
  std::vector<char*> argv;
  std::vector<std::string> envText;
  std::vector<char*> envp;
};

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
  kStepSecurityFs,
  kStepHideNamespaces,
  kStepFileLimit,
  kStepDropRoot,
  kStepDropRawIo,
  kStepUserNamespace,
  kStepMapFilter,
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
    "stage /sys/kernel/security",
    "cover /proc/self/ns",
    "set the open-file limit",
    "drop to uid/gid 65534",
    "drop CAP_SYS_RAWIO from the bounding set",
    "enter a user namespace of its own",
    "install the seccomp filter that refuses the window's mapping",
    "exec",
};

// Fixed descriptor numbers, so that the paths naming them exist before fork.
constexpr int kMemSourceFd = 1000;
constexpr int kNullSourceFd = 1001;
constexpr char kMemSourcePath[] = "/proc/self/fd/1000";
constexpr char kNullSourcePath[] = "/proc/self/fd/1001";

struct ChildFailure {
  int step;
  int error;
};

[[noreturn]] void ChildFail(int reportFd, Step step) {
  const ChildFailure failure{step, errno};
  [[maybe_unused]] const ssize_t n = write(reportFd, &failure, sizeof failure);
  _exit(127);
}

// Writes text into the file at path, relative to the folder dir.
bool WriteText(const char* path, const char* text, int dir = AT_FDCWD) {
  const int fd = openat(dir, path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const auto length = static_cast<ssize_t>(std::strlen(text));
  const bool written = write(fd, text, static_cast<std::size_t>(length)) == length;
  close(fd);
  return written;
}

// Makes the process the root of a new user namespace whose uid and gid maps
// read "0 0 4294967295". Only a process privileged in the parent namespace
// may write such maps, so a child still there writes them once the parent
// has moved; /proc/<pid> is opened first, so the child needs no number.
bool EnterIdentityNamespace() {
  static constexpr char kFullMap[] = "0 0 4294967295\n";
  int moved[2];
  const int procSelf = open("/proc/self", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (procSelf < 0 || pipe2(moved, O_CLOEXEC) != 0) {
    return false;
  }
  const pid_t writer = fork();
  if (writer < 0) {
    return false;
  }
  if (writer == 0) {
    close(moved[1]);
    char byte;
    if (read(moved[0], &byte, 1) != 1) {
      _exit(1);
    }
    const bool written = WriteText("uid_map", kFullMap, procSelf) &&
                         WriteText("gid_map", kFullMap, procSelf);
    _exit(written ? 0 : 1);
  }
  close(moved[0]);
  const bool unshared = unshare(CLONE_NEWUSER) == 0;
  // Closed without a byte when the move failed: the writer gives up.
  const bool told = unshared && write(moved[1], "x", 1) == 1;
  close(moved[1]);
  close(procSelf);
  int status = 0;
  while (waitpid(writer, &status, 0) < 0) {
    if (errno != EINTR) {
      return false;
    }
  }
  return told && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Makes the process the root of a new user namespace that maps only 0, to
// the user it is now. From inside, a process may map only its own IDs, and
// its groups only once setgroups is denied.
bool EnterRootOnlyNamespace(const char* map) {
  return unshare(CLONE_NEWUSER) == 0 && WriteText("/proc/self/uid_map", map) &&
         WriteText("/proc/self/setgroups", "deny") && WriteText("/proc/self/gid_map", map);
}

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
  for (long at = 0; at < n && result < 0;) {
    // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
    unsigned short reclen;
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

[[noreturn]] void StageAndExec(const Plan& plan, int reportFd) {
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
  if (mount("corvane-pci", plan.pciMount.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") !=
      0) {
    ChildFail(reportFd, kStepMountPci);
  }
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
  if (mount("corvane-dev", "/dev", "tmpfs", MS_NOSUID, "mode=0755") != 0) {
    ChildFail(reportFd, kStepMountDev);
  }
  if (plan.mem != MemDevice::kMissing) {
    const int node = open("/dev/mem", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (node < 0) {
      ChildFail(reportFd, kStepMemDevice);
    }
    if (plan.mem == MemDevice::kImmutable) {
      int flags = 0;
      if (ioctl(node, FS_IOC_GETFLAGS, &flags) != 0) {
        ChildFail(reportFd, kStepMemDevice);
      }
      flags |= FS_IMMUTABLE_FL;
      if (ioctl(node, FS_IOC_SETFLAGS, &flags) != 0) {
        ChildFail(reportFd, kStepMemDevice);
      }
    }
    close(node);
    const char* source = plan.mem == MemDevice::kFile ? kMemSourcePath : kNullSourcePath;
    if (plan.mem != MemDevice::kImmutable &&
        mount(source, "/dev/mem", nullptr, MS_BIND, nullptr) != 0) {
      ChildFail(reportFd, kStepMemDevice);
    }
  }
  if (!plan.securityDirs.empty()) {
    for (const std::string& dir : plan.securityDirs) {
      if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        ChildFail(reportFd, kStepSecurityFs);
      }
    }
    if (mount("corvane-security", plan.securityDirs.back().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
              "mode=0755") != 0) {
      ChildFail(reportFd, kStepSecurityFs);
    }
    if (!plan.lockdownText.empty()) {
      const int file = open(plan.lockdownPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0444);
      if (file < 0 || write(file, plan.lockdownText.data(), plan.lockdownText.size()) !=
                          static_cast<ssize_t>(plan.lockdownText.size())) {
        ChildFail(reportFd, kStepSecurityFs);
      }
      close(file);
    }
  }
  // Mounted on the folder /proc/self names now, /proc/<pid>/ns: the
  // program keeps the pid through exec.
  if (plan.hideNamespaces &&
      mount("corvane-ns", "/proc/self/ns", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0555") != 0) {
    ChildFail(reportFd, kStepHideNamespaces);
  }
  if (plan.probeOnly) {
    _exit(0);
  }
  // Before root is dropped: taking a capability out of the bounding set needs
  // CAP_SETPCAP. Root's exec then computes its permitted set without it.
  if (plan.dropRawIo && prctl(PR_CAPBSET_DROP, CAP_SYS_RAWIO, 0, 0, 0) != 0) {
    ChildFail(reportFd, kStepDropRawIo);
  }
  if (plan.unprivileged) {
    // Raw calls: this is the only thread, and only its credentials matter.
    if (syscall(SYS_setgroups, 0, nullptr) != 0 ||
        syscall(SYS_setresgid, kNobody, kNobody, kNobody) != 0 ||
        syscall(SYS_setresuid, kNobody, kNobody, kNobody) != 0) {
      ChildFail(reportFd, kStepDropRoot);
    }
  }
  if (plan.openFileLimit != 0) {
    const rlimit limit{plan.openFileLimit, plan.openFileLimit};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      ChildFail(reportFd, kStepFileLimit);
    }
  }
  // After the mounts, which the new namespace could no longer make.
  if (plan.userNamespace != UserNamespace::kHost) {
    // Dropping root made the process undumpable, which gives its /proc files
    // to root: it could not write its own maps.
    if (plan.unprivileged && prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0) {
      ChildFail(reportFd, kStepUserNamespace);
    }
    const bool entered = plan.userNamespace == UserNamespace::kIdentity
                             ? EnterIdentityNamespace()
                             : EnterRootOnlyNamespace(plan.rootOnlyMap.c_str());
    if (!entered) {
      ChildFail(reportFd, kStepUserNamespace);
    }
  }
  if (!plan.mapFilter.empty()) {
    const sock_fprog program{static_cast<unsigned short>(plan.mapFilter.size()),
                             const_cast<sock_filter*>(plan.mapFilter.data())};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      ChildFail(reportFd, kStepMapFilter);
    }
  }
  // Last, so that no descriptor the staging opens takes a closed stream's number.
  for (const int stream : plan.closedStreams) {
    close(stream);
  }
  execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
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

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
#error "the map-refusal filter knows no audit architecture for this machine"
#endif

// A seccomp program that fails mmap(..., length, ..., MAP_SHARED | ..., ...)
// with error and lets every other call through. The loader's and the
// allocator's mappings are private or of other lengths.
std::vector<sock_filter> MapRefusalFilter(std::size_t length, int error) {
  constexpr std::uint32_t kArch = offsetof(seccomp_data, arch);
  constexpr std::uint32_t kNr = offsetof(seccomp_data, nr);
  // Arguments are 64-bit; on a little-endian machine the low word comes first.
  constexpr std::uint32_t kLengthLow = offsetof(seccomp_data, args) + 1 * 8;
  constexpr std::uint32_t kLengthHigh = kLengthLow + 4;
  constexpr std::uint32_t kFlagsLow = offsetof(seccomp_data, args) + 3 * 8;
  const auto low = static_cast<std::uint32_t>(length);
  const auto high = static_cast<std::uint32_t>(static_cast<std::uint64_t>(length) >> 32);
  std::vector<sock_filter> program;
  // Lets the call through unless the word at offset equals value.
  auto allowUnlessEqual = [&program](std::uint32_t offset, std::uint32_t value) {
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 1, 0));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  };
  allowUnlessEqual(kArch, kAuditArch);
  allowUnlessEqual(kNr, SYS_mmap);
  allowUnlessEqual(kLengthLow, low);
  allowUnlessEqual(kLengthHigh, high);
  program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlagsLow));
  program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, MAP_SHARED, 0, 1));
  program.push_back(BPF_STMT(
      BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)));
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return program;
}

std::string ReasonOf(const ChildFailure& failure) {
  const char* step = failure.step >= 0 && failure.step < kStepCount ? kStepNames[failure.step]
                                                                      : "unknown step";
  return std::string(step) + ": " + std::strerror(failure.error);
}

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
void Collect(pid_t pid, int outFd, int errFd, int reportFd, const StagedRun& run,
             RunResult& result, std::string& report) {
  const auto deadline = std::chrono::steady_clock::now() + run.timeout;
  pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {reportFd, POLLIN, 0}};
  std::string* sinks[3] = {&result.out, &result.err, &report};
  int streams = 3;
  bool signalled = !run.signalWhen;
  while (streams > 0) {
    if (!signalled && run.signalWhen()) {
      kill(pid, run.signal);
      signalled = true;
    }
    int wait = -1;
    if (!result.timedOut) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        kill(pid, SIGKILL);
        result.timedOut = true;
      } else {
        wait = static_cast<int>(std::min<long long>(left.count() + 1, 1000));
      }
    }
    if (!signalled) {
      wait = 10;  // the condition is asked again soon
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

// This process's environment with the given "NAME=value" entries put in,
// each replacing an entry of the same name.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> result;
  auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& e) {
      return name(e) == name(text);
    });
    if (!replaced) {
      result.push_back(text);
    }
  }
  result.insert(result.end(), extra.begin(), extra.end());
  return result;
}

// A copy of a program in a fresh folder that every user may enter, removed
// with the object. An empty source makes no copy.
class ProgramCopy {
  // rwxr-xr-x: the folder and the program, for any user.
  static constexpr fs::perms kReachable = fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec;

 public:
  explicit ProgramCopy(const std::string& source) {
    if (source.empty()) {
      return;
    }
    std::string pattern = (fs::temp_directory_path() / "corvane-program-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    folder_ = pattern;
    fs::permissions(folder_, kReachable);
    path_ = (folder_ / fs::path(source).filename()).string();
    fs::copy_file(source, path_);
    fs::permissions(path_, kReachable);
  }
  ~ProgramCopy() {
    std::error_code ignored;
    if (!folder_.empty()) {
      fs::remove_all(folder_, ignored);
    }
  }
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;
  const std::string& path() const { return path_; }

 private:
  fs::path folder_;
  std::string path_;
};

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

RunResult RunInNamespace(const StagedRun& run) {
  RunResult result;
  Plan plan;
  PlaceTree(plan);
  plan.mem = run.mem;
  if (run.lockdown) {
    plan.securityDirs = {"/sys/kernel", "/sys/kernel/security"};
    plan.lockdownPath = "/sys/kernel/security/lockdown";
    plan.lockdownText = *run.lockdown;
  }
  plan.closedStreams = run.closedStreams;
  plan.dropRawIo = run.dropRawIo;
  plan.userNamespace = run.userNamespace;
  plan.rootOnlyMap = "0 " + std::to_string(run.unprivileged ? kNobody : 0) + " 1\n";
  plan.hideNamespaces = run.hideNamespaces;
  if (run.mapRefusal) {
    plan.mapFilter = MapRefusalFilter(run.mapRefusal->length, run.mapRefusal->error);
  }
  plan.openFileLimit = run.openFileLimit;
  plan.unprivileged = run.unprivileged;
  plan.program = run.program;
  for (const PciFolder& source : run.pciTree) {
    DeviceFolder folder;
    folder.path = plan.devicesDir + "/" + source.slot;
    for (const fs::path& file : source.files) {
      folder.files.push_back({file.string(), folder.path + "/" + file.filename().string()});
    }
    plan.devices.push_back(std::move(folder));
  }

  const Fd null(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null.get() < 0) {
    result.setupError = std::string("open /dev/null: ") + std::strerror(errno);
    return result;
  }
  plan.nullFd = null.get();
  plan.memPath = run.memoryFile;

  plan.argvText = run.argv;
  for (std::string& word : plan.argvText) {
    plan.argv.push_back(word.data());
  }
  plan.argv.push_back(nullptr);
  plan.envText = EnvironmentWith(run.environment);
  for (std::string& entry : plan.envText) {
    plan.envp.push_back(entry.data());
  }
  plan.envp.push_back(nullptr);

  // An unprivileged run may not be able to reach the program where it was
  // built (a clone in a folder only root can enter): it runs a copy.
  const ProgramCopy copy(run.unprivileged ? run.program : std::string());
  if (!copy.path().empty()) {
    plan.program = copy.path();
  }
  Fd full;
  if (run.stdoutToFull) {
    full = Fd(open("/dev/full", O_WRONLY | O_CLOEXEC));
    if (full.get() < 0) {
      result.setupError = std::string("open /dev/full: ") + std::strerror(errno);
      return result;
    }
  }


  Fd errFile;
  if (!run.stderrFile.empty()) {
    errFile = Fd(open(run.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (errFile.get() < 0) {
      result.setupError = "open " + run.stderrFile + ": " + std::strerror(errno);
      return result;
    }
  }

  Pipe out;
  Pipe err;
  Pipe report;
  MakePipe(out);
  MakePipe(err);
  MakePipe(report);
  plan.outFd = run.stdoutToFull ? full.get() : out.write.get();
  plan.errFd = run.mergeStderr    ? out.write.get()
               : errFile.get() >= 0 ? errFile.get()
                                    : err.write.get();

  const pid_t pid = fork();
  if (pid < 0) {
    result.setupError = std::string("fork: ") + std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    StageAndExec(plan, report.write.get());
  }
  out.write.Reset();
  err.write.Reset();
  report.write.Reset();

  std::string failure;
  Collect(pid, out.read.get(), err.read.get(), report.read.get(), run, result, failure);
  Reap(pid, result);
  if (errFile.get() >= 0) {
    std::ifstream file(run.stderrFile, std::ios::binary);
    result.err.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  if (failure.size() >= sizeof(ChildFailure)) {
    ChildFailure decoded;
    std::memcpy(&decoded, failure.data(), sizeof decoded);
    result.setupError = ReasonOf(decoded);
  }
  return result;
}

std::string NamespaceUnavailableReason() {
  static const std::string reason = ProbeNamespace();
  return reason;
}

bool RunningInCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace e2e
