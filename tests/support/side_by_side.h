#pragma once
// Benchmark figures measured beside a peer in the same run: in every round
// the subject and its peer take turns in short batches (a few milliseconds
// each, whichever goes first alternating), so that the load of a shared
// machine falls on both alike; the figure is the median over the rounds of
// the subject's time per call divided by the peer's in that round.
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// One call of a subject or a peer; false when the call failed.
using BenchCall = std::function<bool()>;

struct SideBySide {
  std::string figure;
  std::string peer;
  BenchCall subject;
  BenchCall peer_call;
  double goal;  // the ratio to stay at or below; 0 for none
};

struct SideBySideResult {
  double subject_ns;  // median time per call
  double peer_ns;
  double ratio;  // median of the rounds' ratios
  bool ok;       // every call succeeded
};

// Measures every pair in `rounds` rounds of about `slice_seconds` per side.
std::vector<SideBySideResult> MeasureSideBySide(const std::vector<SideBySide>& pairs, int rounds, double slice_seconds);

// Prints one table row per pair; returns false when a call failed.
bool PrintSideBySide(const char* title, const std::vector<SideBySide>& pairs,
                     const std::vector<SideBySideResult>& results, int rounds);

}  // namespace testing_support
