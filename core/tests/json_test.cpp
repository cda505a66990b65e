#include "core/json.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"

namespace pexa_core::json {
namespace {

TEST(JsonParse, KeepsOrderRepeatsAndIntegerness) {
  auto v = parse(R"({"b":1,"a":7.0,"b":-3,"c":[true,null,"x"]})");
  ASSERT_TRUE(v.ok()) << v.error().text();
  ASSERT_EQ(v->members.size(), 4u);
  EXPECT_EQ(v->members[0].first, "b");
  EXPECT_EQ(v->members[1].second.kind, Value::Kind::Float);
  EXPECT_EQ(v->members[1].second.raw, "7.0");
  EXPECT_EQ(v->members[2].second.kind, Value::Kind::Integer);
  EXPECT_TRUE(v->members[2].second.negative);
  EXPECT_EQ(v->members[3].second.items.size(), 3u);
}

TEST(JsonParse, RefusesWithPosition) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::uint64_t line;
    const char* message = nullptr;  // the whole text, where it matters
  } cases[] = {
      {"{\"a\":1,}", 1},
      {"{\n\"a\":\n tru}", 3},
      {"[1] x", 1},
      {"", 1},
      {"\"\\ud800\"", 1},
      // A byte-order mark is not white space.
      {"\xEF\xBB\xBF{}", 1, "expected value at line 1 column 1"},
      // A NUL byte does not end the text: what follows a value is refused, whatever it is.
      {"{}\0"s, 1, "trailing characters at line 1 column 3"},
      {"[1]\n\0{\"a\":2}"s, 2, "trailing characters at line 2 column 1"},
      {"\"a\" \0 "s, 1, "trailing characters at line 1 column 5"},
      // A number too large for a double, told without the library's own prefix.
      {"[1e400]", 1, "number overflow parsing '1e400' at line 1 column 7"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_FALSE(v.ok()) << c.text;
    ASSERT_TRUE(v.error().at.has_value());
    EXPECT_EQ(v.error().at->line, c.line) << c.text;
    EXPECT_NE(v.error().text().find(" at line "), std::string::npos);
    EXPECT_EQ(v.error().text().find("json.exception"), std::string::npos) << v.error().text();
    if (c.message) {
      EXPECT_EQ(v.error().text(), c.message) << c.text;
    }
  }
}

TEST(JsonParse, RefusesDeepNestingAndBadUtf8) {
  EXPECT_FALSE(parse(std::string(10000, '[') + std::string(10000, ']')).ok());
  EXPECT_FALSE(parse("\"\xff\"").ok());
  EXPECT_TRUE(parse(std::string(100, '[') + std::string(100, ']')).ok());
}

TEST(JsonParse, CountsEveryValueAgainstTheLimit) {
  // {"a":[1,2],"b":null} holds five values: the object, the array, two numbers and the null.
  const std::string_view text = R"({"a":[1,2],"b":null})";
  EXPECT_TRUE(parse(text, 5));
  EXPECT_EQ(parse(text, 4).error().message, "value limit exceeded");
  EXPECT_EQ(parse("7", 0).error().message, "value limit exceeded");
  EXPECT_TRUE(parse("7", 1));
}

// A streamed parse answers what a whole one does, but for the elements of the first top-level
// member of the name, which are handed over one by one, in order, where they ended, and left
// out of the value answered.
TEST(JsonParse, StreamsTheElementsOfOneTopLevelArray) {
  struct Case {
    std::string text;
    std::vector<std::string> handed;  // each element's compact form
  } cases[] = {
      {R"({"a":1,"e":[{"x":[1,2]},null,"s"],"z":2})", {R"({"x":[1,2]})", "null", R"("s")"}},
      {R"({"e":[],"e":[3]})", {}},                         // a repeat is kept
      {R"({"e":"no","e":[3]})", {}},                      // only the first member counts
      {R"({"d":{"e":[1]},"f":[{"e":[2]}],"e":[3]})", {"3"}},  // nor one nested deeper
      {R"([{"e":[1]}])", {}},
      {"{\n\"e\" : [ 1 ,\n [ 2 ] ] }", {"1", "[2]"}},
  };
  auto emptied = [](Value v) {
    for (auto& [k, m] : v.members)
      if (k == "e") {
        if (m.is_array()) m.items.clear();
        break;
      }
    return v;
  };
  for (const auto& c : cases) {
    auto whole = parse(c.text);
    ASSERT_TRUE(whole.ok()) << c.text;
    std::vector<Value> handed;
    auto streamed = parse_streaming(c.text, "e", [&](Value&& v) { handed.push_back(std::move(v)); });
    ASSERT_TRUE(streamed.ok()) << c.text;
    EXPECT_EQ(compact(to_ordered(*streamed)), compact(to_ordered(c.handed.empty() ? *whole : emptied(*whole))))
        << c.text;
    ASSERT_EQ(handed.size(), c.handed.size()) << c.text;
    const Value* e = whole->find("e");
    for (std::size_t i = 0; i < handed.size(); ++i) {
      EXPECT_EQ(compact(to_ordered(handed[i])), c.handed[i]) << c.text;
      EXPECT_EQ(handed[i].end, e->items[i].end) << c.text;
    }
  }
  using namespace std::string_literals;
  for (const std::string& bad : {R"({"e":[1,2,})"s, R"({"e":[1]} x)"s, "{\"e\":[1]}\n\0"s}) {
    auto whole = parse(bad);
    auto streamed = parse_streaming(bad, "e", [](Value&&) {});
    ASSERT_FALSE(whole.ok());
    ASSERT_FALSE(streamed.ok()) << bad;
    EXPECT_EQ(streamed.error(), whole.error()) << bad;
  }
}

TEST(JsonIntegers, WidthsAndFractions) {
  struct Case {
    const char* text;
    bool i64, u64, i32, u32, u16;
  } cases[] = {
      {"0", true, true, true, true, true},
      {"-1", true, false, true, false, false},
      {"7.0", false, false, false, false, false},
      {"1e3", false, false, false, false, false},
      {"65536", true, true, true, true, false},
      {"4294967295", true, true, false, true, false},
      {"4294967296", true, true, false, false, false},
      {"9223372036854775807", true, true, false, false, false},
      {"9223372036854775808", false, true, false, false, false},
      {"-9223372036854775808", true, false, false, false, false},
      {"-9223372036854775809", false, false, false, false, false},
      {"18446744073709551615", false, true, false, false, false},
      {"18446744073709551616", false, false, false, false, false},
      {"\"17\"", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_EQ(as_i64(*v).ok(), c.i64) << c.text;
    EXPECT_EQ(as_u64(*v).ok(), c.u64) << c.text;
    EXPECT_EQ(as_i32(*v).ok(), c.i32) << c.text;
    EXPECT_EQ(as_u32(*v).ok(), c.u32) << c.text;
    EXPECT_EQ(as_u16(*v).ok(), c.u16) << c.text;
  }
  EXPECT_EQ(as_u32(*parse("4294967296")).error().message, "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(as_u64(*parse("7.0")).error().message, "invalid type: floating point `7.0`, expected u64");
  EXPECT_EQ(as_u64(*parse("-1")).error().message, "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(as_i64(*parse("\"17\"")).error().message, "invalid type: string \"17\", expected i64");
}

TEST(JsonFields, DuplicateMissingUnknownAndOrder) {
  std::int64_t a = 0;
  std::optional<std::string> b;
  auto fields = [&] { return std::vector<Field>{req_i64("a", a), opt_string("b", b)}; };

  EXPECT_FALSE(read_fields(*parse(R"({"b":"x","zz":[1],"a":5})"), "struct T", fields()));
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, "x");

