#pragma once
// Ratios between the timings a benchmark program keeps by name.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace pexa_bench {

// Sets `counter` to the first timing over the second when both ran; a filtered run that left one
// out sets nothing.
inline void ratio(benchmark::State& state, const std::map<std::string, double>& seconds, const std::string& counter,
                  const std::string& over, const std::string& under) {
  const auto a = seconds.find(over);
  const auto b = seconds.find(under);
  if (a != seconds.end() && b != seconds.end() && b->second > 0) state.counters[counter] = a->second / b->second;
}

// A goal on the first timing over the second, printed to stdout as one line of the run's end
// table: "GOAL <name>: <measured> (goal <goal>): met|missed". `faster` reads the ratio as how many
// times faster the second ran ("3.40x faster than exiv2 -M", goal at least `bound`); otherwise
// as how many times the first timing the second took ("1.20x the time of cp + fsync", goal at
// most `bound`). Nothing when a filtered run left one out.
inline void goal(const std::map<std::string, double>& seconds, const std::string& name, const std::string& over,
                 const std::string& under, bool faster, double bound, const std::string& peer) {
  const auto a = seconds.find(over);
  const auto b = seconds.find(under);
  if (a == seconds.end() || b == seconds.end() || a->second <= 0 || b->second <= 0) return;
  const double r = faster ? a->second / b->second : b->second / a->second;
  const bool met = faster ? r >= bound : r <= bound;
  std::printf("GOAL %s: %.2fx %s %s (goal %s %.3gx): %s\n", name.c_str(), r, faster ? "faster than" : "the time of",
              peer.c_str(), faster ? ">=" : "<=", bound, met ? "met" : "missed");
  std::fflush(stdout);
}

}  // namespace pexa_bench
