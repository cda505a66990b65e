#include "photo/xmp.hpp"

#include "core/text.hpp"
#include "photo/exif.hpp"
#include "photo/source.hpp"

namespace pexa_photo::xmp {

namespace {

namespace text = pexa_core::text;

bool is_quote(char c) { return c == '"' || c == '\''; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string replace_invalid(std::string_view s) {
  if (text::is_valid_utf8(s)) return std::string(s);
  std::string out;
  for (std::size_t i = 0; i < s.size();) text::append_utf8(out, text::next_code_point(s, i));
  return out;
}

std::optional<char32_t> reference(std::string_view name) {
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "amp") return U'&';
  if (name == "quot") return U'"';
  if (name == "apos") return U'\'';
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  const bool hex = name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : digits) {
    unsigned d;
    if (is_digit(c)) {
      d = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    v = v * (hex ? 16 : 10) + d;
    if (v > 0x10FFFF) return std::nullopt;
  }
  if (v >= 0xD800 && v <= 0xDFFF) return std::nullopt;
  return static_cast<char32_t>(v);
}

std::optional<std::uint32_t> decimal_u32(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::optional<std::string> trimmed(std::optional<std::string> v) {
  if (!v) return v;
  return std::string(text::trim_white_space(*v));
}

}  // namespace

std::optional<std::string> prefix_for_namespace(std::string_view packet, std::string_view uri) {
  if (uri.empty()) return std::nullopt;
  for (std::size_t j = packet.find(uri); j != std::string_view::npos; j = packet.find(uri, j + 1)) {
    if (j < 2 || j + uri.size() >= packet.size()) continue;
    const char q = packet[j - 1];
    if (!is_quote(q) || packet[j + uri.size()] != q || packet[j - 2] != '=') continue;
    const std::size_t eq = j - 2;
    std::size_t s = eq;
    while (s > 0) {
      const char c = packet[s - 1];
      if (is_space(c) || c == ':' || is_quote(c) || c == '=' || c == '<' || c == '>') break;
      --s;
    }
    if (s == eq || s < 6 || packet.substr(s - 6, 6) != "xmlns:") continue;
    return std::string(packet.substr(s, eq - s));
  }
  return std::nullopt;
}

std::string unescape_xml(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    if (in[i] == '&') {
      const std::size_t semi = in.substr(i + 1, 11).find(';');
      if (semi != std::string_view::npos && semi <= 10) {
        if (auto c = reference(in.substr(i + 1, semi))) {
          text::append_utf8(out, *c);
          i += semi + 2;
          continue;
        }
      }
    }
    out.push_back(in[i++]);
  }
  return replace_invalid(out);
}

std::optional<std::string> xmp_property(std::string_view packet, std::string_view uri, std::string_view local) {
  const auto prefix = prefix_for_namespace(packet, uri);
  if (!prefix) return std::nullopt;
  const std::string name = *prefix + ":" + std::string(local);
  for (std::size_t i = packet.find(name, 1); i != std::string_view::npos; i = packet.find(name, i + 1)) {
    const char before = packet[i - 1];
    const std::size_t after = i + name.size();
    if (after >= packet.size()) break;
    if (is_space(before) && packet[after] == '=') {
      if (after + 1 >= packet.size()) return std::nullopt;
      const char q = packet[after + 1];
      if (!is_quote(q)) continue;
      const std::size_t close = packet.find(q, after + 2);
      if (close == std::string_view::npos) return std::nullopt;
      return unescape_xml(packet.substr(after + 2, close - after - 2));
    }
    if (before == '<' && packet[after] == '>') {
      if (packet.size() - after - 1 < 2) return std::nullopt;
      const std::size_t close = packet.find("</", after + 1);
      if (close == std::string_view::npos) return std::nullopt;
      return unescape_xml(packet.substr(after + 1, close - after - 1));
    }
  }
  return std::nullopt;
}

XmpStamp convert_stamp(std::string_view v) {
  auto digits = [&](std::initializer_list<std::size_t> at) {
    for (std::size_t i : at) {
      if (i >= v.size() || !is_digit(v[i])) return false;
    }
    return true;
  };
  const bool iso = v.size() >= 16 && digits({0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15}) && v[4] == '-' && v[7] == '-' &&
                   v[10] == 'T' && v[13] == ':';
  if (!iso) return {std::string(v), std::nullopt};
  std::string seconds = "00";
  std::string_view rest;
  if (v.size() >= 19 && v[16] == ':' && digits({17, 18})) {
    seconds = std::string(v.substr(17, 2));
    rest = v.substr(19);
  } else if (v.size() > 16 && v[16] == ':') {
    return {std::string(v), std::nullopt};
  } else {
    rest = v.substr(16);
  }
  std::optional<std::string> fraction;
  if (!rest.empty() && rest[0] == '.') {
    std::size_t n = 1;
    while (n < rest.size() && is_digit(rest[n])) ++n;
    if (n > 1) fraction = std::string(rest.substr(1, n - 1));
    rest.remove_prefix(n);
  }
  if (rest == "Z" || rest == "z" || rest == "-00:00") return {std::string(v), std::nullopt};
  std::string stamp = std::string(v.substr(0, 4)) + ":" + std::string(v.substr(5, 2)) + ":" + std::string(v.substr(8, 2)) +
                      " " + std::string(v.substr(11, 2)) + ":" + std::string(v.substr(14, 2)) + ":" + seconds;
  return {std::move(stamp), std::move(fraction)};
}

pexa_core::photo::MetaResult meta_from_xmp(const std::optional<std::string>& exif_data,
                                           const std::optional<std::string>& packet, std::uint32_t width,
                                           std::uint32_t height) {
  using pexa_core::photo::Unreadable;
  if (!exif_data && !packet) return pexa_core::err(Unreadable::no_exif());
  exif::CaptureFields e;
  if (exif_data) {
    std::string_view block = *exif_data;
    if (block.substr(0, 6) == std::string_view("Exif\0\0", 6)) block.remove_prefix(6);
    if (auto failure = exif::gather_tiff(Source::of(block), 0, block.size(), e)) {
      if (!packet) return pexa_core::err(exif::error_detail(*failure));
      e = {};
    }
  }
  exif::CaptureFields merged = e;
  if (packet) {
    auto prop = [&](std::string_view ns, std::string_view local) { return trimmed(xmp_property(*packet, ns, local)); };
    if (!merged.date_time_original) {
      if (auto stamp = prop(kExifNs, "DateTimeOriginal")) {
        XmpStamp x = convert_stamp(*stamp);
        merged.date_time_original = std::move(x.stamp);
        merged.sub_sec = std::move(x.fraction);
      }
    }
    if (!merged.model) merged.model = prop(kTiffNs, "Model");
    if (!merged.serial || merged.serial->empty()) {
      auto serial = prop(kExifExNs, "BodySerialNumber");
      if (!serial) serial = prop(kAuxNs, "SerialNumber");
      if (serial) merged.serial = serial;
    }
    if (!merged.orientation) {
      if (auto o = prop(kTiffNs, "Orientation")) merged.orientation = decimal_u32(*o);
    }
  }
  auto meta = exif::parse_date_time(merged);
  if (!meta) return meta;
  meta->width = width;
  meta->height = height;
  return meta;
}

}  // namespace pexa_photo::xmp
