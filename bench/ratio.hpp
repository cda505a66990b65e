#pragma once
// Ratios between the timings a benchmark program keeps by name.
#include <benchmark/benchmark.h>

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

}  // namespace pexa_bench
