// The physical-memory device: how the tool opens it and, when it cannot, what
// the administrator is told.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

inline constexpr char kMemDevice[] = "/dev/mem";

// Opens /dev/mem for reading and writing on a descriptor above the standard
// streams and returns it; on failure says why on standard error and returns -1.
int OpenMemDevice();

// Room for a lockdown mode's name and its terminating zero.
inline constexpr std::size_t kLockdownModeSize = 32;

// The lockdown mode that the text of /sys/kernel/security/lockdown puts in
// brackets, copied into mode when it is a mode other than "none"; false when
// the kernel is not locked down or the text shows no mode.
bool LockedDownMode(std::string_view text, std::span<char, kLockdownModeSize> mode);

// Whether the process holds CAP_SYS_RAWIO where the kernel asks for it before
// it opens /dev/mem: in the initial user namespace.
enum class RawIoCapability {
  kHeld,
  kMissing,  // not in the effective set, or held only inside a user namespace
  kUnknown,  // the process's own credentials could not be read
};

// Whether the text of /proc/self/uid_map maps every user ID to itself, as the
// initial user namespace does and a rootless container's namespace does not.
bool MapsEveryUidToItself(std::string_view uidMap);

// What was found out about a root process whose open of /dev/mem was refused.
struct OpenRefusal {
  int error;                      // the open's errno
  bool root;                      // effective user ID 0
  RawIoCapability rawIo;
  std::string_view lockdownMode;  // the lockdown mode shown, or empty
};

// Writes the remedy after a refused open into hint, in parentheses after a
// blank, or an empty text when no cause was found. Root's causes are named in
// the order in which the kernel checks them.
void OpenFailureHint(const OpenRefusal& refusal, std::span<char> hint);
