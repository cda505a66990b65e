// Name folding for searches and the drawn form of a person's name.
#include "core/roster.hpp"
#include "core/roster/casing.hpp"
#include "core/text.hpp"

namespace pexa_core::roster {
using casing::append_folded;
using casing::for_each_word;

std::string fold_name_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_folded(out, text);
  return out;
}

void fold_name(std::string_view text, std::vector<std::string>& words) {
  for_each_word(text, [&](std::string_view word) {
    words.push_back(fold_name_chars(word));
    // Pieces between characters that are not alphanumeric.
    const std::size_t whole = words.size();
    std::size_t i = 0;
    std::size_t start = std::string_view::npos;
    std::size_t pieces = 0;
    auto piece = [&](std::string_view p) {
      ++pieces;
      words.push_back(fold_name_chars(p));
    };
    while (i < word.size()) {
      const std::size_t at = i;
      const char32_t c = text::next_code_point(word, i);
      const bool alnum = !(c == 0xFFFD && i - at == 1) && casing::is_alphanumeric(c);
      if (!alnum) {
        if (start != std::string_view::npos) piece(word.substr(start, at - start));
        start = std::string_view::npos;
      } else if (start == std::string_view::npos) {
        start = at;
      }
    }
    if (start != std::string_view::npos) piece(word.substr(start));
    if (pieces < 2) words.resize(whole);
  });
}

std::string display_name(std::string_view first, std::string_view second, std::string_view separator) {
  const std::string_view a = text::trim_white_space(first);
  const std::string_view b = text::trim_white_space(second);
  std::string out;
  if (!a.empty() && !b.empty()) {
    out.reserve(a.size() + separator.size() + b.size());
    out += a;
    out += separator;
    out += b;
  } else if (!a.empty()) {
    out = a;
  } else {
    out = b;
  }
  return out;
}

std::string display_name(std::string_view given_name, std::string_view family_name, SubjectOrder order) {
  return order == SubjectOrder::GivenName ? display_name(given_name, family_name, " ")
                                          : display_name(family_name, given_name, ", ");
}

}  // namespace pexa_core::roster
