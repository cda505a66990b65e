#include "embed/find.hpp"

#include <algorithm>
#include <optional>

#include "core/text.hpp"

namespace pexa_embed::carried {

namespace {

std::size_t width(Encoding e) { return e == Encoding::Byte ? 1 : 2; }

// The ASCII character of the unit at p, or none (out of range, or a UTF-16 unit with a high byte).
std::optional<std::uint8_t> char_at(std::string_view b, std::size_t p, Encoding e) {
  if (e == Encoding::Byte) {
    if (p >= b.size()) return std::nullopt;
    return static_cast<std::uint8_t>(b[p]);
  }
  if (p + 1 >= b.size() || p + 1 < p) return std::nullopt;
  const auto lo = static_cast<std::uint8_t>(b[e == Encoding::Utf16Le ? p : p + 1]);
  const auto hi = static_cast<std::uint8_t>(b[e == Encoding::Utf16Le ? p + 1 : p]);
  if (hi != 0) return std::nullopt;
  return lo;
}

std::uint8_t fold(std::uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c + 32) : c; }
bool alnum(std::uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool matches_at(std::string_view b, std::size_t p, std::string_view prefix, Encoding e) {
  const std::size_t w = width(e);
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    auto c = char_at(b, p + k * w, e);
    if (!c || fold(*c) != fold(static_cast<std::uint8_t>(prefix[k]))) return false;
  }
  return true;
}

bool boundary_at(std::string_view b, std::size_t p, Encoding e) {
  const std::size_t w = width(e);
  if (p < w) return true;
  auto c = char_at(b, p - w, e);
  return !c || !alnum(*c);
}

// Calls `at` with each position, in order, whose unit is the prefix's first character in either
// case (a match starts nowhere else), until it answers true. Each case's next place is found with
// memchr, which a header of camera data (a maker note of tens of kilobytes) passes through fast.
template <class At>
void first_units(std::string_view b, std::string_view prefix, Encoding e, At at) {
  constexpr auto npos = std::string_view::npos;
  // The unit's ASCII byte: at the position itself, or one on in big-endian UTF-16.
  const std::size_t off = e == Encoding::Utf16Be ? 1 : 0;
  const char lower = static_cast<char>(fold(static_cast<std::uint8_t>(prefix[0])));
  const char upper = lower >= 'a' && lower <= 'z' ? static_cast<char>(lower - 32) : lower;
  std::size_t lo = b.find(lower, off);
  std::size_t up = upper == lower ? npos : b.find(upper, off);
  for (;;) {
    const std::size_t q = std::min(lo, up);
    if (q == npos || at(q - off)) return;
    if (q == lo) lo = b.find(lower, q + 1);
    else up = b.find(upper, q + 1);
  }
}

std::vector<std::size_t> find_plain(std::string_view b, std::string_view prefix, Encoding e) {
  std::vector<std::size_t> out;
  if (prefix.empty()) return out;
  first_units(b, prefix, e, [&](std::size_t p) {
    if (matches_at(b, p, prefix, e)) out.push_back(p);
    return false;
  });
  return out;
}

}  // namespace

