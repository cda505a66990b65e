#include "platform/clock.hpp"

#include <time.h>

#include <cstdint>


#include "core/text.hpp"
#include "platform/file.hpp"
#include "platform/random.hpp"

namespace pexa_platform {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

void append_upper_hex(std::string& out, std::uint8_t b) {
  out.push_back(kUpperHex[b >> 4]);
  out.push_back(kUpperHex[b & 0xf]);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_uuid_form(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !is_hex(s[i])) return false;
  }
  return true;
}

// The kernel's id of the current boot, which changes at every start of the machine.
constexpr const char* kKernelBootId = "/proc/sys/kernel/random/boot_id";

std::optional<std::string> compute_boot_id() {
  std::array<std::uint8_t, 16> launch{};
  if (!random_bytes(launch).ok()) return std::nullopt;
  const std::string launch_id = launch_id_text(launch);
  auto kernel = read_file(kKernelBootId);
  if (!kernel) return launch_id;
  return boot_id_text(*kernel, launch_id);
}

}  // namespace

std::string uuid_text(const std::array<std::uint8_t, 16>& bytes) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    append_upper_hex(out, bytes[i]);
  }
  return out;
}

std::string launch_id_text(const std::array<std::uint8_t, 16>& bytes) {
  std::string out = "launch-";
  for (std::uint8_t b : bytes) append_upper_hex(out, b);
  return out;
}

std::string boot_id_text(std::string_view candidate, const std::string& launch_id) {
  const std::string_view trimmed = pexa_core::text::trim_white_space(candidate);
  if (!is_uuid_form(trimmed)) return launch_id;
  std::string out(trimmed);
  for (char& c : out)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

const std::optional<std::string>& boot_id() {
  static const std::optional<std::string> id = compute_boot_id();
  return id;
}

std::optional<std::int64_t> wall_clock_ms() {
  struct timespec ts {};
  if (::clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return std::nullopt;
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::optional<std::uint64_t> boot_clock_ms() {
  struct timespec ts {};
  if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0 || ts.tv_sec < 0) return std::nullopt;
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
}

std::optional<std::int32_t> local_offset_minutes(std::int64_t wall_ms) {
  // The second the instant falls in, rounded toward minus infinity.
  std::int64_t seconds = wall_ms / 1000;
  if (wall_ms % 1000 < 0) --seconds;
  const time_t t = static_cast<time_t>(seconds);
  if (static_cast<std::int64_t>(t) != seconds) return std::nullopt;
  // Pick up a change of the machine's time zone since the last reading.
  ::tzset();
  struct tm local {};
  if (::localtime_r(&t, &local) == nullptr) return std::nullopt;
  const std::int64_t ms = static_cast<std::int64_t>(local.tm_gmtoff) * 1000;
  const std::int64_t minutes = (ms + (ms > 0 ? 30000 : ms < 0 ? -30000 : 0)) / 60000;
  if (minutes < INT32_MIN || minutes > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(minutes);
}

std::optional<ClockReading> clock_reading() {
  const auto& id = boot_id();
  if (!id) return std::nullopt;
  const auto wall = wall_clock_ms();
  if (!wall) return std::nullopt;
  const auto mono = boot_clock_ms();
  if (!mono) return std::nullopt;
  const auto offset = local_offset_minutes(*wall);
  if (!offset) return std::nullopt;
  return ClockReading{*id, *wall, *mono, *offset};
}

}  // namespace pexa_platform
