#pragma once
// The text of a phone's clock screen (a QR code) and the four-digit session code that ties a
// photographed screen to the journal of the phone that showed it.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.hpp"

namespace pexa_core::clock {

namespace payload {

// A parsed clock screen: version digit, the phone's clock instant, its session code, the
// check value. Layout: 1 version digit, 13 instant digits, 4 session digits, 2 check digits.
struct ClockPayload {
  std::uint8_t version = 1;
  std::int64_t at_ms = 0;
  std::string session;
  std::uint32_t check = 0;
  friend bool operator==(const ClockPayload&, const ClockPayload&) = default;
};

// Why a text is not a clock screen. Arms in this order.
struct NotDigits {
  friend bool operator==(const NotDigits&, const NotDigits&) = default;
};
struct WrongLength {
  std::size_t len = 0;
  friend bool operator==(const WrongLength&, const WrongLength&) = default;
};
struct CheckMismatch {
  std::uint32_t stated = 0;
  std::uint32_t computed = 0;
  friend bool operator==(const CheckMismatch&, const CheckMismatch&) = default;
};
struct UnknownVersion {
  std::uint8_t version = 0;
  friend bool operator==(const UnknownVersion&, const UnknownVersion&) = default;
};
using PayloadFault = std::variant<NotDigits, WrongLength, CheckMismatch, UnknownVersion>;

// Total length of a clock screen's text, in bytes.
inline constexpr std::size_t PAYLOAD_LEN = 20;

// Reads a clock screen's text. Checks, in order: only ASCII digits, exactly 20 of them, the
// check digits (remainder of the first 18 digits by 97), then the version.
Result<ClockPayload, PayloadFault> parse(std::string_view text);

}  // namespace payload

// The four-digit code of one device's journal of one job: FNV-1a of "{device}:{job}" modulo
// 10000, zero-padded.
std::string session_code(std::string_view device_id, std::int64_t job_id);

}  // namespace pexa_core::clock
