// Generated command lines on the real binary: thousands of runs built from the
// option alphabet, on a machine without a controller and on one whose only
// controller runs the demo firmware. Every run must end with a documented
// status, print the banner first, keep standard error clean, and show the
// output that its status stands for.
//
// The seed is printed; CORVANE_RANDOM_SEED replays a run set and
// CORVANE_RANDOM_RUNS changes its size.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/fake_machine.h"
#include "simulator/firmware.h"
#include "tests/e2e/expected_text.h"

#ifndef CORVANE_E2E_SANITIZED
#error "CORVANE_E2E_SANITIZED must be defined by the build"
#endif

namespace e2e {
namespace {

using Args = std::vector<std::string>;
using namespace std::chrono_literals;

constexpr std::uint64_t kDefaultSeed = 0x5EEDC0A7A2EULL;
// The sanitizer build is where a bad read shows; the plain build gets a smaller
// sample of the same lines. A sanitized run costs about 0.15 s on a busy
// machine; CORVANE_RANDOM_RUNS asks for more.
constexpr int kDefaultRuns = CORVANE_E2E_SANITIZED ? 400 : 300;
// A slow or shared machine ends the sample early instead of failing: the test
// then says how many lines it ran.
constexpr auto kSoftBudget = 150s;
constexpr std::size_t kMaxReportedFailures = 20;

std::uint64_t Seed() {
  const char* text = std::getenv("CORVANE_RANDOM_SEED");
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : kDefaultSeed;
}

int Runs() {
  const char* text = std::getenv("CORVANE_RANDOM_RUNS");
  return text != nullptr && *text != '\0' ? std::atoi(text) : kDefaultRuns;
}

// ---- The generator ---------------------------------------------------------------

template <std::size_t N>
using Words = const char* const (&)[N];

const char* const kPortWords[] = {"0", "1", "2", "100", "101", "-1", "0x1", "1ff", "zz", ""};
const char* const kModeWords[] = {"Normal", "NORMAL", "nOrMaL", "RAID0", "raid0", "Raid0", "RAID1",
                                  "raid1",  "JBOD",   "jbod",   "SPAN",  "Span",  "RAID5", "junk"};
const char* const kRaid0Words[] = {"RAID0", "raid0", "Raid0"};
const char* const kStripeWords[] = {"4",  "8",   "16",  "32", "64",   "128", "256", "512",
                                    "12", "100", "abc", "0",  "1024", "",    "-4"};
const char* const kStateWords[] = {"e", "E", "d", "D", "x", "ee"};
const char* const kDeviceWords[] = {"-d020000", "-D020000",  "-dFFFFFF",  "-d-1",     "-dzz", "-d",
                                    "-d000020", "-d0x20000", "-d1020000", "-D0a1f07", "-D"};
const char* const kCommandWords[] = {"-gc", "-GC", "-gR", "-ps", "-PS", "-mc", "-MC", "-mC", "-sr",
                                     "-sR", "-se", "-SD", "-ss", "-id", "-ID", "-ae", "-Ae"};
const char* const kModeChangeWords[] = {"-mc", "-MC", "-mC", "-Mc"};
// Command letters whose attached text matches no command.
const char* const kBrokenCommandWords[] = {"-g", "-gx",  "-G",  "-p", "-px", "-m", "-mx",
                                           "-s", "-srx", "-sx", "-i", "-ix", "-a", "-ax"};
const char* const kFlagWords[] = {"-l", "-L", "-r", "-R", "-lr", "-rl", "-rL", "-ls"};
const char* const kHelpWords[] = {"-h", "-H", "-rh", "-lH"};
const char* const kUnknownWords[] = {"-x", "-B", "-z", "-Q", "-1", "-?", "-lx", "--verbose"};
const char* const kStrayWords[] = {"foo", "--", "-", "0", "e", "RAID0", "64", "", "x y"};

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  Args Next() {
    Args args;
    const std::size_t segments = Pick(5);
    for (std::size_t i = 0; i < segments; ++i) {
      AddSegment(args);
      // A RAID0 word without a size only counts as the last word of the line.
      if (IsRaid0Word(args.back()) && Chance(60)) {
        break;
      }
    }
    return args;
  }

 private:
  static bool IsRaid0Word(const std::string& word) {
    return word.size() == 5 && (word[0] | 0x20) == 'r' && word.back() == '0';
  }
  std::size_t Pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  bool Chance(unsigned percent) { return Pick(100) < percent; }
  template <std::size_t N>
  std::string From(Words<N> words) {
    return words[Pick(N)];
  }

  void AddSegment(Args& args) {
    const std::size_t kind = Pick(100);
    if (kind < 28) {
      AddCommand(args, Chance(80) ? From(kCommandWords) : From(kBrokenCommandWords));
    } else if (kind < 40) {
      // The mode change has the most words to get wrong.
      AddCommand(args, From(kModeChangeWords));
    } else if (kind < 52) {
      args.push_back(From(kDeviceWords));
    } else if (kind < 67) {
      args.push_back(From(kFlagWords));
    } else if (kind < 70) {
      args.push_back(From(kHelpWords));
    } else if (kind < 78) {
      args.push_back(From(kUnknownWords));
    } else {
      args.push_back(StrayWord());
    }
  }

  // A command option and, mostly, the words its letter reads after it.
  void AddCommand(Args& args, const std::string& option) {
    args.push_back(option);
    const char letter = static_cast<char>(option[1] | 0x20);
    if (letter == 's' || letter == 'i') {
      if (Chance(80)) {
        args.push_back(From(kPortWords));
      }
    } else if (letter == 'm') {
      if (Chance(85)) {
        // RAID0 is the only mode with a further word, so it gets a larger share.
        const std::string mode = Chance(60) ? From(kRaid0Words) : From(kModeWords);
        args.push_back(mode);
        if (IsRaid0Word(mode) && Chance(75)) {
          args.push_back(From(kStripeWords));
        }
      }
    } else if (letter == 'a') {
      if (Chance(85)) {
        args.push_back(From(kStateWords));
      }
    }
  }

  std::string StrayWord() {
    switch (Pick(5)) {
      case 0:
        return From(kPortWords);
      case 1:
        return From(kModeWords);
      case 2:
        return From(kStripeWords);
      case 3:
        return From(kStateWords);
      default:
        return From(kStrayWords);
    }
  }

  std::mt19937_64 rng_;
};

// ---- What a run's status says about its output -----------------------------------

const std::string kNoDeviceEnd = kNoDevice + kClosingLine;

const std::string& Help() {
  static const std::string help = HelpText("corvane-vcmd");
  return help;
}
const std::string kListing = ListingHead(1) + kListedDemoController + kClosingLine;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}
bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Empty when the run is as documented, otherwise what is wrong with it.
std::string Violation(const RunResult& run, bool controller) {
  if (!run.setupError.empty()) {
    return "the run could not be staged";
  }
  if (run.timedOut) {
    return "the run did not end in time";
  }
  if (run.signal != 0) {
    return "the tool was ended by a signal";
  }
  if (run.status < 0 || run.status > 8) {
    return "undocumented exit status";
  }
  for (const char* marker : {"Sanitizer", "runtime error", "AddressSanitizer"}) {
    if (run.err.find(marker) != std::string::npos) {
      return "sanitizer report on standard error";
    }
  }
  // /dev/mem is in place and the tool runs as root: nothing may fail loudly.
  if (!run.err.empty()) {
    return "unexpected text on standard error";
  }
  if (!StartsWith(run.out, kBanner)) {
    return "standard output does not start with the banner";
  }
  const std::string_view body = std::string_view(run.out).substr(kBanner.size());
  switch (run.status) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
      if (body == ErrorLines(run.status)) {
        return {};
      }
      if (run.status == 6 && controller && body == kRefusedStripeSize) {
        return {};
      }
      return "standard output is not the error exit of its status";
    case 0:
      if (run.out == Help()) {
        return {};
      }
      if (!controller) {
        return body == kNoDeviceEnd ? ""
                                    : "status 0 without a controller but not the no-device text";
      }
      if (body == kListing || body == kSelected + kClosingLine) {
        return {};
      }
      if (StartsWith(body, kSelected + "\n-------- [") && EndsWith(body, kRule + kClosingLine)) {
        return {};
      }
      return "status 0 but neither help, listing, selection nor a completed report";
    case 7:
      if (!controller) {
        return body == kNoDeviceEnd ? ""
                                    : "status 7 without a controller but not the no-device text";
      }
      return "status 7 although the demo firmware answers every command the parser lets through";
    default:
      return "status 8 although /dev/mem is in place and mappable";
  }
}

