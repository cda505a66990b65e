#include "embed/cut.hpp"

#include <array>
#include <vector>

#include "embed/carried.hpp"
#include "embed/find.hpp"
#include "embed/mirrors.hpp"

namespace pexa_embed::cut {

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

}  // namespace

std::string cut_codes(std::string buffer, std::string_view prefix) {
  if (prefix.empty()) return buffer;
  auto places = ifd0::read_places(buffer);
  if (!places || !*places) return buffer;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> cuts;
  for (const auto& p : (*places)->tag_2043) cuts.emplace_back(p.start, p.end);
  if (const auto& uc = (*places)->user_comment; uc && uc->end - uc->start > 8) cuts.emplace_back(uc->start + 8, uc->end);
  const auto& maker = (*places)->maker_note;
  for (const auto& [s, e] : cuts) {
    for (const auto& [b, c] : carried::code_ranges(buffer, s, e, prefix)) {
      if (maker && b < maker->end && c > maker->start) continue;
      for (auto k = b; k < c; ++k) buffer[k] = 0;
    }
  }
  return buffer;
}

std::optional<std::string> text_without_codes(const std::optional<std::string>& text, std::string_view prefix,
                                              TextRule rule) {
  if (!text) return std::nullopt;
  const auto hits = carried::find_prefix(*text, prefix, carried::Encoding::Byte);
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

Embed<std::string> cut_jpeg(std::string bytes, std::string_view prefix) {
  std::string out = cut_codes(std::move(bytes), prefix);
  auto copyright = ifd0::read_copyright(out);
  if (!copyright) return err(copyright.error());
  auto texts = mirrors::mirror_jpeg(out);
  if (!texts) return err(texts.error());

  if (auto fresh = text_without_codes(*copyright, prefix, TextRule::Ascii)) {
    for (char c : *fresh)
      if (static_cast<std::uint8_t>(c) >= 0x80) return err(EmbedFault::ValueNotAscii);
    if (fresh->find('\0') != std::string::npos) return err(EmbedFault::ValueHoldsNul);
    auto written = ifd0::write_copyright(out, *fresh, prefix);
    if (!written) return err(written.error());
    out = std::move(written).value();
  }
  const std::pair<std::optional<std::string>, mirrors::Kind> mirror_values[] = {
      {text_without_codes(texts->iptc, prefix, TextRule::Ascii), mirrors::Kind::Iptc},
      {text_without_codes(texts->xmp, prefix, TextRule::Unicode), mirrors::Kind::Xmp}};
  for (const auto& [fresh, kind] : mirror_values) {
    if (!fresh) continue;
    auto written = mirrors::write_jpeg_xmp(out, *fresh, {kind});
    if (!written) return err(written.error());
    out = std::move(written).value();
  }
  return out;
}

}  // namespace pexa_embed::cut
