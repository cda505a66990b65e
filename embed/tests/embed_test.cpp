#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include "embed/carried.hpp"
#include "embed/cut.hpp"
#include "embed/find.hpp"
#include "embed/ifd0.hpp"
#include "embed/mirrors.hpp"
#include "embed/png.hpp"
#include "embed/write.hpp"
#include "photo/exif.hpp"
#include "photo/png.hpp"
#include "photo/source.hpp"
#include "photo/tests/synth.hpp"
#include "tests/support/text.hpp"

namespace {

namespace synth = pexa_photo::synth;
namespace ifd0 = pexa_embed::ifd0;
namespace carried = pexa_embed::carried;
namespace mirrors = pexa_embed::mirrors;
using pexa_embed::EmbedFault;
using carried::Carried;
using carried::ValueReading;

constexpr std::string_view kPrefix = "CODE=";

synth::TiffSpec spec_of(std::vector<synth::Entry> ifd0, std::optional<synth::Ifd> exif = {}, bool little = true) {
  synth::TiffSpec t;
  t.little = little;
  t.ifd0.entries = std::move(ifd0);
  t.exif = std::move(exif);
  return t;
}

std::string header_of(std::string_view jpeg) {
  auto s = ifd0::jpeg_segments(jpeg);
  EXPECT_TRUE(s.ok());
  return std::string(jpeg.substr(0, s->sos));
}

std::string tail_of(std::string_view jpeg) { return std::string(jpeg.substr(ifd0::jpeg_segments(jpeg)->sos)); }

// The TIFF body of the file's EXIF segment.
std::string body_of(std::string_view jpeg) {
  auto s = ifd0::jpeg_segments(jpeg);
  auto seg = ifd0::exif_segment(jpeg, *s);
  return std::string(jpeg.substr(seg->start + 10, seg->end - seg->start - 10));
}

std::string utf16be(std::string_view s) {
  std::string out;
  for (char c : s) out += std::string(1, '\0') + c;
  return out;
}

TEST(Segments, WalkAndFaults) {
  const std::string fill = "\xFF\xD8\xFF\xFF" + synth::segment(0xE1, "abc") + synth::frame_and_scan() + "\xFF\xD9";
  auto s = ifd0::jpeg_segments(fill);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->list.front().marker, 0xE1);
  EXPECT_EQ(s->list.front().start, 4u);

  struct Case {
    std::string bytes;
    EmbedFault fault;
  } cases[] = {
      {"\x89PNG", EmbedFault::NotJpeg},
      {"\xFF\xD8\xFF", EmbedFault::TruncatedJpeg},
      {"\xFF\xD8" + synth::segment(0xE0, "JFIF"), EmbedFault::TruncatedJpeg},
      {std::string("\xFF\xD8\xFF\xD9", 4), EmbedFault::TruncatedJpeg},
      {"\xFF\xD8" + std::string("\xFF\xE1\x00\x01xx", 6), EmbedFault::TruncatedJpeg},
  };
  for (const auto& c : cases) {
    auto r = ifd0::jpeg_segments(c.bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.fault);
  }
}

TEST(ExifReading, CopyrightAndDigests) {
  auto with = [](synth::Entry e) { return synth::jpeg(synth::app1_exif(synth::tiff(spec_of({e})))); };
  EXPECT_EQ(*ifd0::read_copyright(with(synth::ascii(0x8298, "CODE=ab12"))), "CODE=ab12");
  EXPECT_FALSE(ifd0::read_copyright(with(synth::undefined(0x8298, "CODE=ab12")))->has_value());
  EXPECT_EQ(*ifd0::read_copyright(with(synth::ascii_raw(0x8298, ""))), "");
  EXPECT_EQ(*ifd0::read_copyright(with(synth::ascii(0x8298, "a\xFFz"))), "a\xEF\xBF\xBDz");
  EXPECT_EQ(ifd0::sha256_parts({"ab", "c"}), ifd0::sha256_parts({"abc"}));
  EXPECT_EQ(ifd0::codes_digest({}), ifd0::sha256_parts({}));
}

TEST(Finding, ValuesAndCodeEnds) {
  struct Case {
    std::string text;
    ValueReading::Kind kind;
    carried::CodeSet codes;
  } cases[] = {
      {"CODE=ab12, CD34", ValueReading::Kind::Codes, {"ab12", "cd34"}},
      {"  code=AB ", ValueReading::Kind::Codes, {"ab"}},
      {"CODE= cd34 , ab12", ValueReading::Kind::Codes, {"ab12", "cd34"}},
      {"CODE=ab12,", ValueReading::Kind::Other, {}},
      {"CODE=", ValueReading::Kind::Other, {}},
      {"Photo CODE=ab", ValueReading::Kind::Other, {}},
      {"CODE=ab CODE=cd", ValueReading::Kind::Other, {}},
      {"XCODE=1", ValueReading::Kind::None, {}},
      {"Photo by X", ValueReading::Kind::None, {}},
  };
  for (const auto& c : cases) {
    const auto r = carried::parse_value(c.text, kPrefix);
    EXPECT_EQ(r.kind, c.kind) << c.text;
    EXPECT_EQ(r.codes, c.codes) << c.text;
  }
  const std::string t = "CODE=ab12, cd34, Photo by X";
  EXPECT_EQ(carried::code_end(t, 0, carried::Encoding::Byte, 5), std::string("CODE=ab12, cd34").size());
  EXPECT_EQ(carried::code_end("CODE=ab-12", 0, carried::Encoding::Byte, 5), 7u);
  EXPECT_TRUE(carried::spells_prefix_raw("XCODE=1", kPrefix));
  EXPECT_TRUE(carried::find_prefix("XCODE=1", kPrefix, carried::Encoding::Byte).empty());
  EXPECT_EQ(carried::find_escaped_prefix("x CODE&#61;ab", kPrefix, true), std::vector<std::size_t>{2});
  EXPECT_TRUE(carried::code_ranges("CODE=ab", 0, 7, "").empty());
}

