// corvane-demo: runs the real corvane-vcmd on a fake machine with one Corvane
// controller (PCI 0000:02:00.0) served by the simulated demo firmware, so the
// tool can be shown without the hardware. Its arguments go to the tool as they
// are; with none it lists the controllers. It ends with the tool's status, or
// 125 when the fake machine cannot be staged.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "simulator/fake_machine.h"
#include "simulator/firmware.h"

namespace {

constexpr int kCannotStage = 125;

void Write(std::FILE* stream, const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string why = e2e::NamespaceUnavailableReason();
  if (!why.empty()) {
    std::fprintf(stderr,
                 "corvane-demo: cannot stage the fake machine in a private mount namespace (%s);"
                 " run it as root on a system that allows unshare -m\n",
                 why.c_str());
    return kCannotStage;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    args = {"-l"};
  }
  try {
    e2e::FakeMachine machine({e2e::Controller("0000:02:00.0", 0xFE000000)});
    sim::Firmware firmware(machine.Window(0));
    firmware.Start(sim::DemoScenario());
    // A command the firmware never completes takes the tool 20 s to give up.
    const e2e::RunResult result =
        machine.Run(args, {.argv0 = "corvane-vcmd", .timeout = std::chrono::seconds(120)});
    firmware.Stop();

    Write(stdout, result.out);
    Write(stderr, result.err);
    if (!result.setupError.empty()) {
      std::fprintf(stderr, "corvane-demo: cannot stage the run: %s\n",
                   result.setupError.c_str());
      return kCannotStage;
    }
    if (result.timedOut) {
      std::fprintf(stderr, "corvane-demo: the tool did not finish in time and was stopped\n");
      return kCannotStage;
    }
    return result.signal != 0 ? 128 + result.signal : result.status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "corvane-demo: %s\n", error.what());
    return kCannotStage;
  }
}
