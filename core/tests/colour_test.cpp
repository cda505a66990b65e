// The system colours worked out from an accent: both appearances, the grey behind, and the
// highlight that reads against its ink.
#include <gtest/gtest.h>

#include "core/colour.hpp"

namespace pexa_core::colour {
namespace {

TEST(SystemColours, AnAccentGivesBothAppearancesAndTheGreyBehind) {
  SystemColors c = from_accent(Rgb{0x00, 0x78, 0xd4});
  EXPECT_EQ(c.light.key, (Swatch{"#0078d4", "#ffffff", "#0078d4", "#ffffff", "#268cda"}));
  EXPECT_EQ(c.dark.key, (Swatch{"#0078d4", "#ffffff", "#0078d4", "#ffffff", "#0066b5"}));
  EXPECT_EQ(c.light.unemphasized, (Swatch{"#8e8e93", "#ffffff", "#8e8e93", "#ffffff", "#8e8e93"}));
  EXPECT_EQ(c.dark.unemphasized, (Swatch{"#8e8e93", "#ffffff", "#8e8e93", "#ffffff", "#646467"}));
  EXPECT_TRUE(json::compact(SystemColors::write(c))
                  .starts_with(R"({"light":{"key":{"accent":"#0078d4","accentInk":"#ffffff","selection":"#0078d4",)"
                               R"("selectionInk":"#ffffff","textHighlight":"#268cda"},"unemphasized":{)"));
}

TEST(SystemColours, ReadableHighlightRules) {
  const Rgb ink = kLightInk;
  // A base that reads already; a candidate in order; the fallback after every step fails.
  EXPECT_EQ(readable(ink, Rgb{0xff, 0xff, 0x00}, {}, kLightFallback), (Rgb{0xff, 0xff, 0x00}));
  EXPECT_EQ(readable(ink, Rgb{0x00, 0x78, 0xd4}, {Rgb{0x10, 0x10, 0x10}, Rgb{0x42, 0x9c, 0xe3}}, kLightFallback),
            (Rgb{0x42, 0x9c, 0xe3}));
  EXPECT_EQ(readable(Rgb{0x80, 0x80, 0x80}, Rgb{0x80, 0x80, 0x80}, {}, Rgb{0x90, 0x90, 0x90}), (Rgb{0x90, 0x90, 0x90}));
  EXPECT_EQ(text_of(Rgb{0x0a, 0xb0, 0xff}), "#0ab0ff");
  EXPECT_EQ(ink_on(Rgb{0xff, 0xff, 0xff}), "#000000");
  EXPECT_EQ(ink_on(Rgb{0x00, 0x00, 0x00}), "#ffffff");
}

}  // namespace
}  // namespace pexa_core::colour
