// The run sequence: options, discovery, /dev/mem, then the listing or one
// command on the selected controller. Each resource is released by the
// function that acquired it, so the reverse order holds on every path.
#include "tool/run.h"

#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "controller/discovery.h"
#include "tool/command_line.h"
#include "tool/drivers.h"
#include "tool/mem_device.h"
#include "tool/output.h"
#include "tool/params.h"

namespace {

// How a run that reached discovery ends: with the closing line and a status,
// or, when -d matched no controller, through usage_help after the release.
struct RunEnd {
  int status = 0;
  bool noSuchDevice = false;
};

void PrintClosingLine() {
  std::puts("\n---exit tools----------");
}

// A second run must not write into the mailbox while this one's exchange is
// under way: runs that send a command hold an exclusive advisory lock on the
// /dev/mem descriptor until they close it, and a later run waits for it.
bool LockControllers(int fd) {
  int result = flock(fd, LOCK_EX | LOCK_NB);
  if (result != 0 && errno == EWOULDBLOCK) {
    ReportError("another run is using the controllers; waiting");
    do {
      result = flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
  }
  if (result != 0) {
    ReportError("cannot lock %s: %s", kMemDevice, std::strerror(errno));
    return false;
  }
  return true;
}

// The remedy after a refused mapping, in parentheses, or nothing.
const char* MapFailureHint(int error) {
  switch (error) {
    case EPERM:
      return " (the kernel forbids access to a region that a driver has claimed unless booted "
             "with iomem=relaxed)";
    case EACCES:
      // The descriptor is open for reading and writing, so file rights are
      // not the cause: a security module refused the mapping itself.
      return " (a security module such as SELinux or AppArmor forbids the mapping)";
    default:
      return "";
  }
}

// Whether the run writes through the window it maps, and so must have the
// controllers to itself first.
enum class WindowUse { kRead, kCommand };

// Maps one controller's window into pBARPtr. On failure says why on standard
// error, leaves pBARPtr untouched and returns false. A BAR5 that names no
// memory window of the whole window's length below 4 GiB is never mapped: its
// low 32 bits would address some other memory.
bool MapWindow(int fd, const AhciDevEntry& entry, WindowUse use) {
  if (entry.barProblem != BarProblem::kNone) {
    ReportError("controller [%02x:%02x.%02x]: BAR5 0x%llx is no register window the tool can map: %s",
                entry.bus, entry.device, entry.function,
                static_cast<unsigned long long>(entry.bar5), BarProblemText(entry.barProblem));
    return false;
  }
  // Taken this late so that a run refused before it never waits for one.
  if (use == WindowUse::kCommand && !LockControllers(fd)) {
    return false;
  }
  void* window = mmap(nullptr, WINDOW_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                      static_cast<off_t>(entry.barAddress));
  if (window == MAP_FAILED) {
    const int error = errno;
    ReportError("cannot map the controller window at 0x%08x from %s: %s%s",
                static_cast<unsigned>(entry.barAddress), kMemDevice, std::strerror(error),
                MapFailureHint(error));
    return false;
  }
  pBARPtr = static_cast<volatile std::uint8_t*>(window);
  return true;
}

void UnmapWindow() {
  munmap(const_cast<std::uint8_t*>(pBARPtr), WINDOW_SIZE);
  pBARPtr = nullptr;
}

// Returns false when some controller's window could not be mapped. Such a
// controller keeps its device line, so that an administrator looking for an
// address still finds it, and the listing goes on with the next one: which
// controllers a failure hid would otherwise depend on the PCI library's order.
bool ListControllers(int fd, std::uint8_t count) {
  std::printf("Device number = %d\n", count);
  std::puts("    [Bus:Dev.Func]");
  bool allMapped = true;
  for (std::uint8_t i = 0; i < count; ++i) {
    const AhciDevEntry& entry = gsAhci[i];
    std::printf("%2d. [%02x:%02x.%02x] VendorId=%04X DeviceId=%04X AhciBAR=%08lx\n", i, entry.bus,
                entry.device, entry.function, entry.vendorId, entry.deviceId,
                static_cast<unsigned long>(entry.barAddress));
    // Mapped after the device line, so that with both streams in one file
    // the reason follows the controller it is about.
    if (!MapWindow(fd, entry, WindowUse::kRead)) {
      allMapped = false;
      continue;
    }
    std::uint8_t version[FW_VERSION_LENGTH];
    ReadFirmwareVersion(version);
    std::printf("FW Version: %02x%02x%02x_%02x_%02x_%02x\n", version[0], version[1], version[2],
                version[3], version[4], version[5]);
    UnmapWindow();
  }
  return allMapped;
}

// The -d selection: the last entry whose bus, device and function all match.
std::uint8_t SelectByAddress(std::uint8_t count) {
  std::uint8_t selected = kNoController;
  for (std::uint8_t i = 0; i < count; ++i) {
    if (gsAhci[i].bus == ParBus && gsAhci[i].device == ParDevice && gsAhci[i].function == ParFunc) {
      selected = i;
    }
  }
  return selected;
}

// The selected controller: its window is mapped around the command.
int RunOnSelected(int fd) {
  const AhciDevEntry& entry = gsAhci[curAhci];
  if (!MapWindow(fd, entry, ParVCmd != kUnset ? WindowUse::kCommand : WindowUse::kRead)) {
    return kExitSystemError;
  }
  std::printf("%2d. [%02x:%02x.%02x] selected\n", curAhci, entry.bus, entry.device,
              entry.function);
  int status = 0;
  if (ParVCmd != kUnset && !doVendorCommand_Loop()) {
    status = kExitCommandFailed;
  }
  UnmapWindow();
  return status;
}

// Everything done while /dev/mem is open.
RunEnd WithMemDevice(int fd, std::uint8_t count) {
  if (ParfListDev != 0) {
    return {ListControllers(fd, count) ? 0 : kExitSystemError};
  }
  if (ParBus != kUnset || ParDevice != kUnset || ParFunc != kUnset) {
    curAhci = SelectByAddress(count);
    if (curAhci == kNoController) {
      // Running nothing on no controller is an error the caller must see.
      return {kUsageBadDevice, true};
    }
  } else if (count > 1) {
    std::printf("DevNum: pcie bus, device, function number. EX:-d020000");
  }
  return {RunOnSelected(fd)};
}

// Everything done while the PCI library holds the device list.
RunEnd WithControllers(std::uint8_t count) {
  if (count == 0) {
    std::puts("There is no Corvane Device.");
    // A command that cannot be sent has not succeeded.
    return {(ParVCmd != kUnset && ParfListDev == 0) ? kExitCommandFailed : 0};
  }
  const int fd = OpenMemDevice();
  if (fd < 0) {
    return {kExitSystemError};
  }
  const RunEnd end = WithMemDevice(fd, count);
  close(fd);
  return end;
}

}  // namespace

void ReadFirmwareVersion(std::uint8_t (&version)[FW_VERSION_LENGTH]) {
  for (std::size_t b = 0; b < FW_VERSION_LENGTH; ++b) {
    version[b] = MmioReadByte(static_cast<std::uint16_t>(REG_FW_VERSION + b));
  }
}

int RunTool(int argc, char* argv[]) {
  SetUpOutput();
  const char* slash = std::strrchr(argv[0], '/');
  progname = slash != nullptr ? slash + 1 : argv[0];
  ResetParameters();
  trel_show_version_usage();
  if (const int code = ParseOptions(argc, argv); code != kOptionsParsed) {
    usage_help(static_cast<std::uint8_t>(code));
  }

  const auto count = static_cast<std::uint8_t>(trel_init_ahci());
  const RunEnd end = WithControllers(count);
  trel_exit_ahci();
  if (end.noSuchDevice) {
    usage_help(kUsageBadDevice);
  }
  PrintClosingLine();
  return CheckedExitStatus(end.status);
}
