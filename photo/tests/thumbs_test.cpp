#include "photo/thumbs.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "photo/tests/synth.hpp"
#include "platform/file.hpp"

namespace {

using namespace pexa_photo::thumbs;
using pexa_photo::ImageKind;
namespace synth = pexa_photo::synth;
namespace fs = std::filesystem;

struct Shape {
  int w = 0, h = 0, subsamp = -1;
  std::array<int, 2> dqt{};  // the first two entries of quantisation table 0
};

Shape shape_of(const std::string& jpeg) {
  Shape s;
  tjhandle tj = tjInitDecompress();
  int space = 0;
  tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()),
                      &s.w, &s.h, &s.subsamp, &space);
  tjDestroy(tj);
  const std::size_t dqt = jpeg.find("\xFF\xDB");
  if (dqt != std::string::npos) s.dqt = {static_cast<unsigned char>(jpeg[dqt + 5]), static_cast<unsigned char>(jpeg[dqt + 6])};
  return s;
}

// libjpeg's scaling of its standard luminance table (16, 11, … in zigzag order) at a quality.
std::array<int, 2> dqt_at(int quality) {
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  return {(16 * scale + 50) / 100, (11 * scale + 50) / 100};
}

class Thumbs : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = pexa_platform::create_temp_directory("pexa-thumbs-");
    ASSERT_TRUE(d);
    dir = *d;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string read(const fs::path& p) {
    auto r = pexa_platform::read_file(p);
    return r ? *r : std::string();
  }
  bool stray_temporaries() {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename().string().starts_with(".writing-")) return true;
    }
    return false;
  }
  fs::path dir;
};

TEST_F(Thumbs, CutFromTheWholePicture) {
  const std::string big = synth::picture_jpeg(6000, 4000, synth::gradient, 75);
  const struct {
    std::string source;
    ImageKind kind;
    int w, h, quality;
  } cases[] = {
      {big, ImageKind::Tile, 160, 107, 80},
      {big, ImageKind::Large, 2048, 1365, 85},
      {synth::picture_jpeg(400, 300, synth::gradient), ImageKind::Thumbnail, 400, 300, 80},
      {synth::picture_jpeg(2, 10000, synth::gradient), ImageKind::Tile, 1, 160, 80},
  };
  for (const auto& c : cases) {
    const fs::path target = dir / "img.jpg";
    ASSERT_TRUE(make_thumbnail(c.source, 1, target, c.kind));
    const Shape s = shape_of(read(target));
    EXPECT_EQ(s.w, c.w);
    EXPECT_EQ(s.h, c.h);
    EXPECT_EQ(s.subsamp, TJSAMP_420);
    EXPECT_EQ(s.dqt, dqt_at(c.quality));
  }
  EXPECT_FALSE(stray_temporaries());
}

TEST_F(Thumbs, HeaderThumbnailTurnedUpright) {
  // An EXIF block in the camera's thumbnail must not survive the turn.
  auto with_exif = [](std::string j) {
    return j.substr(0, 2) + synth::app1_exif(synth::tiff(synth::camera_tiff({}))) + j.substr(2);
  };
  const std::string even = with_exif(synth::picture_jpeg(160, 128, synth::gradient, 90));
  const std::string odd = with_exif(synth::picture_jpeg(160, 120, synth::gradient, 90));
  const fs::path tile = dir / "k.tile.jpg";

  ASSERT_TRUE(tile_from_header(even, 6, tile));
  std::string out = read(tile);
  Shape s = shape_of(out);
  EXPECT_EQ(std::pair(s.w, s.h), std::pair(128, 160));
  EXPECT_EQ(s.dqt, dqt_at(90));  // the coefficients moved, not re-encoded
  EXPECT_EQ(out.find("\xFF\xE1"), std::string::npos);

  ASSERT_TRUE(tile_from_header(odd, 6, tile));  // partial blocks: decoded, turned, encoded again
  out = read(tile);
  s = shape_of(out);
  EXPECT_EQ(std::pair(s.w, s.h), std::pair(120, 160));
  EXPECT_EQ(s.dqt, dqt_at(80));
  EXPECT_EQ(out.find("\xFF\xE1"), std::string::npos);

  for (std::uint8_t o : {0, 1, 9}) {
    ASSERT_TRUE(tile_from_header(odd, o, tile));
    EXPECT_EQ(read(tile), odd) << int(o);
  }
  EXPECT_EQ(tile_from_header("not a jpeg", 1, tile).error().kind, ThumbFault::Kind::Undecodable);
  for (std::uint8_t o : {1, 6}) {  // refused before any turn, which would hold the whole image
    EXPECT_EQ(tile_from_header(synth::header_only_jpeg(20001, 10000), o, tile).error(), ThumbFault::too_large());
    EXPECT_EQ(tile_from_header(synth::header_only_jpeg(61224, 10496), o, tile).error(), ThumbFault::too_large());
  }
  EXPECT_EQ(read(tile), odd);  // a refusal leaves the old file
}

