// The tool's whole run sequence over the tracing window: runs RunTool on its
// arguments, then writes the register trace to standard error, one access a
// line. The listing test runs it on the fake machine, where discovery and
// /dev/mem are real enough for the run sequence to map each controller.
#include <cstdio>
#include <cstring>

#include "controller/window.h"
#include "tests/controller/tracing_window.h"
#include "tool/run.h"

namespace {

// Serves each load from whatever pBARPtr maps at that moment, so the trace
// shows the values of the controller the run sequence has mapped, and a load
// made with no window mapped shows zeros.
class MappedWindowMirror : public tracing::Firmware {
 public:
  // Made while pBARPtr still points at the tracing window's own buffer.
  MappedWindowMirror() : own_(pBARPtr) {}

  void BeforeLoad(tracing::Window& window, std::uint16_t offset, unsigned width) override {
    for (unsigned i = 0; i < width / 8; ++i) {
      const bool mapped = pBARPtr != nullptr && pBARPtr != own_;
      window.SetByte(offset + i, mapped ? pBARPtr[offset + i] : 0);
    }
  }

 private:
  volatile std::uint8_t* const own_;
};

}  // namespace

int main(int argc, char* argv[]) {
  tracing::Window window;
  MappedWindowMirror mirror;
  window.SetFirmware(&mirror);
  const int status = RunTool(argc, argv);
  std::fflush(stdout);
  for (const tracing::Access& access : window.Trace()) {
    std::fprintf(stderr, "%s\n", tracing::Describe(access).c_str());
  }
  return status;
}
