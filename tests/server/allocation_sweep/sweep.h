#pragma once
// Runs a scenario against a freshly loaded Tessavo1.dll again and again,
// with its 1st, 2nd, 3rd, ... allocation point refused (once, then from
// that point on), until a run no longer reaches the refused point. After
// every run the library must be unlockable, unload, and hold no block.
// A scenario with more points than a default run sweeps is swept at points
// spread evenly over it. TESSAVO_SWEEP_MS gives each scenario that many
// milliseconds: every point, then pairs of points (the first pairs first)
// while time remains.
#include <windows.h>
#include <oaidl.h>

#include <functional>
#include <sstream>
#include <string>

#include "allocation_faults.h"
#include "server_library.h"

namespace sweep {

using testing_support::AllocationFaults;
using testing_support::is_out_of_memory;

// The library as a host sees it during one run.
using Library = testing_support::ServerLibrary;

// One run: the scenario arms the refusal where the part under test starts
// and disarms it where it ends (setting up and cleaning up around it are
// not swept); it notes what it finds wrong.
class SweepRun {
 public:
  SweepRun(const Library& library, AllocationFaults& faults, long point, bool persistent, long also)
      : library(library), faults_(faults), point_(point), persistent_(persistent), also_(also) {}

  void Arm() {
    faults_.Refuse(point_, persistent_, also_);
    armed_ = true;
  }
  void Disarm() {
    if (!armed_) return;
    reached_ = faults_.points();
    first_refused_ = faults_.first_refused();
    faults_.Refuse(0, false);
    armed_ = false;
  }
  long reached() const { return reached_; }
  const std::string& first_refused() const { return first_refused_; }
  long refused_point() const { return point_; }

  // `hr` must be `expected` or say that memory ran out; false otherwise.
  bool Answer(HRESULT hr, HRESULT expected, const char* call, const EXCEPINFO* exception = nullptr);
  // A check of a value; `what` names it in the failure.
  void Check(bool ok, const std::string& what);
  void Problem(const std::string& what) { problems_ << what << "; "; }
  std::string problems() const { return problems_.str(); }

  const Library& library;

 private:
  AllocationFaults& faults_;
  long point_;
  bool persistent_;
  long also_;
  bool armed_ = false;
  long reached_ = 0;
  std::string first_refused_;
  std::ostringstream problems_;
};

using Scenario = std::function<void(SweepRun&)>;

struct SweepResult {
  long points = 0;  // allocation points of a run that refuses none
  long runs = 0;
  long swept = 0;   // points refused, once and from then on
  long pairs = 0;   // runs refusing two points
  int failures = 0;
};

// Sweeps `scenario` over every point; each run with a problem adds a test
// failure naming the scenario, the point and the mode.
SweepResult Sweep(const char* name, const Scenario& scenario);

// The free form of a string the library handed out, kept out of its count.
inline void Free(BSTR text) { AllocationFaults::FreeString(text); }

}  // namespace sweep
