#include "side_by_side.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace testing_support {

namespace {

// A batch must take at least this long for the clock's own cost to vanish.
constexpr double kMinBatchSeconds = 0.002;

double Now() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return static_cast<double>(count.QuadPart) / frequency;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Nanoseconds per call of `call`, run for about `seconds` in batches that
// each take at least kMinBatchSeconds.
double NanosecondsPerCall(const BenchCall& call, double seconds, bool& ok) {
  long batch = 1;
  for (;;) {  // find a batch size that takes long enough
    const double start = Now();
    for (long i = 0; i < batch; ++i) ok = call() && ok;
    if (Now() - start >= kMinBatchSeconds) break;
    batch *= 2;
  }
  long calls = 0;
  const double start = Now();
  double elapsed = 0;
  do {
    for (long i = 0; i < batch; ++i) ok = call() && ok;
    calls += batch;
    elapsed = Now() - start;
  } while (elapsed < seconds);
  return elapsed * 1e9 / static_cast<double>(calls);
}

// A time per call in the unit that suits it.
std::string Shown(double ns) {
  char text[32];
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
  std::vector<SideBySideResult> results(pairs.size(), SideBySideResult{0, 0, 0, true});
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < pairs.size(); ++i) {
      double s = 0, p = 0;
      if (round % 2 == 0) {
        s = NanosecondsPerCall(pairs[i].subject, slice_seconds, results[i].ok);
        p = NanosecondsPerCall(pairs[i].peer_call, slice_seconds, results[i].ok);
      } else {
        p = NanosecondsPerCall(pairs[i].peer_call, slice_seconds, results[i].ok);
        s = NanosecondsPerCall(pairs[i].subject, slice_seconds, results[i].ok);
      }
      subject[i].push_back(s);
      peer[i].push_back(p);
      ratio[i].push_back(s / p);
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
  std::printf("%s (%s), median of %d interleaved rounds\n", title, sizeof(void*) == 8 ? "x86_64" : "i686", rounds);
  std::printf("  %-52s %12s  %-50s %12s  %7s  %s\n", "figure", "Tessavo", "peer", "peer time", "ratio", "goal");
  bool ok = true;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const SideBySideResult& r = results[i];
    char goal[32] = "";
    if (pairs[i].goal > 0) {
      std::snprintf(goal, sizeof goal, "<= %.2fx %s", pairs[i].goal, r.ratio <= pairs[i].goal ? "met" : "MISSED");
    }
    std::printf("  %-52s %12s  %-50s %12s  %6.2fx  %s%s\n", pairs[i].figure.c_str(), Shown(r.subject_ns).c_str(),
                pairs[i].peer.c_str(), Shown(r.peer_ns).c_str(), r.ratio, goal, r.ok ? "" : "  (CALLS FAILED)");
    ok = ok && r.ok;
  }
  return ok;
}

}  // namespace testing_support