  EXPECT_FALSE(read_fields(*parse(R"({"a":1,"b":null})"), "struct T", fields()));
  EXPECT_FALSE(b.has_value());

  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"b":"x"})", "missing field `a`"},
      {R"({"a":1,"a":2})", "duplicate field `a`"},
      {R"({"a":1.5,"a":2})", "invalid type: floating point `1.5`, expected i64"},
      {R"([1])", "invalid type: sequence, expected struct T"},
      {R"({"a":1,"b":3})", "invalid type: integer `3`, expected a string"},
  };
  for (const auto& c : cases) {
    auto e = read_fields(*parse(c.text), "struct T", fields());
    ASSERT_TRUE(e.has_value()) << c.text;
    EXPECT_EQ(e->message, c.message) << c.text;
  }
  auto denied = read_fields(*parse(R"({"a":1,"q":2})"), "struct T", fields(), ObjectRules{.deny_unknown = true});
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->message, "unknown field `q`, expected `a` or `b`");
}

TEST(JsonTag, FindsTagAnywhere) {
  EXPECT_EQ(*read_tag(*parse(R"({"x":1,"type":"tap"})"), "type", "enum"), "tap");
  EXPECT_EQ(read_tag(*parse(R"({"x":1})"), "type", "enum").error().message, "missing field `type`");
  EXPECT_EQ(read_tag(*parse(R"({"type":"a","type":"b"})"), "type", "enum").error().message,
            "duplicate field `type`");
  EXPECT_EQ(unknown_variant("Tap", {"tap", "void"}, Value{}).message, "unknown variant `Tap`, expected `tap` or `void`");
  EXPECT_EQ(expected_names({"a", "b", "c"}), "one of `a`, `b`, `c`");
}

TEST(JsonWrite, CompactAndPretty) {
  Ordered o = Ordered::object();
  o["z"] = 1;
  o["a"] = "é\n\x01";
  o["l"] = Ordered::array();
  o["n"] = nullptr;
  EXPECT_EQ(compact(o), "{\"z\":1,\"a\":\"é\\n\\u0001\",\"l\":[],\"n\":null}");
  EXPECT_EQ(pretty(Ordered{{"a", Ordered::array({1, 2})}}), "{\n  \"a\": [\n    1,\n    2\n  ]\n}");
  EXPECT_FALSE(checked_compact(Ordered(std::string("\xff"))).ok());
  auto round = parse(compact(o));
  ASSERT_TRUE(round.ok());
  EXPECT_EQ(compact(to_ordered(*round)), compact(o));
}

