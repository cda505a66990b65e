// The names screen runs the search and the sections over every row on each keystroke, over 5,000
// people: each should stay within a frame (16 ms); the worst of 100 runs is held against it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/ratio.hpp"
#include "core/roster/listing.hpp"
#include "core/roster/sections.hpp"

namespace {

using pexa_core::roster::SubjectOrder;
using pexa_core::roster::listing::Listed;

constexpr double kKeystrokeBudgetMs = 16;
constexpr int kRuns = 100;

// Runs `f` once an iteration and answers the slowest, in ms.
template <class F>
double worst_ms(benchmark::State& state, F&& f) {
  double worst = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    f();
    worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return worst;
}

std::vector<Listed> make_rows(std::size_t n) {
  static const char* syllables[] = {"an", "na", "ma", "ri", "jo", "han", "ne", "lu", "ka", "\u00e9", "s\u00f8", "ber",
                                    "g\u00fc", "\u0130", "\u03a3o", "to", "vi", "ze", "o'", "-"};
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  auto word = [&](int parts) {
    std::string w;
    for (int i = 0; i < parts; ++i) w += syllables[next() % std::size(syllables)];
    w[0] = static_cast<char>(w[0] >= 'a' && w[0] <= 'z' ? w[0] - 32 : w[0]);
    return w;
  };
  std::vector<Listed> rows;
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<pexa_core::domain::Group> groups = {
        {"Institution", "School " + std::to_string(next() % 4)},
        {"Group", std::to_string(1 + next() % 9) + static_cast<char>('a' + next() % 5)},
        {"Teacher", word(2)},
    };
    std::string given = word(2 + static_cast<int>(next() % 2));
    if (next() % 5 == 0) given += " " + word(2);
    rows.emplace_back(pexa_core::roster::Subject{static_cast<std::int64_t>(1000 + i), given, word(3), groups});
  }
  return rows;
}

const std::vector<Listed>& rows() {
  static const std::vector<Listed> r = make_rows(5000);
  return r;
}

void BM_Search(benchmark::State& state, const char* query) {
  const std::vector<pexa_core::domain::Group> narrowing = {{"Institution", "School 1"}};
  std::size_t hits = 0;
  const double worst = worst_ms(state, [&] {
    auto h = pexa_core::roster::listing::search(rows(), SubjectOrder::GivenName, narrowing, query);
    hits = h.within.size() + h.elsewhere.size();
    benchmark::DoNotOptimize(h);
  });
  state.counters["hits"] = static_cast<double>(hits);
  pexa_bench::goal(std::string("names search of 5,000 people for \"") + query + "\", worst of " + std::to_string(kRuns), worst,
                   pexa_bench::Goal::Below, kKeystrokeBudgetMs, " ms");
}
BENCHMARK_CAPTURE(BM_Search, one_letter, "a")->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, two_words, "an ma")->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, no_hit, "qqq")->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, non_ascii, "\u03c3o \u00e9")->Iterations(kRuns)->Unit(benchmark::kMillisecond);

void BM_CutSections(benchmark::State& state) {
  const double worst = worst_ms(state, [] {
    auto s = pexa_core::roster::sections::cut_sections(rows(), "Group", std::string_view("Institution"));
    benchmark::DoNotOptimize(s);
  });
  pexa_bench::goal("sections of 5,000 people, worst of " + std::to_string(kRuns), worst, pexa_bench::Goal::Below,
                   kKeystrokeBudgetMs, " ms");
}
BENCHMARK(BM_CutSections)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace
