#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>

#include "embed/ifd0.hpp"
#include "embed/mirrors.hpp"
#include "embed/png.hpp"
#include "photo/png.hpp"
#include "photo/tests/synth.hpp"
#include "upload/requests/mod.hpp"
#include "upload/requests/png_cut.hpp"

namespace {

namespace synth = pexa_photo::synth;
using pexa_upload::mod::TextRule;
using pexa_upload::png_cut::bytes_to_send;
using pexa_upload::png_cut::kCodeRemains;

constexpr std::string_view kPrefix = "CODE=";

bool spells_code(std::string_view bytes) {
  std::string lower(bytes);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("code=") != std::string::npos;
}

std::string deflated(std::string_view s) {
  uLongf n = compressBound(static_cast<uLong>(s.size()));
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()),
           static_cast<uLong>(s.size()));
  out.resize(n);
  return out;
}

// A JPEG whose Copyright, IPTC notice and XMP rights all hold the text.
std::string coded_jpeg(std::string_view text) {
  synth::TiffSpec t;
  t.ifd0.entries = {synth::ascii(0x8298, text)};
  return synth::jpeg(synth::app1_exif(synth::tiff(t)) + synth::app1_xmp(synth::xmp_rights_packet(text, 64)) +
                     synth::app13_iptc(synth::iptc_dataset(2, 116, text)));
}

