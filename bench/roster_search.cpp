// The names screen runs the search and the sections over every row on each keystroke.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/roster/listing.hpp"
#include "core/roster/sections.hpp"

namespace {

using pexa_core::roster::SubjectOrder;
using pexa_core::roster::listing::Listed;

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
  for (auto _ : state) {
    auto h = pexa_core::roster::listing::search(rows(), SubjectOrder::GivenName, narrowing, query);
    hits = h.within.size() + h.elsewhere.size();
    benchmark::DoNotOptimize(h);
  }
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK_CAPTURE(BM_Search, one_letter, "a")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, two_words, "an ma")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, no_hit, "qqq")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, non_ascii, "\u03c3o \u00e9")->Unit(benchmark::kMillisecond);

void BM_CutSections(benchmark::State& state) {
  for (auto _ : state) {
    auto s = pexa_core::roster::sections::cut_sections(rows(), "Group", std::string_view("Institution"));
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_CutSections)->Unit(benchmark::kMillisecond);

}  // namespace