class RandomCommandLine : public ::testing::Test {
 protected:
  void SetUp() override { E2E_REQUIRE_NAMESPACE(); }

  // Runs the generated lines on machine; firmware, when given, is cleared of its
  // log between runs so that it does not grow with the run count.
  static void RunGenerated(const FakeMachine& machine, bool controller, sim::Firmware* firmware) {
    const std::uint64_t seed = Seed();
    const int runs = Runs();
    std::printf("seed %#llx (CORVANE_RANDOM_SEED), %d runs (CORVANE_RANDOM_RUNS), %s build\n",
                static_cast<unsigned long long>(seed), runs,
                CORVANE_E2E_SANITIZED ? "sanitizer" : "plain");
    Generator generator(seed);
    std::map<int, int> statuses;
    std::size_t failures = 0;
    const auto started = std::chrono::steady_clock::now();
    int done = 0;
    for (; done < runs; ++done) {
      if (std::chrono::steady_clock::now() - started > kSoftBudget) {
        std::printf("stopped after %d of %d runs: %lld s have passed\n", done, runs,
                    static_cast<long long>(kSoftBudget.count()));
        RecordProperty("runs", done);
        break;
      }
      const Args args = generator.Next();
      // Every run ends by itself; the time-out only guards against a hang.
      const RunResult run = machine.Run(args, {.timeout = 300s});
      if (firmware != nullptr) {
        firmware->ClearLog();
      }
      ++statuses[run.status];
      if (const std::string why = Violation(run, controller); !why.empty()) {
        ADD_FAILURE() << why << "\nseed " << seed << ", run " << done << ", " << DescribeArgs(args)
                      << "\n"
                      << run;
        if (++failures == kMaxReportedFailures) {
          ADD_FAILURE() << "stopped after " << failures << " failed runs";
          break;
        }
      }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%d runs in %.1f s; exit statuses:", done, seconds);
    for (const auto& [status, count] : statuses) {
      std::printf(" %d:%d", status, count);
    }
    std::printf("\n");
    std::fflush(stdout);

    // A generator that stopped reaching some outcome would still pass every
    // check above; the full default sample must reach each one.
    if (runs >= kDefaultRuns && done == runs) {
      std::vector<int> expected{0, 1, 2, 3, 4, 5, 6};
      if (!controller) {
        expected.push_back(7);
      }
      for (const int status : expected) {
        EXPECT_GT(statuses[status], 0) << "no generated run ended with status " << status;
      }
    }
  }
};

TEST_F(RandomCommandLine, WithoutControllerEveryRunEndsAsDocumented) {
  FakeMachine machine({OtherDevice("0000:00:1f.2")});
  RunGenerated(machine, false, nullptr);
}

TEST_F(RandomCommandLine, WithSimulatedControllerEveryRunEndsAsDocumented) {
  FakeMachine machine({Controller("0000:02:00.0", 0xFE000000)});
  sim::Firmware firmware(machine.Window(0));
  firmware.Start(sim::DemoScenario());
  RunGenerated(machine, true, &firmware);
  firmware.Stop();
}

}  // namespace
}  // namespace e2e
