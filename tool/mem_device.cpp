// Opening /dev/mem. Every write through this descriptor lands in physical
// memory, so it must never stand in for a standard stream, and a refusal must
// send the administrator to its real cause.
#include "tool/mem_device.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool/output.h"

namespace {

constexpr char kLockdownFile[] = "/sys/kernel/security/lockdown";
constexpr char kUidMapFile[] = "/proc/self/uid_map";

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

// Reads the effective capability set with capget(2); false when it cannot.
bool EffectiveSetHasRawIo(bool& held) {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
  if (syscall(SYS_capget, &header, data.data()) != 0) {
    return false;
  }
  held = (data[CAP_TO_INDEX(CAP_SYS_RAWIO)].effective & CAP_TO_MASK(CAP_SYS_RAWIO)) != 0;
  return true;
}

// The kernel asks for CAP_SYS_RAWIO in the initial user namespace: a
// capability that a user namespace grants its own root does not count.
RawIoCapability CheckRawIo() {
  bool held = false;
  if (!EffectiveSetHasRawIo(held)) {
    return RawIoCapability::kUnknown;
  }
  if (!held) {
    return RawIoCapability::kMissing;
  }
  std::array<char, 256> text{};
  const ssize_t length = ReadKernelText(kUidMapFile, text);
  if (length < 0) {
    return RawIoCapability::kUnknown;
  }
  return MapsEveryUidToItself(std::string_view(text.data(), static_cast<std::size_t>(length)))
             ? RawIoCapability::kHeld
             : RawIoCapability::kMissing;
}

// Splits off the next word of text, skipping blanks and line ends.
std::string_view NextWord(std::string_view& text) {
  const std::size_t start = text.find_first_not_of(" \t\n");
  if (start == std::string_view::npos) {
    text = {};
    return {};
  }
  text.remove_prefix(start);
  const std::size_t end = std::min(text.find_first_of(" \t\n"), text.size());
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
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

bool MapsEveryUidToItself(std::string_view uidMap) {
  // One line: inside ID 0, outside ID 0, and every one of the 2^32 - 1 IDs.
  const std::string_view inside = NextWord(uidMap);
  const std::string_view outside = NextWord(uidMap);
  const std::string_view count = NextWord(uidMap);
  return inside == "0" && outside == "0" && count == "4294967295" && NextWord(uidMap).empty();
}

void OpenFailureHint(const OpenRefusal& refusal, std::span<char> hint) {
  hint[0] = '\0';
  if (!refusal.root) {
    if (refusal.error == EACCES || refusal.error == EPERM) {
      std::snprintf(hint.data(), hint.size(), " (run the tool as root)");
    }
    return;
  }
  if (refusal.error != EPERM) {
    return;
  }
  if (refusal.rawIo == RawIoCapability::kMissing) {
    std::snprintf(hint.data(), hint.size(),
                  " (the process lacks the CAP_SYS_RAWIO capability, as in a container)");
  } else if (!refusal.lockdownMode.empty()) {
    std::snprintf(hint.data(), hint.size(),
                  " (the kernel is locked down in %.*s mode, usually turned on by Secure Boot, "
                  "and lockdown closes /dev/mem to root as well)",
                  static_cast<int>(refusal.lockdownMode.size()), refusal.lockdownMode.data());
  } else if (refusal.rawIo == RawIoCapability::kHeld) {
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
    OpenRefusal refusal{error, geteuid() == 0, RawIoCapability::kUnknown, {}};
    std::array<char, kLockdownModeSize> mode{};
    // Looked into only when the kernel refused root: the causes to tell apart.
    if (refusal.root && error == EPERM) {
      refusal.rawIo = CheckRawIo();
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
