// The run sequence of the real binary: discovery, selection, the listing, the
// /dev/mem failures and the exit statuses, with whole standard output compared.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "simulator/fake_machine.h"
#include "tests/e2e/expected_text.h"

namespace e2e {
namespace {

using Args = std::vector<std::string>;

const std::string kNoDeviceRun = kBanner + kNoDevice + kClosingLine;
const std::string kDeviceError = ErrorExit(2);

std::string Selected(const std::string& line) {
  return kBanner + line + "\n" + kClosingLine;
}

class RunSequence : public ::testing::Test {
 protected:
  void SetUp() override { E2E_REQUIRE_NAMESPACE(); }

  static void ExpectRun(const FakeMachine& machine, const Args& args, const std::string& out,
                        int status, const RunOptions& options = {}) {
    const RunResult result = machine.Run(args, options);
    EXPECT_EQ(result.out, out) << DescribeArgs(args) << "\n" << result;
    EXPECT_EQ(result.err, "") << DescribeArgs(args);
    EXPECT_EQ(result.status, status) << DescribeArgs(args) << "\n" << result;
  }
};

TEST_F(RunSequence, NoSupportedControllerFailsOnlyARequestedCommand) {
  FakeMachine empty;
  // The vendor ID alone, or a supported device ID under another vendor, is no
  // Corvane controller.
  FakeMachine others({
      OtherDevice("0000:00:1f.2"),
      OtherDevice("0000:03:00.0", kCorvaneVendor, 0x060F),
      OtherDevice("0000:04:00.0", kCorvaneVendor, 0x0616),
      OtherDevice("0000:05:00.0", 0x1B4B, 0x0610),
  });
  struct Case {
    Args args;
    int status;
  };
  const Case cases[] = {
      {{}, 0},
      {{"-l"}, 0},
      {{"-d020000"}, 0},
      {{"-r"}, 0},
      {{"-gc"}, 7},
      {{"-sr", "1"}, 7},
      {{"-ae", "e"}, 7},
      {{"-d020000", "-ps"}, 7},
      {{"-l", "-gc"}, 0},
      {{"-gr", "-L"}, 0},
  };
  for (const FakeMachine* machine : {&empty, &others}) {
    for (const Case& c : cases) {
      // No /dev/mem at all: this path must not need it.
      ExpectRun(*machine, c.args, kNoDeviceRun, c.status, {.mem = MemDevice::kMissing});
    }
  }
}

TEST_F(RunSequence, OneControllerWithoutCommandIsSelectedAndNothingElse) {
  FakeMachine machine({OtherDevice("0000:00:1f.2"), Controller("0000:02:00.0", 0xFE000000)});
  ExpectRun(machine, {}, Selected(" 0. [02:00.00] selected"), 0);
  // -r alone asks for no command either.
  ExpectRun(machine, {"-r"}, Selected(" 0. [02:00.00] selected"), 0);
}

TEST_F(RunSequence, SeveralControllersWithoutDTakeTheFirstFoundAfterTheHint) {
  // Listed out of bus order: the first found is the first in libpci's list.
  FakeMachine machine({
      Controller("0000:05:00.0", 0xFE000000, 0x0614),
      Controller("0000:02:00.0", 0xFE010000),
      Controller("0000:01:00.0", 0xFE020000),
  });
  ExpectRun(machine, {}, Selected(kHint + " 0. [05:00.00] selected"), 0);
}

class Selection : public RunSequence {
 protected:
  Selection()
      : machine_({
            Controller("0000:05:00.0", 0xFE000000),
            Controller("0000:02:00.0", 0xFE010000),
            OtherDevice("0000:02:00.1"),
            Controller("0001:02:00.0", 0xFE020000, 0x0613),  // same b/d/f, another domain
            Controller("0000:0a:1f.7", 0xFE030000, 0x0615),
            Controller("0000:00:00.0", 0xFE040000),
        }) {}
  FakeMachine machine_;
};

TEST_F(Selection, DSelectsTheLastControllerWithThatBusDeviceAndFunction) {
  struct Case {
    Args args;
    std::string line;
  };
  const Case cases[] = {
      {{"-d050000"}, " 0. [05:00.00] selected"},
      {{"-d020000"}, " 2. [02:00.00] selected"},  // the later of the two domains
      {{"-D0A1F07"}, " 3. [0a:1f.07] selected"},
      {{"-d0a1f07"}, " 3. [0a:1f.07] selected"},
      {{"-d0x50000"}, " 0. [05:00.00] selected"},
      {{"-d1020000"}, " 2. [02:00.00] selected"},  // bits above the bus byte ignored
      {{"-dzz"}, " 4. [00:00.00] selected"},       // no digit reads as 0
      {{"-d0a1f07", "-d050000"}, " 0. [05:00.00] selected"},  // the last -d counts
  };
  for (const Case& c : cases) {
    // No hint with -d, even though there are several controllers.
    ExpectRun(machine_, c.args, Selected(c.line), 0);
  }
}

TEST_F(Selection, DMatchingNoControllerEndsWithTheDeviceErrorAfterRelease) {
  const Args cases[] = {
      {"-d000020"},         // function 0x20 passes the parser
      {"-d020001"},         // a function that only another vendor's device has
      {"-d030000", "-gc"},  // the command does not run
      {"-d0001"},
  };
  for (const Args& args : cases) {
    ExpectRun(machine_, args, kDeviceError, 2);
  }
}

TEST_F(RunSequence, ListingShowsEachControllerWithItsWindowAndFirmwareVersion) {
  PciDevice first = Controller("0000:05:00.0", 0xFE000000);
  first.bar5Flags = 0x14220C;  // 64-bit prefetchable: flag bits from the flags column
  PciDevice third = Controller("0000:02:00.0", 0xFE100000, 0x0612);
  third.bar5Flags = 0x140204;  // a 64-bit BAR placed below 4 GiB is a usable window
  FakeMachine machine({
      first,
      OtherDevice("0000:00:1f.2"),
      Controller("0001:0a:1f.7", 0x00A0000C, 0x0615),  // flag bits in the start itself
      third,
  });
  machine.SetFirmwareVersion(0, {0x19, 0x02, 0x28, 0x01, 0x0a, 0x03});
  machine.SetFirmwareVersion(2, {0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56});
  machine.SetFirmwareVersion(3, {0x00, 0x01, 0x02, 0x0F, 0xF0, 0xFF});
  // Bytes around the version must not leak into it.
  machine.Window(0)[0x85F] = 0xEE;
  machine.Window(0)[0x866] = 0xEE;

  const std::string listing = kBanner + ListingHead(3) +
                              " 0. [05:00.00] VendorId=7C4A DeviceId=0610 AhciBAR=fe000000\n"
                              "FW Version: 190228_01_0a_03\n"
                              " 1. [0a:1f.07] VendorId=7C4A DeviceId=0615 AhciBAR=00a00000\n"
                              "FW Version: abcdef_12_34_56\n"
                              " 2. [02:00.00] VendorId=7C4A DeviceId=0612 AhciBAR=fe100000\n"
                              "FW Version: 000102_0f_f0_ff\n" +
                              kClosingLine;
  // The listing ignores -d, even one that matches nothing, and every command.
  const Args cases[] = {
      {"-l"}, {"-L"}, {"-l", "-d020000", "-gc"}, {"-d030000", "-l"}, {"-sr", "0", "-l", "-r"},
  };
  for (const Args& args : cases) {
    ExpectRun(machine, args, listing, 0);
  }
}

TEST_F(RunSequence, TableHoldsEightControllersAndIgnoresTheNinth) {
  std::vector<PciDevice> devices;
  std::string entries;
  for (int i = 1; i <= 9; ++i) {
    char slot[16];
    std::snprintf(slot, sizeof slot, "0000:%02x:00.0", i);
    const std::uint64_t bar = 0xFE000000 + 0x10000ULL * static_cast<unsigned>(i);
    devices.push_back(Controller(slot, bar, static_cast<std::uint16_t>(0x0610 + i % 6)));
    if (i <= 8) {
      char line[128];
      std::snprintf(line, sizeof line,
                    "%2d. [%02x:00.00] VendorId=7C4A DeviceId=%04X AhciBAR=%08llx\n"
                    "FW Version: 000000_00_00_00\n",
                    i - 1, i, 0x0610 + i % 6, static_cast<unsigned long long>(bar));
      entries += line;
    }
  }
  FakeMachine machine(devices);

  ExpectRun(machine, {"-l"},
            kBanner + ListingHead(8) + entries + kClosingLine, 0);
  ExpectRun(machine, {"-d080000"}, Selected(" 7. [08:00.00] selected"), 0);
  ExpectRun(machine, {"-d090000"}, kDeviceError, 2);
  ExpectRun(machine, {}, Selected(kHint + " 0. [01:00.00] selected"), 0);
}

// A listing goes on past a controller it cannot map: every device line is
// there, in table order, whatever the PCI library's order hid before; the
// reasons go to standard error and the run ends with status 8.
TEST_F(RunSequence, ListingShowsEveryControllerPastOnesItCannotMap) {
  PciDevice unassigned = Controller("0000:41:00.0", 0);
  PciDevice short4KiB = Controller("0000:43:00.0", 0xFE200000);
  short4KiB.bar5Size = 0x1000;
  FakeMachine machine({Controller("0000:42:00.0", 0xFE000000), unassigned,
                       Controller("0000:40:00.0", 0xFE100000, 0x0613), short4KiB});
  machine.SetFirmwareVersion(0, {0x19, 0x02, 0x28, 0x01, 0x0a, 0x03});
  machine.SetFirmwareVersion(2, {0x21, 0x43, 0x65, 0x87, 0xa9, 0xcb});

  const RunResult result = machine.Run({"-l"}, {.mergeStderr = true});
  EXPECT_EQ(result.out,
            kBanner + ListingHead(4) +
                " 0. [42:00.00] VendorId=7C4A DeviceId=0610 AhciBAR=fe000000\n"
                "FW Version: 190228_01_0a_03\n"
                " 1. [41:00.00] VendorId=7C4A DeviceId=0610 AhciBAR=00000000\n"
                "corvane-vcmd: controller [41:00.00]: BAR5 0x0 is no register window the tool "
                "can map: it is not assigned\n"
                " 2. [40:00.00] VendorId=7C4A DeviceId=0613 AhciBAR=fe100000\n"
                "FW Version: 214365_87_a9_cb\n"
                " 3. [43:00.00] VendorId=7C4A DeviceId=0610 AhciBAR=fe200000\n"
                "corvane-vcmd: controller [43:00.00]: BAR5 0xfe200000 is no register window the "
                "tool can map: it is shorter than the 4608-byte register window the tool maps\n" +
                kClosingLine)
      << result;
  EXPECT_EQ(result.status, 8) << result;
}

TEST_F(RunSequence, DevMemFailuresNameTheCauseAndEndWithStatus8) {
  FakeMachine one({Controller("0000:02:00.0", 0xFE000000)});
  FakeMachine two({Controller("0000:02:00.0", 0xFE000000), Controller("0000:03:00.0", 0xFE010000)});
  const std::string mapError =
      "corvane-vcmd: cannot map the controller window at 0xfe000000 from /dev/mem: No such "
      "device\n";
  const std::string rawIoError =
      "corvane-vcmd: cannot open /dev/mem: Operation not permitted (the process lacks the "
      "CAP_SYS_RAWIO capability, as in a container)\n";
  const std::string lockdownError =
      "corvane-vcmd: cannot open /dev/mem: Operation not permitted (the kernel is locked down "
      "in integrity mode, usually turned on by Secure Boot, and lockdown closes /dev/mem to "
      "root as well)\n";
  const std::string policyError =
      "corvane-vcmd: cannot open /dev/mem: Operation not permitted (the process holds "
      "CAP_SYS_RAWIO and the kernel shows no lockdown, so a device cgroup, a container's or "
      "service's device policy, or a security module forbids it)\n";
  const std::string locked = "none [integrity] confidentiality\n";
  const std::string unmappedListing = kBanner + ListingHead(1) + kDemoControllerLine + kClosingLine;
  struct Case {
    const char* name;
    const FakeMachine& machine;
    Args args;
    RunOptions options;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"no /dev/mem", one, {}, {.mem = MemDevice::kMissing}, kBanner + kClosingLine,
       "corvane-vcmd: cannot open /dev/mem: No such file or directory\n"},
      {"no /dev/mem, listing", one, {"-l"}, {.mem = MemDevice::kMissing}, kBanner + kClosingLine,
       "corvane-vcmd: cannot open /dev/mem: No such file or directory\n"},
      {"not root", one, {"-gc"}, {.unprivileged = true}, kBanner + kClosingLine,
       "corvane-vcmd: cannot open /dev/mem: Permission denied (run the tool as root)\n"},
      // Refused with EPERM: root is told the cause it found, anyone else to be root.
      {"not root, EPERM", one, {"-gc"}, {.mem = MemDevice::kImmutable, .unprivileged = true},
       kBanner + kClosingLine,
       "corvane-vcmd: cannot open /dev/mem: Operation not permitted (run the tool as root)\n"},
      {"root without CAP_SYS_RAWIO", one, {"-gc"},
       {.mem = MemDevice::kImmutable, .dropRawIo = true}, kBanner + kClosingLine, rawIoError},
      // A user namespace's root holds it only inside that namespace, also
      // where the namespace's maps read as the host's.
      {"root of a user namespace", one, {"-gc"},
       {.mem = MemDevice::kImmutable, .userNamespace = UserNamespace::kRootOnly},
       kBanner + kClosingLine, rawIoError},
      {"root of a user namespace that maps every ID to itself", one, {"-gc"},
       {.mem = MemDevice::kImmutable, .userNamespace = UserNamespace::kIdentity},
       kBanner + kClosingLine, rawIoError},
      // /dev/mem's owner is not mapped there: root has no file rights on it.
      {"root of a rootless container", one, {"-gc"},
       {.unprivileged = true, .userNamespace = UserNamespace::kRootOnly}, kBanner + kClosingLine,
       "corvane-vcmd: cannot open /dev/mem: Permission denied (the process is root only inside "
       "a user namespace, as in a rootless container)\n"},
      // The kernel asks for the capability before it looks at lockdown.
      {"root without CAP_SYS_RAWIO, kernel locked down", one, {"-l"},
       {.mem = MemDevice::kImmutable, .lockdown = locked, .dropRawIo = true},
       kBanner + kClosingLine, rawIoError},
      {"root, kernel locked down", one, {"-gc"},
       {.mem = MemDevice::kImmutable, .lockdown = locked}, kBanner + kClosingLine,
       lockdownError},
      {"root, lockdown none", one, {"-gc"},
       {.mem = MemDevice::kImmutable, .lockdown = "[none] integrity confidentiality\n"},
       kBanner + kClosingLine, policyError},
      {"root, no lockdown file", one, {"-l"}, {.mem = MemDevice::kImmutable, .lockdown = ""},
       kBanner + kClosingLine, policyError},
      // The namespace unknown: the capability may be held or not.
      {"root, namespaces hidden, kernel locked down", one, {"-gc"},
       {.mem = MemDevice::kImmutable, .lockdown = locked, .hideNamespaces = true},
       kBanner + kClosingLine, lockdownError},
      {"root, namespaces hidden, no lockdown file", one, {"-gc"},
       {.mem = MemDevice::kImmutable, .lockdown = "", .hideNamespaces = true},
       kBanner + kClosingLine, "corvane-vcmd: cannot open /dev/mem: Operation not permitted\n"},
      {"program name from argv[0]", one, {}, {.mem = MemDevice::kMissing, .argv0 = "/opt/x/vc"},
       kBanner + kClosingLine, "vc: cannot open /dev/mem: No such file or directory\n"},
      {"unmappable", one, {}, {.mem = MemDevice::kUnmappable}, kBanner + kClosingLine, mapError},
      {"unmappable, command", one, {"-gc"}, {.mem = MemDevice::kUnmappable},
       kBanner + kClosingLine, mapError},
      {"unmappable, listing", one, {"-l"}, {.mem = MemDevice::kUnmappable}, unmappedListing,
       mapError},
      {"unmappable, listing of two", two, {"-l"}, {.mem = MemDevice::kUnmappable},
       kBanner + ListingHead(2) + kDemoControllerLine + " 1. [03:00.00] VendorId=7C4A DeviceId=0610 AhciBAR=fe010000\n" + kClosingLine,
       mapError +
           "corvane-vcmd: cannot map the controller window at 0xfe010000 from /dev/mem: No such "
           "device\n"},
      // The hint has no line end of its own; the closing line's empty line ends it.
      {"unmappable, two controllers", two, {}, {.mem = MemDevice::kUnmappable},
       kBanner + kHint + kClosingLine, mapError},
      // The kernel's strict /dev/mem checking refuses a claimed region with EPERM.
      {"mapping refused with EPERM", one, {"-gc"}, {.mapRefusal = EPERM},
       kBanner + kClosingLine,
       "corvane-vcmd: cannot map the controller window at 0xfe000000 from /dev/mem: Operation "
       "not permitted (the kernel forbids access to a region that a driver has claimed unless "
       "booted with iomem=relaxed)\n"},
      // /dev/mem is open for reading and writing: no file right is missing.
      {"mapping refused with EACCES", one, {"-l"}, {.mapRefusal = EACCES}, unmappedListing,
       "corvane-vcmd: cannot map the controller window at 0xfe000000 from /dev/mem: Permission "
       "denied (a security module such as SELinux or AppArmor forbids the mapping)\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = c.machine.Run(c.args, c.options);
    EXPECT_EQ(result.out, c.out) << c.name << "\n" << result;
    EXPECT_EQ(result.err, c.err) << c.name << "\n" << result;
    EXPECT_EQ(result.status, 8) << c.name << "\n" << result;
  }
}

// A fatal error inside the PCI library ends the run with its own message and
// status 1, before /dev/mem is opened: only the banner reaches standard output.
TEST_F(RunSequence, PciLibraryFatalErrorEndsWithStatus1) {
  FakeMachine machine({Controller("0000:02:00.0", 0xFE000000)});
  std::filesystem::remove(machine.PciTree() / "devices" / "0000:02:00.0" / "resource");
  for (const Args& args : {Args{}, Args{"-l"}, Args{"-gc"}}) {
    const RunResult result = machine.Run(args);
    EXPECT_EQ(result.status, 1) << DescribeArgs(args) << "\n" << result;
    EXPECT_EQ(result.out, kBanner) << DescribeArgs(args) << "\n" << result;
    EXPECT_EQ(result.err.rfind("pcilib: ", 0), 0u) << DescribeArgs(args) << "\n" << result;
    EXPECT_EQ(result.err.back(), '\n') << result;
  }
}

TEST_F(RunSequence, UnprivilegedRunWithoutControllerNeedsNoDevMem) {
  FakeMachine machine({OtherDevice("0000:00:1f.2")});
  ExpectRun(machine, {}, kNoDeviceRun, 0, {.unprivileged = true});
}

TEST_F(RunSequence, CommandThatFindsNoFirmwareFailsWithStatus7) {
  // The window reads as zeros: the ready flag never comes up.
  FakeMachine machine({Controller("0000:02:00.0", 0xFE000000)});
  ExpectRun(machine, {"-gc"}, FramedReport(kCapabilitiesNotReady), 7);
  // The host gave up before touching the window.
  for (std::size_t offset = 0; offset < kWindowSize; ++offset) {
    ASSERT_EQ(machine.Window(0)[offset], 0) << "window offset " << offset;
  }
}

}  // namespace
}  // namespace e2e
