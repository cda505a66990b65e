#include "upload/tasks/side_by_side.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Every index is done once, whatever throws; the lowest index that threw is the one thrown.
TEST(SideBySide, EachIndexOnceAndTheLowestThrowThrown) {
  struct Case {
    std::size_t count;
    std::vector<std::size_t> throwing;
    std::string thrown;  // empty: nothing
  };
  const std::vector<Case> cases{{0, {}, ""}, {1, {}, ""}, {4, {}, ""}, {4, {3, 1}, "1"}, {3, {0, 2}, "0"}};
  for (const auto& c : cases) {
    std::vector<std::atomic<int>> done(c.count);
    std::string thrown;
    try {
      pexa_upload::side_by_side(c.count, [&](std::size_t i) {
        ++done[i];
        for (auto t : c.throwing)
          if (t == i) throw std::runtime_error(std::to_string(i));
      });
    } catch (const std::runtime_error& e) {
      thrown = e.what();
    }
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(done[i].load(), 1) << c.count << " at " << i;
    EXPECT_EQ(thrown, c.thrown) << c.count;
  }
}

}  // namespace
