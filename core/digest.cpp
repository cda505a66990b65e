#include "core/digest.hpp"

#include <array>
#include <cstdint>

namespace pexa_core {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

// Each byte's value as a lowercase hexadecimal digit, or -1.
constexpr std::array<std::int8_t, 256> kHexValue = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  for (int i = 0; i < 16; ++i) t[static_cast<unsigned char>(kDigits[i])] = static_cast<std::int8_t>(i);
  return t;
}();

}  // namespace

Digest::Digest(std::string_view text) {
  if (text.size() != 64) {
    value_ = std::string(text);
    return;
  }
  Bytes b{};
  // A character that is no lowercase hexadecimal digit sets the sign bit of `bad`: the text is then
  // kept as it came.
  int bad = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const int hi = kHexValue[static_cast<unsigned char>(text[2 * i])];
    const int lo = kHexValue[static_cast<unsigned char>(text[2 * i + 1])];
    bad |= hi | lo;
    b[i] = static_cast<std::uint8_t>(static_cast<unsigned>(hi) << 4 | static_cast<unsigned>(lo));
  }
  if (bad < 0) {
    value_ = std::string(text);
    return;
  }
  value_.emplace<Bytes>(b);
}

void Digest::append_text(std::string& out) const {
  if (const auto* b = bytes()) {
    const std::size_t at = out.size();
    out.resize(at + 64);
    for (std::size_t i = 0; i < b->size(); ++i) {
      out[at + 2 * i] = kDigits[(*b)[i] >> 4];
      out[at + 2 * i + 1] = kDigits[(*b)[i] & 15];
    }
    return;
  }
  out += std::get<std::string>(value_);
}

std::string Digest::text() const {
  if (const auto* s = std::get_if<std::string>(&value_)) return *s;
  std::string out;
  append_text(out);
  return out;
}

bool Digest::empty() const {
  const auto* s = std::get_if<std::string>(&value_);
  return s && s->empty();
}

bool Digest::is_text(std::string_view text) const {
  if (const auto* s = std::get_if<std::string>(&value_)) return std::string_view(*s) == text;
  if (text.size() != 64) return false;
  const auto& b = std::get<Bytes>(value_);
  for (std::size_t i = 0; i < b.size(); ++i)
    if (text[2 * i] != kDigits[b[i] >> 4] || text[2 * i + 1] != kDigits[b[i] & 15]) return false;
  return true;
}

std::size_t Digest::hash() const {
  if (const auto* b = bytes())
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
  return std::hash<std::string>{}(std::get<std::string>(value_));
}

}  // namespace pexa_core
