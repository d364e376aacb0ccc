/*
 * Times pairs of calls against each other and prints the results as a table. MeasureSideBySide
 * first sizes a batch for each side with BatchSize, then runs rounds in which the two sides of
 * each pair take turns with batches timed by TimeBatch until both have used their slice. Median
 * then reduces the per-round times and ratios. Every call's result is folded into its pair's ok
 * flag, which PrintSideBySide reports and returns.
 */
#include "side_by_side.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace testing_support {

namespace {

// A batch must take at least this long for the clock's own cost to vanish.
constexpr double kMinBatchSeconds = 0.002;

double Now() {
  // The frequency of the performance counter does not change while the system runs, so it is read
  // once, on the first call.
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return static_cast<double>(count.QuadPart) / frequency;
}

// Takes its argument by value so sorting leaves the caller's vector untouched; with an even count
// it averages the two middle values, e.g. {1, 4, 2, 3} gives 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Calls in one batch of `call`: enough for the batch to take at least
// kMinBatchSeconds, so that the clock's own cost vanishes.
long BatchSize(const BenchCall& call, bool& ok) {
  long batch = 1;
  for (;;) {
    const double start = Now();
    // The call comes before && so it runs even after a failure, and one false leaves ok false from
    // then on.
    for (long i = 0; i < batch; ++i) ok = call() && ok;
    if (Now() - start >= kMinBatchSeconds) return batch;
    // At 100 ns a call, 16384 calls take 1.6 ms, below the minimum, so the loop doubles once more
    // and returns 32768.
    batch *= 2;
  }
}

// Seconds taken by one batch.
double TimeBatch(const BenchCall& call, long batch, bool& ok) {
  const double start = Now();
  for (long i = 0; i < batch; ++i) ok = call() && ok;
  return Now() - start;
}

// A time per call in the unit that suits it.
std::string Shown(double ns) {
  char text[32];
  // E.g. 25000 ns prints as 25.00 us, and 3500 ns as 3500.0 ns.
  if (ns >= 1e6) {
    std::snprintf(text, sizeof text, "%9.3f ms", ns / 1e6);
  } else if (ns >= 1e4) {
    std::snprintf(text, sizeof text, "%9.2f us", ns / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%9.1f ns", ns);
  }
  return text;
}

}  // namespace

std::vector<SideBySideResult> MeasureSideBySide(const std::vector<SideBySide>& pairs, int rounds,
                                                double slice_seconds) {
  std::vector<std::vector<double>> subject(pairs.size()), peer(pairs.size()), ratio(pairs.size());
  // ok starts true and can only fall, and calls made while sizing batches count toward it too.
  std::vector<SideBySideResult> results(pairs.size(), SideBySideResult{0, 0, 0, true});
  std::vector<long> subject_batch(pairs.size()), peer_batch(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    // Batch sizes are fixed here, once per side, so every round times batches of the same length.
    subject_batch[i] = BatchSize(pairs[i].subject, results[i].ok);
    peer_batch[i] = BatchSize(pairs[i].peer_call, results[i].ok);
  }
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < pairs.size(); ++i) {
      // Batches of the two sides alternate, so both meet the same load.
      double s = 0, p = 0;
      long s_calls = 0, p_calls = 0;
      bool subject_first = round % 2 == 0;
      // Both sides run on each pass until both have reached their slice, so the faster side keeps
      // running beside the slower one instead of stopping early.
      while (s < slice_seconds || p < slice_seconds) {
        for (int side = 0; side < 2; ++side) {
          if ((side == 0) == subject_first) {
            s += TimeBatch(pairs[i].subject, subject_batch[i], results[i].ok);
            s_calls += subject_batch[i];
          } else {
            p += TimeBatch(pairs[i].peer_call, peer_batch[i], results[i].ok);
            p_calls += peer_batch[i];
          }
        }
        // Starting from the round's parity and flipping after each pass changes which side leads,
        // both within a round and across rounds.
        subject_first = !subject_first;
      }
      // E.g. 0.05 s spent over 50000 calls gives 1000 ns per call.
      const double s_ns = s * 1e9 / static_cast<double>(s_calls);
      const double p_ns = p * 1e9 / static_cast<double>(p_calls);
      subject[i].push_back(s_ns);
      peer[i].push_back(p_ns);
      // The ratio is taken within each round, under the load both sides shared, so its median can
      // differ from subject_ns divided by peer_ns.
      ratio[i].push_back(s_ns / p_ns);
    }
  }
  for (size_t i = 0; i < pairs.size(); ++i) {
    results[i].subject_ns = Median(subject[i]);
    results[i].peer_ns = Median(peer[i]);
    results[i].ratio = Median(ratio[i]);
  }
  return results;
}

bool PrintSideBySide(const char* title, const std::vector<SideBySide>& pairs,
                     const std::vector<SideBySideResult>& results, int rounds) {
  // The pointer size labels the build as 64-bit or 32-bit.
  std::printf("%s (%s), median of %d interleaved rounds\n", title, sizeof(void*) == 8 ? "x86_64" : "i686", rounds);
  std::printf("  %-52s %12s  %-50s %12s  %7s  %s\n", "figure", "Tessavo", "peer", "peer time", "ratio", "goal");
  bool ok = true;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const SideBySideResult& r = results[i];
    char goal[32] = "";
    // A goal of 0 or less leaves the goal column blank; a missed goal shows in the text but does
    // not change the return value.
    if (pairs[i].goal > 0) {
      std::snprintf(goal, sizeof goal, "<= %.2fx %s", pairs[i].goal, r.ratio <= pairs[i].goal ? "met" : "MISSED");
    }
    std::printf("  %-52s %12s  %-50s %12s  %6.2fx  %s%s\n", pairs[i].figure.c_str(), Shown(r.subject_ns).c_str(),
                pairs[i].peer.c_str(), Shown(r.peer_ns).c_str(), r.ratio, goal, r.ok ? "" : "  (CALLS FAILED)");
    // Only failed calls make the result false.
    ok = ok && r.ok;
  }
  return ok;
}

}  // namespace testing_support
