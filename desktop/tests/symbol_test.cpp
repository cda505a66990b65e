// The symbols: sizes and urls drawn from the table, the list read out of the page's module
// text with its messages, and the practice window's script.
#include <gtest/gtest.h>

#include <set>

#include "desktop/symbol.hpp"
#include "desktop/windows_symbols.hpp"

namespace pexa_desktop::symbol {
namespace {

TEST(Symbols, SidesFollowTheTextSizeAndScale) {
  struct Case {
    double point_size, scale;
    std::optional<std::uint32_t> side;
  };
  const Case cases[] = {{13, 1, 16},    {13, 1.5, 23},  {32, 2, 77},          {256, 4, 1229},       {1, 0.1, 1},
                        {0.5, 1, {}},   {256.5, 1, {}}, {13, 0, {}},          {13, 4.5, {}},        {NAN, 1, {}},
                        {13, NAN, {}}};
  for (const Case& c : cases) {
    auto s = draw("checkmark", c.point_size, c.scale);
    ASSERT_EQ(s.has_value(), c.side.has_value()) << c.point_size << " " << c.scale;
    if (!s) continue;
    EXPECT_EQ(s->pixels_wide, *c.side);
    EXPECT_EQ(s->pixels_high, *c.side);
    EXPECT_EQ(s->pixel_scale, c.scale);
    EXPECT_EQ(s->ink, (Ink{0, 0, *c.side - 1, *c.side - 1}));
  }
  EXPECT_EQ(draw("Magnifyingglass", 13, 1), std::nullopt);
  EXPECT_EQ(draw("sparkles", 13, 1), std::nullopt);
}

TEST(Symbols, UrlsAreThePercentEncodedDocuments) {
  auto s = draw("checkmark", 13, 1);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->url.rfind("data:image/svg+xml,%3Csvg%20xmlns%3D%22http%3A%2F%2Fwww.w3.org%2F2000%2Fsvg%22", 0), 0u) << s->url;
  EXPECT_EQ(s->url.find_first_of("<>\" /=:", std::string_view("data:image/svg+xml,").size()), std::string::npos);
  EXPECT_EQ(draw("arrow.clockwise.circle", 13, 1)->url, draw("arrow.clockwise", 13, 1)->url);
  std::set<std::string_view> names;
  for (const auto& row : windows_symbols::TABLE) {
    names.insert(row.name);
    EXPECT_TRUE(row.document.starts_with(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" viewBox="0 0 20 20"><path d=")"))
        << row.name;
    EXPECT_TRUE(row.document.ends_with(R"("/></svg>)")) << row.name;
  }
  auto listed = std::get<std::vector<std::string>>(parse_symbol_list(module_text()));
  EXPECT_EQ(listed.size(), windows_symbols::TABLE.size());
  for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i], windows_symbols::TABLE[i].name);
  EXPECT_EQ(names.size(), windows_symbols::TABLE.size());
}

TEST(Symbols, TheListReaderNamesWhatIsWrong) {
  using Names = std::vector<std::string>;
  struct Case {
    std::string text;
    std::variant<Names, std::string> read;
  };
  const Case cases[] = {
      {"export const SYMBOLS = [\n  \"a\",\r\n  // note\n\n   \"b.c\",  \n] as const;", Names{"a", "b.c"}},
      {"const X = [\n\"a\",\n] as const", std::string("no `export const SYMBOLS = [`")},
      {"export const SYMBOLS = [", std::string("the list has no lines")},
      {"export const SYMBOLS = [\n\"a\",\n]", std::string("no `] as const`")},
      {"export const SYMBOLS = [\n\"a\", // the first\n] as const", std::string("a line that is not `\"name\",`: \"a\", // the first")},
      {"export const SYMBOLS = [\n\"\",\n] as const", std::string("a line that is not `\"name\",`: \"\",")},
      {"export const SYMBOLS = [\n\"a\"b\",\n] as const", std::string("a line that is not `\"name\",`: \"a\"b\",")},
      {"export const SYMBOLS = [\n// none\n] as const", std::string("the list is empty")},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_symbol_list(c.text), c.read) << c.text;
}

TEST(Symbols, ThePracticeScriptHoldsEveryDrawingInByteOrder) {
  std::string script = practice_symbols_script();
  ASSERT_TRUE(script.starts_with("window.__PEXA_PRACTICE_SYMBOLS__ = { pointSize: 32, drawn: {\"arrow.clockwise\":{"));
  EXPECT_TRUE(script.ends_with("} };"));
  std::size_t a = script.find("\"arrow.clockwise\":"), b = script.find("\"arrow.clockwise.circle\":"),
              c = script.find("\"arrow.down.circle\":");
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_NE(script.find(R"("pixelsWide":77,"pixelsHigh":77,"pixelScale":2.0,"ink":{"left":0,"top":0,"right":76,"bottom":76}})"),
            std::string::npos);
  EXPECT_EQ(practice_symbols_script("export const SYMBOLS = [\n\"zz\",\n\"checkmark\",\n\"checkmark\",\n] as const"),
            "window.__PEXA_PRACTICE_SYMBOLS__ = { pointSize: 32, drawn: {\"checkmark\":" +
                json::compact(Symbol::write(*draw("checkmark", 32, 2))) + "} };");
  EXPECT_EQ(practice_symbols_script("no list"), "window.__PEXA_PRACTICE_SYMBOLS__ = { pointSize: 32, drawn: {} };");
}

}  // namespace
}  // namespace pexa_desktop::symbol
