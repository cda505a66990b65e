#include "photo/screen.hpp"

#include <gtest/gtest.h>

#include "photo/tests/synth.hpp"

namespace {

using namespace pexa_photo::screen;
namespace synth = pexa_photo::synth;

const std::string kScreen = "11714557600250004253";  // version 1, 1714557600250, session 0042, check 53

struct Counting {
  int calls = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  bool skip_first = false;
  QrStep step() {
    return [this](const std::uint8_t* g, std::uint32_t w, std::uint32_t h) -> std::optional<std::string> {
      ++calls;
      sizes.emplace_back(w, h);
      if (skip_first && calls == 1) return std::nullopt;
      return read_qr(g, w, h);
    };
  }
};

TEST(Screen, QuickReadingAtFullSize) {
  const std::string jpeg = synth::picture_jpeg(600, 500, synth::qr_paint(kScreen, 300, 150, 100), 90);
  Counting count;
  auto r = decode_screen(jpeg, count.step());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (ScreenReading{"0042", 1714557600250, 53, 1, Rung::Native}));
  EXPECT_EQ(count.calls, 1);

  const std::string png = synth::picture_png(600, 500, 2, synth::qr_paint(kScreen, 300, 150, 100));
  auto from_png = decode_screen(png);
  ASSERT_TRUE(from_png);
  EXPECT_EQ(from_png->at_ms, 1714557600250);
}

TEST(Screen, TextsThatAreNotClockScreens) {
  for (const char* text : {"11714557600250004254", "https://example.com/clock"}) {
    const std::string jpeg = synth::picture_jpeg(600, 500, synth::qr_paint(text, 300, 150, 100), 90);
    Counting count;
    EXPECT_FALSE(decode_screen(jpeg, count.step())) << text;
    EXPECT_EQ(count.calls, 1) << text;  // a code that read ends the quick reading
    EXPECT_FALSE(decode_screen_hard(jpeg)) << text;
  }
  for (std::string bytes : {std::string(), std::string("not an image")}) {
    EXPECT_FALSE(decode_screen(bytes));
    EXPECT_FALSE(decode_screen_hard(bytes));
  }
}

TEST(Screen, ThirdSizeAfterNothingFound) {
  const std::string jpeg = synth::picture_jpeg(1001, 801, synth::qr_paint(kScreen, 400, 300, 200), 90);
  Counting count;
  count.skip_first = true;
  auto r = decode_screen(jpeg, count.step());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rung, Rung::Third);
  ASSERT_EQ(count.sizes.size(), 2u);
  EXPECT_EQ(count.sizes[1], std::pair(376u, 301u));

  // A screen drawn in fine dots that only blend into dark modules once reduced.
  auto dark = synth::qr_modules(kScreen, 1200);
  const std::string dotted = synth::picture_jpeg(1400, 1400, [&](std::uint32_t x, std::uint32_t y) -> std::array<std::uint8_t, 4> {
    const bool in = x >= 100 && y >= 100 && dark(x - 100, y - 100);
    const std::uint8_t v = in && ((x + y) % 2 == 0) ? 0 : 255;
    return {v, v, v, 255};
  }, 95, TJSAMP_444);
  auto third = decode_screen(dotted);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->rung, Rung::Third);
}

TEST(Screen, HarderReadingFindsAnInvertedScreen) {
  auto paint = synth::qr_paint(kScreen, 300, 150, 100);
  const std::string inverted = synth::picture_jpeg(600, 500, [&](std::uint32_t x, std::uint32_t y) {
    auto p = paint(x, y);
    for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(255 - p[i]);
    return p;
  }, 90);
  EXPECT_FALSE(decode_screen(inverted));
  auto r = decode_screen_hard(inverted);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rung, Rung::Ladder);
  EXPECT_EQ(r->session, "0042");
}

}  // namespace
