#include "photo/eighth.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <fstream>
#include <iterator>

#include "photo/tests/synth.hpp"

namespace {

using namespace pexa_photo::thumbs;
namespace synth = pexa_photo::synth;

// libjpeg-turbo's own 1/8 decode, the picture every eighth read here must equal.
std::optional<DecodedImage> by_libjpeg(const std::string& jpeg) {
  auto img = decode_jpeg(jpeg, 1, 8, PixelFormat::Rgb);
  if (!img) return std::nullopt;
  return std::move(*img);
}

// What the tile path's decode gives: the same outcome as libjpeg-turbo's, read here or not.
void expect_same_as_libjpeg(const std::string& jpeg) {
  auto ours = decode_jpeg_covering(jpeg, 1);
  auto theirs = decode_jpeg(jpeg, 1, 8, PixelFormat::Rgb);
  ASSERT_EQ(static_cast<bool>(ours), static_cast<bool>(theirs));
  if (!ours) {
    EXPECT_EQ(ours.error(), theirs.error());
    return;
  }
  EXPECT_EQ(ours->width, theirs->width);
  EXPECT_EQ(ours->height, theirs->height);
  EXPECT_EQ(ours->full_width, theirs->full_width);
  EXPECT_EQ(ours->full_height, theirs->full_height);
  EXPECT_TRUE(ours->pixels == theirs->pixels);
}

std::string fixture(const char* name) {
  std::ifstream in(std::string(PEXA_SOURCE_DIR "/photo/tests/fixtures/") + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A DHT segment of one table in slot 0: its class (0 DC, 1 AC), the count of codes of each length 1 to 16, the
// symbols (zero past those given).
std::string huffman_table(int cls, std::vector<int> counts, std::string symbols = {}) {
  std::string data(1, static_cast<char>(cls << 4));
  counts.resize(16, 0);
  int n = 0;
  for (const int c : counts) {
    data += static_cast<char>(c);
    n += c;
  }
  symbols.resize(static_cast<std::size_t>(n), '\0');
  return synth::segment(0xC4, data + symbols);
}

std::array<std::uint8_t, 4> grain(std::uint32_t x, std::uint32_t y) {
  const std::uint32_t n = (x * 2654435761u) ^ (y * 40503u) ^ (x * y);
  return {static_cast<std::uint8_t>(x * 255 / 1283 + (n & 31)), static_cast<std::uint8_t>(y * 3 + (n >> 8 & 63)),
          static_cast<std::uint8_t>((x + y) / 9 + (n >> 16 & 15)), 255};
}

TEST(Eighth, EqualsLibjpegTurbosOwnEighthPixelForPixel) {
  // What encoders write (libjpeg-turbo's own, every subsampling, sides that are not whole MCUs),
  // and streams of random coefficients through codes of every length, with and without
  // restart markers. 4:2:0's chroma is left to libjpeg-turbo, which reads it from more than its
  // DC at this scale.
  struct Case {
    const char* what;
    std::string jpeg;
    bool read_here;
  };
  std::vector<Case> cases;
  for (const int subsamp : {TJSAMP_444, TJSAMP_422, TJSAMP_420, TJSAMP_GRAY, TJSAMP_440, TJSAMP_411})
    for (const int quality : {50, 95})
      cases.push_back({"encoded", synth::picture_jpeg(1283, 967, grain, quality, subsamp), subsamp != TJSAMP_420});
  cases.push_back({"encoded, one block", synth::picture_jpeg(5, 3, grain, 90, TJSAMP_422), true});
  cases.push_back({"random, gray", synth::coefficient_jpeg(true, 1, 1, 203, 77, 0, 1), true});
  cases.push_back({"random, gray, restarts every 5", synth::coefficient_jpeg(true, 1, 1, 203, 77, 5, 2), true});
  cases.push_back({"random, 2x1, restarts every 3", synth::coefficient_jpeg(false, 2, 1, 150, 61, 3, 3), true});
  cases.push_back({"random, 1x2, restarts every 1", synth::coefficient_jpeg(false, 1, 2, 97, 131, 1, 4), true});
  cases.push_back({"random, 1x1, no restarts", synth::coefficient_jpeg(false, 1, 1, 64, 64, 0, 5), true});
  cases.push_back({"random, 2x2, restarts every 2", synth::coefficient_jpeg(false, 2, 2, 97, 131, 2, 6), false});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto theirs = by_libjpeg(c.jpeg);
    ASSERT_TRUE(theirs);
    const auto ours = eighth_from_dc(c.jpeg);
    ASSERT_EQ(static_cast<bool>(ours), c.read_here);
    if (ours) {
      EXPECT_EQ(ours->width, theirs->width);
      EXPECT_EQ(ours->height, theirs->height);
      EXPECT_EQ(ours->full_width, theirs->full_width);
      EXPECT_EQ(ours->full_height, theirs->full_height);
      EXPECT_TRUE(ours->pixels == theirs->pixels);
    }
    expect_same_as_libjpeg(c.jpeg);
  }
}

TEST(Eighth, WhatIsNotReadHereIsLeftToLibjpegTurbo) {
  const std::string plain = synth::picture_jpeg(301, 203, grain, 90, TJSAMP_422);
  const std::string restarts = synth::coefficient_jpeg(false, 2, 1, 150, 61, 3, 7);
  const std::size_t first_rst = restarts.find("\xFF\xD0", restarts.find("\xFF\xDA"));
  ASSERT_NE(first_rst, std::string::npos);
  const std::size_t soi = 2;

  auto with = [](std::string s, std::size_t at, std::string_view insert) { return s.insert(at, insert); };
  auto replaced = [](std::string s, std::size_t at, std::string_view by) { return s.replace(at, by.size(), by); };
  // A one-block gray picture (a DC difference of 7 bits, then the end of the block) whose DC
  // table holds two codes of 1 bit, 0 and the all-ones 1; and the same picture with other tables
  // in its place.
  const std::string all_ones_dc = fixture("gray-dc-table-to-all-ones.jpg");
  ASSERT_FALSE(all_ones_dc.empty());
  const std::size_t dht = all_ones_dc.find("\xFF\xC4"), sos = all_ones_dc.find("\xFF\xDA");
  ASSERT_LT(dht, sos);
  auto with_tables = [&](const std::string& tables) {
    return all_ones_dc.substr(0, dht) + tables + all_ones_dc.substr(sos);
  };
  const std::string dc_fits = huffman_table(0, {1, 1}, "\x07");
  std::vector<int> to_all_ones_of_16(15, 1);
  to_all_ones_of_16.push_back(2);
  auto jfif_version = [&](char major) {
    std::string app0("JFIF\0", 5);
    app0 += major;
    app0 += std::string("\x01\x00\x00\x01\x00\x01\x00\x00", 8);
    return with(plain, soi, synth::segment(0xE0, app0));
  };
  struct Case {
    const char* what;
    std::string jpeg;
  };
  const Case cases[] = {
      {"progressive", synth::picture_jpeg(301, 203, grain, 90, TJSAMP_420, TJFLAG_PROGRESSIVE)},
      {"cut in its scan", plain.substr(0, plain.size() / 2)},
      {"no end marker", plain.substr(0, plain.size() - 2)},
      {"bytes after the scan before its end", with(plain, plain.size() - 2, "\x12\x34")},
      {"a restart marker out of turn", replaced(restarts, first_rst + 1, "\xD3")},
      {"a byte before a restart marker", with(restarts, first_rst, "\x55")},
      {"a restart marker missing", restarts.substr(0, first_rst) + restarts.substr(first_rst + 2)},
      {"a marker libjpeg-turbo does not know", with(plain, soi, synth::segment(0xF0, "x"))},
      {"Adobe's segment", with(plain, soi, synth::segment(0xEE, std::string("Adobe\0\x64\0\0\0\0\0", 12)))},
      {"a JFIF version 3", jfif_version(3)},
      {"a DC table whose codes run to the all-ones code", all_ones_dc},
      {"an AC table whose codes run to the all-ones code of 16 bits",
       with_tables(dc_fits + huffman_table(1, to_all_ones_of_16))},
      {"a table of more than 256 codes", with_tables(dc_fits + huffman_table(1, {0, 0, 0, 0, 0, 0, 0, 0, 255, 2}))},
      {"not a JPEG", std::string("\xFF\xD9 not a picture")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(eighth_from_dc(c.jpeg));
    expect_same_as_libjpeg(c.jpeg);
  }
  // A JFIF version libjpeg-turbo knows is read here, and so is the one-block picture with tables
  // whose codes fit, up to the last but one code of 16 bits.
  EXPECT_TRUE(eighth_from_dc(jfif_version(1)));
  for (const auto& fits : {with_tables(dc_fits + huffman_table(1, {1})),
                           with_tables(dc_fits + huffman_table(1, std::vector<int>(16, 1)))}) {
    EXPECT_TRUE(eighth_from_dc(fits));
    expect_same_as_libjpeg(fits);
  }
  // A picture too wide for libjpeg-turbo is not read here either.
  std::string wide = plain;
  const std::size_t sof = wide.find("\xFF\xC0");
  wide.replace(sof + 7, 2, synth::put16(65501, false));
  EXPECT_FALSE(eighth_from_dc(wide));
}

}  // namespace
