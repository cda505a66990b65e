#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shared.hpp"

namespace pexa_core {
namespace {

// Copies read the one value; equality is by value; one never given a value reads as a default.
TEST(Shared, CopiesReferToOneValueAndCompareByValue) {
  const Shared<std::vector<std::string>> a(std::vector<std::string>{"x"});
  const Shared<std::vector<std::string>> b = a;
  EXPECT_EQ(&*a, &*b) << "a copy refers to the value it was copied from";
  EXPECT_EQ(a, Shared<std::vector<std::string>>(std::vector<std::string>{"x"}));
  EXPECT_FALSE(a == Shared<std::vector<std::string>>(std::vector<std::string>{"y"}));

  Shared<std::vector<std::string>> none;
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(none, Shared<std::vector<std::string>>(std::vector<std::string>{}));
  EXPECT_FALSE(none == a);
  none = a;
  EXPECT_EQ(none->front(), "x");
}

}  // namespace
}  // namespace pexa_core
