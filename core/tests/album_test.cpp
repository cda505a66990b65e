#include "core/album.hpp"

#include <gtest/gtest.h>

namespace pexa_core::album {
namespace {

using Fields = std::vector<std::string>;

Upload rules(Fields fields) {
  Upload u;
  u.max_subjects = 50;
  u.album_fields = std::move(fields);
  u.separator = " - ";
  u.name_replaced = {{U'/', U'-'}, {U'\\', U'-'}};
  u.name_limit = 120;
  return u;
}

TEST(AlbumSchemes, ContiguousRunsShortestFirst) {
  struct Case {
    Fields album_fields;
    std::vector<Fields> schemes;
  } cases[] = {
      {{}, {}},
      {{"Group"}, {{"Group"}}},
      {{"Group", "Teacher"}, {{"Group"}, {"Teacher"}, {"Group", "Teacher"}}},
      {{"A", "B", "C"}, {{"A"}, {"B"}, {"C"}, {"A", "B"}, {"B", "C"}, {"A", "B", "C"}}},
      // A name listed twice takes part like any other; nothing is trimmed.
      {{" A", " A"}, {{" A"}, {" A"}, {" A", " A"}}},
  };
  for (const auto& c : cases) {
    const Upload u = rules(c.album_fields);
    auto got = field_schemes(u);
    ASSERT_EQ(got.size(), c.schemes.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].fields, c.schemes[i]);
      EXPECT_EQ(got[i].upload, u);
    }
  }
}

TEST(AlbumSchemes, IteratorEndsAndStaysEnded) {
  FieldSchemes it(rules({"A", "B"}));
  int n = 0;
  while (it.next()) ++n;
  EXPECT_EQ(n, 3);
  EXPECT_FALSE(it.next().has_value());
}

TEST(AlbumSchemes, FindsAStoredSchemeAgain) {
  const Upload u = rules({"Group", "Teacher"});
  EXPECT_TRUE(std::holds_alternative<One>(*find_scheme(u, {})));
  auto both = find_scheme(u, {"Group", "Teacher"});
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(std::get<FieldScheme>(*both).fields, (Fields{"Group", "Teacher"}));
  EXPECT_FALSE(find_scheme(u, {"Teacher", "Group"}).has_value());
  EXPECT_FALSE(find_scheme(u, {"group"}).has_value());
  EXPECT_FALSE(find_scheme(rules({}), {"Group"}).has_value());
}

}  // namespace
}  // namespace pexa_core::album
