// The physical-memory device: how the tool opens it and, when it cannot, what
// the administrator is told.
#pragma once

#include <span>
#include <string_view>

inline constexpr char kMemDevice[] = "/dev/mem";

// Opens /dev/mem for reading and writing on a descriptor above the standard
// streams and returns it; on failure says why on standard error and returns -1.
int OpenMemDevice();

// The lockdown mode that the text of /sys/kernel/security/lockdown puts in
// brackets, copied into mode when it is a mode other than "none"; false when
// the kernel is not locked down or the text shows no mode.
bool LockedDownMode(std::string_view text, std::span<char> mode);
