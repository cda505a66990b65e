#include "core/roster/casing.hpp"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>

#include "core/text.hpp"

namespace pexa_core::roster::casing {
namespace {

bool is_ascii(std::string_view s) {
  for (unsigned char b : s) {
    if (b >= 0x80) return false;
  }
  return true;
}

void append_ascii_lower(std::string& out, std::string_view s) {
  for (char ch : s) out.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
}

// The root locale's case map; ICU allows concurrent use of a const map.
const UCaseMap* root_case_map() {
  static const UCaseMap* map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &status);
    return U_SUCCESS(status) ? m : nullptr;
  }();
  return map;
}

// ICU's UTF-8 lower-casing of well-formed text; false when ICU refused it.
bool icu_lower(std::string_view text, std::string& out) {
  const UCaseMap* map = root_case_map();
  if (map == nullptr || text.size() > 0x3fffffff) return false;
  std::string buf(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToLower(map, buf.data(), static_cast<int32_t>(buf.size()), text.data(),
                                           static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      buf.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status) || n < 0) return false;
    buf.resize(static_cast<std::size_t>(n));
    out += buf;
    return true;
  }
  return false;
}

}  // namespace

std::string lower_full(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  if (is_ascii(text)) {
    append_ascii_lower(out, text);
    return out;
  }
  // Lower each well-formed stretch whole (so final sigma sees its context); a malformed byte
  // is kept as it stands and breaks the context there.
  std::size_t i = 0;
  std::size_t start = 0;
  auto flush = [&](std::size_t end) {
    if (end > start) {
      const std::string_view part = text.substr(start, end - start);
      if (!icu_lower(part, out)) out += part;
    }
  };
  while (i < text.size()) {
    const std::size_t at = i;
    const char32_t c = text::next_code_point(text, i);
    if (c == 0xFFFD && !(i - at == 3 && text.substr(at, 3) == "\xEF\xBF\xBD")) {
      flush(at);
      out += text.substr(at, i - at);
      start = i;
    }
  }
  flush(text.size());
  return out;
}

void append_lower_char(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
    return;
  }
  // The one unconditional full mapping that differs from the simple one (a test holds ICU's
  // per-character full mapping against this for every code point).
  if (c == 0x130) {
    out += "i\xCC\x87";
    return;
  }
  text::append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
}

void append_folded(std::string& out, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b));
      ++i;
      continue;
    }
    const std::size_t at = i;
    const char32_t c = text::next_code_point(s, i);
    if (c < 0xC0 || (c == 0xFFFD && i - at == 1)) {
      out += s.substr(at, i - at);
    } else {
      append_lower_char(out, c);
    }
  }
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace pexa_core::roster::casing
