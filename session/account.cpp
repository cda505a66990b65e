#include "session/account.hpp"

#include <algorithm>
#include <vector>

#include "core/text.hpp"

namespace pexa_session::account {
namespace {

bool is_cut(char32_t c) {
  return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || c == 0x1680 || (c >= 0x2000 && c <= 0x200F) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || (c >= 0x205F && c <= 0x2064) || c == 0x3000 || c == 0xFEFF;
}

}  // namespace

std::string_view normalized_login(std::string_view login) {
  // The byte offsets at which each code point starts, and where the last one ends.
  std::size_t begin = login.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < login.size();) {
    const std::size_t at = i;
    const char32_t c = pexa_core::text::next_code_point(login, i);
    if (is_cut(c)) continue;
    begin = std::min(begin, at);
    end = i;
  }
  if (begin >= end) return login.substr(0, 0);
  return login.substr(begin, end - begin);
}

bool is_account_handle(std::string_view text) {
  return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
         });
}

std::optional<AccountHandle> AccountHandle::parse(std::string_view text) {
  if (!is_account_handle(text)) return std::nullopt;
  return AccountHandle(std::string(text));
}

AccountHandle AccountHandle::of_bytes(const std::array<std::uint8_t, 16>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0xF]);
  }
  return AccountHandle(std::move(text));
}

pexa_core::json::Read<AccountHandle> read_handle(const pexa_core::json::Value& v) {
  if (!v.is_string()) return pexa_core::err(pexa_core::json::invalid_type(v, "a string"));
  auto handle = AccountHandle::parse(v.string);
  if (!handle) return pexa_core::err(pexa_core::json::custom(std::string(kHandleRule), v));
  return *std::move(handle);
}

}  // namespace pexa_session::account
