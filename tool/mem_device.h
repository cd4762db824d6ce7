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

// A fact the process found out about itself, or could not.
enum class Known { kYes, kNo, kUnknown };

// What was found out about a root process whose open of /dev/mem was refused.
struct OpenRefusal {
  int error;                      // the open's errno
  bool root;                      // effective user ID 0
  Known rawIoInEffectiveSet;      // CAP_SYS_RAWIO in the effective set
  // The kernel asks for CAP_SYS_RAWIO in its initial user namespace: one
  // that a user namespace grants its own root does not count there.
  Known initialUserNamespace;
  std::string_view lockdownMode;  // the lockdown mode shown, or empty
};

// Writes the remedy after a refused open into hint, in parentheses after a
// blank, or an empty text when no cause was found. Root is told only of a
// cause that was checked: for EPERM, a missing capability first, then
// lockdown, then the policies left when the capability is held.
void OpenFailureHint(const OpenRefusal& refusal, std::span<char> hint);
