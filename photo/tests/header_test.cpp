#include "photo/header.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "photo/tests/files.hpp"
#include "photo/tests/raw_tiff.hpp"
#include "platform/tests/temp_dir.hpp"

namespace pexa_photo::header {
namespace {

using pexa_core::photo::Container;
namespace s = synth;

using synth::Files;

bool is_nothing(const pexa_core::Result<HeaderRead, std::string>& r) {
  return r.ok() && std::holds_alternative<Nothing>(r->arm);
}

TEST(ReadHeader, Jpeg) {
  Files f;
  const std::string head = std::string("\xFF\xD8") + s::segment(0xE0, "JFIF") + s::segment(0xE1, "Exif") +
                           s::segment(0xDB, "qq") + s::segment(0xC0, std::string(9, '\1')) + "\xFF";  // a fill byte
  auto got = read_header(f.put(head + s::segment(0xDA, "scan") + "data\xFF\xD9"), Container::Jpeg);
  ASSERT_TRUE(got.ok());
  ASSERT_TRUE(std::holds_alternative<Jpeg>(got->arm));
  EXPECT_EQ(std::get<Jpeg>(got->arm).bytes, head);

  EXPECT_TRUE(is_nothing(read_header(f.put(std::string("\xFF\xD8") + s::segment(0xE0, "a") + "\xFF\xD9"), Container::Jpeg)));
  EXPECT_TRUE(is_nothing(read_header(f.put(std::string("\xFF\xD8") + s::segment(0xE1, "Exif").substr(0, 5)), Container::Jpeg)));
  // Markers that stand alone are kept as they are, with no length read after them.
  const std::string lone = std::string("\xFF\xD8\xFF\xD0\xFF\x01", 6) + s::segment(0xE0, "a");
  auto kept = read_header(f.put(lone + s::segment(0xDA, "s") + "\xFF\xD9"), Container::Jpeg);
  ASSERT_TRUE(kept.ok());
  ASSERT_TRUE(std::holds_alternative<Jpeg>(kept->arm));
  EXPECT_EQ(std::get<Jpeg>(kept->arm).bytes, lone);
  EXPECT_TRUE(is_nothing(read_header(f.put(std::string("\xFF\xD8\xFF\xE0\x00\x01\xFF\xDA", 8)), Container::Jpeg)));
  EXPECT_TRUE(is_nothing(read_header(f.put("GIF89a"), Container::Jpeg)));
  EXPECT_TRUE(is_nothing(read_header(f.put(std::string("\xFF\xD8\x00", 3)), Container::Jpeg)));

  // 4,194,303 bytes before the start-of-scan marker: read; one more: Nothing.
  for (std::size_t total : {kHeaderCap - 1, kHeaderCap}) {
    std::string bytes = "\xFF\xD8";
    while (bytes.size() + 65'537 < total) bytes += s::segment(0xFE, std::string(65'533, 'c'));
    bytes += s::segment(0xFE, std::string(total - bytes.size() - 4, 'c'));
    ASSERT_EQ(bytes.size(), total);
    auto r = read_header(f.put(bytes + s::segment(0xDA, "s") + "\xFF\xD9"), Container::Jpeg);
    ASSERT_TRUE(r.ok());
    if (total == kHeaderCap - 1) {
      ASSERT_TRUE(std::holds_alternative<Jpeg>(r->arm));
      EXPECT_EQ(std::get<Jpeg>(r->arm).bytes.size(), total);
    } else {
      EXPECT_TRUE(std::holds_alternative<Nothing>(r->arm));
    }
  }
}

TEST(ReadHeader, Png) {
  Files f;
  const std::string text = s::png_chunk("tEXt", "k\0v") + s::png_chunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0x", 23));
  const std::string actl = s::png_chunk("acTL", "12345678"), fctl = s::png_chunk("fcTL", "x");
  const std::string file = s::png_signature() + s::png_ihdr(1, 1) + actl + fctl + s::png_chunk("IDAT", std::string(10'000'000, 'i')) +
                           s::png_chunk("fdAT", "ffff") + text + s::png_chunk("IEND", "");
  auto got = read_header(f.put(file), Container::Png);
  ASSERT_TRUE(got.ok());
  ASSERT_TRUE(std::holds_alternative<Png>(got->arm));
  EXPECT_EQ(std::get<Png>(got->arm).bytes, s::png_signature() + s::png_ihdr(1, 1) + actl + fctl + text + s::png_chunk("IEND", ""));
  EXPECT_TRUE(is_nothing(read_header(f.put(file.substr(0, file.size() - 5)), Container::Png)));
  EXPECT_TRUE(is_nothing(read_header(f.put("\xFF\xD8\xFF\xE0"), Container::Png)));

  // Kept chunks that bring the buffer to exactly 4,194,304 bytes: read; one more: Nothing.
  for (std::size_t extra : {0, 1}) {
    const std::size_t fixed = 8 + 25 + 12;  // signature, IHDR, IEND
    const std::string big = s::png_chunk("zTXt", std::string(kHeaderCap - fixed - 12 + extra, 'z'));
    auto r = read_header(f.put(s::png_signature() + s::png_ihdr(1, 1) + big + s::png_chunk("IEND", "")), Container::Png);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(std::holds_alternative<Png>(r->arm), extra == 0);
    if (extra == 0) {
      EXPECT_EQ(std::get<Png>(r->arm).bytes.size(), kHeaderCap);
    }
  }
}

RawField ascii_field(const std::string& bytes) { return {2, true, bytes}; }

TEST(ReadHeader, TiffFields) {
  Files f;
  s::RawTiff t(4);
  const std::uint32_t copy_at = t.add(std::string("(c) Studio\0", 11));
  const std::uint32_t comment_at = t.add(std::string("ASCII\0\0\0hello", 13));
  const std::uint32_t exif = t.add_ifd({{0x9286, 7, 13, comment_at}, {0x2043, 2, 4, 0x00636261}, {0x8298, 2, 2, 0x0078},
                                        {0x2043, 1, 2, 0x00003231}});
  const std::string file = t.finish({{0x8298, 2, 11, copy_at}, {0x9286, 2, 2, 0x0079}, {0x8769, 4, 1, exif}, {0x2043, 2, 3, 0x00003049}});
  auto got = read_header(f.put(file), Container::Tiff);
  ASSERT_TRUE(got.ok());
  const auto& fields = std::get<Tiff>(got->arm).fields;
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->copyright, ascii_field(std::string("(c) Studio\0", 11)));
  EXPECT_EQ(fields->user_comment, (RawField{7, true, std::string("ASCII\0\0\0hello", 13)}));
  ASSERT_EQ(fields->tag_2043.size(), 3u);
  EXPECT_EQ(fields->tag_2043[0], ascii_field(std::string("I0\0", 3)));
  EXPECT_EQ(fields->tag_2043[1], ascii_field(std::string("abc\0", 4)));
  EXPECT_EQ(fields->tag_2043[2], (RawField{1, true, "12"}));

