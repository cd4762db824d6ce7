// Replaces clock() for the test program that links it (see fake_clock.h).
#include "tests/controller/fake_clock.h"

#include <time.h>

#include <utility>

namespace unit::fake_clock {
namespace {

Handler gHandler;
int gCalls = 0;

std::clock_t RealProcessorClock() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<std::clock_t>(ts.tv_sec) * CLOCKS_PER_SEC +
         static_cast<std::clock_t>(ts.tv_nsec / (1000000000 / CLOCKS_PER_SEC));
}

}  // namespace

Scope::Scope(Handler handler) {
  gHandler = std::move(handler);
  gCalls = 0;
}

Scope::~Scope() {
  gHandler = nullptr;
}

int Scope::calls() const {
  return gCalls;
}

}  // namespace unit::fake_clock

// The program's own definition wins over the C library's at link time.
extern "C" std::clock_t clock() noexcept {
  using namespace unit::fake_clock;
  if (!gHandler) {
    return RealProcessorClock();
  }
  return gHandler(gCalls++);
}
