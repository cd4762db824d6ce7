// Opening /dev/mem. Every write through this descriptor lands in physical
// memory, so it must never stand in for a standard stream, and a refusal must
// send the administrator to its real cause.
#include "tool/mem_device.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool/output.h"

namespace {

constexpr char kLockdownFile[] = "/sys/kernel/security/lockdown";
constexpr char kUserNamespaceLink[] = "/proc/self/ns/user";
// The inode number that the kernel gives its initial user namespace
// (PROC_USER_INIT_INO), fixed since Linux 3.8. A namespace that maps every
// ID to itself reads like the initial one in uid_map; only this tells them
// apart.
constexpr ino_t kInitialUserNamespaceInode = 0xEFFFFFFD;

// Reads a small text file of the kernel's into text; its length, or -1.
ssize_t ReadKernelText(const char* path, std::span<char> text) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  ssize_t length;
  do {
    length = read(fd, text.data(), text.size());
  } while (length < 0 && errno == EINTR);
  close(fd);
  return length;
}

// Reads the kernel's lockdown mode into mode; false when it is not locked
// down or the file cannot be read.
bool KernelLockedDown(std::span<char, kLockdownModeSize> mode) {
  std::array<char, 128> text{};
  const ssize_t length = ReadKernelText(kLockdownFile, text);
  return length > 0 &&
         LockedDownMode(std::string_view(text.data(), static_cast<std::size_t>(length)), mode);
}

// Reads the effective capability set with capget(2).
Known RawIoInEffectiveSet() {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
  if (syscall(SYS_capget, &header, data.data()) != 0) {
    return Known::kUnknown;
  }
  return (data[CAP_TO_INDEX(CAP_SYS_RAWIO)].effective & CAP_TO_MASK(CAP_SYS_RAWIO)) != 0
             ? Known::kYes
             : Known::kNo;
}

// Unknown where /proc is not mounted: nothing else names the namespace.
Known InInitialUserNamespace() {
  struct stat link {};
  if (stat(kUserNamespaceLink, &link) != 0) {
    return Known::kUnknown;
  }
  return link.st_ino == kInitialUserNamespaceInode ? Known::kYes : Known::kNo;
}

}  // namespace

bool LockedDownMode(std::string_view text, std::span<char, kLockdownModeSize> mode) {
  const std::size_t open = text.find('[');
  const std::size_t close = text.find(']', open);
  if (open == std::string_view::npos || close == std::string_view::npos) {
    return false;
  }
  const std::string_view name = text.substr(open + 1, close - open - 1);
  // The kernel names its modes in lower-case letters; anything else is not
  // a mode to show.
  if (name.empty() || name.size() >= mode.size() || name == "none" ||
      name.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string_view::npos) {
    return false;
  }
  name.copy(mode.data(), name.size());
  mode[name.size()] = '\0';
  return true;
}

void OpenFailureHint(const OpenRefusal& refusal, std::span<char> hint) {
  hint[0] = '\0';
  if (!refusal.root) {
    if (refusal.error == EACCES || refusal.error == EPERM) {
      std::snprintf(hint.data(), hint.size(), " (run the tool as root)");
    }
    return;
  }
  // The owner of /dev/mem is not mapped into a namespace that an ordinary
  // user made, so root there has no more file rights than that user.
  if (refusal.error == EACCES) {
    if (refusal.initialUserNamespace == Known::kNo) {
      std::snprintf(hint.data(), hint.size(),
                    " (the process is root only inside a user namespace, as in a rootless "
                    "container)");
    }
    return;
  }
  if (refusal.error != EPERM) {
    return;
  }
  const bool rawIoMissing =
      refusal.rawIoInEffectiveSet == Known::kNo || refusal.initialUserNamespace == Known::kNo;
  const bool rawIoHeld =
      refusal.rawIoInEffectiveSet == Known::kYes && refusal.initialUserNamespace == Known::kYes;
  if (rawIoMissing) {
    std::snprintf(hint.data(), hint.size(),
                  " (the process lacks the CAP_SYS_RAWIO capability, as in a container)");
  } else if (!refusal.lockdownMode.empty()) {
    std::snprintf(hint.data(), hint.size(),
                  " (the kernel is locked down in %.*s mode, usually turned on by Secure Boot, "
                  "and lockdown closes /dev/mem to root as well)",
                  static_cast<int>(refusal.lockdownMode.size()), refusal.lockdownMode.data());
  } else if (rawIoHeld) {
    std::snprintf(hint.data(), hint.size(),
                  " (the process holds CAP_SYS_RAWIO and the kernel shows no lockdown, so a "
                  "device cgroup, a container's or service's device policy, or a security "
                  "module forbids it)");
  }
}

int OpenMemDevice() {
  const int fd = open(kMemDevice, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    OpenRefusal refusal{error, geteuid() == 0, Known::kUnknown, Known::kUnknown, {}};
    std::array<char, kLockdownModeSize> mode{};
    // Looked into only when the kernel refused root: the causes to tell apart.
    if (refusal.root && (error == EPERM || error == EACCES)) {
      refusal.initialUserNamespace = InInitialUserNamespace();
    }
    if (refusal.root && error == EPERM) {
      refusal.rawIoInEffectiveSet = RawIoInEffectiveSet();
      if (KernelLockedDown(mode)) {
        refusal.lockdownMode = mode.data();
      }
    }
    std::array<char, 256> hint{};
    OpenFailureHint(refusal, hint);
    ReportError("cannot open %s: %s%s", kMemDevice, std::strerror(error), hint.data());
    return -1;
  }
  // Started with a standard stream closed, the open took its number: every
  // line printed to that stream would be written into physical memory. The
  // stream stays closed, so its writes fail as they would have.
  if (fd > STDERR_FILENO) {
    return fd;
  }
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) {
    // F_DUPFD says EINVAL when the open-file limit leaves no number above 2.
    const int error = errno == EINVAL ? EMFILE : errno;
    // Closed first: the number may be standard error's.
    close(fd);
    ReportError("cannot open %s: %s", kMemDevice, std::strerror(error));
    return -1;
  }
  close(fd);
  return moved;
}