// The prefix is found in either case in each encoding, at odd and even offsets, at the start, and
// among many units of its first character, and only where it starts a word.
TEST(Finding, EverySpellingInEachEncodingWhereverItStarts) {
  using carried::Encoding;
  const auto wide = [](std::string_view s, bool little) {
    std::string out;
    for (char c : s) out += little ? std::string{c, '\0'} : std::string{'\0', c};
    return out;
  };
  struct Case {
    std::string text;
    std::string_view prefix;
    Encoding encoding;
    std::vector<std::size_t> at;
    bool spelled;
  } cases[] = {
      {"code=1 Code=2 xCODE=3 cOdE=", kPrefix, Encoding::Byte, {0, 7, 22}, true},
      {"cc;code= CCODE=", kPrefix, Encoding::Byte, {3}, true},
      {"ccccode=", kPrefix, Encoding::Byte, {}, true},
      {"#1 a#1 #1", "#1", Encoding::Byte, {0, 7}, true},
      {"photo by X", kPrefix, Encoding::Byte, {}, false},
      {"X" + wide("ab Code=1", true), kPrefix, Encoding::Utf16Le, {7}, true},
      {wide("CODE=1 xcode=2", true), kPrefix, Encoding::Utf16Le, {0}, true},
      {"X" + wide("ab Code=1", false), kPrefix, Encoding::Utf16Be, {7}, true},
      {wide("cOde=", false), kPrefix, Encoding::Utf16Be, {0}, true},
      {wide("CODE", false) + "=", kPrefix, Encoding::Utf16Be, {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(carried::find_prefix(c.text, c.prefix, c.encoding), c.at) << c.text;
    EXPECT_EQ(carried::spells_prefix_raw(c.text, c.prefix), c.spelled) << c.text;
  }
}

TEST(CopyrightWriter, FreshSegmentGoesAfterTheApp0Run) {
  const std::string app0 = synth::segment(0xE0, std::string("JFIF\0\1\2", 7));
  struct Case {
    std::string segments;
    std::size_t at;
  } cases[] = {
      {"", 2},
      {app0, 2 + app0.size()},
      {app0 + app0 + synth::app1_xmp("<x/>"), 2 + 2 * app0.size()},
  };
  for (const auto& c : cases) {
    const std::string in = synth::jpeg(c.segments);
    auto out = ifd0::write_copyright(in, "CODE=ab12", kPrefix);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->substr(c.at, 10), std::string("\xFF\xE1\x00\x2C" "Exif\0\0", 10));
    EXPECT_EQ(**ifd0::read_copyright(*out), "CODE=ab12");
    EXPECT_EQ(tail_of(*out), tail_of(in));
  }
  // A text under four bytes sits in the value field.
  auto small = ifd0::write_copyright(synth::jpeg(""), "abc", kPrefix);
  EXPECT_EQ(body_of(*small).size(), 26u);
  EXPECT_EQ(**ifd0::read_copyright(*small), "abc");
}

TEST(CopyrightWriter, InPlaceOrRebuilt) {
  const std::string old = "CODE=" + std::string(35, 'q');
  for (bool little : {true, false}) {
    const auto spec = spec_of({synth::ascii(0x010E, "a description that is long"), synth::ascii(0x8298, old)}, {}, little);
    const std::string plain = synth::jpeg(synth::app1_exif(synth::tiff(spec)));
    auto out = ifd0::write_copyright(plain, "CODE=bb12345", kPrefix);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->size(), plain.size()) << "written in place";
    EXPECT_EQ(**ifd0::read_copyright(*out), "CODE=bb12345");
    EXPECT_EQ(out->find("qqq"), std::string::npos) << "the old code's bytes are cleared";

    // The description's value moved onto the Copyright's bytes: IFD0 is rebuilt at the body's end.
    std::string body = synth::tiff(spec);
    auto v = ifd0::tiff_view(body);
    auto entries = ifd0::read_ifd(*v, v->ifd0)->entries;
    std::string patched = body;
    const std::string cr_value = body.substr(entries[1].position + 8, 4);
    patched.replace(entries[0].position + 8, 4, cr_value);
    const std::string overlapped = synth::jpeg(synth::app1_exif(patched));
    auto rebuilt = ifd0::write_copyright(overlapped, "CODE=bb12345", kPrefix);
    ASSERT_TRUE(rebuilt.ok());
    const std::string nb = body_of(*rebuilt);
    auto nv = ifd0::tiff_view(nb);
    ASSERT_TRUE(nv.ok());
    EXPECT_EQ(nv->little, little);
    EXPECT_EQ(nv->ifd0, patched.size() + (patched.size() % 2));
    EXPECT_EQ(**ifd0::read_copyright(*rebuilt), "CODE=bb12345");
    EXPECT_EQ(ifd0::read_ifd(*nv, nv->ifd0)->entries.size(), 2u);
  }
}

TEST(CopyrightWriter, ChainOfMoreThanEightIfdsRebuilds) {
  const auto spec = spec_of({synth::ascii(0x8298, "CODE=" + std::string(35, 'q'))}, synth::Ifd{{synth::longs(0x8769, {0})}});
  std::string body = synth::tiff(spec);
  auto v = ifd0::tiff_view(body);
  const auto ifd0_entries = ifd0::read_ifd(*v, v->ifd0)->entries;
  const std::uint32_t exif_at = ifd0_entries.back().value;
  const auto exif_entries = ifd0::read_ifd(*v, exif_at)->entries;
  body.replace(exif_entries[0].position + 8, 4, synth::put32(exif_at, true));  // the Exif IFD points at itself
  const std::string in = synth::jpeg(synth::app1_exif(body));
  auto out = ifd0::write_copyright(in, "CODE=bb12345", kPrefix);
  ASSERT_TRUE(out.ok());
  EXPECT_GT(out->size(), in.size());
  EXPECT_EQ(**ifd0::read_copyright(*out), "CODE=bb12345");
}

TEST(CopyrightWriter, BodyPastTheSegmentLimit) {
  const auto spec = spec_of({synth::undefined(0x9999, std::string(65'440, 'x'))});
  const std::string in = synth::jpeg(synth::app1_exif(synth::tiff(spec)));
  ASSERT_GE(body_of(in).size(), 65'450u);
  const std::string copy = in;
  auto out = ifd0::write_copyright(in, "CODE=" + std::string(60, 'a'), kPrefix);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), EmbedFault::SegmentTooLarge);
  EXPECT_EQ(in, copy);
  EXPECT_EQ(ifd0::write_codes_jpeg(in, std::string("a\0b", 3), kPrefix).error(), EmbedFault::ValueHoldsNul);
  EXPECT_EQ(ifd0::write_codes_jpeg(in, "\xC3\xA9", kPrefix).error(), EmbedFault::ValueNotAscii);
}

TEST(Mirrors, XmpPaddingAndIptc) {
  // The value grows by 15 bytes and the padding takes it up.
  const std::string packet = synth::xmp_rights_packet("CODE=a", 2000);
  const std::string in = synth::jpeg(synth::app1_xmp(packet));
  const std::string text = "CODE=abcdefghijklmnop";  // 21 bytes: 15 more than "CODE=a"
  auto out = mirrors::write_jpeg_xmp(in, text, {mirrors::Kind::Xmp});
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->size(), in.size());
  EXPECT_EQ(*mirrors::mirror_jpeg(*out)->xmp, text);
  EXPECT_NE(out->find(std::string(1985, ' ') + "<?xpacket end"), std::string::npos);
  // Without a trailer the packet grows; markup in the text is escaped.
  auto grown = mirrors::rewrite_packet(synth::xmp_rights_packet("x", 0, false), "a<&b");
  EXPECT_NE(grown->find(">a&lt;&amp;b</rdf:li>"), std::string::npos);

  // Two 2:116 datasets both take the text; the digest resource is the MD5 of the new record.
  const std::string record = synth::iptc_dataset(2, 0, std::string("\0\4", 2)) + synth::iptc_dataset(2, 116, "old") +
                             synth::iptc_dataset(2, 5, "title") + synth::iptc_dataset(2, 116, "older");
  const std::string with = synth::jpeg(synth::app13_iptc(record, true));
  auto w = mirrors::write_jpeg_xmp(with, "CODE=ab12", {mirrors::Kind::Iptc, mirrors::Kind::Xmp});
  ASSERT_TRUE(w.ok());
  const std::string fresh = synth::iptc_dataset(2, 0, std::string("\0\4", 2)) + synth::iptc_dataset(2, 116, "CODE=ab12") +
                            synth::iptc_dataset(2, 5, "title") + synth::iptc_dataset(2, 116, "CODE=ab12");
  EXPECT_NE(w->find(fresh), std::string::npos);
  unsigned char md[16];
  unsigned int n = 0;
  EVP_Digest(fresh.data(), fresh.size(), md, &n, EVP_md5(), nullptr);
  EXPECT_NE(w->find(std::string("8BIM\x04\x25\0\0\0\0\0\x10", 12) + std::string(reinterpret_cast<char*>(md), 16)),
            std::string::npos);
  EXPECT_EQ(*mirrors::mirror_jpeg(*w)->iptc, "CODE=ab12");
  // No 2:116: nothing is added.
  const std::string without = synth::jpeg(synth::app13_iptc(synth::iptc_dataset(2, 5, "title")));
  EXPECT_EQ(*mirrors::write_jpeg_xmp(without, "CODE=ab12", {mirrors::Kind::Iptc}), without);
}

// An editor's IPTC record whose length counts the resource's zero pad byte: the pad is kept.
TEST(Mirrors, IptcRecordWithTrailingPad) {
  const std::string sets = synth::iptc_dataset(2, 116, "old") + synth::iptc_dataset(2, 5, "Title.");
  ASSERT_EQ(sets.size() % 2, 1u);
  const std::string padded = synth::jpeg(synth::app13_iptc(sets + std::string(1, '\0')));
  EXPECT_EQ(carried::read_jpeg(header_of(padded), kPrefix).kind, Carried::Kind::Nothing);
  auto w = mirrors::write_jpeg_xmp(padded, "CODE=ab12", {mirrors::Kind::Iptc});
  ASSERT_TRUE(w.ok()) << static_cast<int>(w.error());
  const std::string fresh = synth::iptc_dataset(2, 116, "CODE=ab12") + synth::iptc_dataset(2, 5, "Title.") + '\0';
  EXPECT_NE(w->find(synth::be32(static_cast<std::uint32_t>(fresh.size())) + fresh), std::string::npos);
  EXPECT_EQ(carried::read_jpeg(header_of(*w), kPrefix), (Carried{Carried::Kind::Codes, {"ab12"}}));
  EXPECT_EQ(*mirrors::write_jpeg_xmp(*w, "old", {mirrors::Kind::Iptc}), padded);

  // Anything but zero bytes after the last dataset is still a broken record.
  const std::string stray = synth::jpeg(synth::app13_iptc(sets + std::string("\0\x01\0", 3)));
  EXPECT_EQ(carried::read_jpeg(header_of(stray), kPrefix).kind, Carried::Kind::Unreadable);
  EXPECT_EQ(mirrors::write_jpeg_xmp(stray, "CODE=ab12", {mirrors::Kind::Iptc}).error(), EmbedFault::MalformedExif);
}

TEST(Cut, ZeroesCodesOnly) {
  const std::string comment = "CODE=ab12, cd34, Photo by X";
  const auto spec = spec_of({synth::ascii(0x8298, "CODE=ab12")},
                            synth::Ifd{{synth::user_comment(std::string("ASCII\0\0\0", 8), comment),
                                        synth::ascii(0x2043, "CODE=AB12")}});
  const std::string in = synth::jpeg(synth::app1_exif(synth::tiff(spec)));
  const std::string out = pexa_embed::cut::cut_codes(in, kPrefix);
  ASSERT_EQ(out.size(), in.size());
  EXPECT_NE(out.find(std::string("ASCII\0\0\0", 8) + std::string(15, '\0') + ", Photo by X"), std::string::npos);
  EXPECT_EQ(out.find("CODE=AB12"), std::string::npos);
  EXPECT_NE(out.find("CODE=ab12"), std::string::npos) << "the Copyright is the writer's";
  EXPECT_EQ(pexa_embed::cut::cut_codes(in, ""), in);
}

TEST(Carried, PlacesMirrorsAndMakerNote) {
  auto jpeg = [](std::vector<synth::Entry> ifd0_entries, std::optional<synth::Ifd> exif, std::string more = "") {
    return synth::jpeg(synth::app1_exif(synth::tiff(spec_of(std::move(ifd0_entries), std::move(exif)))) + more);
  };
  const auto cr = synth::ascii(0x8298, "CODE=AB12");
  EXPECT_EQ(carried::read_jpeg(header_of(jpeg({cr}, {})), kPrefix), (Carried{Carried::Kind::Codes, {"ab12"}}));
  EXPECT_EQ(carried::read_jpeg(header_of(jpeg({cr}, {}, synth::app1_xmp(synth::xmp_rights_packet("code=ab12 ")))), kPrefix),
            (Carried{Carried::Kind::Codes, {"ab12"}}));
  EXPECT_EQ(carried::read_jpeg(header_of(jpeg({cr}, {}, synth::app1_xmp(synth::xmp_rights_packet("CODE=ZZ99")))), kPrefix).kind,
            Carried::Kind::AnotherCode);
  EXPECT_EQ(carried::read_jpeg(header_of(jpeg({cr}, {})), "").kind, Carried::Kind::Nothing);

  // The prefix in UTF-16 big-endian at an odd offset inside a maker note.
  const std::string h = header_of(jpeg({}, synth::Ifd{{synth::undefined(0x927C, pexa_test::cat("\x01", utf16be("CODE=ab12"), "xyz"))}}));
  EXPECT_EQ(carried::read_jpeg(h, kPrefix).kind, Carried::Kind::Nothing);
  EXPECT_EQ(carried::read_back(h, kPrefix, "CODE=zz"), carried::Check::NotClean);
  EXPECT_EQ(carried::read_back(header_of(jpeg({cr}, {})), kPrefix, "CODE=ab12"), carried::Check::Clean);

  // Character references in XMP.
  for (std::string spelled : {"CODE&#61;ab", "&#x43;ODE=ab", "CO&foo;E=ab"}) {
    const std::string x = header_of(synth::jpeg(synth::app1_xmp("<x>" + spelled + "</x>")));
    EXPECT_EQ(carried::read_jpeg(x, kPrefix).kind, Carried::Kind::AnotherCode) << spelled;
  }
  // A JIS UserComment carries a code only where it spells the prefix; a blank one reads as nothing.
  EXPECT_EQ(carried::read_jpeg(header_of(jpeg({}, synth::Ifd{{synth::user_comment(std::string("JIS\0\0\0\0\0", 8), "x")}})), kPrefix).kind,
            Carried::Kind::Nothing);
  EXPECT_EQ(carried::read_jpeg(header_of(jpeg({}, synth::Ifd{{synth::user_comment(std::string("JIS\0\0\0\0\0", 8), "CODE=ab")}})), kPrefix).kind,
            Carried::Kind::AnotherCode);
  EXPECT_EQ(carried::read_jpeg(header_of(jpeg({}, synth::Ifd{{synth::user_comment(std::string(8, '\0'), "  ")}})), kPrefix).kind,
            Carried::Kind::Nothing);
}

// A camera's binary payload under the undefined character code carries a code only where the
// prefix is spelled in it.
TEST(Carried, UndefinedUserComment) {
  const std::string undefined(8, '\0');
  struct Case {
    std::string payload;
    Carried::Kind kind;
  } cases[] = {
      {"abcd", Carried::Kind::Nothing},
      {"\x01\x02 CODE=ab12", Carried::Kind::AnotherCode},
      {pexa_test::cat("\x01", utf16be("code=ab12")), Carried::Kind::AnotherCode},
  };
  for (const auto& c : cases) {
    auto tiff = spec_of({synth::ascii(0x0110, "Caplio")},
                        synth::Ifd{{synth::ascii(0x9003, "2024:05:06 07:08:09"), synth::user_comment(undefined, c.payload)}});
    const std::string h = header_of(synth::jpeg(synth::app1_exif(synth::tiff(tiff))));
    EXPECT_EQ(carried::read_jpeg(h, kPrefix).kind, c.kind) << c.payload;
    tiff.ifd0.entries.push_back(synth::ascii(0x8298, "CODE=ab12"));
    const std::string coded = header_of(synth::jpeg(synth::app1_exif(synth::tiff(tiff))));
    EXPECT_EQ(carried::read_jpeg(coded, kPrefix).kind,
              c.kind == Carried::Kind::Nothing ? Carried::Kind::Codes : Carried::Kind::AnotherCode)
        << c.payload;
  }
}

std::string deflated(std::string_view s) {
  uLongf n = compressBound(static_cast<uLong>(s.size()));
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()), static_cast<uLong>(s.size()));
  out.resize(n);
  return out;
}

