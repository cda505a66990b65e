#pragma once
// Ratios between the timings a benchmark program keeps by name, and the one line each goal is
// printed on.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pexa_bench {

// The first timing over the second when both ran; nothing where a filtered run left one out.
inline std::optional<double> ratio_of(const std::map<std::string, double>& seconds, const std::string& over,
                                      const std::string& under) {
  const auto a = seconds.find(over);
  const auto b = seconds.find(under);
  if (a == seconds.end() || b == seconds.end() || b->second <= 0) return std::nullopt;
  return a->second / b->second;
}

// Sets `counter` to the first timing over the second when both ran, and answers it.
inline std::optional<double> ratio(benchmark::State& state, const std::map<std::string, double>& seconds,
                                   const std::string& counter, const std::string& over, const std::string& under) {
  const auto r = ratio_of(seconds, over, under);
  if (r) state.counters[counter] = *r;
  return r;
}

// 5000 as "5,000", for goal names.
inline std::string grouped(long long n) {
  const std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out = n < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Which way a goal points: the measure must stay under the mark, within it, or reach at least it.
enum class Goal { Below, AtMost, AtLeast };

// Prints `GOAL <name>: <measured><unit> (goal < <mark><unit>): met|missed` ("<=", ">=") on
// stdout, flushed, with `decimals` places; scripts/test --bench gathers every such line into its
// closing table. Answers whether the goal was met. Call it once per goal, where the figure is
// final (a benchmark function with a fixed iteration count runs once).
inline bool goal(const std::string& name, double measured, Goal way, double mark, const std::string& unit,
                 int decimals = 2) {
  const bool met = way == Goal::Below ? measured < mark : way == Goal::AtMost ? measured <= mark : measured >= mark;
  const char* sign = way == Goal::Below ? "<" : way == Goal::AtMost ? "<=" : ">=";
  std::printf("GOAL %s: %.*f%s (goal %s %g%s): %s\n", name.c_str(), decimals, measured, unit.c_str(), sign, mark,
              unit.c_str(), met ? "met" : "missed");
  std::fflush(stdout);
  return met;
}

// The processor time this thread has used, in seconds: set beside a wall time, it shows how much
// of a slow run the thread spent waiting for a core on a busy machine.
inline double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The worst (largest) and the median of `runs`; both 0 for none.
struct Spread {
  double worst = 0;
  double median = 0;
};
inline Spread spread(std::vector<double> runs) {
  if (runs.empty()) return {};
  std::sort(runs.begin(), runs.end());
  return {runs.back(), runs[runs.size() / 2]};
}

}  // namespace pexa_bench
