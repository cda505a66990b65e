#pragma once
// Who a kept login is on this machine: the login as the operator typed it (normalised) and the
// account handle that names its stored items.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace pexa_session::account {

// The login with what a paste drags along cut from both ends: Unicode white space, C0 and C1
// controls, DEL, the soft hyphen, the zero-width and direction marks (U+200B to U+200F), the word
// joiner and invisible operators (U+2060 to U+2064) and the byte-order mark. Inner characters and
// letter case stay as typed; a login made only of such characters becomes empty.
std::string_view normalized_login(std::string_view login);

inline constexpr std::string_view kHandleRule = "an account handle must be 1-64 characters of [A-Za-z0-9_-]";

// True for 1 to 64 bytes, each an ASCII letter, digit, "_" or "-".
bool is_account_handle(std::string_view text);

// The name of one kept login on this machine.
class AccountHandle {
 public:
  static std::optional<AccountHandle> parse(std::string_view text);
  // 32 lower-case hexadecimal digits of 16 bytes (each byte high half first).
  static AccountHandle of_bytes(const std::array<std::uint8_t, 16>& bytes);

  const std::string& text() const { return text_; }
  friend bool operator==(const AccountHandle&, const AccountHandle&) = default;
  friend auto operator<=>(const AccountHandle&, const AccountHandle&) = default;

 private:
  explicit AccountHandle(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Reads a handle from a JSON string; a string that breaks the rule fails with `kHandleRule`.
pexa_core::json::Read<AccountHandle> read_handle(const pexa_core::json::Value& v);

}  // namespace pexa_session::account