TEST(Png, ChunksTextsAndWriting) {
  const std::string big = deflated(std::string(16'777'217, 'a'));
  EXPECT_FALSE(pexa_embed::png::chunk_text("zTXt", std::string("k\0\0", 3) + big).has_value());
  EXPECT_EQ(*pexa_embed::png::chunk_text("zTXt", std::string("k\0\0", 3) + deflated("hi")), "hi");
  EXPECT_EQ(pexa_embed::png::chunks("\xFF\xD8").error(), "not a PNG");
  const std::string whole = synth::png(synth::png_chunk("IDAT", "pixels"));
  EXPECT_EQ(pexa_embed::png::chunks(whole.substr(0, whole.size() - 3)).error(), "a chunk is longer than the file");
  EXPECT_EQ(pexa_embed::png::chunk("IEND", ""), synth::png_chunk("IEND", ""));

  // An eXIf after the image data moves before it; the XMP iTXt gets the text uncompressed.
  const std::string exif = synth::tiff(spec_of({synth::ascii(0x8298, "CODE=old1")}));
  const std::string itxt = std::string("XML:com.adobe.xmp\0\1\0en\0\0", 24) + deflated(synth::xmp_rights_packet("CODE=old1"));
  const std::string in = synth::png(synth::png_chunk("iTXt", itxt) + synth::png_chunk("IDAT", "pixels") +
                                    synth::png_chunk("eXIf", std::string("Exif\0\0", 6) + exif));
  auto out = pexa_embed::png::embed_png(in, kPrefix, "CODE=ab12");
  ASSERT_TRUE(out.ok()) << static_cast<int>(out.error());
  auto list = pexa_embed::png::chunks(*out);
  std::vector<std::string> types;
  for (const auto& c : *list) types.push_back(c.type);
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "iTXt", "eXIf", "IDAT", "IEND"}));
  EXPECT_EQ(out->substr((*list)[2].data_start, 6), std::string("Exif\0\0", 6));
  EXPECT_EQ(out->substr((*list)[1].data_start, 20), std::string("XML:com.adobe.xmp\0\0\0", 20));
  EXPECT_EQ(carried::carried_by(*out, kPrefix), (Carried{Carried::Kind::Codes, {"ab12"}}));
  EXPECT_EQ(**pexa_embed::png::read_copyright(*out), "CODE=ab12");
  // Without eXIf a fresh one goes right before IDAT.
  auto fresh = pexa_embed::png::embed_png(whole, kPrefix, "CODE=ab12");
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ((*pexa_embed::png::chunks(*fresh))[1].type, "eXIf");
  EXPECT_EQ(pexa_embed::png::split_at_image_data(synth::png("")).error(), EmbedFault::MalformedPng);
}

// All inflating in one file shares one budget: within it the texts read, past it the file cannot
// be vouched for. (The XMP text is searched only after the chunks, so a spent budget answers
// before anything large is searched.)
TEST(Png, OneInflationBudgetPerFile) {
  const std::string xmp = synth::png_chunk(
      "iTXt", std::string("XML:com.adobe.xmp\0\1\0en\0\0", 24) + deflated(std::string(16 << 20, 'a')));
  const std::string small = synth::png_chunk("zTXt", std::string("k\0\0", 3) + deflated(std::string(64 << 10, 'a')));
  const std::string idat = synth::png_chunk("IDAT", "pixels");
  // Many texts, each well within what one text may inflate to, that together pass the budget.
  std::string many;
  const std::string nine = synth::png_chunk("zTXt", std::string("k\0\0", 3) + deflated(std::string(9 << 20, 'a')));
  for (int k = 0; k < 64; ++k) many += nine;
  struct Case {
    std::string png;
    Carried::Kind kind;
  } cases[] = {
      {synth::png(small + small + idat), Carried::Kind::Nothing},
      {synth::png(xmp + small + idat), Carried::Kind::AnotherCode},
      {synth::png(small + xmp + idat), Carried::Kind::AnotherCode},
      {synth::png(many + idat), Carried::Kind::AnotherCode},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(carried::carried_by(c.png, kPrefix).kind, c.kind);
    EXPECT_EQ(carried::png_carried(c.png, kPrefix, std::nullopt),
              c.kind == Carried::Kind::Nothing ? carried::Check::Clean : carried::Check::NotClean);
  }
}

std::string utf16le(std::string_view s) {
  std::string out;
  for (char c : s) out += std::string(1, c) + '\0';
  return out;
}

// What JPEG headers and PNG files carry, read as the scan reads them, and whether metadata that will
// not read still spells the prefix: the PNG's own chunks, unreadable EXIF, UNICODE UserComments
// in either byte order, tag 0x2043 in both IFDs and extended XMP put together by GUID and offset.
TEST(Carried, WhatJpegsAndPngsCarry) {
  using K = Carried::Kind;
  const Carried ab12{K::Codes, {"ab12"}}, nothing{}, another{K::AnotherCode, {}}, unreadable{K::Unreadable, {}};
  const auto exif_jpeg = [](std::vector<synth::Entry> ifd0_entries, std::optional<synth::Ifd> exif, bool little = true) {
    return synth::jpeg(synth::app1_exif(synth::tiff(spec_of(std::move(ifd0_entries), std::move(exif), little))));
  };
  const auto unicode = [&](std::string_view mark, std::string text, bool little) {
    return exif_jpeg({}, synth::Ifd{{synth::user_comment(std::string("UNICODE\0", 8), std::string(mark) + text)}}, little);
  };
  const auto extended = [](char guid, std::uint32_t offset, std::string_view data) {
    return synth::segment(0xE1, std::string(mirrors::kExtendedXmpId) + std::string(32, guid) + synth::be32(64) +
                                    synth::be32(offset) + std::string(data));
  };
  const std::string broken_tiff = std::string("XY\x2A\0\x08\0\0\0", 8) + "CODE=zz99";
  const auto xmp_itxt = [](std::string_view rights, std::string_view stray) {
    return synth::png_chunk("iTXt", std::string("XML:com.adobe.xmp\0\1\0en\0\0", 24) +
                                        deflated(synth::xmp_rights_packet(rights)) + std::string(stray));
  };
  const auto png = [](std::string chunks) { return synth::png(chunks + synth::png_chunk("IDAT", "pixels")); };
  const auto copyright_exif = [](std::string_view text) {
    return synth::png_chunk("eXIf", synth::tiff(spec_of({synth::ascii(0x8298, text)})));
  };
  struct Case {
    const char* what;
    std::string bytes;
    Carried want;
    bool unreadable_spells = false;
    // The PNG check without a text; by default what `want` comes to.
    std::optional<carried::Check> check = std::nullopt;
  } cases[] = {
      {"UNICODE, mark FF FE in a big-endian TIFF", unicode("\xFF\xFE", utf16le("CODE=ab12"), false), ab12},
      {"UNICODE, mark FE FF in a little-endian TIFF", unicode("\xFE\xFF", utf16be("CODE=ab12"), true), ab12},
      {"UNICODE without a mark, big-endian TIFF", unicode("", utf16be("CODE=ab12"), false), ab12},
      {"UNICODE without a mark, little-endian TIFF", unicode("", utf16le("CODE=ab12"), true), ab12},
      {"0x2043 in both IFDs, agreeing",
       exif_jpeg({synth::ascii(0x2043, "CODE=ab12")}, synth::Ifd{{synth::ascii(0x2043, "code=AB12")}}), ab12},
      {"0x2043 in both IFDs, disagreeing",
       exif_jpeg({synth::ascii(0x2043, "CODE=ab12")}, synth::Ifd{{synth::ascii(0x2043, "CODE=cd34")}}), another},
      {"extended XMP spelling across chunks, later offset first in the file",
       synth::jpeg(extended('A', 2, "DE=zz99") + extended('A', 0, "CO")), another},
      {"extended XMP halves under two GUIDs", synth::jpeg(extended('A', 0, "CO") + extended('B', 2, "DE=zz99")), nothing},
      {"EXIF that will not read, spelling the prefix", synth::jpeg(synth::app1_exif(broken_tiff)), unreadable, true},
      {"EXIF that will not read, no prefix", synth::jpeg(synth::app1_exif(broken_tiff.substr(0, 8))), unreadable},
      {"no EXIF, the code in XMP", synth::jpeg(synth::app1_xmp(synth::xmp_rights_packet("CODE=ab12"))), ab12},
      {"PNG eXIf and XMP agreeing", png(copyright_exif("CODE=ab12") + xmp_itxt("code=AB12", "")), ab12},
      {"PNG eXIf and XMP disagreeing", png(copyright_exif("CODE=ab12") + xmp_itxt("CODE=cd34", "")), another},
      {"PNG stray bytes after the XMP stream", png(copyright_exif("CODE=ab12") + xmp_itxt("CODE=ab12", "CODE=zz99")),
       another},
      {"PNG raw profile in hexadecimal",
       png(synth::png_chunk("tEXt", std::string("Raw profile type exif\0\nexif\n       9\n434f4445 3d7a7a3939\n", 57))),
       another},
      {"PNG colour profile spelling the prefix",
       png(synth::png_chunk("iCCP", std::string("icc\0\0", 5) + deflated("profile CODE=zz99"))), another},
      {"PNG colour profile under an unknown method",
       png(synth::png_chunk("iCCP", std::string("icc\0\1", 5) + deflated("profile"))), another},
      {"PNG colour profile without a code", png(synth::png_chunk("iCCP", std::string("icc\0\0", 5) + deflated("profile"))),
       nothing},
      {"PNG eXIf that will not read, spelling the prefix", png(synth::png_chunk("eXIf", broken_tiff)), unreadable, true,
       carried::Check::NotClean},
      {"PNG eXIf too long to wrap", png(synth::png_chunk("eXIf", std::string(0xFFF8, 'x'))), unreadable},
  };
  for (const auto& c : cases) {
    if (c.bytes.starts_with(synth::png_signature())) {
      EXPECT_EQ(carried::carried_by(c.bytes, kPrefix), c.want) << c.what;
      const auto check = c.want.kind == K::Unreadable ? carried::Check::Unreadable
                         : c.want.kind == K::Nothing  ? carried::Check::Clean
                                                      : carried::Check::NotClean;
      EXPECT_EQ(carried::png_carried(c.bytes, kPrefix, std::nullopt), c.check.value_or(check)) << c.what;
      EXPECT_EQ(carried::png_spells_prefix_unreadable(c.bytes, kPrefix), c.unreadable_spells) << c.what;
    } else {
      EXPECT_EQ(carried::read_jpeg(header_of(c.bytes), kPrefix), c.want) << c.what;
      EXPECT_EQ(carried::spells_prefix_unreadable(header_of(c.bytes), kPrefix), c.unreadable_spells) << c.what;
    }
  }
  // Without a prefix a PNG carries nothing, and cannot be checked clean.
  const std::string coded = png(copyright_exif("CODE=ab12"));
  EXPECT_EQ(carried::carried_by(coded, ""), nothing);
  EXPECT_EQ(carried::png_carried(coded, "", std::nullopt), carried::Check::NotClean);
}

