#include "photo/preview.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "photo/tests/files.hpp"
#include "photo/tests/raw_tiff.hpp"
#include "platform/tests/temp_dir.hpp"

namespace pexa_photo::preview {
namespace {

using pexa_core::photo::Container;
namespace s = synth;
using s::Word;

using synth::Files;

std::string shown(const Answer<std::optional<std::string>>& a) {
  if (!a) return a.error().display();
  return *a ? "jpeg " + std::to_string((*a)->size()) : "none";
}
std::string shown(const Answer<std::string>& a) { return a ? "jpeg " + std::to_string(a->size()) : a.error().display(); }

TEST(HeaderThumbnail, ByKind) {
  Files f;
  const std::string thumb = s::sized_jpeg(300);
  s::Camera with_thumb;
  with_thumb.thumbnail = thumb;
  const std::string tiff_block = s::tiff(s::camera_tiff(with_thumb));
  EXPECT_EQ(shown(header_thumbnail(f.put(s::png("")), Container::Png)), "none");
  EXPECT_EQ(shown(header_thumbnail(f.put(s::segment(0xE0, "JFIF") + ""), Container::Jpeg)), "Container(\"not a JPEG\")");
  EXPECT_EQ(shown(header_thumbnail(f.put(s::jpeg(s::segment(0xDB, "q") + s::app1_exif(tiff_block))), Container::Jpeg)), "none");
  EXPECT_EQ(shown(header_thumbnail(f.put(s::jpeg(s::segment(0xE0, "JFIF") + s::app1_exif(tiff_block))), Container::Jpeg)),
            "jpeg 300");
  EXPECT_EQ(shown(header_thumbnail(f.put(s::camera_jpeg({})), Container::Jpeg)), "none");  // IFD0's next offset is 0
  // A short APP1 and a comment before the Exif segment are passed; a byte that starts no marker ends the search.
  EXPECT_EQ(shown(header_thumbnail(f.put(s::jpeg(s::segment(0xE1, "abc") + s::segment(0xFE, "note") + s::app1_exif(tiff_block))),
                                   Container::Jpeg)),
            "jpeg 300");
  EXPECT_EQ(shown(header_thumbnail(f.put(std::string("\xFF\xD8\x00\x00\x00\x00", 6) + s::app1_exif(tiff_block)), Container::Jpeg)),
            "none");
  const std::string cut = std::string("\xFF\xD8") + s::segment(0xE0, "JFIF");
  EXPECT_EQ(shown(header_thumbnail(f.put(cut), Container::Jpeg)), "Container(\"4 bytes at 10 run past the file\")");
  EXPECT_EQ(shown(header_thumbnail(f.put(std::string("\xFF\xD8\xFF\xE0\x00\x01", 6)), Container::Jpeg)),
            "Container(\"a segment shorter than its own length\")");
  EXPECT_EQ(shown(header_thumbnail(f.put(tiff_block), Container::Tiff)), "jpeg 300");
  EXPECT_EQ(shown(header_thumbnail(f.put(s::cr3({{}, {}, thumb, {}})), Container::Cr3)), "jpeg 300");
  EXPECT_EQ(shown(header_thumbnail(f.put(s::cr3_thmb_length({{}, {}, thumb, {}}, 1000)), Container::Cr3)),
            "Container(\"THMB runs past its box\")");
  EXPECT_EQ(shown(header_thumbnail(f.put("nope"), Container::Tiff)), "Container(\"8 bytes at 0 run past the file\")");
  EXPECT_EQ(shown(header_thumbnail(f.put("nopenope"), Container::Tiff)), "Container(\"not a TIFF\")");
  // A THMB box with a 15-byte payload: no thumbnail, no fault.
  const std::string short_thmb = s::box("ftyp", "crx 0000") + s::box("moov", s::uuid_box(s::kCanonMeta, s::box("THMB", std::string(15, '\0'))));
  EXPECT_EQ(shown(header_thumbnail(f.put(short_thmb), Container::Cr3)), "none");
  EXPECT_EQ(shown(header_thumbnail(f.put(s::box("ftyp", "heic0000")), Container::Cr3)), "Container(\"not a CR3\")");
}

// IFD0 with a strip and SubIFDs, as raw files lay out their previews.
std::string raw_with_subs(std::uint32_t ifd0_type, const std::vector<std::size_t>& sub_sizes, std::uint8_t strip_sof = 0xC0) {
  s::RawTiff t(4);
  const std::string strip = s::sized_jpeg(5'000, strip_sof);
  const std::uint32_t strip_at = t.add(strip);
  std::vector<std::uint32_t> subs;
  for (std::size_t size : sub_sizes) {
    const std::string j = s::sized_jpeg(size);
    const std::uint32_t at = t.add(j);
    subs.push_back(t.add_ifd({{0xFE, 4, 1, 1}, {0x201, 4, 1, at}, {0x202, 4, 1, static_cast<std::uint32_t>(j.size())}}));
  }
  std::string list;
  for (auto o : subs) list += s::put32(o, true);
  const std::uint32_t sub_word = subs.size() == 1 ? subs[0] : t.add(list);
  return t.finish({{0xFE, 4, 1, ifd0_type},
                   {0x111, 4, 1, strip_at},
                   {0x117, 4, 1, static_cast<std::uint32_t>(strip.size())},
                   {0x14A, 4, static_cast<std::uint32_t>(subs.size()), sub_word}});
}

TEST(LargeSource, RawPreviewChoice) {
  Files f;
  const auto exact = [](std::size_t n) { return "jpeg " + std::to_string(s::sized_jpeg(n).size()); };
  // NewSubfileType 1 in IFD0: its strip answers at once, even beside a larger SubIFD preview.
  EXPECT_EQ(shown(large_source(f.put(raw_with_subs(1, {1'500'000})), Container::Tiff)), "jpeg 5000");
  // NewSubfileType 0: the largest reduced-resolution SubIFD wins; on equal sizes the first.
  EXPECT_EQ(shown(large_source(f.put(raw_with_subs(0, {100'000, 1'500'000})), Container::Tiff)), exact(1'500'000));
  // A lossless (SOF3) strip is not a preview.
  EXPECT_EQ(shown(large_source(f.put(raw_with_subs(1, {}, 0xC3)), Container::Tiff)), "NoEmbeddedJpeg");
  EXPECT_EQ(shown(large_source(f.put(raw_with_subs(1, {}, 0xC2)), Container::Tiff)), "jpeg 5000");
  // CR3: the PRVW box, never the THMB.
  const std::string thumb = s::sized_jpeg(300), big = s::sized_jpeg(9'000);
  EXPECT_EQ(shown(large_source(f.put(s::cr3({{}, {}, thumb, {}})), Container::Cr3)), "NoEmbeddedJpeg");
  EXPECT_EQ(shown(large_source(f.put(s::cr3({{}, {}, thumb, big})), Container::Cr3)), "jpeg " + std::to_string(big.size()));
  EXPECT_EQ(shown(large_source(f.put("plain bytes"), Container::Jpeg)), "jpeg 11");
}

TEST(LargeSource, EqualSubIfdsKeepTheFirst) {
  Files f;
  s::RawTiff t(2);
  const std::string a = s::sized_jpeg(2'000) , b = s::sized_jpeg(2'000);
  std::string b2 = b;
  b2[b2.size() - 3] = 'B';  // same size, different bytes
  const std::uint32_t at_a = t.add(a), at_b = t.add(b2);
  const std::uint32_t ia = t.add_ifd({{0xFE, 4, 1, 1}, {0x201, 4, 1, at_a}, {0x202, 4, 1, static_cast<std::uint32_t>(a.size())}});
  const std::uint32_t ib = t.add_ifd({{0xFE, 4, 1, 1}, {0x201, 4, 1, at_b}, {0x202, 4, 1, static_cast<std::uint32_t>(b2.size())}});
  const std::uint32_t list = t.add(s::put32(ia, true) + s::put32(ib, true));
  auto got = large_source(f.put(t.finish({{0xFE, 4, 1, 0}, {0x14A, 4, 2, list}})), Container::Tiff);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, a);
}

TEST(LargeSource, AMillionSubIfdsEndFast) {
  Files f;
  s::RawTiff t(2);
  // A million SubIFD offsets, many distinct: only the first 64 distinct ones are read.
  std::string distinct;
  for (std::uint32_t i = 0; i < 1'000'000; ++i) distinct += s::put32(8 + (i % 100'000), true);
  const std::uint32_t list_at = t.add(distinct);
  const auto start = std::chrono::steady_clock::now();
  auto got = large_source(f.put(t.finish({{0xFE, 4, 1, 0}, {0x14A, 4, 1'000'000, list_at}})), Container::Tiff);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_FALSE(got.ok());
}

TEST(BoundedReads, SixtyFourMebibytesAndNoMore) {
  const std::string big(67'108'866, 'x');
  const Source src = Source::of(big);
  EXPECT_TRUE(src.read_at(0, 67'108'864).ok());
  auto over = src.read_at(1, 67'108'865);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().text, "67108865 bytes at 1 is too large");
  auto past = src.read_at(2, 67'108'865);
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error().text, "67108865 bytes at 2 run past the file");
  auto overflow = src.read_at(UINT64_MAX, 2);
  ASSERT_FALSE(overflow.ok());
  EXPECT_EQ(overflow.error().text, "2 bytes at 18446744073709551615 run past the file");
}

TEST(Cr3Walk, BoxSizes) {
  // A last top-level box of size 0 runs to the end of the file.
  const std::string cmt = s::tiff(s::camera_tiff({}));
  const std::string moov = s::box("moov", s::uuid_box(s::kCanonMeta, s::box("CMT1", cmt) + s::box("CMT2", cmt)));
  std::string file = s::box("ftyp", "crx 0000") + s::be32(0) + moov.substr(4);
  auto parts = cr3_preview(Source::of(file), Cr3Read::Metadata);
  ASSERT_TRUE(parts.ok()) << parts.error().display();
  EXPECT_EQ(parts->cmt1, cmt);
  EXPECT_EQ(parts->cmt2, cmt);
  // A 64-bit box size past the file.
  const std::string large = s::box("ftyp", "crx 0000") + s::be32(1) + "moov" + s::be32(1) + s::be32(0);
  auto bad = cr3_preview(Source::of(large), Cr3Read::Metadata);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text, "box moov at 16 runs past its parent");
  // THMB length past its box.
  std::string thmb(16, '\0');
  thmb.replace(8, 4, s::be32(100));
  const std::string lying = s::box("ftyp", "crx 0000") + s::box("moov", s::uuid_box(s::kCanonMeta, s::box("THMB", thmb + "ab")));
  auto past = cr3_preview(Source::of(lying), Cr3Read::Thumbnail);
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error().display(), "Container(\"THMB runs past its box\")");
}


TEST(HasSupportedFrame, FramesAndMarkersBeforeThem) {
  const auto app0 = s::segment(0xE0, "JFIF");
  const struct {
    std::string jpeg;
    bool supported;
  } cases[] = {
      {"\xFF\xD8" + app0 + std::string("\xFF\xC0\x00\x08", 4), true},
      {"\xFF\xD8" + std::string("\xFF\xFF\xC1\x00\x08", 5), true},
      {"\xFF\xD8" + std::string("\xFF\xD0\xFF\x01\xFF\xC2\x00\x08", 8), true},
      {"\xFF\xD8" + std::string("\xFF\xC3\x00\x08", 4), false},
      {"\xFF\xD8" + std::string("\xFF\xDA\x00\x08", 4), false},
      {"\xFF\xD8" + app0 + std::string("\x00\xC0\x00\x08", 4), false},
      {"\xFF\xD8" + app0 + std::string("\xFF\xC0\x00", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_supported_frame(c.jpeg), c.supported) << c.jpeg.size();
}

}  // namespace
}  // namespace pexa_photo::preview