std::optional<std::uint32_t> reference_value(std::string_view name, bool upper_x) {
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "amp") return '&';
  if (name == "apos") return '\'';
  if (name == "quot") return '"';
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  std::uint64_t v = 0;
  std::string_view digits = name.substr(1);
  int base = 10;
  if (digits[0] == 'x' || (upper_x && digits[0] == 'X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char ch : digits) {
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (base == 16 && ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (base == 16 && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else return std::nullopt;
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

std::string lossy_utf8(std::string_view s) {
  if (pexa_core::text::is_valid_utf8(s)) return std::string(s);
  std::string out;
  for (std::size_t i = 0; i < s.size();) pexa_core::text::append_utf8(out, pexa_core::text::next_code_point(s, i));
  return out;
}

std::vector<std::size_t> find_prefix(std::string_view text, std::string_view prefix, Encoding encoding) {
  std::vector<std::size_t> out;
  if (prefix.empty()) return out;
  first_units(text, prefix, encoding, [&](std::size_t p) {
    if (matches_at(text, p, prefix, encoding) && boundary_at(text, p, encoding)) out.push_back(p);
    return false;
  });
  return out;
}

std::vector<std::size_t> find_escaped_prefix(std::string_view b, std::string_view prefix, bool bounded) {
  std::vector<std::size_t> out;
  const std::size_t n = prefix.size();
  if (n == 0) return out;
  const std::size_t reach = 12 * n;
  std::vector<std::pair<std::size_t, std::size_t>> windows;
  for (std::size_t i = b.find('&'); i != std::string_view::npos; i = b.find('&', i + 1)) {
    const std::size_t lo = i > reach ? i - reach : 0;
    const std::size_t hi = std::min(b.size(), i + reach + 1);
    if (!windows.empty() && lo <= windows.back().second) windows.back().second = std::max(windows.back().second, hi);
    else windows.emplace_back(lo, hi);
  }
  for (const auto& [lo, hi] : windows) {
    std::string dec;
    std::vector<std::size_t> at;
    std::size_t i = lo;
    while (i < hi) {
      if (b[i] == '&') {
        const auto semi = b.substr(i + 1, std::min<std::size_t>(11, hi - i - 1)).find(';');
        if (semi != std::string_view::npos) {
          if (auto cp = reference_value(b.substr(i + 1, semi), true)) {
            const std::size_t before = dec.size();
            pexa_core::text::append_utf8(dec, *cp);
            at.resize(dec.size(), i);
            (void)before;
            i += semi + 2;
            continue;
          }
        }
      }
      dec.push_back(b[i]);
      at.push_back(i);
      ++i;
    }
    const auto hits = bounded ? find_prefix(dec, prefix, Encoding::Byte) : find_plain(dec, prefix, Encoding::Byte);
    for (auto h : hits) out.push_back(at[h]);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool spells_prefix_raw(std::string_view buffer, std::string_view prefix) {
  if (prefix.empty()) return false;
  for (auto e : kEncodings) {
    bool found = false;
    first_units(buffer, prefix, e, [&](std::size_t p) { return found = matches_at(buffer, p, prefix, e); });
    if (found) return true;
  }
  return !find_escaped_prefix(buffer, prefix, false).empty();
}

XmlText xml_text(std::string_view b, const std::vector<std::size_t>& offsets) {
  XmlText out;
  auto copy = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      out.bytes.push_back(b[k]);
      out.offsets.push_back(offsets[k]);
    }
  };
  auto starts = [&](std::size_t i, std::string_view token) { return b.substr(i, token.size()) == token; };
  std::size_t i = 0;
  while (i < b.size()) {
    std::string_view close;
    std::size_t open = 0;
    if (starts(i, "<![CDATA[")) close = "]]>", open = 9;
    else if (starts(i, "<!--")) close = "-->", open = 4;
    else if (starts(i, "<?")) close = "?>", open = 2;
    if (!close.empty()) {
      const auto end = b.find(close, i + open);
      const std::size_t stop = end == std::string_view::npos ? b.size() : end + close.size();
      copy(i, stop);
      i = stop;
      continue;
    }
    if (b[i] != '&') {
      copy(i, i + 1);
      ++i;
      continue;
    }
    const auto stop = b.find_first_of(";&<", i + 1);
    if (stop != std::string_view::npos && b[stop] == ';') {
      const auto name = b.substr(i + 1, stop - i - 1);
      if (auto cp = reference_value(name, false)) {
        std::string enc;
        pexa_core::text::append_utf8(enc, *cp);
        for (char ch : enc) {
          out.bytes.push_back(ch);
          out.offsets.push_back(offsets[i]);
        }
      } else {
        out.unresolved.emplace_back(out.bytes.size(), stop + 1 - i);
        copy(i, stop + 1);
      }
      i = stop + 1;
      continue;
    }
    // An "&" that does not close: the run that follows it goes along unresolved.
    std::size_t j = i + 1;
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    if (j < b.size() && b[j] == '#') {
      ++j;
      if (j < b.size() && (b[j] == 'x' || b[j] == 'X')) {
        ++j;
        while (j < b.size() && hex(b[j])) ++j;
      } else {
        while (j < b.size() && b[j] >= '0' && b[j] <= '9') ++j;
      }
    } else {
      while (j < b.size() && alnum(static_cast<std::uint8_t>(b[j]))) ++j;
    }
    out.unresolved.emplace_back(out.bytes.size(), j - i);
    copy(i, j);
    i = j;
  }
  return out;
}

ValueReading parse_value(std::string_view text, std::string_view prefix) {
  const auto hits = find_prefix(text, prefix, Encoding::Byte);
  if (hits.empty()) return {};
  ValueReading other{ValueReading::Kind::Other, {}};
  if (hits.size() > 1) return other;
  auto trim = [](std::string_view s) {
    while (!s.empty() && is_space(static_cast<std::uint8_t>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && is_space(static_cast<std::uint8_t>(s.back()))) s.remove_suffix(1);
    return s;
  };
  auto t = trim(text);
  if (t.size() < prefix.size() || !matches_at(t, 0, prefix, Encoding::Byte)) return other;
  t.remove_prefix(prefix.size());
  CodeSet codes;
  while (true) {
    const auto comma = t.find(',');
    auto piece = trim(t.substr(0, comma));
    if (piece.empty()) return other;
    std::string code;
    for (char ch : piece) {
      const auto c = static_cast<std::uint8_t>(ch);
      if (c < 0x20 || c > 0x7E) return other;
      code.push_back(static_cast<char>(fold(c)));
    }
    codes.insert(std::move(code));
    if (comma == std::string_view::npos) break;
    t.remove_prefix(comma + 1);
  }
  return {ValueReading::Kind::Codes, std::move(codes)};
}

std::size_t code_end(std::string_view b, std::size_t p, Encoding e, std::size_t n) {
  const std::size_t w = width(e);
  auto is = [&](std::size_t at, auto pred) {
    auto c = char_at(b, at, e);
    return c && pred(*c);
  };
  auto run = [&](std::size_t at) {
    while (is(at, alnum)) at += w;
    return at;
  };
  auto blank = [](std::uint8_t c) { return c == ' ' || c == '\t'; };
  std::size_t q = p + n * w;
  std::size_t end = run(q);
  if (end == q) return q;
  std::size_t at = end;
  while (true) {
    while (is(at, blank)) at += w;
    if (!is(at, [](std::uint8_t c) { return c == ','; })) break;
    at += w;
    while (is(at, blank)) at += w;
    if (is(at, [](std::uint8_t c) { return c >= 'A' && c <= 'Z'; }) &&
        is(at + w, [](std::uint8_t c) { return c >= 'a' && c <= 'z'; }))
      break;
    const std::size_t r = run(at);
    if (r == at) break;
    end = at = r;
  }
  return end;
}

std::vector<std::pair<std::size_t, std::size_t>> code_ranges(std::string_view buffer, std::size_t s, std::size_t e,
                                                             std::string_view prefix) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (prefix.empty()) return out;
  const auto b = buffer.substr(0, std::min(e, buffer.size()));
  for (auto enc : kEncodings) {
    std::vector<std::size_t> at;
    if (s < b.size() && matches_at(b, s, prefix, enc)) at.push_back(s);
    for (auto o : find_prefix(b, prefix, enc))
      if (o >= s) at.push_back(o);
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    for (auto o : at) out.emplace_back(o, code_end(b, o, enc, prefix.size()));
  }
  return out;
}

std::set<std::size_t> prefix_offsets(std::string_view buffer, std::size_t s, std::size_t e, std::string_view prefix) {
  std::set<std::size_t> out;
  const auto b = buffer.substr(0, std::min(e, buffer.size()));
  for (auto enc : kEncodings)
    for (auto o : find_prefix(b, prefix, enc))
      if (o >= s) out.insert(o);
  return out;
}

}  // namespace pexa_embed::carried
