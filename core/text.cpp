#include "core/text.hpp"

#include <unicode/uchar.h>
#include <zlib.h>

namespace pexa_core::text {

std::uint32_t crc32(std::string_view bytes, std::uint32_t seed) {
  uLong c = seed;
  const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    const uInt chunk = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
    c = ::crc32(c, p, chunk);
    p += chunk;
    left -= chunk;
  }
  return static_cast<std::uint32_t>(c);
}

std::uint32_t fnv1a32(std::string_view bytes) {
  std::uint32_t h = 0x811c9dc5u;
  for (unsigned char b : bytes) {
    h ^= b;
    h *= 0x01000193u;
  }
  return h;
}

std::string hex8(std::uint32_t v) {
  static const char digits[] = "0123456789abcdef";
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = digits[v & 0xf];
    v >>= 4;
  }
  return out;
}

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xf]);
  }
  return out;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto bad = [&]() -> char32_t {
    ++i;
    return 0xFFFD;
  };
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len;
  char32_t c;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    c = b0 & 0x07;
  } else {
    return bad();
  }
  if (i + static_cast<std::size_t>(len) > s.size()) return bad();
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) return bad();
    c = (c << 6) | (b & 0x3F);
  }
  if ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (len == 4 && (c < 0x10000 || c > 0x10FFFF))) {
    return bad();
  }
  i += static_cast<std::size_t>(len);
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {  // plain ASCII, most of any text
      ++i;
      continue;
    }
    const std::size_t at = i;
    const char32_t c = next_code_point(s, i);
    if (c == 0xFFFD && !(i - at == 3 && static_cast<unsigned char>(s[at]) == 0xEF)) return false;
  }
  return true;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t i = start;
    const char32_t c = next_code_point(s, i);
    if (!is_white_space(c) || c == 0xFFFD) break;
    start = i;
  }
  std::size_t end = s.size();
  while (end > start) {
    std::size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
    std::size_t i = b;
    const char32_t c = next_code_point(s, i);
    if (i != end || !is_white_space(c) || c == 0xFFFD) break;
    end = b;
  }
  return s.substr(start, end - start);
}

bool is_blank(std::string_view s) { return trim_white_space(s).empty(); }

std::string isolated(std::string_view outside) {
  // The isolate marks U+2066..U+2069 are E2 81 A6..A9 in UTF-8; no other character's bytes hold
  // that sequence, so they are found byte by byte.
  constexpr std::string_view kOpen = "\u2068", kClose = "\u2069";
  std::string out(kOpen);
  out.reserve(outside.size() + 2 * kOpen.size());
  std::size_t open = 0;
  for (std::size_t i = 0; i < outside.size(); ++i) {
    if (i + 2 < outside.size() && outside[i] == '\xE2' && outside[i + 1] == '\x81') {
      const auto third = static_cast<unsigned char>(outside[i + 2]);
      if (third >= 0xA6 && third <= 0xA8) {
        ++open;
      } else if (third == 0xA9) {
        if (open == 0) {
          i += 2;
          continue;
        }
        --open;
      }
    }
    out += outside[i];
  }
  for (; open > 0; --open) out += kClose;
  out += kClose;
  return out;
}

}  // namespace pexa_core::text