TEST(Text, ChecksumsAndWhiteSpace) {
  EXPECT_EQ(text::crc32(""), 0u);
  EXPECT_EQ(text::crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(text::fnv1a32(""), 0x811c9dc5u);
  EXPECT_EQ(text::fnv1a32("a"), 0xe40c292cu);
  EXPECT_EQ(text::hex8(0xabc), "00000abc");
  EXPECT_EQ(text::trim_white_space("\u3000 a b\u00a0\t"), "a b");
  EXPECT_TRUE(text::is_blank(" \t\u2028"));
  EXPECT_FALSE(text::is_blank("\u200b"));  // zero width space is not White_Space
  EXPECT_TRUE(text::is_valid_utf8("é\uFFFD"));
  EXPECT_FALSE(text::is_valid_utf8("\xc3"));
}

// A text is valid wherever its one sequence stands among plain ASCII: at the start, the end, inside
// or across an eight-byte stretch, in texts shorter and longer than one.
TEST(Text, Utf8CheckedWhereverItsSequenceStands) {
  const struct {
    std::string sequence;
    bool valid;
  } cases[] = {
      {"\xc3\xa9", true},           // é
      {"\xef\xbf\xbd", true},       // U+FFFD itself
      {"\xf0\x9f\x98\x80", true},   // a character beyond the first plane
      {"\xc3", false},              // cut short
      {"\x80", false},              // a lone continuation
      {"\xff", false},
      {"\xed\xa0\x80", false},       // a surrogate
      {"\xe2\x9c", false},          // cut short by the text's end or by ASCII
  };
  for (const auto& c : cases)
    for (std::size_t before = 0; before <= 17; ++before)
      for (std::size_t after = 0; after <= 9; ++after) {
        const std::string s = std::string(before, 'a') + c.sequence + std::string(after, 'z');
        EXPECT_EQ(text::is_valid_utf8(s), c.valid) << before << " + " << c.sequence.size() << " + " << after;
      }
  for (std::size_t n = 0; n <= 24; ++n) EXPECT_TRUE(text::is_valid_utf8(std::string(n, '~'))) << n;
}

// A name from outside is kept without its bidi controls, and drawn with the invisible characters it
// does not need shown, so that an override never draws it reversed and two names that differ only
// by an invisible character never look alike.
TEST(Text, OutsideNamesAsKeptAndDrawn) {
  const struct {
    std::string name, kept, drawn;
  } cases[] = {
      {"evil loohcS mlE\u202e", "evil loohcS mlE", "evil loohcS mlE"},
      {"\u202eevil loohcS mlE\u202c", "evil loohcS mlE", "evil loohcS mlE"},
      {"\u202a\u202b\u202d Oak \u2066\u2067\u2068Hall\u2069\u2069", " Oak Hall", " Oak Hall"},
      {"Anna\u200b", "Anna\u200b", "Anna\uFFFD"},
      {"An\u2060na\uFEFF Berg\u00AD", "An\u2060na\uFEFF Berg\u00AD", "An\uFFFDna\uFFFD Berg\uFFFD"},
      {"Ann\u200da \u200cBo", "Ann\u200da \u200cBo", "Ann\uFFFDa \uFFFDBo"},
      {"Anna\u200e \u200fBerg", "Anna\u200e \u200fBerg", "Anna\uFFFD \uFFFDBerg"},
      // Needed: a non-joiner inside a Persian word, joiners of an emoji sequence, a mark beside
      // right-to-left letters.
      {"\u0645\u06cc\u200c\u0634\u0648\u062f", "\u0645\u06cc\u200c\u0634\u0648\u062f",
       "\u0645\u06cc\u200c\u0634\u0648\u062f"},
      {"\U0001F468\u200d\U0001F469\uFE0F\u200d\U0001F467", "\U0001F468\u200d\U0001F469\uFE0F\u200d\U0001F467",
       "\U0001F468\u200d\U0001F469\uFE0F\u200d\U0001F467"},
      {"\u05d3\u05e0\u05d4 (2)\u200f", "\u05d3\u05e0\u05d4 (2)\u200f", "\u05d3\u05e0\u05d4 (2)\u200f"},
      {"Z\xffo\u202e", "Z\xffo", "Z\uFFFDo"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::without_bidi_controls(c.name), c.kept) << c.name;
    EXPECT_EQ(text::drawn(c.name), c.drawn) << c.name;
    EXPECT_EQ(text::isolated(c.name), "\u2068" + c.drawn + "\u2069") << c.name;
  }
  EXPECT_NE(text::drawn("Anna\u200b"), text::drawn("Anna"));
}

}  // namespace
}  // namespace pexa_core::json
