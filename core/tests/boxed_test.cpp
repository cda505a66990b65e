#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/boxed.hpp"

namespace pexa_core {
namespace {

// A copy owns its own value; equality is by value, and an empty box equals only an empty one.
TEST(Boxed, CopiesAndComparesByValue) {
  Boxed<std::vector<std::string>> a(std::vector<std::string>{"x"});
  Boxed<std::vector<std::string>> b = a;
  b->push_back("y");
  EXPECT_EQ(a->size(), 1u) << "the copy shares nothing with its source";
  EXPECT_FALSE(a == b);
  b = a;
  EXPECT_EQ(a, b);

  const Boxed<std::vector<std::string>> empty;
  EXPECT_FALSE(empty == a);
  EXPECT_FALSE(a == empty);
  EXPECT_EQ(empty, Boxed<std::vector<std::string>>(std::nullopt));

  Boxed<std::vector<std::string>> moved = std::move(b);
  EXPECT_FALSE(b) << "a moved-from box is empty";  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved, a);
  moved = std::nullopt;
  EXPECT_FALSE(moved.has_value());
  EXPECT_EQ(Boxed<int>().value_or(7), 7);
  EXPECT_EQ(Boxed<int>(std::optional<int>(3)).value_or(7), 3);
}

}  // namespace
}  // namespace pexa_core
