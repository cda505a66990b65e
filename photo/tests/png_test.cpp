#include "photo/png.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

#include "photo/exif.hpp"
#include "photo/tests/synth.hpp"
#include "photo/xmp.hpp"
#include "platform/tests/temp_dir.hpp"
#include "tests/support/text.hpp"

namespace pexa_photo::png {
namespace {

using pexa_core::photo::Container;
using pexa_core::photo::Unreadable;
namespace s = synth;

constexpr std::int64_t k10am = 1714557600000;

std::string deflate(std::string_view in) {
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()), static_cast<uLong>(in.size()));
  out.resize(n);
  return out;
}

std::string xmp_packet(std::string_view inner) {
  return pexa_test::cat("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description ",
                        "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmlns:tiff='http://ns.adobe.com/tiff/1.0/' ", inner,
                        "</rdf:Description></rdf:RDF></x:xmpmeta>");
}
std::string attr_date(std::string_view date) { return xmp_packet(" exif:DateTimeOriginal=\"" + std::string(date) + "\">"); }

std::string itxt(std::string_view packet, bool compressed = false) {
  std::string data = std::string("XML:com.adobe.xmp\0", 18) + (compressed ? std::string("\1\0", 2) : std::string("\0\0", 2)) +
                     std::string("\0\0", 2) + (compressed ? deflate(packet) : std::string(packet));
  return s::png_chunk("iTXt", data);
}

const std::string kIdat = s::png_chunk("IDAT", "xx");

struct Case {
  const char* name;
  std::string bytes;
  std::optional<std::int64_t> at;  // the instant, or the failure below
  bool subsecond = false;
  std::optional<Unreadable> failure = std::nullopt;
  std::string body = "unknown camera (no serial)";
};

TEST(PngMeta, Table) {
  const std::string block = s::tiff(s::camera_tiff({}));
  const std::vector<Case> cases = {
      {"eXIf after IDAT", s::png(kIdat + s::png_chunk("eXIf", block)), k10am, false, {}, "X (no serial)"},
      {"eXIf with its Exif prefix", s::png(s::png_chunk("eXIf", std::string("Exif\0\0", 6) + block)), k10am, false, {}, "X (no serial)"},
      {"XMP with fraction and offset", s::png(itxt(attr_date("2024-05-01T10:00:00.25+02:00"))), k10am + 250, true},
      {"XMP compressed", s::png(kIdat + itxt(attr_date("2024-05-01T10:00:00.25+02:00"), true)), k10am + 250, true},
      {"XMP Z", s::png(itxt(attr_date("2024-05-01T10:00:00Z"))), {}, false, Unreadable::undecodable_stamp()},
      {"XMP -00:00", s::png(itxt(attr_date("2024-05-01T10:00:00-00:00"))), {}, false, Unreadable::undecodable_stamp()},
      {"XMP without seconds", s::png(itxt(attr_date("2024-05-01T10:00"))), k10am},
      {"XMP in EXIF form", s::png(itxt(attr_date("2024:05:01 10:00:00"))), k10am},
      {"XMP element form", s::png(itxt(xmp_packet("><exif:DateTimeOriginal>2024-05-01T10:00:00</exif:DateTimeOriginal>"))), k10am},
      {"XMP model and serial",
       s::png(itxt(xmp_packet(" xmlns:aux=\"http://ns.adobe.com/exif/1.0/aux/\" tiff:Model=\" M &amp; N \" "
                              "aux:SerialNumber=\"77\" exif:DateTimeOriginal=\"2024-05-01T10:00:00\">"))),
       k10am, false, {}, "77"},
      {"EXIF wins over XMP", s::png(s::png_chunk("eXIf", block) + itxt(attr_date("2020-01-01T00:00:00"))), k10am, false, {}, "X (no serial)"},
      {"bad eXIf, no XMP", s::png(s::png_chunk("eXIf", "II*\0\x08")), {}, false, Unreadable::container("Truncated TIFF header")},
      {"bad eXIf with XMP", s::png(s::png_chunk("eXIf", "II*\0\x08") + itxt(attr_date("2024-05-01T10:00:00"))), k10am},
      {"no metadata", s::png(kIdat), {}, false, Unreadable::no_exif()},
      {"XMP under another keyword", s::png(s::png_chunk("iTXt", std::string("Comment\0\0\0\0\0", 12) + attr_date("2024-05-01T10:00:00"))),
       {}, false, Unreadable::no_exif()},
      {"cut after the signature", s::png_signature(), {}, false, Unreadable::container("a chunk is longer than the file")},
      {"cut inside a chunk", s::png(s::png_chunk("eXIf", block)).substr(0, 40), {}, false, Unreadable::container("a chunk is longer than the file")},
      {"not a PNG", "GIF89a..........", {}, false, Unreadable::container("not a PNG")},
      {"first chunk not IHDR", s::png_signature() + kIdat, {}, false, Unreadable::container("the first chunk is not IHDR")},
      {"short IHDR", s::png_signature() + s::png_chunk("IHDR", "1234"), {}, false, Unreadable::container("a short IHDR")},
  };
  pexa_platform::testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / "p.png", std::ios::binary | std::ios::trunc) << c.bytes;
    auto got = exif::read_meta(dir / "p.png", Container::Png);
    if (c.failure) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), *c.failure);
      continue;
    }
    ASSERT_TRUE(got.ok()) << pexa_core::json::compact(to_json(got.error()));
    EXPECT_EQ(got->shot_at_ms, *c.at);
    EXPECT_EQ(got->subsecond, c.subsecond);
    EXPECT_EQ(got->body, c.body);
  }
}

