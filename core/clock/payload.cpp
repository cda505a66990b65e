#include "core/clock/payload.hpp"

#include "core/text.hpp"

namespace pexa_core::clock {

namespace payload {

Result<ClockPayload, PayloadFault> parse(std::string_view text) {
  for (char ch : text) {
    if (ch < '0' || ch > '9') return err(PayloadFault{NotDigits{}});
  }
  if (text.size() != PAYLOAD_LEN) return err(PayloadFault{WrongLength{text.size()}});

  auto digit = [&](std::size_t i) { return static_cast<std::uint32_t>(text[i] - '0'); };
  std::uint32_t computed = 0;
  for (std::size_t i = 0; i < 18; ++i) computed = (computed * 10 + digit(i)) % 97;
  const std::uint32_t stated = digit(18) * 10 + digit(19);
  if (stated != computed) return err(PayloadFault{CheckMismatch{stated, computed}});

  if (digit(0) != 1) return err(PayloadFault{UnknownVersion{static_cast<std::uint8_t>(digit(0))}});

  std::int64_t at_ms = 0;
  for (std::size_t i = 1; i <= 13; ++i) at_ms = at_ms * 10 + digit(i);

  ClockPayload out;
  out.version = 1;
  out.at_ms = at_ms;
  out.session = std::string(text.substr(14, 4));
  out.check = computed;
  return out;
}

}  // namespace payload

std::string session_code(std::string_view device_id, std::int64_t job_id) {
  std::string key(device_id);
  key += ':';
  key += std::to_string(job_id);
  const std::uint32_t code = text::fnv1a32(key) % 10000u;
  std::string out = std::to_string(code);
  return std::string(4 - out.size(), '0') + out;
}

}  // namespace pexa_core::clock
