// Opening /dev/mem. Every write through this descriptor lands in physical
// memory, so it must never stand in for a standard stream, and a refusal must
// send the administrator to its real cause.
#include "tool/mem_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool/output.h"

namespace {

constexpr char kLockdownFile[] = "/sys/kernel/security/lockdown";

// Reads the kernel's lockdown mode into mode; false when it is not locked
// down or the file cannot be read.
bool KernelLockedDown(std::span<char> mode) {
  const int fd = open(kLockdownFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  std::array<char, 128> text{};
  ssize_t length;
  do {
    length = read(fd, text.data(), text.size());
  } while (length < 0 && errno == EINTR);
  close(fd);
  return length > 0 &&
         LockedDownMode(std::string_view(text.data(), static_cast<std::size_t>(length)), mode);
}

// The remedy after a refused open, in parentheses, or nothing. Root is refused
// only by the kernel: by its lockdown, or for want of CAP_SYS_RAWIO.
void OpenFailureHint(int error, std::span<char> hint) {
  hint[0] = '\0';
  if (geteuid() != 0) {
    if (error == EACCES || error == EPERM) {
      std::snprintf(hint.data(), hint.size(), " (run the tool as root)");
    }
    return;
  }
  if (error != EPERM) {
    return;
  }
  std::array<char, 32> mode{};
  if (KernelLockedDown(mode)) {
    std::snprintf(hint.data(), hint.size(),
                  " (the kernel is locked down in %s mode, usually turned on by Secure Boot, "
                  "and lockdown closes /dev/mem to root as well)",
                  mode.data());
  } else {
    std::snprintf(hint.data(), hint.size(),
                  " (the process lacks the CAP_SYS_RAWIO capability, as in a container)");
  }
}

}  // namespace

bool LockedDownMode(std::string_view text, std::span<char> mode) {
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

int OpenMemDevice() {
  const int fd = open(kMemDevice, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    std::array<char, 160> hint{};
    OpenFailureHint(error, hint);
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
