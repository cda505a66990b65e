#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "core/event_tables.hpp"

namespace pexa_core::event::tables {
namespace {

// A key and the place it started at, so that a sort that moves equal keys shows.
using Item = std::pair<std::int64_t, int>;

std::vector<std::vector<Item>> shapes(std::mt19937_64& rng) {
  std::vector<std::vector<Item>> out = {{}, {{5, 0}}, {{2, 0}, {1, 1}}, {{1, 0}, {1, 1}, {1, 2}}};
  for (int round = 0; round < 200; ++round) {
    const std::size_t n = rng() % 300;
    const std::int64_t range = 1 + static_cast<std::int64_t>(rng() % (round % 2 ? 8 : 100000));
    std::vector<Item> v;
    for (std::size_t i = 0; i < n; ++i) {
      v.emplace_back(static_cast<std::int64_t>(rng() % range) - range / 2, static_cast<int>(i));
    }
    switch (round % 4) {
      case 0:  // random
        break;
      case 1: {  // a few ascending runs one after another, as journals come
        const std::size_t runs = 1 + rng() % 12;
        for (std::size_t r = 0; r < runs; ++r) {
          std::sort(v.begin() + static_cast<std::ptrdiff_t>(n * r / runs), v.begin() + static_cast<std::ptrdiff_t>(n * (r + 1) / runs),
                    [](const Item& a, const Item& b) { return a.first < b.first; });
        }
        break;
      }
      case 2:  // descending
        std::sort(v.begin(), v.end(), [](const Item& a, const Item& b) { return a.first > b.first; });
        break;
      case 3:  // already in order
        std::stable_sort(v.begin(), v.end(), [](const Item& a, const Item& b) { return a.first < b.first; });
        break;
    }
    for (std::size_t i = 0; i < v.size(); ++i) v[i].second = static_cast<int>(i);
    out.push_back(std::move(v));
  }
  return out;
}

TEST(SortRuns, OrdersAsAStableSort) {
  std::mt19937_64 rng(3);
  for (const auto& input : shapes(rng)) {
    auto expected = input;
    std::stable_sort(expected.begin(), expected.end(), [](const Item& a, const Item& b) { return a.first < b.first; });
    auto got = input;
    sort_runs(got, [](const Item& a, const Item& b) { return a.first < b.first; });
    EXPECT_EQ(got, expected) << input.size() << " items";
  }
}

TEST(SortByKey, OrdersSignedKeysAsAStableSort) {
  std::mt19937_64 rng(4);
  auto inputs = shapes(rng);
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  inputs.push_back({{kMax, 0}, {-1, 1}, {kMin, 2}, {0, 3}, {kMin, 4}, {1, 5}, {kMax, 6}});
  for (const auto& input : inputs) {
    auto expected = input;
    std::stable_sort(expected.begin(), expected.end(), [](const Item& a, const Item& b) { return a.first < b.first; });
    auto got = input;
    sort_by_key(got, [](const Item& x) { return ordered_key(x.first); });
    EXPECT_EQ(got, expected) << input.size() << " items";
  }
}

}  // namespace
}  // namespace pexa_core::event::tables