// When and with which camera the photo reader says a photo was taken, or "unreadable".
std::string taken(bool png, std::string_view bytes) {
  const auto src = pexa_photo::Source::of(bytes);
  auto m = png ? pexa_photo::png::png_meta_of(src) : pexa_photo::exif::meta_of(src, pexa_core::photo::Container::Jpeg);
  if (!m) return "unreadable";
  return m->model + "|" + m->body + "|" + std::to_string(m->shot_at_ms) + "|" + std::to_string(m->orientation);
}

// The TIFF body with its first IFD0 entry of `tag` pointing at `offset`.
std::string pointed(std::string body, std::uint16_t tag, std::uint32_t offset) {
  auto v = ifd0::tiff_view(body);
  const auto entries = ifd0::read_ifd(*v, v->ifd0)->entries;
  for (const auto& e : entries)
    if (e.tag == tag) return body.replace(e.position + 8, 4, synth::put32(offset, v->little));
  ADD_FAILURE() << "no entry " << tag;
  return body;
}

// The value offset of the first IFD0 entry of `tag`.
std::uint32_t value_of(std::string_view body, std::uint16_t tag) {
  auto v = ifd0::tiff_view(body);
  const auto entries = ifd0::read_ifd(*v, v->ifd0)->entries;
  for (const auto& e : entries)
    if (e.tag == tag) return e.value;
  ADD_FAILURE() << "no entry " << tag;
  return 0;
}

// A write never changes when or with which camera a photo reads as taken, nor does a second
// write over the first: each shape either writes and reads as before, or is refused.
TEST(CaptureKept, WritesLeaveWhenAndWhichCamera) {
  const auto camera = synth::tiff(synth::camera_tiff(synth::Camera{}));
  // A serial whose value lies past the block's end: the block does not read until a rebuilt
  // IFD0 grows it over those offsets.
  auto past_end = synth::camera_tiff(synth::Camera{});
  past_end.ifd0.entries.push_back(synth::ascii(0xA431, std::string(20, 's')));
  std::string grows = synth::tiff(past_end);
  grows = pointed(grows, 0xA431, static_cast<std::uint32_t>(grows.size() + 8));
  // The model's value is the old Copyright's bytes, code and all.
  auto sharing = synth::camera_tiff(synth::Camera{.model = "Cam CODE=zz99"});
  sharing.ifd0.entries.push_back(synth::ascii(0x8298, "Cam CODE=zz99"));
  std::string shared = synth::tiff(sharing);
  shared = pointed(shared, 0x8298, value_of(shared, 0x0110));
  std::string late = synth::jpeg("");
  late.insert(late.size() - 2, synth::app1_exif(camera));
  const std::string idat = synth::png_chunk("IDAT", "pixels");
  // An EXIF APP1 that the segment walk takes for the payload of a marker 00 segment, while the
  // photo reader steps over that marker, finds the APP1 and reads it on past the scan's start.
  std::string hidden;
  {
    const std::string tail = synth::frame_and_scan() + "\xFF\xD9";
    const std::string app1_head = "\xFF\xE1" + synth::put16(static_cast<std::uint16_t>(8 + camera.size() + tail.size()), false);
    const std::string payload = app1_head + std::string("Exif\0\0", 6) + camera;
    hidden = "\xFF\xD8\xFF" + std::string(1, '\0') + synth::put16(static_cast<std::uint16_t>(payload.size() + 2), false) +
             payload + tail;
  }

  struct Case {
    const char* name;
    bool png;
    std::string bytes;
    std::optional<EmbedFault> refused;
  } cases[] = {
      {"camera JPEG", false, synth::jpeg(synth::app1_exif(camera)), std::nullopt},
      {"EXIF only after the scan has begun", false, late, std::nullopt},
      {"no EXIF at all", false, synth::jpeg(""), std::nullopt},
      {"EXIF the writer's walk takes for a segment's payload", false, hidden, EmbedFault::MalformedExif},
      {"a field past the block's end", false, synth::jpeg(synth::app1_exif(grows)), EmbedFault::MalformedExif},
      {"the model shares the old Copyright's code", false, synth::jpeg(synth::app1_exif(shared)), EmbedFault::CodeUncut},
      {"camera PNG", true, synth::png(synth::png_chunk("eXIf", camera) + idat), std::nullopt},
      {"PNG with a field past the block's end", true, synth::png(synth::png_chunk("eXIf", grows) + idat),
       EmbedFault::MalformedExif},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = taken(c.png, c.bytes);
    auto out = pexa_embed::embed_bytes(c.png, c.bytes, kPrefix, "CODE=ab12");
    if (c.refused) {
      ASSERT_FALSE(out.ok());
      EXPECT_EQ(out.error(), *c.refused);
      continue;
    }
    ASSERT_TRUE(out.ok()) << pexa_embed::fault_text(out.error());
    EXPECT_EQ(taken(c.png, *out), before);
    auto again = pexa_embed::embed_bytes(c.png, *out, kPrefix, "CODE=cd34");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(taken(c.png, *again), before);
  }
  EXPECT_NE(taken(false, synth::jpeg(synth::app1_exif(camera))), "unreadable");
}

