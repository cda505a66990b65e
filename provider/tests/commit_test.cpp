#include "provider/commit.hpp"

#include <gtest/gtest.h>

#include "tests/support/text.hpp"

namespace pexa_provider::commit {
namespace {

Delivery to(std::string frame, std::int64_t subject) { return Delivery{std::move(frame), subject, "", 0}; }

TEST(CommitRouting, RoutesEachFrameOnce) {
  const std::vector<CodeEntry> codes = {
      {1, "AAA", true}, {2, "BBB", true}, {3, "AAA", true}, {4, "DDD", true}, {4, "DDD", true},
      {5, "EEE", true}, {5, "OLD", false}, {std::nullopt, "ZZZ", true},
  };
  EXPECT_TRUE(route_frames({}, codes)->empty());

  auto routed = route_frames({to("group.jpg", 1), to("group.jpg", 2), to("group.jpg", 3), to("a.jpg", 4),
                              to("a.jpg", 4), to("b.jpg", 4), to("c.jpg", 5)},
                             codes);
  ASSERT_TRUE(routed.ok());
  EXPECT_EQ(*routed, (std::vector<FrameCodes>{{"group.jpg", {"AAA", "BBB"}},
                                              {"a.jpg", {"DDD"}},
                                              {"b.jpg", {"DDD"}},
                                              {"c.jpg", {"EEE"}}}));
}

TEST(CommitRouting, RefusesNamingEveryone) {
  const std::vector<CodeEntry> codes = {{1, "AAA", true}, {2, "abc", true}, {2, "ABC", true}, {3, "X", false},
                                        {4, "D", true}};
  std::vector<Delivery> deliveries;
  for (int i = 0; i < 100; ++i) deliveries.push_back(to(pexa_test::cat("p", i, ".jpg"), 4));
  deliveries.push_back(to("x.jpg", 3));
  deliveries.push_back(to("y.jpg", 2));
  deliveries.push_back(to("z.jpg", 9));
  deliveries.push_back(to("z2.jpg", 9));
  auto r = route_frames(deliveries, codes);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), (Unroutable{{3, 9}, {2}}));
}

}  // namespace
}  // namespace pexa_provider::commit
