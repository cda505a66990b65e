#include "photo/exif.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "photo/sniff.hpp"
#include "photo/tests/synth.hpp"
#include "platform/tests/temp_dir.hpp"

namespace pexa_photo::exif {
namespace {

using pexa_core::photo::Container;
namespace s = synth;

std::filesystem::path write(const pexa_platform::testing::TempDir& dir, const std::string& name, const std::string& bytes) {
  std::ofstream(dir / name, std::ios::binary) << bytes;
  return dir / name;
}

// What a reading should give: the meta's key facts, or the unreadable answer.
struct Want {
  std::int64_t shot_at_ms = 0;
  bool subsecond = false;
  std::string body;
  std::uint8_t orientation = 1;
  std::optional<Unreadable> unreadable;
};

Want ok(std::int64_t at, bool sub = false, std::string body = "X (no serial)", std::uint8_t orientation = 1) {
  return {at, sub, std::move(body), orientation, std::nullopt};
}
Want no(Unreadable u) { return {0, false, {}, 1, std::move(u)}; }

s::Camera cam() { return {}; }
s::Camera with_sub(std::string sub) {
  auto c = cam();
  c.sub_sec = std::move(sub);
  return c;
}
s::Camera dated(std::string date) {
  auto c = cam();
  c.date = std::move(date);
  return c;
}

constexpr std::int64_t k10am = 1714557600000;  // 2024-05-01T10:00:00 UTC

struct Case {
  const char* name;
  Container kind;
  std::string bytes;
  Want want;
};

std::vector<Case> cases() {
  std::vector<Case> c;
  auto jpeg = [&](const char* name, std::string bytes, Want w) { c.push_back({name, Container::Jpeg, std::move(bytes), std::move(w)}); };
  auto tiffc = [&](const char* name, std::string bytes, Want w) { c.push_back({name, Container::Tiff, std::move(bytes), std::move(w)}); };

  jpeg("plain", s::camera_jpeg(cam()), ok(k10am));
  jpeg("subsec 5", s::camera_jpeg(with_sub("5")), ok(k10am + 500, true));
  jpeg("subsec 050", s::camera_jpeg(with_sub("050")), ok(k10am + 50, true));
  jpeg("subsec twelve digits", s::camera_jpeg(with_sub("123456789123")), ok(k10am + 123, true));
  jpeg("subsec 12 blank", s::camera_jpeg(with_sub("12 ")), ok(k10am + 120, true));
  jpeg("subsec blank 12", s::camera_jpeg(with_sub(" 12")), ok(k10am));
  jpeg("subsec 1a", s::camera_jpeg(with_sub("1a")), ok(k10am));
  jpeg("subsec 25", s::camera_jpeg(with_sub("25")), ok(k10am + 250, true));
  jpeg("stamp with extra bytes", s::camera_jpeg(dated("2024:05:01 10:00:00 +02")), ok(k10am));
  jpeg("stamp dashes", s::camera_jpeg(dated("2024-05-01 10:00:00")), no(Unreadable::undecodable_stamp()));
  jpeg("month 13", s::camera_jpeg(dated("2024:13:01 10:00:00")), no(Unreadable::undecodable_stamp()));
  jpeg("hour 24", s::camera_jpeg(dated("2024:05:01 24:00:00")), no(Unreadable::undecodable_stamp()));
  jpeg("19 blanks", s::camera_jpeg(dated(std::string(19, ' '))), no(Unreadable::undecodable_stamp()));
  jpeg("blanks and colons", s::camera_jpeg(dated("    :  :     :  :  ")), no(Unreadable::undecodable_stamp()));
  jpeg("short stamp", s::camera_jpeg(dated("2024:05:01 10:00")), no(Unreadable::undecodable_stamp()));
  for (const char* bad : {"2024:00:01 10:00:00", "2024:05:00 10:00:00", "2024:05:32 10:00:00", "2024:05:01 10:60:00",
                          "2024:05:01 10:00:60", "2024:05:01T10:00:00", "2024:05:01 1a:00:00"}) {
    jpeg(bad, s::camera_jpeg(dated(bad)), no(Unreadable::undecodable_stamp()));
  }
  jpeg("subsec 0", s::camera_jpeg(with_sub("0")), ok(k10am, true));
  {
    const std::string exif = s::app1_exif(s::tiff(s::camera_tiff(cam())));
    jpeg("fill bytes and lone markers before the Exif", s::jpeg(std::string("\xFF\xFF\xFF\xD0\xFF\x01junk", 11) + exif), ok(k10am));
    s::TiffSpec t;
    t.ifd0.entries = {s::ascii(0x0110, "X"), s::ascii(0x9003, "2024:05:01 10:00:00")};
    jpeg("DateTimeOriginal in IFD0", s::jpeg(s::app1_exif(s::tiff(t))), ok(k10am));
    s::TiffSpec g;
    g.ifd0.entries = {s::ascii(0x0110, "X")};
    g.gps = s::Ifd{{s::ascii(0x9003, "2024:05:01 10:00:00")}};
    jpeg("DateTimeOriginal in the GPS IFD only", s::jpeg(s::app1_exif(s::tiff(g))), no(Unreadable::no_date_time_original()));
    s::TiffSpec b = s::camera_tiff(cam());
    b.ifd0.entries = {{0x0110, 1, 2, std::string("YZ\0\0", 4)}, s::ascii(0x0110, "X"), {0x0112, 1, 1, std::string("\x03\0\0\0", 4)}};
    jpeg("model as BYTE then ASCII, orientation as BYTE", s::jpeg(s::app1_exif(s::tiff(b))), ok(k10am, false, "X (no serial)", 3));
    s::TiffSpec u = s::camera_tiff(cam());
    u.ifd0.entries = {s::ascii(0x0110, "A\xFF")};
    jpeg("model of invalid UTF-8", s::jpeg(s::app1_exif(s::tiff(u))), ok(k10am, false, "A\xEF\xBF\xBD (no serial)"));
  }
  jpeg("31 February", s::camera_jpeg(dated("2023:02:31 00:00:00")), ok(1677801600000));
  jpeg("before 1970", s::camera_jpeg(dated("1969:12:31 23:59:59")), ok(-1000));
  {
    auto k = cam();
    k.model.reset();
    jpeg("no model", s::camera_jpeg(k), ok(k10am, false, "unknown camera (no serial)"));
    k.model = "  Camera  ";
    jpeg("model trimmed", s::camera_jpeg(k), ok(k10am, false, "Camera (no serial)"));
    k.model = "   ";
    jpeg("blank model", s::camera_jpeg(k), ok(k10am, false, " (no serial)"));
    k.model = "X";
    k.serial = "";
    jpeg("empty serial", s::camera_jpeg(k), ok(k10am, false, "X (no serial)"));
    k.serial = " 0123 ";
    jpeg("serial", s::camera_jpeg(k), ok(k10am, false, "0123"));
  }
  for (std::uint16_t o : {0, 6, 9, 300}) {
    auto k = cam();
    k.orientation = o;
    jpeg("orientation", s::camera_jpeg(k), ok(k10am, false, "X (no serial)", o == 6 ? 6 : 1));
  }
  {
    s::TiffSpec t = s::camera_tiff(cam());
    t.ifd0.entries.push_back(s::srational(0x0112, 1, 1));
    t.ifd0.entries.push_back(s::shorts(0x0112, {6}));
    jpeg("SRATIONAL then SHORT 6", s::jpeg(s::app1_exif(s::tiff(t))), ok(k10am, false, "X (no serial)", 6));
    s::TiffSpec t1 = s::camera_tiff(cam());
    t1.ifd1 = s::Ifd{{s::shorts(0x0112, {6})}};
    jpeg("orientation in IFD1 only", s::jpeg(s::app1_exif(s::tiff(t1))), ok(k10am));
    s::TiffSpec big = s::camera_tiff(cam());
    big.little = false;
    big.ifd0.entries = {s::ascii(0x0110, "X")};
    big.exif = s::Ifd{{s::ascii(0x9003, "2024:05:01 10:00:00")}};
    jpeg("big-endian", s::jpeg(s::app1_exif(s::tiff(big))), ok(k10am));
  }
  jpeg("Exif after an XMP APP1", s::jpeg(s::app1_xmp("<x/>") + s::app1_exif(s::tiff(s::camera_tiff(cam())))), ok(k10am));
  jpeg("no Exif", s::jpeg(s::app1_xmp("<x/>")), no(Unreadable::no_exif()));
  {
    std::string late = s::jpeg("");
    late.insert(late.size() - 2, s::app1_exif(s::tiff(s::camera_tiff(cam()))));
    jpeg("Exif only after the scan has begun", late, no(Unreadable::no_exif()));
  }
  {
    s::TiffSpec t;
    t.ifd0.entries = {s::ascii(0x0110, "X")};
    jpeg("no DateTimeOriginal", s::jpeg(s::app1_exif(s::tiff(t))), no(Unreadable::no_date_time_original()));
  }

  // Every failure text of the container road.
  auto container = [](const char* t) { return no(Unreadable::container(t)); };
  tiffc("Unknown image format", "GIF89a....", container("Unknown image format"));
  jpeg("Unexpected SOI", std::string("\xFF\xD8\xFF\xD8", 4), container("Unexpected SOI"));
  jpeg("Invalid segment length", std::string("\xFF\xD8\xFF\xE0\x00\x01", 6), container("Invalid segment length"));
  jpeg("Broken JPEG file", std::string("\xFF\xD8\xFF\xE0\x00\x10", 6), container("Broken JPEG file"));
  jpeg("Broken JPEG file without end", std::string("\xFF\xD8\x00\x00", 4), container("Broken JPEG file"));
  tiffc("Invalid chunk length", s::png_signature() + s::be32(0x80000000) + "IHDR", container("Invalid chunk length"));
  tiffc("Broken PNG file", s::png_signature() + s::be32(13) + "IHDR", container("Broken PNG file"));
  tiffc("PNG eXIf", s::png(s::png_chunk("eXIf", s::tiff(s::camera_tiff(cam())))), ok(k10am));
  tiffc("PNG without eXIf", s::png(""), no(Unreadable::no_exif()));
  const std::string block = s::tiff(s::camera_tiff(cam()));
  tiffc("WebP", s::webp(block), ok(k10am));
  {
    std::string w = s::webp(block);
    w.replace(4, 4, s::put32(2, true));
    tiffc("Invalid header file size", w, container("Invalid header file size"));
    w = s::webp(block);
    tiffc("Broken WebP file", w.substr(0, w.size() - 3), container("Broken WebP file"));
    w.replace(16, 4, s::put32(1000, true));
    tiffc("Chunk overflowing parent", w, container("Chunk overflowing parent"));
  }
  tiffc("HEIF", s::heif(block), ok(k10am));
  tiffc("HEIF by compatible brand", s::heif(block, "xxxx"), ok(k10am));
  {
    std::string h = s::heif(block);
    tiffc("Broken HEIF file", h.substr(0, h.size() - 2), container("Invalid box size"));
    std::string small = h;
    small.replace(20, 4, s::be32(4));  // the meta box's size
    tiffc("Box too small", small, container("Box too small"));
    tiffc("HEIF cut in a box header", h + std::string(5, '\0'), container("Broken HEIF file"));
    std::string off = h;
    off.replace(off.size() - block.size() - 4, 4, s::be32(0xFFFF));
    tiffc("Invalid Exif header offset", off, container("Invalid Exif header offset"));
  }
  tiffc("Truncated TIFF header", std::string("II*\0\x08", 5), container("Truncated TIFF header"));
  tiffc("Invalid forty two", std::string("II\x2B\0\x08\0\0\0", 8), container("Unknown image format"));
  jpeg("Invalid TIFF byte order", s::jpeg(s::app1_exif(std::string("XX*\0\x08\0\0\0", 8))), container("Invalid TIFF byte order"));
  jpeg("Invalid forty two in a JPEG", s::jpeg(s::app1_exif(std::string("II\x2B\0\x08\0\0\0", 8))), container("Invalid forty two"));
  tiffc("Truncated IFD count", std::string("II*\0\x08\0\0\0\x01", 9), container("Truncated IFD count"));
  tiffc("Truncated IFD", std::string("II*\0\x08\0\0\0\x02\0", 10) + std::string(12, '\0'), container("Truncated IFD"));
  tiffc("Truncated next IFD offset", std::string("II*\0\x08\0\0\0\x00\0\0", 11), container("Truncated next IFD offset"));
  {
    s::TiffSpec t = s::camera_tiff(cam());
    t.ifd0.entries.push_back({0x010F, 2, 1000, s::put32(8, true)});
    tiffc("Truncated field value", s::tiff(t), container("Truncated field value"));
    s::TiffSpec p = s::camera_tiff(cam());
    p.ifd0.entries.push_back(s::shorts(0x8825, {8}));
    tiffc("Invalid pointer", s::tiff(p), container("Invalid pointer"));
    s::TiffSpec n = s::camera_tiff(cam());
    n.exif_next = 8;
    tiffc("Unexpected next IFD", s::tiff(n), container("Unexpected next IFD"));
    // A self-pointing IFD0.
    tiffc("Limit the IFD count to 8", std::string("II*\0\x08\0\0\0\0\0\x08\0\0\0", 14), container("Limit the IFD count to 8"));
  }
  auto cr3 = [&](const char* name, s::Cr3 parts, Want w) { c.push_back({name, Container::Cr3, s::cr3(parts), std::move(w)}); };
  s::TiffSpec ifd0;
  ifd0.ifd0.entries = {s::ascii(0x0110, "X")};
  s::TiffSpec exif_ifd;
  exif_ifd.ifd0.entries = {s::ascii(0x9003, "2024:05:01 10:00:00"), s::ascii(0x9291, "25")};
  cr3("CR3", {s::tiff(ifd0), s::tiff(exif_ifd), {}, {}}, ok(k10am + 250, true));
  cr3("CR3 without CMT2", {s::tiff(ifd0), {}, {}, {}}, no(Unreadable::no_exif()));
  cr3("CR3 with a broken CMT1", {std::string("II*\0", 4), s::tiff(exif_ifd), {}, {}}, container("Truncated TIFF header"));
  // A broken thumbnail is the thumbnail's fault alone.
  const std::string thumb("\xFF\xD8\xFF\xD9", 4);
  c.push_back({"CR3 with a THMB past its box", Container::Cr3,
               s::cr3_thmb_length({s::tiff(ifd0), s::tiff(exif_ifd), thumb, {}}, 1000), ok(k10am + 250, true)});
  c.push_back({"not a CR3", Container::Cr3, s::box("ftyp", "heic0000"), container("not a CR3")});
  c.push_back({"CR3 box past its parent", Container::Cr3, s::box("ftyp", "crx 0000") + s::be32(100) + "moov",
               container("box moov at 16 runs past its parent")});
  return c;
}

void expect(const MetaResult& got, const Want& want) {
  if (want.unreadable) {
    ASSERT_FALSE(got.ok()) << got->shot_at_ms;
    EXPECT_EQ(got.error(), *want.unreadable) << got.error().detail;
    return;
  }
  ASSERT_TRUE(got.ok()) << static_cast<int>(got.error().why) << " " << got.error().detail;
  EXPECT_EQ(got->shot_at_ms, want.shot_at_ms);
  EXPECT_EQ(got->subsecond, want.subsecond);
  EXPECT_EQ(got->body, want.body);
  EXPECT_EQ(got->orientation, want.orientation);
}

TEST(ReadMeta, Table) {
  pexa_platform::testing::TempDir dir;
  for (const Case& k : cases()) {
    SCOPED_TRACE(k.name);
    expect(read_meta(write(dir, "photo", k.bytes), k.kind), k.want);
  }
}

TEST(ReadMeta, FullRecordWithSizes) {
  pexa_platform::testing::TempDir dir;
  auto k = cam();
  k.width = 6000;
  k.height = 4000;
  k.serial = "S1";
  k.orientation = 8;
  auto got = read_meta(write(dir, "a.jpg", s::camera_jpeg(k)), Container::Jpeg);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, (PhotoMeta{"X", "S1", k10am, false, 8, 6000, 4000}));
}

TEST(ReadMeta, IoFailuresAreAnswers) {
  pexa_platform::testing::TempDir dir;
  auto missing = read_meta(dir / "none.jpg", Container::Jpeg);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().why, Unreadable::Why::Io);
  EXPECT_EQ(missing.error().detail, "No such file or directory");