// The picture data a PNG is known by (its first unbroken run of IDAT chunks) never changes in a
// write: an eXIf chunk after that run is replaced by one before it, but one that splits two
// runs cannot be taken out without joining them, and the write is refused.
TEST(Png, WritesLeaveThePictureData) {
  const std::string exif = synth::png_chunk("eXIf", synth::tiff(synth::camera_tiff(synth::Camera{})));
  const std::string a = synth::png_chunk("IDAT", "first"), b = synth::png_chunk("IDAT", "second");
  struct Case {
    const char* name;
    std::string png;
    bool writes;
  } cases[] = {
      {"eXIf before the pictures", synth::png(exif + a + b), true},
      {"eXIf after the pictures", synth::png(a + b + exif), true},
      {"eXIf between two runs", synth::png(a + exif + b), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = pexa_embed::embed_bytes(true, c.png, kPrefix, "CODE=ab12");
    if (!c.writes) {
      ASSERT_FALSE(out.ok());
      EXPECT_EQ(out.error(), EmbedFault::MalformedPng);
      continue;
    }
    ASSERT_TRUE(out.ok()) << pexa_embed::fault_text(out.error());
    EXPECT_EQ(pexa_embed::png::split_at_image_data(*out)->image_data, pexa_embed::png::split_at_image_data(c.png)->image_data);
  }
}


// TEM carries no length; a later Exif APP1 and an XMP APP1 before it are passed over; the
// Copyright value ends at its first zero; a TIFF header that does not hold is malformed; a maker
// note whose value does not read is left out where a comment that does not read is a fault.
TEST(ExifReading, SegmentsAndHeadersAtTheirEdges) {
  // TEM has no length.
  const std::string tem = std::string("\xFF\xD8\xFF\x01", 4) + synth::segment(0xE1, "abc") + synth::frame_and_scan() + "\xFF\xD9";
  auto s = ifd0::jpeg_segments(tem);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->list.front().start, 4u);
  // A later Exif APP1 is ignored.
  const std::string two = synth::jpeg(synth::app1_exif(synth::tiff(spec_of({synth::ascii(0x8298, "first")}))) +
                                      synth::app1_exif(synth::tiff(spec_of({synth::ascii(0x8298, "second")}))));
  EXPECT_EQ(*ifd0::read_copyright(two), "first");
  // An XMP APP1 before the Exif one is skipped.
  const std::string xmpfirst = synth::jpeg(synth::app1_xmp(synth::xmp_rights_packet("x")) +
                                           synth::app1_exif(synth::tiff(spec_of({synth::ascii(0x8298, "exif")}))));
  EXPECT_EQ(*ifd0::read_copyright(xmpfirst), "exif");
  // Count 1-4 in the value field; count bytes up to the first zero.
  EXPECT_EQ(**ifd0::read_copyright(synth::jpeg(synth::app1_exif(synth::tiff(spec_of({synth::ascii_raw(0x8298, std::string("ab\0z", 4))}))))),
            "ab");
  EXPECT_EQ(**ifd0::read_copyright(synth::jpeg(synth::app1_exif(synth::tiff(spec_of({synth::ascii_raw(0x8298, "abcd")}))))),
            "abcd");
  // Bad TIFF headers.
  for (std::string body : {std::string("IM\x2A\0\x08\0\0\0", 8), std::string("II\x2A\0\x04\0\0\0", 8),
                           std::string("MM\0\x2A\0\0\0\x08", 7), std::string("II\0\x2A\x08\0\0\0", 8)}) {
    auto r = ifd0::read_copyright(synth::jpeg(synth::app1_exif(body)));
    ASSERT_FALSE(r.ok()) << body;
    EXPECT_EQ(r.error(), EmbedFault::MalformedExif);
  }
  // No EXIF: nothing.
  EXPECT_FALSE(ifd0::read_copyright(synth::jpeg(""))->has_value());
  // Exif MakerNote whose place fails leaves it absent; a bad UserComment is a fault.
  synth::Entry badnote{0x927C, 7, 100000, std::string("\x10\0\0\0", 4)};
  auto p = ifd0::read_places(header_of(synth::jpeg(synth::app1_exif(synth::tiff(spec_of({}, synth::Ifd{{badnote}})))) ) + "\xFF\xDA");
  ASSERT_TRUE(p.ok());
  ASSERT_TRUE(p->has_value());
  EXPECT_FALSE((*p)->maker_note.has_value());
  synth::Entry badcomment{0x9286, 7, 100000, std::string("\x10\0\0\0", 4)};
  auto q = ifd0::read_places(header_of(synth::jpeg(synth::app1_exif(synth::tiff(spec_of({}, synth::Ifd{{badcomment}}))))) + "\xFF\xDA");
  EXPECT_FALSE(q.ok());
  // A type above 13 is unknown.
  synth::Entry odd{0x2043, 14, 1, std::string("\0\0\0\0", 4)};
  auto t = ifd0::read_places(header_of(synth::jpeg(synth::app1_exif(synth::tiff(spec_of({odd}))))) + "\xFF\xDA");
  EXPECT_FALSE(t.ok());
  EXPECT_EQ(ifd0::type_size(13), 4u);
  EXPECT_EQ(ifd0::type_size(12), 8u);
  EXPECT_EQ(ifd0::type_size(0), 0u);
}

// Only the x-default item of the first standard packet changes, under whatever prefix names the
// Dublin Core; a bag is left alone; each Photoshop segment rewrites its first IPTC record only.
TEST(Mirrors, WhereEachMirrorIsRewritten) {
  const std::string head = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>";
  // German before x-default.
  const std::string de = head + "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:rights><rdf:Alt>"
                         "<rdf:li xml:lang='de'>alt</rdf:li><rdf:li xml:lang=\"x-default\">old</rdf:li></rdf:Alt></dc:rights>"
                         "</rdf:Description></rdf:RDF></x:xmpmeta>";
  auto r = mirrors::rewrite_packet(de, "CODE=ab12");
  ASSERT_TRUE(r.has_value());
  EXPECT_NE(r->find(">alt</rdf:li>"), std::string::npos);
  EXPECT_NE(r->find(">CODE=ab12</rdf:li>"), std::string::npos);
  // Another prefix for the Dublin Core namespace.
  const std::string other = head + "<rdf:Description xmlns:dcx='http://purl.org/dc/elements/1.1/'><dcx:rights><rdf:Alt>"
                            "<rdf:li xml:lang='x-default'>old</rdf:li></rdf:Alt></dcx:rights></rdf:Description></rdf:RDF></x:xmpmeta>";
  auto o = mirrors::rewrite_packet(other, "CODE=ab12");
  ASSERT_TRUE(o.has_value());
  EXPECT_NE(o->find(">CODE=ab12</rdf:li>"), std::string::npos);
  // A bag: unchanged.
  const std::string bag = head + "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:rights><rdf:Bag>"
                          "<rdf:li>old</rdf:li></rdf:Bag></dc:rights></rdf:Description></rdf:RDF></x:xmpmeta>";
  EXPECT_FALSE(mirrors::rewrite_packet(bag, "CODE=ab12").has_value());
  const std::string bagj = synth::jpeg(synth::app1_xmp(bag));
  EXPECT_EQ(*mirrors::write_jpeg_xmp(bagj, "CODE=ab12", {mirrors::Kind::Xmp}), bagj);
  // Two XMP segments: only the first.
  const std::string twox = synth::jpeg(synth::app1_xmp(synth::xmp_rights_packet("one")) + synth::app1_xmp(synth::xmp_rights_packet("two")));
  auto w = mirrors::write_jpeg_xmp(twox, "CODE=ab12", {mirrors::Kind::Xmp});
  ASSERT_TRUE(w.ok());
  EXPECT_NE(w->find(">two</rdf:li>"), std::string::npos);
  EXPECT_EQ(w->find(">one</rdf:li>"), std::string::npos);
  // Two APP13s both rewritten; inside one, only the first 0x0404.
  const std::string seg2 = synth::segment(0xED, std::string("Photoshop 3.0\0", 14) + synth::irb(0x0404, synth::iptc_dataset(2, 116, "aaa")) +
                                                      synth::irb(0x0404, synth::iptc_dataset(2, 116, "bbb")));
  const std::string two13 = synth::jpeg(synth::app13_iptc(synth::iptc_dataset(2, 116, "zzz")) + seg2);
  auto i = mirrors::write_jpeg_xmp(two13, "CODE=ab12", {mirrors::Kind::Iptc});
  ASSERT_TRUE(i.ok());
  EXPECT_EQ(i->find("zzz"), std::string::npos);
  EXPECT_EQ(i->find("aaa"), std::string::npos);
  EXPECT_NE(i->find("bbb"), std::string::npos);
  // Too long a text for 2:116.
  auto big = mirrors::write_jpeg_xmp(synth::jpeg(synth::app13_iptc(synth::iptc_dataset(2, 116, "a"))), std::string(32768, 'a'), {mirrors::Kind::Iptc});
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), EmbedFault::SegmentTooLarge);
  // Odd record length: one pad byte, later resources kept.
  const std::string later = synth::irb(0x0FFF, "keep");
  const std::string padj = synth::jpeg(synth::segment(0xED, std::string("Photoshop 3.0\0", 14) + synth::irb(0x0404, synth::iptc_dataset(2, 116, "ab")) + later));
  auto pj = mirrors::write_jpeg_xmp(padj, "CODE=ab12", {mirrors::Kind::Iptc});
  ASSERT_TRUE(pj.ok());
  const std::string rec = synth::iptc_dataset(2, 116, "CODE=ab12");
  ASSERT_EQ(rec.size() % 2, 0u);
  const std::string rec3 = synth::iptc_dataset(2, 116, "CODE=ab1");
  auto pj3 = mirrors::write_jpeg_xmp(padj, "CODE=ab1", {mirrors::Kind::Iptc});
  EXPECT_NE(pj3->find(synth::be32(static_cast<std::uint32_t>(rec3.size())) + rec3 + std::string(1, '\0') + later), std::string::npos);
  // Unescape.
  struct U { std::string in, out; } us[] = {
      {"&#x41;&#66;&lt;&gt;&amp;&quot;&apos;", "AB<>&\"'"},
      {"&#xD800;", "&#xD800;"},
      {"&#x110000;", "&#x110000;"},
      {"&foo;", "&foo;"},
      {"&aaaaaaaaaaa;", "&aaaaaaaaaaa;"},
      {"&#X41;", "A"},
      {"a\xFF", "a\xEF\xBF\xBD"},
  };
  for (const auto& u : us) EXPECT_EQ(mirrors::unescape_xml(u.in), u.out) << u.in;
}



