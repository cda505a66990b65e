#include "upload/requests/mod.hpp"

#include <array>

#include "embed/cut.hpp"
#include "embed/find.hpp"
#include "embed/ifd0.hpp"
#include "embed/mirrors.hpp"

namespace pexa_upload::mod {

namespace {

using pexa_core::err;

// The UTF-8 spellings of the white space trimmed from the end of a kept text.
constexpr std::array<std::string_view, 25> kTrailingSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
    "\xE2\x81\x9F", "\xE3\x80\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A"};

std::size_t trailing_space(std::string_view s) {
  for (auto w : kTrailingSpace)
    if (s.ends_with(w)) return w.size();
  return 0;
}

std::uint8_t fault(pexa_embed::EmbedFault f) { return static_cast<std::uint8_t>(f); }

}  // namespace

std::optional<std::string> text_without_codes(const std::optional<std::string>& text, std::string_view prefix,
                                              TextRule rule) {
  if (!text) return std::nullopt;
  const auto hits = pexa_embed::carried::find_prefix(*text, prefix, pexa_embed::carried::Encoding::Byte);
  if (hits.empty()) return std::nullopt;
  std::string_view kept = std::string_view(*text).substr(0, hits.front());
  while (const auto n = trailing_space(kept)) kept.remove_suffix(n);
  if (rule == TextRule::Ascii) {
    for (char c : kept)
      if (static_cast<std::uint8_t>(c) >= 0x80) return std::string();
  } else if (kept.find("\xEF\xBF\xBD") != std::string_view::npos) {
    return std::string();
  }
  if (kept == *text) return std::nullopt;
  return std::string(kept);
}

pexa_core::Result<std::string, std::uint8_t> cut_jpeg(std::string bytes, std::string_view prefix) {
  namespace mirrors = pexa_embed::mirrors;
  std::string out = pexa_embed::cut::cut_codes(std::move(bytes), prefix);
  auto copyright = pexa_embed::ifd0::read_copyright(out);
  if (!copyright) return err(fault(copyright.error()));
  auto texts = mirrors::mirror_jpeg(out);
  if (!texts) return err(fault(texts.error()));

  if (auto fresh = text_without_codes(*copyright, prefix, TextRule::Ascii)) {
    for (char c : *fresh)
      if (static_cast<std::uint8_t>(c) >= 0x80) return err(kNotAscii);
    if (fresh->find('\0') != std::string::npos) return err(kHoldsNul);
    auto written = pexa_embed::ifd0::write_copyright(out, *fresh, prefix);
    if (!written) return err(fault(written.error()));
    out = std::move(written).value();
  }
  const std::pair<std::optional<std::string>, mirrors::Kind> mirror_values[] = {
      {text_without_codes(texts->iptc, prefix, TextRule::Ascii), mirrors::Kind::Iptc},
      {text_without_codes(texts->xmp, prefix, TextRule::Unicode), mirrors::Kind::Xmp}};
  for (const auto& [fresh, kind] : mirror_values) {
    if (!fresh) continue;
    auto written = mirrors::write_jpeg_xmp(out, *fresh, {kind});
    if (!written) return err(fault(written.error()));
    out = std::move(written).value();
  }
  return out;
}

}  // namespace pexa_upload::mod
