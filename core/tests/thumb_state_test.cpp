#include "core/thumb_state.hpp"

#include <gtest/gtest.h>

namespace {

using namespace pexa_core;
using photo::ThumbFrom;
using photo::ThumbState;

json::Read<ThumbState> read(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return err(std::move(v).error());
  return photo::thumb_state_from(*v);
}

TEST(ThumbState, WrittenAndReadBack) {
  const struct {
    ThumbState state;
    const char* text;
  } cases[] = {
      {ThumbState::Pending{}, R"({"thumb":"pending"})"},
      {ThumbState::Made{ThumbFrom::Header}, R"({"thumb":"made","from":"header"})"},
      {ThumbState::Made{ThumbFrom::FullDecode}, R"({"thumb":"made","from":"full-decode"})"},
      {ThumbState::Failed{"TooLarge"}, R"({"thumb":"failed","why":"TooLarge"})"},
      {ThumbState::Failed{R"x(Io("a \"b\" \\ c"))x"}, R"x({"thumb":"failed","why":"Io(\"a \\\"b\\\" \\\\ c\")"})x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::compact(photo::to_json(c.state)), c.text);
    auto back = read(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, c.state);
  }
  auto moved = read(R"({"from":"header","thumb":"made","extra":1})");
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, ThumbState(ThumbState::Made{ThumbFrom::Header}));
}

TEST(ThumbState, Refusals) {
  for (const char* bad : {R"({"from":"header"})", R"({"thumb":"done"})", R"({"thumb":"made"})",
                          R"({"thumb":"made","from":"disk"})", R"({"thumb":"failed"})", R"({"thumb":"failed","why":3})",
                          R"({"thumb":"made","from":"header","from":"header"})",
                          R"({"thumb":"failed","why":"a","why":"b"})", R"("pending")"}) {
    EXPECT_FALSE(read(bad)) << bad;
  }
}

}  // namespace