  // An Exif pointer of count 2 leads nowhere.
  s::RawTiff two(1);
  const std::uint32_t exif2 = two.add_ifd({{0x9286, 2, 2, 0x0079}});
  auto no_exif = read_header(f.put(two.finish({{0x8769, 4, 2, exif2}})), Container::Tiff);
  ASSERT_TRUE(no_exif.ok());
  EXPECT_EQ(*std::get<Tiff>(no_exif->arm).fields, CodeFields{});

  // A 70,000-byte Copyright, an undefined type, a field past the file: Nothing.
  s::RawTiff big(1);
  const std::uint32_t text_at = big.add(std::string(70'000, 'c'));
  EXPECT_TRUE(is_nothing(read_header(f.put(big.finish({{0x8298, 2, 70'000, text_at}})), Container::Tiff)));
  EXPECT_TRUE(is_nothing(read_header(f.put(s::RawTiff(1).finish({{0x8298, 14, 1, 0}})), Container::Tiff)));
  EXPECT_TRUE(is_nothing(read_header(f.put(s::RawTiff(1).finish({{0x8298, 2, 100, 9999}})), Container::Tiff)));
  EXPECT_TRUE(is_nothing(read_header(f.put("not a tiff at all"), Container::Tiff)));
  // A file that cannot be opened is a failure, not Nothing.
  EXPECT_FALSE(read_header(f.dir() / "missing.tif", Container::Tiff).ok());
  EXPECT_FALSE(read_header(f.dir() / "missing.jpg", Container::Jpeg).ok());
}

TEST(ReadHeader, ManyCodeFieldsEndFastInBoundedMemory) {
  Files f;
  // 65,535 entries of 0x2043, each a 65,536-byte text at the same offset: 4 GiB if all were kept.
  s::RawTiff t(65'535);
  const std::uint32_t at = t.add(std::string(65'536, 'k'));
  std::vector<s::Word> entries(65'535, s::Word{0x2043, 2, 65'536, at});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(is_nothing(read_header(f.put(t.finish(entries)), Container::Tiff)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // Up to the cap they are all kept: 64 of them make exactly 4,194,304 bytes.
  s::RawTiff fits(64);
  const std::uint32_t at2 = fits.add(std::string(65'536, 'k'));
  auto got = read_header(f.put(fits.finish(std::vector<s::Word>(64, s::Word{0x2043, 2, 65'536, at2}))), Container::Tiff);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(std::get<Tiff>(got->arm).fields->tag_2043.size(), 64u);
}

TEST(ReadHeader, Cr3Fields) {
  Files f;
  s::TiffSpec cmt1, cmt2;
  cmt1.ifd0.entries = {s::ascii(0x8298, "mine"), s::ascii(0x9286, "not here"), s::ascii(0x2043, "A")};
  cmt2.ifd0.entries = {s::ascii(0x9286, "comment"), s::ascii(0x8298, "not here"), s::ascii(0x2043, "B")};
  // The same fields whether the THMB box is sound or its length runs past the box.
  const s::Cr3 parts{s::tiff(cmt1), s::tiff(cmt2), s::sized_jpeg(100), {}};
  for (const std::string& file : {s::cr3(parts), s::cr3_thmb_length(parts, 1000)}) {
    auto got = read_header(f.put(file), Container::Cr3);
    ASSERT_TRUE(got.ok());
    ASSERT_TRUE(std::holds_alternative<Tiff>(got->arm));
    const auto& fields = std::get<Tiff>(got->arm).fields;
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->copyright->bytes, std::string("mine\0", 5));
    EXPECT_EQ(fields->user_comment->bytes, std::string("comment\0", 8));
    ASSERT_EQ(fields->tag_2043.size(), 2u);
    EXPECT_EQ(fields->tag_2043[1].bytes, std::string("B\0", 2));
  }

  auto bare = read_header(f.put(s::cr3({})), Container::Cr3);
  ASSERT_TRUE(bare.ok());
  EXPECT_FALSE(std::get<Tiff>(bare->arm).fields.has_value());
  EXPECT_TRUE(is_nothing(read_header(f.put(s::box("ftyp", "heic0000")), Container::Cr3)));
}

}  // namespace
}  // namespace pexa_photo::header