TEST(TextWithoutCodes, Rules) {
  struct Case {
    std::optional<std::string> text;
    TextRule rule;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {std::nullopt, TextRule::Ascii, std::nullopt},
      {"Studio CODE=AB12", TextRule::Ascii, "Studio"},
      {"CODE=AB12", TextRule::Ascii, ""},
      {"Studio CODE=a1 and CODE=b2 tail", TextRule::Ascii, "Studio"},
      {"Studio code=ab12", TextRule::Ascii, "Studio"},
      {"Studio \xC2\xA0\xE3\x80\x80\t CODE=ab12", TextRule::Unicode, "Studio"},
      {"Caf\xC3\xA9 CODE=ab12", TextRule::Ascii, ""},
      {"Caf\xC3\xA9 CODE=ab12", TextRule::Unicode, "Caf\xC3\xA9"},
      {"Bad \xEF\xBF\xBD CODE=ab12", TextRule::Unicode, ""},
      {"Plain studio", TextRule::Ascii, std::nullopt},
      {"XCODE=ab12", TextRule::Ascii, std::nullopt},
      {"9CODE=ab12", TextRule::Unicode, std::nullopt},
      {"  Studio_CODE=ab12", TextRule::Ascii, "  Studio_"},
      {"Studio\xC2\x85\xE1\x9A\x80\xE2\x80\xA8\xE2\x81\x9F\xE2\x80\xAF\xE2\x80\x8A CODE=ab12", TextRule::Unicode, "Studio"},
      {"Studio\xEF\xBB\xBF CODE=ab12", TextRule::Unicode, "Studio\xEF\xBB\xBF"},
      {"\xC3\xA9" "CODE=ab12", TextRule::Unicode, "\xC3\xA9"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pexa_upload::mod::text_without_codes(c.text, kPrefix, c.rule), c.want) << c.text.value_or("<none>");
}

TEST(BytesToSend, JpegLosesEveryCodeAndKeepsTheRest) {
  const std::string file = coded_jpeg("Studio CODE=AB12");
  const std::string before = file;
  auto sent = bytes_to_send(file, kPrefix);
  ASSERT_TRUE(sent.ok()) << int(sent.error());
  EXPECT_EQ(file, before);
  EXPECT_FALSE(spells_code(*sent));
  EXPECT_EQ(**pexa_embed::ifd0::read_copyright(*sent), "Studio");
  auto mirrors = pexa_embed::mirrors::mirror_jpeg(*sent);
  ASSERT_TRUE(mirrors.ok());
  EXPECT_EQ(mirrors->iptc, "Studio");
  EXPECT_EQ(mirrors->xmp, "Studio");

  // Only the prefix and a code: the empty Copyright is written.
  auto bare = bytes_to_send(coded_jpeg("CODE=AB12"), kPrefix);
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(**pexa_embed::ifd0::read_copyright(*bare), "");
  EXPECT_FALSE(spells_code(*bare));

  // Without a code the file is sent as it is.
  const std::string clean = coded_jpeg("Studio Ltd");
  EXPECT_EQ(*bytes_to_send(clean, kPrefix), clean);
}

TEST(BytesToSend, Refusals) {
  synth::TiffSpec t;
  t.ifd0.entries = {synth::ascii(0x010E, "note CODE=ab12")};  // ImageDescription: no writer cuts it
  const std::string described = synth::jpeg(synth::app1_exif(synth::tiff(t)));
  const std::string text_only =
      synth::png(synth::png_chunk("tEXt", std::string("Comment\0CODE=ab12", 17)) + synth::png_chunk("IDAT", "px"));
  struct Case {
    const char* what;
    std::string bytes;
    std::string_view prefix;
    bool code_remains;
  };
  const Case cases[] = {
      {"empty prefix", coded_jpeg("Studio"), "", true},
      {"neither PNG nor JPEG", "GIF89a........", kPrefix, false},
      {"code in another EXIF field", described, kPrefix, true},
      {"code only in tEXt", text_only, kPrefix, true},
      {"PNG cut short", text_only.substr(0, text_only.size() - 5), kPrefix, false},
  };
  for (const auto& c : cases) {
    auto r = bytes_to_send(c.bytes, c.prefix);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(pexa_upload::png_cut::refusal_text(r.error()), c.code_remains ? "code-remains" : "unreadable")
        << c.what;
  }
}

TEST(BytesToSend, PngChunks) {
  namespace png = pexa_embed::png;
  // No code: the file as it stands, less what follows IEND.
  const std::string plain = synth::png(synth::png_chunk("IDAT", "pixels"));
  EXPECT_EQ(*bytes_to_send(plain, kPrefix), plain);
  EXPECT_EQ(*bytes_to_send(plain + "trailing", kPrefix), plain);

  // A coded eXIf (with its "Exif" marker) and a compressed XMP with a language tag.
  synth::TiffSpec t;
  t.ifd0.entries = {synth::ascii(0x8298, "Studio CODE=AB12")};
  const std::string exif = std::string("Exif\0\0", 6) + synth::tiff(t);
  const std::string lang("de\0Rechte\0", 10);
  const std::string itxt = std::string("XML:com.adobe.xmp\0\1\0", 20) + lang +
                           deflated(synth::xmp_rights_packet("Atelier \xC3\xA9t\xC3\xA9 CODE=AB12"));
  const std::string in = synth::png(synth::png_chunk("eXIf", exif) + synth::png_chunk("iTXt", itxt) +
                                    synth::png_chunk("IDAT", "pixels"));
  auto sent = bytes_to_send(in, kPrefix);
  ASSERT_TRUE(sent.ok()) << int(sent.error());
  EXPECT_FALSE(spells_code(*sent));
  auto list = png::chunks(*sent);
  ASSERT_TRUE(list.ok());
  std::vector<std::string> types;
  for (const auto& c : *list) types.push_back(c.type);
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "eXIf", "iTXt", "IDAT", "IEND"}));
  EXPECT_EQ(sent->substr((*list)[1].data_start, 6), std::string("Exif\0\0", 6));
  EXPECT_EQ(**png::read_copyright(*sent), "Studio");
  const auto data = std::string_view(*sent).substr((*list)[2].data_start, (*list)[2].data_end - (*list)[2].data_start);
  auto fields = pexa_photo::png::itxt_fields(data);
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(fields->flag, 0);
  EXPECT_EQ(fields->language_and_translated, lang);
  EXPECT_EQ(pexa_embed::mirrors::mirror_png(fields->text), "Atelier \xC3\xA9t\xC3\xA9");

  // An eXIf without the marker gets none; a TIFF too long to wrap is unreadable.
  const std::string bare = synth::png(synth::png_chunk("eXIf", synth::tiff(t)) + synth::png_chunk("IDAT", "px"));
  auto bare_sent = bytes_to_send(bare, kPrefix);
  ASSERT_TRUE(bare_sent.ok());
  EXPECT_EQ(bare_sent->substr((*png::chunks(*bare_sent))[1].data_start, 2), synth::tiff(t).substr(0, 2));
  std::string long_tiff = synth::tiff(t);
  long_tiff.resize(65'528, '\0');
  auto too_long = bytes_to_send(synth::png(synth::png_chunk("eXIf", long_tiff) + synth::png_chunk("IDAT", "px")), kPrefix);
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(pexa_upload::png_cut::refusal_text(too_long.error()), "unreadable");
}

}  // namespace
