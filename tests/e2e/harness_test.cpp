// Checks of the fake machine itself, run through plain programs instead of
// the tool: what libpci sees, the streams, the time-out and the /dev/mem kinds.
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "simulator/fake_machine.h"

namespace e2e {
namespace {

RunResult Shell(const FakeMachine& machine, const std::string& script, RunOptions options = {}) {
  options.program = "/bin/sh";
  return machine.Run({"-c", script}, options);
}

class Harness : public ::testing::Test {
 protected:
  void SetUp() override { E2E_REQUIRE_NAMESPACE(); }
};

TEST_F(Harness, LibpciListsDevicesInMachineOrderWithBar5Flags) {
  PciDevice flagged = Controller("0001:02:00.0", 0x1FE020000ULL, 0x0615);
  flagged.bar5Flags = 0x14220C;  // 64-bit, prefetchable
  PciDevice small = Controller("0000:03:00.0", 0xFE030000, 0x0612);
  small.bar5Size = 0x1000;
  FakeMachine machine({
      Controller("0000:05:00.0", 0xFE000000),
      OtherDevice("0000:00:1f.2"),
      Controller("0000:02:00.0", 0xFE01000C, 0x0611),
      flagged,
      small,
  });
  // A folder made by hand after construction comes after the listed ones.
  const auto extra = machine.PciTree() / "devices" / "0000:00:00.0";
  std::filesystem::copy(machine.PciTree() / "devices" / "0000:00:1f.2", extra);

  const RunResult result = machine.Run({}, {.program = CORVANE_PCI_LIST_PATH});

  EXPECT_EQ(result.status, 0) << result;
  EXPECT_EQ(result.out,
            "0000:05:00.0 7c4a:0610 class=0104 bar5=fe000000 size=2000\n"
            "0000:00:1f.2 8086:2922 class=0106 bar5=f0000000 size=2000\n"
            "0000:02:00.0 7c4a:0611 class=0104 bar5=fe01000c size=1ff4\n"
            "0001:02:00.0 7c4a:0615 class=0104 bar5=1fe02000c size=2000\n"
            "0000:03:00.0 7c4a:0612 class=0104 bar5=fe030000 size=1000\n"
            "0000:00:00.0 8086:2922 class=0106 bar5=f0000000 size=2000\n")
      << result;
}

TEST_F(Harness, EmptyBusShowsNoDevice) {
  FakeMachine machine;
  const RunResult result = machine.Run({}, {.program = CORVANE_PCI_LIST_PATH});
  EXPECT_EQ(result.status, 0) << result;
  EXPECT_EQ(result.out, "") << result;
}

TEST_F(Harness, CapturesBothStreamsByteForByteAndTheExitStatus) {
  FakeMachine machine;
  const RunResult result =
      Shell(machine, R"(printf 'a\000b\n'; printf 'e\000' >&2; printf 'c'; exit 3)");
  EXPECT_EQ(result.out, std::string("a\0b\nc", 5)) << result;
  EXPECT_EQ(result.err, std::string("e\0", 2)) << result;
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.signal, 0);
  EXPECT_FALSE(result.timedOut);
}

TEST_F(Harness, KillsARunThatOutlastsItsTimeOut) {
  FakeMachine machine;
  const auto start = std::chrono::steady_clock::now();
  // The time-out leaves a slow machine seconds to stage the shell and print;
  // the sleep would outlast any test.
  const RunResult result =
      Shell(machine, "echo started; exec sleep 3600", {.timeout = std::chrono::seconds(5)});
  EXPECT_TRUE(result.timedOut) << result;
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_EQ(result.status, -1);
  EXPECT_EQ(result.out, "started\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(600));
}

TEST_F(Harness, PassesArgv0AndArguments) {
  FakeMachine machine;
  const RunResult result = Shell(machine, R"(printf '%s|%s|%s' "$0" "$1" "$2")",
                                 {.argv0 = "/some/where/name"});
  EXPECT_EQ(result.out, "/some/where/name||") << result;
  const RunResult named =
      machine.Run({"-c", R"(printf '%s|%s' "$0" "$1")", "zero", "one"}, {.program = "/bin/sh"});
  EXPECT_EQ(named.out, "zero|one") << named;
}

TEST_F(Harness, MemoryFileIsSharedWithTheWindowsBothWays) {
  FakeMachine machine({Controller("0000:02:00.0", 0xFE000000),
                       Controller("0000:03:00.0", 0x00A0000C)});
  machine.SetFirmwareVersion(0, {0x19, 0x02, 0x28, 0x01, 0x0a, 0x03});
  machine.SetFirmwareVersion(1, {0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56});

  const RunResult result = Shell(machine,
                                 "dd if=/dev/mem bs=1 skip=$((0xFE000860)) count=6 2>/dev/null"
                                 " | od -An -tx1;"
                                 "dd if=/dev/mem bs=1 skip=$((0x00A00860)) count=6 2>/dev/null"
                                 " | od -An -tx1;"
                                 "printf 'ZQ' | dd of=/dev/mem bs=1 seek=$((0xFE001000))"
                                 " conv=notrunc 2>/dev/null");
  EXPECT_EQ(result.status, 0) << result;
  EXPECT_EQ(result.out, " 19 02 28 01 0a 03\n ab cd ef 12 34 56\n") << result;
  EXPECT_EQ(machine.Window(0)[0x1000], 'Z');
  EXPECT_EQ(machine.Window(0)[0x1001], 'Q');
  EXPECT_EQ(machine.WindowOffset(1), 0x00A00000u);
}

TEST_F(Harness, DevMemKinds) {
  FakeMachine machine({Controller("0000:02:00.0", 0xFE000000)});
  struct Case {
    const char* name;
    RunOptions options;
    std::string expected;
  };
  const std::string script =
      "id -u; ls /dev; if [ -e /dev/mem ]; then"
      " if [ -s /dev/mem ]; then echo file; else echo empty; fi; fi;"
      " exec 3</dev/mem && echo opened";
  const Case cases[] = {
      {"file", {}, "0\nmem\nfile\nopened\n"},
      {"missing", {.mem = MemDevice::kMissing}, "0\n"},
      {"unmappable", {.mem = MemDevice::kUnmappable}, "0\nmem\nempty\nopened\n"},
      {"unprivileged", {.unprivileged = true}, "65534\nmem\nfile\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = Shell(machine, script, c.options);
    EXPECT_EQ(result.out, c.expected) << c.name << "\n" << result;
  }
}

// What a run can be started with beyond the machine itself: standard streams
// closed, an open-file limit, a lockdown file, a /dev/mem refused to writers,
// root without CAP_SYS_RAWIO or with it only in a user namespace of its own,
// its namespaces hidden, a filter on the window's mapping, standard error in a
// file.
TEST_F(Harness, StagesStreamsLimitsLockdownAndAnImmutableDevMem) {
  FakeMachine machine({Controller("0000:02:00.0", 0xFE000000)});
  struct Case {
    const char* name;
    std::string script;
    RunOptions options;
    std::string expected;  // on either stream
  };
  // The shell's standard descriptors, found before anything opens another.
  const std::string streams = "s=; for n in 0 1 2; do [ -e /proc/$$/fd/$n ] && s=$s$n; done; echo $s";
  const std::string refused = "(exec 5<>/dev/mem) 2>&1 | grep -o 'not permitted'";
  // Bit 17 of the effective set, as a program the shell starts holds it.
  const std::string rawIo =
      "v=$(grep CapEff /proc/self/status | cut -f2); echo $(( (0x$v >> 17) & 1 ))";
  const std::string errFile = (machine.Root() / "stderr").string();
  // Which user namespace the shell is in, by the inode of its link.
  const std::string ns =
      "; [ \"$(stat -L -c %i /proc/self/ns/user)\" = 4026531837 ] && echo initial || echo other";
  const Case cases[] = {
      {"stdin and stderr closed", streams, {.closedStreams = {0, 2}}, "1\n"},
      {"stdout closed", streams + " >&2", {.closedStreams = {1}}, "02\n"},
      {"open-file limit", "ulimit -n", {.openFileLimit = 7}, "7\n"},
      {"lockdown file", "cat /sys/kernel/security/lockdown",
       {.lockdown = "none [integrity] confidentiality\n"}, "none [integrity] confidentiality\n"},
      {"no lockdown file", "ls -A /sys/kernel/security; echo end", {.lockdown = ""}, "end\n"},
      {"immutable /dev/mem", "exec 4</dev/mem && echo read; " + refused,
       {.mem = MemDevice::kImmutable}, "read\nnot permitted\n"},
      {"immutable /dev/mem, unprivileged", refused,
       {.mem = MemDevice::kImmutable, .unprivileged = true}, "not permitted\n"},
      {"CAP_SYS_RAWIO held", rawIo, {}, "1\n"},
      {"CAP_SYS_RAWIO dropped", rawIo, {.dropRawIo = true}, "0\n"},
      {"user namespace that maps only root", rawIo + "; id -u; cat /proc/self/uid_map" + ns,
       {.userNamespace = UserNamespace::kRootOnly},
       "1\n0\n         0          0          1\nother\n"},
      {"rootless user namespace", rawIo + "; id -u; cat /proc/self/uid_map" + ns,
       {.unprivileged = true, .userNamespace = UserNamespace::kRootOnly},
       "1\n0\n         0      65534          1\nother\n"},
      {"user namespace that maps every ID",
       rawIo + "; cat /proc/self/uid_map /proc/self/gid_map" + ns,
       {.userNamespace = UserNamespace::kIdentity},
       "1\n         0          0 4294967295\n         0          0 4294967295\nother\n"},
      // What the tool says of root's refusals depends on it; the tests need
      // it anyway, for an immutable /dev/mem and for the maps written above.
      {"host user namespace", "echo" + ns, {}, "\ninitial\n"},
      // The shell's own folder, $$: a program it starts has another pid.
      {"namespaces hidden", "ls -A /proc/$$/ns; echo end; ls /proc/self/ns | grep -c user",
       {.hideNamespaces = true}, "end\n1\n"},
      // The filter lets the loader's and the shell's own mappings through.
      {"map refusal", "ls /dev", {.mapRefusal = EACCES}, "mem\n"},
      // Once written, the line is in the file: the run reads it back itself.
      {"stderr in a file", "echo err >&2; cat " + errFile, {.stderrFile = errFile}, "err\nerr\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = Shell(machine, c.script, c.options);
    EXPECT_EQ(result.out + result.err, c.expected) << c.name << "\n" << result;
    EXPECT_EQ(result.status, 0) << c.name << "\n" << result;
  }
}

TEST_F(Harness, LeavesTheHostUntouched) {
  FakeMachine machine({Controller("0000:f3:1e.5", 0xFE000000)});
  const RunResult result = Shell(machine, "ls /sys/bus/pci/devices");
  ASSERT_EQ(result.out, "0000:f3:1e.5\n") << result;
  EXPECT_FALSE(std::filesystem::exists("/sys/bus/pci/devices/0000:f3:1e.5"));
  struct stat info {};
  if (stat("/dev/mem", &info) == 0) {
    EXPECT_TRUE(S_ISCHR(info.st_mode));
  }
}

TEST(HarnessSetup, DuplicateSlotsAreRefused) {
  EXPECT_THROW(FakeMachine({Controller("0000:02:00.0", 0xFE000000),
                            Controller("0000:02:00.0", 0xFE010000)}),
               std::invalid_argument);
}

TEST(HarnessSetup, TreeFilesHaveTheSysfsFormat) {
  PciDevice device = Controller("0000:02:00.0", 0xFE00000C, 0x0613);
  device.irq = 42;
  FakeMachine machine({device});
  const auto dir = machine.PciTree() / "devices" / "0000:02:00.0";
  auto read = [&dir](const char* name) {
    std::ifstream file(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  EXPECT_EQ(read("vendor"), "0x7c4a\n");
  EXPECT_EQ(read("device"), "0x0613\n");
  EXPECT_EQ(read("class"), "0x010400\n");
  EXPECT_EQ(read("irq"), "42\n");
  const std::string zero = "0x0000000000000000 0x0000000000000000 0x0000000000000000\n";
  EXPECT_EQ(read("resource"), zero + zero + zero + zero + zero +
                                  "0x00000000fe00000c 0x00000000fe001fff 0x0000000000040200\n" +
                                  zero);
  const std::string config = read("config");
  ASSERT_EQ(config.size(), 256u);
  EXPECT_EQ(config.substr(0, 4), std::string("\x4a\x7c\x13\x06", 4));
  EXPECT_EQ(config.substr(0x24, 4), std::string("\x0c\x00\x00\xfe", 4));
  // The memory file reaches past the highest window and stays sparse.
  EXPECT_GE(std::filesystem::file_size(machine.MemoryFile()), 0xFE000000u + kWindowSize);
}

}  // namespace
}  // namespace e2e
