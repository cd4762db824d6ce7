// The run sequence: options, discovery, /dev/mem, then the listing or one
// command on the selected controller, and release in reverse order.
#include "tool/run.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "controller/discovery.h"
#include "controller/window.h"
#include "tool/command_line.h"
#include "tool/drivers.h"
#include "tool/params.h"

namespace {

constexpr char kMemDevice[] = "/dev/mem";

void PrintClosingLine() {
  std::puts("\n---exit tools----------");
}

const char* RootHint(int error) {
  return (error == EACCES || error == EPERM) ? " (run the tool as root)" : "";
}

// Maps one controller's window into pBARPtr. On failure says why on standard
// error, leaves pBARPtr untouched and returns false.
bool MapWindow(int fd, const AhciDevEntry& entry) {
  void* window = mmap(nullptr, WINDOW_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                      static_cast<off_t>(entry.barAddress));
  if (window == MAP_FAILED) {
    const int error = errno;
    std::fprintf(stderr, "%s: cannot map the controller window at 0x%08x from %s: %s%s\n",
                 progname, static_cast<unsigned>(entry.barAddress), kMemDevice,
                 std::strerror(error),
                 error == EPERM ? " (the kernel forbids access to a region that a driver has "
                                  "claimed unless booted with iomem=relaxed)"
                                : RootHint(error));
    return false;
  }
  pBARPtr = static_cast<volatile std::uint8_t*>(window);
  return true;
}

void UnmapWindow() {
  munmap(const_cast<std::uint8_t*>(pBARPtr), WINDOW_SIZE);
  pBARPtr = nullptr;
}

// Returns false when a window could not be mapped.
bool ListControllers(int fd, std::uint8_t count) {
  std::printf("Device number = %d\n", count);
  std::puts("    [Bus:Dev.Func]");
  for (std::uint8_t i = 0; i < count; ++i) {
    const AhciDevEntry& entry = gsAhci[i];
    if (!MapWindow(fd, entry)) {
      return false;
    }
    std::printf("%2d. [%02x:%02x.%02x] VendorId=%04X DeviceId=%04X AhciBAR=%08lx\n", i, entry.bus,
                entry.device, entry.function, entry.vendorId, entry.deviceId,
                static_cast<unsigned long>(entry.barAddress));
    std::uint8_t version[FW_VERSION_LENGTH];
    for (std::size_t b = 0; b < FW_VERSION_LENGTH; ++b) {
      version[b] = MmioReadByte(static_cast<std::uint16_t>(REG_FW_VERSION + b));
    }
    std::printf("FW Version: %02x%02x%02x_%02x_%02x_%02x\n", version[0], version[1], version[2],
                version[3], version[4], version[5]);
    UnmapWindow();
  }
  return true;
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

}  // namespace

int RunTool(int argc, char* argv[]) {
  const char* slash = std::strrchr(argv[0], '/');
  progname = slash != nullptr ? slash + 1 : argv[0];
  ResetParameters();
  trel_show_version_usage();
  if (const int code = ParseOptions(argc, argv); code != kOptionsParsed) {
    usage_help(static_cast<std::uint8_t>(code));
  }

  const auto count = static_cast<std::uint8_t>(trel_init_ahci());
  if (count == 0) {
    std::puts("There is no Corvane Device.");
    trel_exit_ahci();
    PrintClosingLine();
    // A command that cannot be sent has not succeeded.
    return (ParVCmd != kUnset && ParfListDev == 0) ? kExitCommandFailed : 0;
  }

  const int fd = open(kMemDevice, O_RDWR);
  if (fd < 0) {
    const int error = errno;
    std::fprintf(stderr, "%s: cannot open %s: %s%s\n", progname, kMemDevice,
                 std::strerror(error), RootHint(error));
    trel_exit_ahci();
    PrintClosingLine();
    return kExitSystemError;
  }

  int status = 0;
  if (ParfListDev != 0) {
    if (!ListControllers(fd, count)) {
      status = kExitSystemError;
    }
  } else {
    if (ParBus != kUnset || ParDevice != kUnset || ParFunc != kUnset) {
      curAhci = SelectByAddress(count);
      if (curAhci == kNoController) {
        // Running nothing on no controller is an error the caller must see.
        close(fd);
        trel_exit_ahci();
        usage_help(2);
      }
    } else if (count > 1) {
      std::printf("DevNum: pcie bus, device, function number. EX:-d020000");
    }
    const AhciDevEntry& entry = gsAhci[curAhci];
    if (!MapWindow(fd, entry)) {
      status = kExitSystemError;
    } else {
      std::printf("%2d. [%02x:%02x.%02x] selected\n", curAhci, entry.bus, entry.device,
                  entry.function);
      if (ParVCmd != kUnset && !doVendorCommand_Loop()) {
        status = kExitCommandFailed;
      }
      UnmapWindow();
    }
  }

  close(fd);
  trel_exit_ahci();
  PrintClosingLine();
  return status;
}
