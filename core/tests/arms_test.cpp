#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <concepts>
#include <string>
#include <vector>

#include "core/arms.hpp"

namespace pexa_core::arms {
namespace {

// Ordered arms, a default other than the first arm.
struct Ordered : Access<Ordered> {
  struct Low {
    int n = 0;
    friend bool operator==(const Low&, const Low&) = default;
    friend std::strong_ordering operator<=>(const Low&, const Low&) = default;
  };
  struct High {
    std::string s;
    friend bool operator==(const High&, const High&) = default;
    friend std::strong_ordering operator<=>(const High&, const High&) = default;
  };
  using Arm = std::variant<Low, High>;
  Arm arm;

  Ordered() : arm(High{}) {}
  template <ArmValue<Ordered, Arm> A>
  Ordered(A&& a) : arm(std::forward<A>(a)) {}

  friend bool operator==(const Ordered&, const Ordered&) = default;
  friend std::strong_ordering operator<=>(const Ordered&, const Ordered&) = default;
};

// Equality only.
struct Plain : Access<Plain> {
  struct One {
    int n;
    friend bool operator==(const One&, const One&) = default;
  };
  struct Two {
    friend bool operator==(const Two&, const Two&) = default;
  };
  using Arm = std::variant<One, Two>;
  Arm arm;

  Plain() = default;
  template <ArmValue<Plain, Arm> A>
  Plain(A&& a) : arm(std::forward<A>(a)) {}

  friend bool operator==(const Plain&, const Plain&) = default;
};

// No comparison of its own: the base must not lend it one.
struct Bare : Access<Bare> {
  std::variant<int, double> arm;
};

static_assert(std::equality_comparable<Plain> && !std::three_way_comparable<Plain>);
static_assert(!std::equality_comparable<Bare>);
static_assert(sizeof(Plain) == sizeof(Plain::Arm));

TEST(Arms, ReadByTypeAndCompareByArmAlone) {
  const Plain one{Plain::One{7}};
  ASSERT_NE(one.get<Plain::One>(), nullptr);
  EXPECT_EQ(one.get<Plain::One>()->n, 7);
  EXPECT_EQ(one.get<Plain::Two>(), nullptr);
  EXPECT_TRUE(one.is<Plain::One>());
  EXPECT_FALSE(one.is<Plain::Two>());
  EXPECT_TRUE(Plain{}.is<Plain::One>());
  EXPECT_EQ(one, Plain{Plain::One{7}});
  EXPECT_NE(one, Plain{Plain::One{8}});
  EXPECT_NE(one, Plain{Plain::Two{}});

  const Plain copied = one;
  EXPECT_EQ(copied, one);

  EXPECT_TRUE(Ordered{}.is<Ordered::High>());
  std::vector<Ordered> v = {Ordered{Ordered::High{"b"}}, Ordered{Ordered::Low{2}}, Ordered{Ordered::High{"a"}},
                            Ordered{Ordered::Low{1}}};
  std::sort(v.begin(), v.end());
  EXPECT_EQ(v, (std::vector<Ordered>{Ordered::Low{1}, Ordered::Low{2}, Ordered::High{"a"}, Ordered::High{"b"}}));
}

}  // namespace
}  // namespace pexa_core::arms