TEST(CopyrightWriter, FreshBodiesByteOrderAndRepeatedEntries) {
  auto entries = [](std::string_view j) {
    const std::string body = body_of(j);
    auto v = ifd0::tiff_view(body);
    return *ifd0::read_ifd(*v, v->ifd0);
  };
  // No APP: at 2; APP0 first: after; APP0, APP0, APP1(XMP): after the second APP0.
  const std::string a0 = synth::segment(0xE0, "JFIF");
  const std::string x = synth::app1_xmp(synth::xmp_rights_packet("q"));
  for (auto [segs, at] : std::vector<std::pair<std::string, std::size_t>>{{"", 2}, {a0, 2 + a0.size()}, {a0 + a0 + x, 2 + 2 * a0.size()}}) {
    auto w = ifd0::write_copyright(synth::jpeg(segs), "CODE=ab12", kPrefix);
    ASSERT_TRUE(w.ok());
    auto s = ifd0::jpeg_segments(*w);
    auto e = ifd0::exif_segment(*w, *s);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->start, at);
    EXPECT_EQ(*ifd0::read_copyright(*w), "CODE=ab12");
  }
  // Fresh body layout.
  auto f = ifd0::write_copyright(synth::jpeg(""), "CODE=ab12", kPrefix);
  EXPECT_EQ(body_of(*f), std::string("II\x2A\0\x08\0\0\0\x01\0\x98\x82\x02\0\x0A\0\0\0\x1A\0\0\0\0\0\0\0CODE=ab12\0", 36));
  auto f3 = ifd0::write_copyright(synth::jpeg(""), "abc", kPrefix);
  EXPECT_EQ(body_of(*f3), std::string("II\x2A\0\x08\0\0\0\x01\0\x98\x82\x02\0\x04\0\0\0abc\0\0\0\0\0", 26));
  // Empty text: one NUL.
  auto fe = ifd0::write_copyright(synth::jpeg(""), "", kPrefix);
  EXPECT_EQ(*ifd0::read_copyright(*fe), "");
  // Big-endian rebuilt.
  const std::string bej = synth::jpeg(synth::app1_exif(synth::tiff(spec_of({synth::ascii(0x010F, "Maker"), synth::ascii(0x8298, "ab")}, {}, false))));
  auto b = ifd0::write_copyright(bej, "CODE=ab12", kPrefix);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(*ifd0::read_copyright(*b), "CODE=ab12");
  auto be = entries(*b);
  const std::string bbody = body_of(*b);
  EXPECT_FALSE(ifd0::tiff_view(bbody)->little);
  // Two Copyright entries: one in tag order.
  const std::string twoc = synth::jpeg(synth::app1_exif(synth::tiff(spec_of({synth::ascii(0x010F, "Maker"), synth::ascii(0x8298, "one"), synth::ascii(0x8298, "two"), synth::ascii(0x9000, "zzzzz")}))));
  auto t = ifd0::write_copyright(twoc, "CODE=ab12", kPrefix);
  ASSERT_TRUE(t.ok());
  auto te = entries(*t);
  int n = 0;
  for (auto& e : te.entries) n += e.tag == 0x8298;
  EXPECT_EQ(n, 1);
  ASSERT_EQ(te.entries.size(), 3u);
  EXPECT_EQ(te.entries[1].tag, 0x8298);
  // 40 chars replaced in place by 12.
  const std::string forty = "CODE=" + std::string(35, 'q');
  const std::string fj = synth::jpeg(synth::app1_exif(synth::tiff(spec_of({synth::ascii(0x8298, forty)}))));
  auto in = ifd0::write_copyright(fj, "CODE=abcdefg", kPrefix);
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(in->size(), fj.size());
  EXPECT_EQ(*ifd0::read_copyright(*in), "CODE=abcdefg");
  // Text checks.
  EXPECT_EQ(ifd0::write_codes_jpeg(fj, std::string("\xC3\0", 2), kPrefix).error(), EmbedFault::ValueHoldsNul);
  EXPECT_EQ(ifd0::write_codes_jpeg(fj, "\xC3\xA9", kPrefix).error(), EmbedFault::ValueNotAscii);
}

// Where the PNG writer puts its eXIf and which chunks it copies as they were.
TEST(Png, WriterPlacesTheExifAndCopiesTheRest) {
  namespace png = pexa_embed::png;
  const std::string idat = synth::png_chunk("IDAT", "pixels");
  // No eXIf: fresh one right before IDAT, no Exif prefix.
  auto w = png::embed_png(synth::png(idat), kPrefix, "CODE=ab12");
  ASSERT_TRUE(w.ok()) << static_cast<int>(w.error());
  auto cs = *png::chunks(*w);
  std::vector<std::string> types;
  for (auto& c : cs) types.push_back(c.type);
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "eXIf", "IDAT", "IEND"}));
  EXPECT_EQ(w->substr(cs[1].data_start, 4), "II\x2A" + std::string(1, '\0'));
  // eXIf after IDAT with the prefix: moved before, prefix kept; a second eXIf copied.
  const std::string tif = synth::tiff(spec_of({synth::ascii(0x010F, "Maker")}));
  const std::string second = synth::png_chunk("eXIf", tif);
  auto m = png::embed_png(synth::png(idat + synth::png_chunk("eXIf", std::string("Exif\0\0", 6) + tif) + second), kPrefix, "CODE=ab12");
  ASSERT_TRUE(m.ok()) << static_cast<int>(m.error());
  auto mc = *png::chunks(*m);
  types.clear();
  for (auto& c : mc) types.push_back(c.type);
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "eXIf", "IDAT", "eXIf", "IEND"}));
  EXPECT_EQ(m->substr(mc[1].data_start, 6), std::string("Exif\0\0", 6));
  EXPECT_EQ(m->substr(mc[3].start, mc[3].end - mc[3].start), second);
  // Compressed XMP with rights: uncompressed, keeps lang and translated keyword. Bytes after IEND stay.
  const std::string packet = synth::xmp_rights_packet("old");
  uLongf zl = compressBound(packet.size());
  std::string z(zl, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &zl, reinterpret_cast<const Bytef*>(packet.data()), packet.size());
  z.resize(zl);
  const std::string itxt = std::string("XML:com.adobe.xmp\0\x01\0en\0Tr\0", 26) + z;
  auto c = png::embed_png(synth::png(synth::png_chunk("iTXt", itxt) + idat) + "TRAIL", kPrefix, "CODE=ab12");
  ASSERT_TRUE(c.ok()) << static_cast<int>(c.error());
  EXPECT_TRUE(c->ends_with("TRAIL"));
  auto cc = *png::chunks(*c);
  for (auto& ch : cc) {
    if (ch.type != "iTXt") continue;
    {
      const std::string d = c->substr(ch.data_start, ch.data_end - ch.data_start);
      EXPECT_TRUE(d.starts_with(std::string("XML:com.adobe.xmp\0\0\0en\0Tr\0", 26))) << d.substr(0, 30);
      EXPECT_NE(d.find(">CODE=ab12<"), std::string::npos);
    }
  }
  // XMP without rights: copied byte for byte.
  const std::string plain = synth::png_chunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + "<x:xmpmeta/>");
  auto p = png::embed_png(synth::png(plain + idat), kPrefix, "CODE=ab12");
  ASSERT_TRUE(p.ok());
  EXPECT_NE(p->find(plain), std::string::npos);
  // Text checks.
  EXPECT_EQ(png::embed_png(synth::png(idat), kPrefix, std::string("\xC3\0", 2)).error(), EmbedFault::ValueHoldsNul);
  EXPECT_EQ(png::embed_png(synth::png(idat), kPrefix, "\xC3").error(), EmbedFault::ValueNotAscii);
  // Neither eXIf nor IDAT: no eXIf.
  auto none = png::embed_png(synth::png(""), kPrefix, "CODE=ab12");
  if (none.ok()) {
    const auto nc = *png::chunks(*none);
    for (auto& ch : nc) EXPECT_NE(ch.type, "eXIf");
  }
}



