// What the tool finds out, and says, when /dev/mem is refused: the lockdown
// mode, and the hint that names only a cause the tool checked.
#include "tool/mem_device.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>

namespace {

TEST(LockedDownMode, NamesTheBracketedModeUnlessItIsNone) {
  struct Case {
    std::string text;
    bool locked;
    std::string mode;
  };
  const Case cases[] = {
      {"none [integrity] confidentiality\n", true, "integrity"},
      {"none integrity [confidentiality]\n", true, "confidentiality"},
      {"[none] integrity confidentiality\n", false, ""},
      {"", false, ""},
      {"none integrity confidentiality\n", false, ""},  // no mode chosen
      {"none [integrity confidentiality\n", false, ""},  // cut off
      {"[]\n", false, ""},
      {"[Integrity]\n", false, ""},              // not a kernel mode name
      {"[integrity mode]\n", false, ""},
      // The longest name that fits with its terminating zero, and one more.
      {"none [" + std::string(31, 'q') + "]\n", true, std::string(31, 'q')},
      {"none [" + std::string(32, 'q') + "]\n", false, ""},
  };
  for (const Case& c : cases) {
    std::array<char, kLockdownModeSize> mode{};
    EXPECT_EQ(LockedDownMode(c.text, mode), c.locked) << c.text;
    if (c.locked) {
      EXPECT_EQ(std::string(mode.data()), c.mode) << c.text;
    }
  }
}

TEST(OpenFailureHint, NamesOnlyACheckedCauseInItsOrder) {
  using enum Known;
  const std::string lacksRawIo =
      " (the process lacks the CAP_SYS_RAWIO capability, as in a container)";
  const std::string lockedDown =
      " (the kernel is locked down in integrity mode, usually turned on by Secure Boot, and "
      "lockdown closes /dev/mem to root as well)";
  const std::string policy =
      " (the process holds CAP_SYS_RAWIO and the kernel shows no lockdown, so a device cgroup, "
      "a container's or service's device policy, or a security module forbids it)";
  const std::string rootless =
      " (the process is root only inside a user namespace, as in a rootless container)";
  struct Case {
    const char* name;
    OpenRefusal refusal;  // error, root, CAP_SYS_RAWIO in the set, initial namespace, lockdown
    std::string hint;
  };
  const Case cases[] = {
      {"not root, EACCES", {EACCES, false, kUnknown, kUnknown, ""}, " (run the tool as root)"},
      {"not root, EPERM", {EPERM, false, kUnknown, kUnknown, ""}, " (run the tool as root)"},
      {"not root, ENOENT", {ENOENT, false, kUnknown, kUnknown, ""}, ""},
      {"root, no capability", {EPERM, true, kNo, kYes, ""}, lacksRawIo},
      // The capability counts only in the initial user namespace.
      {"root of another namespace", {EPERM, true, kYes, kNo, ""}, lacksRawIo},
      {"root of another namespace, capability unknown", {EPERM, true, kUnknown, kNo, ""},
       lacksRawIo},
      {"root, no capability, namespace unknown", {EPERM, true, kNo, kUnknown, ""}, lacksRawIo},
      // The kernel asks for the capability before it looks at lockdown.
      {"root, no capability, locked down", {EPERM, true, kNo, kYes, "integrity"}, lacksRawIo},
      {"root of another namespace, locked down", {EPERM, true, kYes, kNo, "integrity"},
       lacksRawIo},
      {"root, capability, locked down", {EPERM, true, kYes, kYes, "integrity"}, lockedDown},
      {"root, namespace unknown, locked down", {EPERM, true, kYes, kUnknown, "integrity"},
       lockedDown},
      {"root, capability unknown, locked down", {EPERM, true, kUnknown, kYes, "integrity"},
       lockedDown},
      {"root, capability, no lockdown", {EPERM, true, kYes, kYes, ""}, policy},
      // Nothing checked names a cause: the system's reason stands alone.
      {"root, namespace unknown, no lockdown", {EPERM, true, kYes, kUnknown, ""}, ""},
      {"root, capability unknown, no lockdown", {EPERM, true, kUnknown, kYes, ""}, ""},
      {"root, EACCES, another namespace", {EACCES, true, kUnknown, kNo, ""}, rootless},
      {"root, EACCES, initial namespace", {EACCES, true, kNo, kYes, "integrity"}, ""},
      {"root, EACCES, namespace unknown", {EACCES, true, kUnknown, kUnknown, ""}, ""},
      {"root, ENOENT", {ENOENT, true, kYes, kNo, ""}, ""},
  };
  for (const Case& c : cases) {
    std::array<char, 256> hint;
    hint.fill('x');
    OpenFailureHint(c.refusal, hint);
    EXPECT_EQ(std::string(hint.data()), c.hint) << c.name;
  }
}

}  // namespace