TEST(PngMeta, SizeIsAlwaysTheIhdrs) {
  pexa_platform::testing::TempDir dir;
  synth::Camera cam;
  cam.width = 10;
  cam.height = 20;
  std::ofstream(dir / "p.png", std::ios::binary) << s::png(s::png_chunk("eXIf", s::tiff(s::camera_tiff(cam))), 640, 480);
  auto got = exif::read_meta(dir / "p.png", Container::Png);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->width, 640u);
  EXPECT_EQ(got->height, 480u);
  EXPECT_EQ(got->model, "X");
}

TEST(ZlibStreamEnd, FindsTheStreamsExactEnd) {
  std::string payload;
  for (int i = 0; payload.size() < 100 || deflate(payload).size() < 100; ++i) payload += std::to_string(i * 7919 % 1000);
  std::string stream = deflate(payload);
  while (stream.size() > 100) {
    payload.pop_back();
    stream = deflate(payload);
  }
  ASSERT_EQ(stream.size(), 100u);
  EXPECT_EQ(zlib_stream_end(stream + std::string(20, 'j')), std::make_pair(true, std::size_t{100}));
  EXPECT_EQ(zlib_stream_end(stream), std::make_pair(true, std::size_t{100}));
  EXPECT_FALSE(zlib_stream_end(stream.substr(0, 50)).first);
  EXPECT_FALSE(zlib_stream_end("not zlib").first);
  EXPECT_FALSE(zlib_stream_end(deflate(std::string(16'777'217, 'a'))).first);
  EXPECT_TRUE(zlib_stream_end(deflate(std::string(16'777'216, 'a'))).first);
  // Stray bytes after a stream shorter than 16 bytes, and after one that fills the bound exactly.
  const std::string empty = deflate("");
  ASSERT_LT(empty.size(), 16u);
  EXPECT_EQ(zlib_stream_end(empty + "stray"), std::make_pair(true, empty.size()));
  const std::string full = deflate(std::string(16'777'216, 'a'));
  EXPECT_EQ(zlib_stream_end(full + "stray"), std::make_pair(true, full.size()));
}

// Bytes in two blocks read as the same bytes in one, across the join and at the ends.
TEST(SourceReads, TwoBlocksReadAsOne) {
  const std::string head = "0123456789", rest = "abcdefghij", joined = head + rest;
  const Source one = Source::of(joined), two = Source::of(head, rest);
  EXPECT_EQ(two.size(), one.size());
  const std::pair<std::uint64_t, std::uint64_t> reads[] = {{0, 4}, {6, 4}, {8, 4}, {10, 3}, {12, 8}, {0, 20}, {15, 10}, {20, 1}, {25, 1}};
  for (const auto& [at, n] : reads) {
    SCOPED_TRACE(std::to_string(at) + "+" + std::to_string(n));
    EXPECT_EQ(*two.read_some(at, n), *one.read_some(at, n));
    EXPECT_EQ(two.read_at(at, n).ok(), one.read_at(at, n).ok());
  }
  const Source empty_head = Source::of("", rest);
  EXPECT_EQ(*empty_head.read_some(2, 3), "cde");
}

