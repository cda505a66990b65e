#pragma once
// A SHA-256 digest as records hold it: 32 bytes when its text is 64 lowercase hexadecimal digits,
// else that text as it came (kept so that it is written back exactly as it was read). Two digests
// are equal when their texts are.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace pexa_core {

class Digest {
 public:
  using Bytes = std::array<std::uint8_t, 32>;

  Digest() = default;  // the empty text
  Digest(std::string_view text);  // NOLINT: read as the text it is
  Digest(const std::string& text) : Digest(std::string_view(text)) {}  // NOLINT
  Digest(const char* text) : Digest(std::string_view(text)) {}  // NOLINT

  // The text: 64 lowercase hexadecimal digits for bytes, else the text as it came.
  std::string text() const;
  void append_text(std::string& out) const;
  // The 32 bytes, when the text is their lowercase hexadecimal.
  const Bytes* bytes() const { return std::get_if<Bytes>(&value_); }
  bool empty() const;

  // Whether the digest's text is `text`.
  bool is_text(std::string_view text) const;

  friend bool operator==(const Digest&, const Digest&) = default;
  friend bool operator==(const Digest& d, std::string_view text) { return d.is_text(text); }
  friend bool operator==(const Digest& d, const std::string& text) { return d.is_text(text); }
  friend bool operator==(const Digest& d, const char* text) { return d.is_text(text); }
  std::size_t hash() const;

 private:
  std::variant<std::string, Bytes> value_;
};

}  // namespace pexa_core

template <>
struct std::hash<pexa_core::Digest> {
  std::size_t operator()(const pexa_core::Digest& d) const noexcept { return d.hash(); }
};
