// A scripted processor clock for the transport's timing rules. Linking
// fake_clock.cpp into a test program replaces the C library's clock() for the
// whole program, so each test can say what every call returns and make the
// firmware act between two of the host's steps.
#pragma once

#include <ctime>
#include <functional>

namespace unit::fake_clock {

// Called for each clock() call with its index (0 for the first call since the
// handler was set); returns the tick value that call reports.
using Handler = std::function<std::clock_t(int call)>;

class Scope {
 public:
  explicit Scope(Handler handler);
  ~Scope();  // back to the real processor clock
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  int calls() const;
};

}  // namespace unit::fake_clock