TEST(Orient, EveryTurnOfASmallImage) {
  // 3 × 2 gray image: a b c / d e f.
  DecodedImage img;
  img.width = 3;
  img.height = 2;
  img.format = PixelFormat::Gray;
  img.pixels = {'a', 'b', 'c', 'd', 'e', 'f'};
  const struct {
    std::uint8_t o;
    std::uint32_t w, h;
    std::string pixels;
  } cases[] = {
      {1, 3, 2, "abcdef"}, {2, 3, 2, "cbafed"}, {3, 3, 2, "fedcba"}, {4, 3, 2, "defabc"},
      {5, 2, 3, "adbecf"}, {6, 2, 3, "daebfc"}, {7, 2, 3, "fcebda"}, {8, 2, 3, "cfbead"}, {9, 3, 2, "abcdef"},
  };
  for (const auto& c : cases) {
    const DecodedImage out = orient(img, c.o);
    EXPECT_EQ(out.width, c.w) << int(c.o);
    EXPECT_EQ(out.height, c.h) << int(c.o);
    EXPECT_EQ(std::string(out.pixels.begin(), out.pixels.end()), c.pixels) << int(c.o);
  }
}

TEST_F(Thumbs, PngKeepsTransparencyUnderTheJpegName) {
  const fs::path tile = dir / "k.tile.jpg";
  auto almost = [](std::uint32_t x, std::uint32_t y) -> std::array<std::uint8_t, 4> {
    return {10, 20, 30, static_cast<std::uint8_t>(x == 3 && y == 3 ? 254 : 255)};
  };
  ASSERT_TRUE(make_thumbnail(synth::picture_png(400, 200, 6, almost), 1, tile, ImageKind::Tile));
  const std::string out = read(tile);
  EXPECT_EQ(out.substr(0, 4), "\x89PNG");
  auto back = decode_jpeg(out, 1, 1, PixelFormat::Rgba);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::pair(back->width, back->height), std::pair(160u, 80u));

  ASSERT_TRUE(make_thumbnail(synth::picture_png(400, 200, 6, synth::gradient), 6, tile, ImageKind::Tile));
  const Shape s = shape_of(read(tile));
  EXPECT_EQ(std::pair(s.w, s.h), std::pair(80, 160));
}

TEST_F(Thumbs, WriteFaultsLeaveNothingBehind) {
  const std::string jpeg = synth::picture_jpeg(32, 32, synth::gradient);
  EXPECT_EQ(make_thumbnail(jpeg, 1, "k.tile.jpg", ImageKind::Tile).error(), ThumbFault::io("no directory"));
  auto missing = make_thumbnail(jpeg, 1, dir / "thumbs" / "k.tile.jpg", ImageKind::Tile);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ThumbFault::Kind::Io);
  EXPECT_NE(missing.error().display().find("No such file"), std::string::npos) << missing.error().display();
  EXPECT_FALSE(fs::exists(dir / "thumbs"));
  EXPECT_FALSE(stray_temporaries());
}

}  // namespace
