#include "core/json_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/json.hpp"

namespace pexa_core::json_text {
namespace {

using namespace std::string_literals;

TEST(JsonText, EscapesStrings) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", R"("")"},
      {"plain words", R"("plain words")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b", R"("a\\b")"},
      {"/", R"("/")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"\0\x01\x1f"s, R"("\u0000\u0001\u001f")"},
      {"\x0b\x1b", R"("\u000b\u001b")"},
      {"\x7f", "\"\x7f\""},
      {"é ✓ 𝄞", "\"é ✓ 𝄞\""},
      // Bytes that are not UTF-8 stand as they are: a lone continuation, a cut sequence, 0xff.
      {"\x80", "\"\x80\""},
      {"a\xc3", "\"a\xc3\""},
      {"\xff\xfe", "\"\xff\xfe\""},
      {"\xed\xa0\x80", "\"\xed\xa0\x80\""},
  };
  for (const auto& c : cases) {
    std::string out = "[";
    string(out, c.in);
    EXPECT_EQ(out, "[" + c.out) << c.in;
  }
}

TEST(JsonText, StringsAsTheTreeWritesThem) {
  std::string every;
  for (int c = 0; c < 0x80; ++c) every += static_cast<char>(c);
  for (const std::string& s : {every, "é\u2028\U0001F600"s}) {
    std::string out;
    string(out, s);
    EXPECT_EQ(out, json::compact(json::Ordered(s)));
  }
}

// A string written in pieces is the string of the pieces joined, escapes and all, wherever the
// pieces are cut.
TEST(JsonText, PiecesAreWrittenAsTheirJoinedString) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"", ""},
      {"http://pexa-thumb.localhost/7/", "0123456789abcdef0123456789abcdef", ".tile.jpg"},
      {"say \"", "hi\"", ""},
      {"a\\", "\\b", "\n\x01"},
      {"\xc3", "\xa9 ", "\xff"},
      {"\0"s, "\x1f\t"},
  };
  for (const auto& pieces : cases) {
    std::string joined;
    for (const auto& p : pieces) joined += p;
    std::string whole = "[";
    string(whole, joined);
    std::string out = "[";
    if (pieces.size() == 0) string(out, {});
    if (pieces.size() == 2) string(out, {pieces[0], pieces[1]});
    if (pieces.size() == 3) string(out, {pieces[0], pieces[1], pieces[2]});
    EXPECT_EQ(out, whole) << joined;
  }
}

struct Point {
  int x = 0;
  std::optional<std::string> label;
};

// A caller's records, written through the writer's own values.
struct Points {
  void operator()(std::string& out, const Point& p) const { object(out, *this, "x", p.x, "label", p.label); }
};

TEST(JsonText, NumbersFlagsNullsAndLists) {
  auto text = [](const auto& v) {
    std::string out;
    value(out, v, Points{});
    return out;
  };
  EXPECT_EQ(text(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(text(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(text(std::uint8_t{7}), "7");
  EXPECT_EQ(text(0), "0");
  EXPECT_EQ(text(true), "true");
  EXPECT_EQ(text(false), "false");
  EXPECT_EQ(text(std::optional<int>()), "null");
  EXPECT_EQ(text(std::optional<std::string>("x")), R"("x")");
  EXPECT_EQ(text(Boxed<std::int64_t>()), "null");
  EXPECT_EQ(text(Boxed<std::int64_t>(-3)), "-3");
  EXPECT_EQ(text(std::vector<std::string>()), "[]");
  EXPECT_EQ(text(std::vector<std::optional<std::uint32_t>>{1, std::nullopt, 3}), "[1,null,3]");
  EXPECT_EQ(text(std::optional<std::string_view>("a\"")), R"("a\"")");
}

TEST(JsonText, ObjectsMembersAndRecords) {
  std::string out;
  object(out, Points{}, "points", std::vector<Point>{{1, "a"}, {2, std::nullopt}}, "best", Boxed<Point>(Point{3, "b"}),
         "none", std::optional<Point>());
  EXPECT_EQ(out, R"({"points":[{"x":1,"label":"a"},{"x":2,"label":null}],"best":{"x":3,"label":"b"},"none":null})");
  EXPECT_TRUE(json::parse(out).ok());

  // The same members as a row: their values alone, in their order.
  out.clear();
  row(out, Points{}, "points", std::vector<Point>{{1, "a"}, {2, std::nullopt}}, "best", Boxed<Point>(Point{3, "b"}),
      "none", std::optional<Point>());
  EXPECT_EQ(out, R"([[{"x":1,"label":"a"},{"x":2,"label":null}],{"x":3,"label":"b"},null])");
  out.clear();
  row(out, Points{}, "one", std::string("a"));
  EXPECT_EQ(out, R"(["a"])");

  out.clear();
  open_tagged(out, "kind", "free-space");
  members(out, Points{}, "needed", std::uint64_t{5}, "albums", std::vector<std::string>{"x"});
  members(out, Points{});
  out += '}';
  EXPECT_EQ(out, R"({"kind":"free-space","needed":5,"albums":["x"]})");
}

}  // namespace
}  // namespace pexa_core::json_text
