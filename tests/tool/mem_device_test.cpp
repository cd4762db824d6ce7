// What the tool finds out, and says, when /dev/mem is refused: the lockdown
// mode, whether CAP_SYS_RAWIO counts, and the hint in the kernel's order.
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

TEST(MapsEveryUidToItself, OnlyTheInitialNamespacesIdentityMap) {
  struct Case {
    const char* text;
    bool identity;
  };
  const Case cases[] = {
      {"         0          0 4294967295\n", true},  // as the initial namespace shows it
      {"0 0 4294967295", true},
      {"         0     100000      65536\n", false},  // a rootless container
      {"         0          0      65536\n", false},  // 0 to 0, but not the whole range
      {"         0       1000          1\n", false},  // unshare --map-root-user
      {"         0          0 4294967295\n     65534      65534          1\n", false},
      {"         1          1 4294967294\n", false},
      {"", false},  // not mapped yet
      {"0 0 42949672950", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MapsEveryUidToItself(c.text), c.identity) << '"' << c.text << '"';
  }
}

TEST(OpenFailureHint, NamesACheckedCauseInTheKernelsOrder) {
  using enum RawIoCapability;
  const std::string lacksRawIo =
      " (the process lacks the CAP_SYS_RAWIO capability, as in a container)";
  const std::string lockedDown =
      " (the kernel is locked down in integrity mode, usually turned on by Secure Boot, and "
      "lockdown closes /dev/mem to root as well)";
  const std::string policy =
      " (the process holds CAP_SYS_RAWIO and the kernel shows no lockdown, so a device cgroup, "
      "a container's or service's device policy, or a security module forbids it)";
  struct Case {
    const char* name;
    OpenRefusal refusal;
    std::string hint;
  };
  const Case cases[] = {
      {"not root, EACCES", {EACCES, false, kUnknown, ""}, " (run the tool as root)"},
      {"not root, EPERM", {EPERM, false, kUnknown, ""}, " (run the tool as root)"},
      {"not root, ENOENT", {ENOENT, false, kUnknown, ""}, ""},
      {"root, no capability", {EPERM, true, kMissing, ""}, lacksRawIo},
      // The kernel asks for the capability before it looks at lockdown.
      {"root, no capability, locked down", {EPERM, true, kMissing, "integrity"}, lacksRawIo},
      {"root, capability, locked down", {EPERM, true, kHeld, "integrity"}, lockedDown},
      {"root, capability unknown, locked down", {EPERM, true, kUnknown, "integrity"}, lockedDown},
      {"root, capability, no lockdown", {EPERM, true, kHeld, ""}, policy},
      // Nothing checked names a cause: the system's reason stands alone.
      {"root, capability unknown, no lockdown", {EPERM, true, kUnknown, ""}, ""},
      {"root, EACCES", {EACCES, true, kMissing, "integrity"}, ""},
      {"root, ENOENT", {ENOENT, true, kHeld, ""}, ""},
  };
  for (const Case& c : cases) {
    std::array<char, 256> hint;
    hint.fill('x');
    OpenFailureHint(c.refusal, hint);
    EXPECT_EQ(std::string(hint.data()), c.hint) << c.name;
  }
}

}  // namespace