TEST(ChunkReads, ShortFilesAndLargeSkips) {
  const std::string five = "12345";
  auto src = Source::of(five);
  ChunkReader r(src);
  auto got = r.read_chunk_data(8);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text, "a chunk is longer than the file");
  const std::string big(100'000, 'b');
  auto src2 = Source::of(big);
  ChunkReader r2(src2);
  ASSERT_TRUE(r2.read_chunk_data(10).ok());
  EXPECT_FALSE(r2.skip(50'000));
  EXPECT_EQ(r2.read_chunk_data(49'990)->size(), 49'990u);
  EXPECT_TRUE(r2.skip(1));
}

TEST(ItxtFields, Splits) {
  const std::string data("XML:com.adobe.xmp\0\1\0en\0tr\0text", 30);
  auto f = itxt_fields(data);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->keyword, "XML:com.adobe.xmp");
  EXPECT_EQ(f->flag, 1);
  EXPECT_EQ(f->language, "en");
  EXPECT_EQ(f->translated, "tr");
  EXPECT_EQ(f->language_and_translated, std::string_view("en\0tr\0", 6));
  EXPECT_EQ(f->text, "text");
  EXPECT_FALSE(itxt_fields("no nul"));
  EXPECT_FALSE(itxt_fields(std::string("k\0\0", 3)));                // fewer than three bytes after the keyword
  EXPECT_FALSE(itxt_fields(std::string("k\0\0\0\0", 5)));            // the translated keyword's NUL missing
  EXPECT_FALSE(itxt_fields(std::string("k\0\2\0\0\0t", 7)));         // flag 2
  EXPECT_FALSE(itxt_fields(std::string("k\0\1\1\0\0t", 7)));         // flag 1, method 1
  EXPECT_TRUE(itxt_fields(std::string("k\0\0\7\0\0", 6)));           // flag 0 takes any method
}

TEST(Xmp, PrefixesAndReferences) {
  using xmp::prefix_for_namespace;
  EXPECT_EQ(prefix_for_namespace(R"(<a xmlns:e="http://ns.adobe.com/exif/1.0/">)", xmp::kExifNs), "e");
  EXPECT_EQ(prefix_for_namespace(R"(<a xmlns:e='http://ns.adobe.com/exif/1.0/'>)", xmp::kExifNs), "e");
  EXPECT_EQ(prefix_for_namespace(R"(<a x="http://ns.adobe.com/exif/1.0/" xmlns:f="http://ns.adobe.com/exif/1.0/">)", xmp::kExifNs), "f");
  EXPECT_EQ(prefix_for_namespace(R"(<a xmlns:e="http://ns.adobe.com/exif/1.0/'>)", xmp::kExifNs), std::nullopt);
  EXPECT_EQ(prefix_for_namespace(R"(<a xmlns:e="http://ns.adobe.com/exif/1.0/aux/">)", xmp::kExifNs), std::nullopt);
  EXPECT_EQ(xmp::unescape_xml("a&lt;b&gt;&amp;&quot;&apos;&#65;&#x42;&#xD800;&#1114112;&bogus;&amp"), "a<b>&\"'AB&#xD800;&#1114112;&bogus;&amp");
  EXPECT_EQ(xmp::unescape_xml("&#0000000065;"), "&#0000000065;");  // a name over 10 bytes
  EXPECT_EQ(xmp::unescape_xml("\xFF"), "\xEF\xBF\xBD");
}


TEST(Xmp, PropertiesByTheirTwoForms) {
  const std::string ns = "http://ns.adobe.com/tiff/1.0/";
  const std::string decl = "<d xmlns:t='" + ns + "'";
  const struct {
    std::string packet;
    std::optional<std::string> value;
  } cases[] = {
      {decl + " t:Model=\"Cam &amp; Co\">", "Cam & Co"},
      {decl + "\tt:Model='single'>", "single"},
      {decl + "><t:Model>Elem</t:Model>", "Elem"},
      {decl + " xt:Model=\"no\" t:Model=\"yes\">", "yes"},
      {decl + " t:Model=bare t:Model=\"later\">", "later"},
      {decl + " t:Model=\"open>", std::nullopt},
      {decl + "><t:Model a=\"1\">E</t:Model>", std::nullopt},
      {"t:Model=\"first byte\" " + decl + ">", std::nullopt},
      {"<d xmlns:u='" + ns + "' u:Model=\"by its own prefix\">", "by its own prefix"},
      {"<d t:Model=\"undeclared\">", std::nullopt},
      {decl + "><t:Model>x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(xmp::xmp_property(c.packet, ns, "Model"), c.value) << c.packet;
}

TEST(Xmp, StampsConverted) {
  const struct {
    const char* in;
    std::string stamp;
    std::optional<std::string> fraction;
  } cases[] = {
      {"2024-05-01T10:00:00.25+02:00", "2024:05:01 10:00:00", "25"},
      {"2024-05-01T10:00", "2024:05:01 10:00:00", std::nullopt},
      {"2024-05-01T10:00+02:00", "2024:05:01 10:00:00", std::nullopt},
      {"2024-05-01T10:00:07.", "2024:05:01 10:00:07", std::nullopt},
      {"2024-05-01T10:00:5", "2024-05-01T10:00:5", std::nullopt},
      {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00Z", std::nullopt},
      {"2024-05-01T10:00:00.5z", "2024-05-01T10:00:00.5z", std::nullopt},
      {"2024:05:01 10:00:00", "2024:05:01 10:00:00", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = xmp::convert_stamp(c.in);
    EXPECT_EQ(got.stamp, c.stamp) << c.in;
    EXPECT_EQ(got.fraction, c.fraction) << c.in;
  }
}

}  // namespace
}  // namespace pexa_photo::png