// What an edit in place leaves of the old code, where a rebuilt IFD0 starts, and the segment limit
// for a rebuilt body and for a packet without padding.
TEST(CopyrightWriter, WhatAnEditLeavesAndWhereARebuildStarts) {
  // In place: nothing of the old code survives past the new text.
  const std::string old = "CODE=abcdefghijklmnopqrstuvwxyz012345678";
  ASSERT_EQ(old.size(), 40u);
  const std::string j = synth::jpeg(synth::app1_exif(synth::tiff(spec_of({synth::ascii(0x8298, old)}))));
  auto w = ifd0::write_copyright(j, "CODE=zz99ab", kPrefix);
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(w->size(), j.size()) << "in place";
  EXPECT_EQ(w->find("mnop"), std::string::npos);
  EXPECT_EQ(*ifd0::read_copyright(*w), "CODE=zz99ab");
  // An inline old value is always rebuilt; a 3-character text sits in the value field, count 4.
  const std::string inl = synth::jpeg(synth::app1_exif(synth::tiff(spec_of({synth::ascii(0x8298, "abc")}))));
  auto r = ifd0::write_copyright(inl, "xyz", kPrefix);
  ASSERT_TRUE(r.ok());
  const std::string rb = body_of(*r);
  auto v = ifd0::tiff_view(rb);
  EXPECT_GT(v->ifd0, 8u) << "rebuilt at the end";
  auto ifd = ifd0::read_ifd(*v, v->ifd0);
  ASSERT_EQ(ifd->entries.size(), 1u);
  EXPECT_EQ(ifd->entries[0].count, 4u);
  EXPECT_EQ(rb.substr(ifd->entries[0].position + 8, 4), std::string("xyz\0", 4));
  // An odd body: one zero byte, then the new IFD0 at an even offset.
  const std::string oddb = synth::tiff(spec_of({synth::ascii(0x010F, "Make")}));
  const std::string odd = (oddb.size() % 2 == 0) ? oddb + "x" : oddb;
  auto o = ifd0::write_copyright(synth::jpeg(synth::app1_exif(odd)), "CODE=ab12", kPrefix);
  ASSERT_TRUE(o.ok());
  const std::string ob = body_of(*o);
  EXPECT_EQ(ifd0::tiff_view(ob)->ifd0, odd.size() + 1);
  EXPECT_EQ(ob[odd.size()], '\0');
  // A body near the limit that grows past it.
  std::string fill(65'500 - 200, 'f');
  const std::string big = synth::tiff(spec_of({synth::undefined(0x9000, fill)}));
  const std::string bj = synth::jpeg(synth::app1_exif(big));
  auto g = ifd0::write_copyright(bj, "CODE=" + std::string(300, 'a'), kPrefix);
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error(), EmbedFault::SegmentTooLarge);
  // XMP: a packet without padding that would pass the segment limit.
  std::string packet = synth::xmp_rights_packet("x", 0, false);
  packet += std::string(65533 - 29 - packet.size(), ' ');
  const std::string xj = synth::jpeg(synth::app1_xmp(packet));
  auto x = mirrors::write_jpeg_xmp(xj, "CODE=abcdef", {mirrors::Kind::Xmp});
  ASSERT_FALSE(x.ok());
  EXPECT_EQ(x.error(), EmbedFault::SegmentTooLarge);
}

// Extended-XMP chunks are searched joined by their GUID, in the order of their offsets.
TEST(Carried, ExtendedXmpChunksJoinByGuidInOffsetOrder) {
  auto chunk = [](std::string guid, std::uint32_t offset, std::string data) {
    return synth::segment(0xE1, std::string("http://ns.adobe.com/xmp/extension/\0", 35) + guid + synth::be32(100) + synth::be32(offset) + data);
  };
  const std::string g1(32, 'A'), g2(32, 'B');
  struct C { const char* what; std::string segs; Carried::Kind kind; } cs[] = {
      {"one group out of order", chunk(g1, 3, "E=ab ") + chunk(g1, 0, "COD"), Carried::Kind::AnotherCode},
      {"two groups", chunk(g1, 3, "E=ab ") + chunk(g2, 0, "COD"), Carried::Kind::Nothing},
      {"a reference across chunks", chunk(g1, 0, "CO&#6") + chunk(g1, 5, "8;E=ab"), Carried::Kind::AnotherCode},
  };
  for (const auto& c : cs) {
    const std::string h = header_of(synth::jpeg(synth::app1_xmp(synth::xmp_rights_packet("")) + c.segs));
    EXPECT_EQ(carried::read_jpeg(h, kPrefix).kind, c.kind) << c.what;
  }
}

// The text each kind of text chunk carries, and the chunks that carry none.
TEST(Png, TheTextOfEachTextChunk) {
  namespace png = pexa_embed::png;
  const std::string z = deflated("hello");
  struct C { std::string type, data; std::optional<std::string> text; } cs[] = {
      {"tEXt", std::string("k\0v", 3), "v"},
      {"tEXt", "k", std::nullopt},
      {"zTXt", std::string("k\0\0", 3) + z, "hello"},
      {"zTXt", std::string("k\0\x07", 3) + z, "hello"},
      {"zTXt", std::string("k\0", 2), std::nullopt},
      {"zTXt", std::string("k\0\0", 3) + "junk", std::nullopt},
      {"iTXt", std::string("k\0\0\0en\0T\0", 9) + "plain", "plain"},
      {"iTXt", std::string("k\0\0\x05" "en\0T\0", 9) + "plain", "plain"},
      {"iTXt", std::string("k\0\x01\0en\0T\0", 9) + z, "hello"},
      {"iTXt", std::string("k\0\x01\x01" "en\0T\0", 9) + z, std::nullopt},
      {"iTXt", std::string("k\0\x02\0en\0T\0", 9) + "plain", std::nullopt},
      {"iTXt", std::string("k\0\0\0en", 6), std::nullopt},
      {"iTXt", std::string("k\0\0", 3), std::nullopt},
      {"IDAT", std::string("k\0v", 3), std::nullopt},
  };
  for (const auto& c : cs) EXPECT_EQ(png::chunk_text(c.type, c.data), c.text) << c.type << " " << c.data.size();
}
}  // namespace
