#include "store/settings/tile_size.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include "core/text.hpp"
#include "store/settings/settings_file.hpp"

namespace pexa_store::settings::tile_size {

std::uint16_t held(std::uint64_t percent) {
  return static_cast<std::uint16_t>(std::clamp<std::uint64_t>(percent, kLeast, kLargest));
}

std::uint16_t stored(const std::filesystem::path& folder) {
  auto bytes = settings::read(folder, kFileName);
  if (!bytes || !pexa_core::text::is_valid_utf8(*bytes)) return kLeast;
  std::string_view text = pexa_core::text::trim_white_space(*bytes);
  // A signed decimal: an optional sign, then digits only. from_chars takes no "+".
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return kLeast;
  }
  if (text.empty()) return kLeast;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return kLeast;
  if (value <= kLeast) return kLeast;
  return held(static_cast<std::uint64_t>(value));
}

std::uint16_t choose(const std::filesystem::path& folder, std::uint16_t percent) {
  std::uint16_t size = held(percent);
  if (size == kLeast) (void)settings::remove(folder, kFileName);
  else (void)settings::write(folder, kFileName, std::to_string(size));
  return size;
}

}  // namespace pexa_store::settings::tile_size
