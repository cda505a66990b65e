#pragma once
// Lower-casing, words and character classes used by the roster's names and values.
#include <string>
#include <string_view>

#include "core/text.hpp"

namespace pexa_core::roster::casing {

// The Unicode default full lower-casing of the whole text, context rules (final sigma)
// included. Malformed UTF-8 bytes are kept as they stand.
std::string lower_full(std::string_view text);

// Appends the lower-case mapping of one character on its own: the unconditional full mapping,
// no context rule (so a capital sigma always becomes U+03C3).
void append_lower_char(std::string& out, char32_t c);

// Appends the text lowered character by character as `append_lower_char` does; U+0080 to
// U+00BF and malformed bytes are copied unchanged.
void append_folded(std::string& out, std::string_view text);

// An ASCII letter or digit, or a character with the Alphabetic property or a numeric general
// category.
bool is_alphanumeric(char32_t c);

// Calls `word(w)` for each run of characters without the White_Space property, in order.
template <class F>
void for_each_word(std::string_view s, F&& word) {
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < s.size()) {
    const std::size_t at = i;
    const auto b = static_cast<unsigned char>(s[i]);
    bool space;
    if (b < 0x80) {
      ++i;
      space = (b >= 0x09 && b <= 0x0D) || b == 0x20;
    } else {
      const char32_t c = text::next_code_point(s, i);
      space = !(c == 0xFFFD && i - at == 1) && text::is_white_space(c);
    }
    if (space) {
      if (start != std::string_view::npos) word(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) word(s.substr(start));
}

}  // namespace pexa_core::roster::casing
