#include "sweep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "test_files.h"

namespace sweep {

namespace {

// Far beyond any scenario: a sweep that gets here does not end.
constexpr long kMostPoints = 5000;
// One run that takes this long has hung.
constexpr DWORD kRunLimitMs = 20000;
// A scenario that fails at every point says so this many times, not more.
constexpr int kMostReported = 8;
// Refused points per road in a run that asks for no budget.
constexpr long kDefaultPoints = 100;

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Ends the test program with a message when a run does not return: a hung
// call cannot be stopped, and every later run would wait behind it.
class Watchdog {
 public:
  Watchdog() {
    kick_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &Watchdog::watch, this, 0, nullptr);
  }
  ~Watchdog() {
    SetEvent(done_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    CloseHandle(done_);
    CloseHandle(kick_);
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void Starting(const std::string& what) {
    std::snprintf(what_, sizeof what_, "%s", what.c_str());
    SetEvent(kick_);
  }

 private:
  static DWORD WINAPI watch(void* parameter) {
    auto* self = static_cast<Watchdog*>(parameter);
    const HANDLE events[] = {self->done_, self->kick_};
    for (;;) {
      const DWORD woke = WaitForMultipleObjects(2, events, FALSE, kRunLimitMs);
      if (woke == WAIT_OBJECT_0) return 0;
      if (woke == WAIT_TIMEOUT) {
        std::fprintf(stderr, "HUNG: %s did not return within %lu ms\n", self->what_, kRunLimitMs);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
      }
    }
  }
  HANDLE kick_;
  HANDLE done_;
  HANDLE thread_;
  char what_[200] = {};
};

struct RunOutcome {
  long reached = 0;
  std::string problems;
};

RunOutcome run_once(const Scenario& scenario, const std::wstring& path, long point, bool persistent, long also = 0) {
  RunOutcome outcome;
  if (GetModuleHandleW(path.c_str()) != nullptr) {
    outcome.problems = "the library was still loaded before the run";
    return outcome;
  }
  // Counted from before the library's start-up, so that what start-up
  // allocates must be gone after unload too.
  std::unique_ptr<AllocationFaults> counted;
  HMODULE module = AllocationFaults::LoadCounted(path, counted);
  if (module == nullptr || !counted) {
    if (module != nullptr) FreeLibrary(module);
    outcome.problems = "the library did not load with its allocations counted";
    return outcome;
  }
  {
    AllocationFaults& faults = *counted;
    if (faults.hooked_entries() == 0) outcome.problems = "no import entry hooked; ";
    Library library(path, module);
    SweepRun run(library, faults, point, persistent, also);
    scenario(run);
    run.Disarm();
    outcome.reached = run.reached();
    outcome.problems += run.problems();
    if (!outcome.problems.empty() && !run.first_refused().empty()) {
      outcome.problems += "(first refused: " + run.first_refused() + ") ";
    }
    if (library.CanUnloadNow() != S_OK) outcome.problems += "the library stays locked; ";
    library.Unload();
    if (GetModuleHandleW(path.c_str()) != nullptr) {
      outcome.problems += "the library did not unload; ";
    } else if (faults.live_blocks() != 0) {
      outcome.problems += "left allocated after unload: " + narrow(faults.DescribeLiveBlocks()) + "; ";
    }
  }
  return outcome;
}

// Milliseconds asked for each road: every point is swept, then pairs of
// points while time remains. 0 when not asked.
long budget_ms() {
  const char* text = std::getenv("TESSAVO_SWEEP_MS");
  return text == nullptr || *text == '\0' ? 0 : std::strtol(text, nullptr, 0);
}

}  // namespace

bool SweepRun::Answer(HRESULT hr, HRESULT expected, const char* call, const EXCEPINFO* exception) {
  if (hr == expected) return true;
  if (!is_out_of_memory(hr, exception)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    Problem(std::string(call) + " answered " + code);
  }
  return false;
}

void SweepRun::Check(bool ok, const std::string& what) {
  if (!ok) Problem(what);
}

SweepResult Sweep(const char* name, const Scenario& scenario) {
  static Watchdog watchdog;
  const std::wstring path = testing_support::built_file(L"Tessavo1.dll").wstring();
  SweepResult result;

  watchdog.Starting(std::string(name) + " refusing nothing");
  const RunOutcome whole = run_once(scenario, path, 0, false);
  ++result.runs;
  result.points = whole.reached;
  if (!whole.problems.empty()) {
    ADD_FAILURE() << name << " fails with every allocation granted: " << whole.problems;
    ++result.failures;
    return result;
  }
  EXPECT_GT(whole.reached, 0) << name << " reaches no allocation point";

  // Without a budget, a long road is swept at evenly spread points from
  // the first to the last; from its last on every point, as far as runs go.
  const long budget = budget_ms();
  const long stride =
      budget > 0 || whole.reached <= kDefaultPoints ? 1 : (whole.reached + kDefaultPoints - 1) / kDefaultPoints;
  for (long point = 1; point <= kMostPoints; point += point < whole.reached ? stride : 1) {
    if (point > whole.reached - stride && point < whole.reached) point = whole.reached;
    bool reached = false;
    for (bool persistent : {false, true}) {
      const std::string what = std::string(name) + " refusing point " + std::to_string(point) +
                               (persistent ? " and every later one" : " once");
      watchdog.Starting(what);
      const RunOutcome outcome = run_once(scenario, path, point, persistent);
      ++result.runs;
      ++result.swept;
      reached = reached || outcome.reached >= point;
      if (!outcome.problems.empty()) {
        if (++result.failures <= kMostReported) ADD_FAILURE() << what << ": " << outcome.problems;
      }
    }
    if (!reached) break;
    if (point == kMostPoints) {
      ADD_FAILURE() << name << " still reaches point " << kMostPoints;
      return result;
    }
  }
  result.swept /= 2;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budget);
  for (long first = 1; first < result.points; ++first) {
    for (long second = first + 1; second <= result.points; ++second) {
      if (std::chrono::steady_clock::now() >= deadline) return result;
      const std::string what = std::string(name) + " refusing points " + std::to_string(first) + " and " +
                               std::to_string(second);
      watchdog.Starting(what);
      const RunOutcome outcome = run_once(scenario, path, first, false, second);
      ++result.runs;
      ++result.pairs;
      if (!outcome.problems.empty()) {
        if (++result.failures <= kMostReported) ADD_FAILURE() << what << ": " << outcome.problems;
      }
    }
  }
  return result;
}

}  // namespace sweep