  // A FIFO named like a photo answers at once instead of waiting for a writer.
  const auto fifo = dir / "x.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (Container kind : {Container::Jpeg, Container::Tiff, Container::Cr3, Container::Png}) {
    auto got = read_meta(fifo, kind);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), Unreadable::io("not a regular file"));
  }
  EXPECT_EQ(sniffed(fifo, Container::Jpeg), Container::Jpeg);
  auto folder = read_meta(dir.path(), Container::Tiff);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), Unreadable::io("not a regular file"));
}

// Structures whose counts would drive long walks over few bytes end fast, with the answer a sound
// or malformed structure of their kind gives.
TEST(ReadMeta, LoopingAndHugeStructuresEndFast) {
  // IFD0 whose next offset points back at itself, with many entries: ends at the ninth IFD.
  std::string loop = std::string("II*\0\x08\0\0\0", 8) + s::put16(65535, true);
  for (int i = 0; i < 65535; ++i) loop += s::put16(0x8769, true) + s::put16(4, true) + s::put32(1, true) + s::put32(8, true);
  loop += s::put32(8, true);
  // HEIF item locations whose extent fields are 0 bytes wide: 6,000 items of 65,535 extents that
  // take no bytes, in about 60 KiB, then the Exif item or not.
  const std::string block = s::tiff(s::camera_tiff(cam()));
  constexpr std::uint32_t kJunk = 6'000;
  auto located = [&](unsigned version) {
    return s::heif_located(block, [=](std::uint32_t at) { return s::iloc_zero_width(version, kJunk, at); });
  };
  auto absent = [&](unsigned version, std::optional<std::uint32_t> count = {}) {
    return s::heif_located(block, [=](std::uint32_t) { return s::iloc_zero_width(version, kJunk, {}, count); });
  };
  // One item of 65,535 extents of 8 bytes that its box has no room for.
  const std::string unfit = std::string(4, '\0') + std::string("\x44\x00", 2) + s::put16(1, false) + s::put16(2, false) +
                            s::put16(0, false) + s::put16(0xFFFF, false) + std::string(16, '\0');
  const std::vector<Case> cases = {
      // The Exif pointer leads back to IFD0, whose own next offset is not 0.
      {"a looping IFD chain", Container::Tiff, loop, no(Unreadable::container("Unexpected next IFD"))},
      {"HEIF version 0 empty extents, then Exif", Container::Jpeg, located(0), ok(k10am)},
      {"HEIF version 1 empty extents, then Exif", Container::Jpeg, located(1), ok(k10am)},
      {"HEIF version 2 empty extents, then Exif", Container::Jpeg, located(2), ok(k10am)},
      {"HEIF empty extents, no Exif located", Container::Jpeg, absent(0), no(Unreadable::no_exif())},
      {"HEIF 32-bit item count past the box", Container::Jpeg, absent(2, 0xFFFF'FFFF),
       no(Unreadable::container("Broken HEIF file"))},
      {"HEIF extents past the box", Container::Jpeg, s::heif_located(block, [&](std::uint32_t) { return unfit; }),
       no(Unreadable::container("Broken HEIF file"))},
  };
  pexa_platform::testing::TempDir dir;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto path = write(dir, "photo", k.bytes);
    const auto start = std::chrono::steady_clock::now();
    auto got = read_meta(path, k.kind);
    // Generous: each takes well under a second; walking the empty extents one by one took a minute.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    expect(got, k.want);
  }
}

TEST(Sniffed, SettlesJpegAgainstPng) {
  pexa_platform::testing::TempDir dir;
  const auto png = write(dir, "a.jpg", s::png(""));
  const auto jpg = write(dir, "b.png", s::camera_jpeg(cam()));
  const auto other = write(dir, "c.jpg", "GIF89a......");
  const auto tiny = write(dir, "d.png", std::string("\x89PNG", 4));
  EXPECT_EQ(sniffed(png, Container::Jpeg), Container::Png);
  EXPECT_EQ(sniffed(jpg, Container::Png), Container::Jpeg);
  EXPECT_EQ(sniffed(other, Container::Jpeg), Container::Jpeg);
  EXPECT_EQ(sniffed(other, Container::Png), Container::Png);
  EXPECT_EQ(sniffed(tiny, Container::Jpeg), Container::Jpeg);
  EXPECT_EQ(sniffed(dir / "missing.png", Container::Png), Container::Png);
  EXPECT_EQ(sniffed(png, Container::Tiff), Container::Tiff);
  EXPECT_EQ(sniffed(png, Container::Cr3), Container::Cr3);
}

}  // namespace
}  // namespace pexa_photo::exif
