#pragma once
// A step's growth from a day's job to a season's, and the program's peak memory at the larger: one
// line each, `GROWTH <step>\t<day's size>\t<seconds>\t<season's size>\t<seconds>\t<peak MB>`, which
// scripts/test --bench gathers into its growth table (goals: the season's time at most five times
// the day's, for a job four times the size; the peak at most 1 GB).
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/memory.hpp"

namespace pexa_bench {

// Starts the process's peak memory over from what it holds now (the kernel's own reset), so
// that the peak read after a step is the step's; false where the system refuses. What the
// benchmark freed before, making the job, goes back to the system first: the allocator would
// keep it, and the step's peak could never read lower than that. Called before the step at both
// sizes alike, though the peak is read at the larger only: a step that starts with the freed
// memory given back pays the kernel's first touch of every page it takes, one that starts with
// it kept does not, and giving it back before the larger size alone made only that size pay.
inline bool restart_peak() {
  malloc_trim(0);
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// The process's peak memory since it began or since `restart_peak`, in MB (2^20 bytes).
inline double peak_mb() { return static_cast<double>(status_kib("VmHWM:")) / 1024.0; }

inline void growth(const std::string& step, const std::string& day_size, double day_s, const std::string& season_size,
                   double season_s, double season_peak_mb) {
  std::printf("GROWTH %s\t%s\t%.9g\t%s\t%.9g\t%.0f\n", step.c_str(), day_size.c_str(), day_s, season_size.c_str(),
              season_s, season_peak_mb);
  std::fflush(stdout);
}

}  // namespace pexa_bench
