#include "core/json_text.hpp"

namespace pexa_core::json_text {

namespace {

// The string's characters with the escapes, without the quotation marks around them.
void escaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t plain = 0;  // the start of the bytes not yet written, none of them escaped
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(s, plain);
}

}  // namespace

void string(std::string& out, std::string_view s) {
  out += '"';
  escaped(out, s);
  out += '"';
}

void string(std::string& out, std::initializer_list<std::string_view> pieces) {
  out += '"';
  for (const std::string_view piece : pieces) escaped(out, piece);
  out += '"';
}

}  // namespace pexa_core::json_text
