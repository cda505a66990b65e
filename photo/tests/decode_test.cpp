#include "photo/decode.hpp"

#include <gtest/gtest.h>

#include "photo/tests/synth.hpp"

namespace {

using namespace pexa_photo::thumbs;
namespace synth = pexa_photo::synth;

std::array<std::uint8_t, 4> flat(std::uint32_t, std::uint32_t) { return {90, 140, 200, 255}; }

TEST(Decode, JpegReducedInsideTheDecoder) {
  const std::string big = synth::picture_jpeg(6000, 4000, flat, 75);
  const struct {
    std::uint32_t edge, w, h;
  } covering[] = {{160, 750, 500}, {2048, 3000, 2000}, {0xFFFFFFFFu, 6000, 4000}};
  for (const auto& c : covering) {
    auto img = decode_jpeg_covering(big, c.edge);
    ASSERT_TRUE(img) << img.error().display();
    EXPECT_EQ(img->width, c.w);
    EXPECT_EQ(img->height, c.h);
    EXPECT_EQ(img->full_width, 6000u);
    EXPECT_EQ(img->pixels.size(), std::size_t{c.w} * c.h * 3);
  }
  auto third = decode_jpeg(synth::picture_jpeg(1001, 1001, synth::gradient), 3, 8, PixelFormat::Gray);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->width, 376u);
  EXPECT_EQ(third->height, 376u);
  EXPECT_EQ(third->pixels.size(), 376u * 376u);
}

TEST(Decode, PixelLimitBeforeAnyBuffer) {
  // Exactly 200,000,000 pixels passes the limit (then fails for want of data); one row more does not.
  auto at_limit = decode_jpeg_covering(synth::header_only_jpeg(20000, 10000), 160);
  ASSERT_FALSE(at_limit);
  EXPECT_EQ(at_limit.error().kind, ThumbFault::Kind::Undecodable);
  auto over = decode_jpeg_covering(synth::header_only_jpeg(20001, 10000), 160);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), ThumbFault::too_large());
  auto png_over = decode_jpeg(synth::png(synth::png_chunk("IDAT", "x"), 66'666'667, 3), 1, 8, PixelFormat::Rgb);
  ASSERT_FALSE(png_over);
  EXPECT_EQ(png_over.error(), ThumbFault::too_large());
}

TEST(Decode, RefusalsCarryTheDecodersWords) {
  for (std::string bytes : {std::string(), std::string("II*\0\x08\0\0\0", 8), synth::picture_jpeg(8, 8, flat).substr(0, 40)}) {
    auto img = decode_jpeg(bytes, 1, 1, PixelFormat::Rgb);
    ASSERT_FALSE(img);
    EXPECT_EQ(img.error().kind, ThumbFault::Kind::Undecodable);
    EXPECT_FALSE(img.error().text.empty());
  }
  auto odd = decode_jpeg(synth::picture_jpeg(8, 8, flat), 1, 3, PixelFormat::Rgb);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().kind, ThumbFault::Kind::Undecodable);

  const std::string png = synth::picture_png(20, 20, 2, synth::gradient);
  auto cut = decode_jpeg(png.substr(0, png.size() - 30), 1, 1, PixelFormat::Rgb);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, ThumbFault::Kind::Undecodable);

  // A decoder that stops giving rows without saying so.
  Downscaler short_rows(2, 3, 2, 3);
  const std::uint8_t row[6] = {};
  short_rows.push_row(row, 6, 3);
  EXPECT_EQ(short_rows.finish().error(), ThumbFault::undecodable("the image data is cut short"));
}

TEST(Decode, PngToGrayRgbAndRgba) {
  const std::string png = synth::picture_png(5, 4, 2, synth::gradient);
  auto gray = decode_jpeg(png, 1, 1, PixelFormat::Gray);
  ASSERT_TRUE(gray) << gray.error().display();
  ASSERT_EQ(gray->pixels.size(), 20u);
  auto bgr = decode_jpeg(png, 1, 1, PixelFormat::Bgr);
  ASSERT_TRUE(bgr);
  EXPECT_EQ(bgr->format, PixelFormat::Rgb);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 5; ++x) {
      const auto p = synth::gradient(x, y);
      const std::size_t i = y * 5 + x;
      EXPECT_EQ(gray->pixels[i], (299u * p[0] + 587u * p[1] + 114u * p[2] + 500u) / 1000u);
      EXPECT_EQ(bgr->pixels[i * 3], p[0]);
      EXPECT_EQ(bgr->pixels[i * 3 + 2], p[2]);
    }
  }
}

TEST(Decode, PngAlphaWeightedAverage) {
  const std::array<std::array<std::uint8_t, 4>, 4> px{{{200, 0, 0, 255}, {0, 200, 0, 55}, {0, 0, 0, 0}, {10, 20, 30, 100}}};
  const std::string png = synth::picture_png(2, 2, 6, [&](std::uint32_t x, std::uint32_t y) { return px[y * 2 + x]; });
  auto one = decode_jpeg(png, 3, 8, PixelFormat::Rgba);
  ASSERT_TRUE(one) << one.error().display();
  ASSERT_EQ(one->width, 1u);
  ASSERT_EQ(one->height, 1u);
  const std::uint64_t sa = 255 + 55 + 0 + 100;
  const std::uint64_t r = 200 * 255 + 10 * 100, g = 200 * 55 + 20 * 100, b = 30 * 100;
  EXPECT_EQ(one->pixels, (std::vector<std::uint8_t>{static_cast<std::uint8_t>((r + sa / 2) / sa),
                                                    static_cast<std::uint8_t>((g + sa / 2) / sa),
                                                    static_cast<std::uint8_t>((b + sa / 2) / sa),
                                                    static_cast<std::uint8_t>((sa + 2) / 4)}));
  EXPECT_TRUE(one->transparent);

  auto full = decode_jpeg(png, 1, 1, PixelFormat::Rgba);
  ASSERT_TRUE(full);
  EXPECT_EQ(std::vector<std::uint8_t>(full->pixels.begin() + 8, full->pixels.begin() + 12),
            (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(Decode, FaultTexts) {
  EXPECT_EQ(ThumbFault::too_large().display(), "TooLarge");
  EXPECT_EQ(ThumbFault::io("a \"b\" \\ c").display(), R"(Io("a \"b\" \\ c"))");
  EXPECT_EQ(ThumbFault::undecodable("x").display(), R"(Undecodable("x"))");
}

}  // namespace
