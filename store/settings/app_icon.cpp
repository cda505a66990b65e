#include "store/settings/app_icon.hpp"

#include <cstdint>
#include <system_error>

#include "core/text.hpp"
#include "platform/file.hpp"
#include "store/settings/settings_file.hpp"

namespace pexa_store::settings::app_icon {

std::string_view name_of(AppIconChoice choice) { return pexa_core::wire::Wire<AppIconChoice>::tag(choice); }

std::optional<AppIconChoice> read_choice(const std::filesystem::path& app_data) {
  auto bytes = pexa_platform::read_file(app_data / kFileName);
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return AppIconChoice::WarmReveal;
    return std::nullopt;
  }
  if (!pexa_core::text::is_valid_utf8(*bytes)) return std::nullopt;
  std::string_view text = pexa_core::text::trim_white_space(*bytes);
  for (const auto& arm : AppIconChoiceInfo::arms)
    if (arm.tag == text) return arm.value;
  return std::nullopt;
}

bool write_choice(const std::filesystem::path& app_data, AppIconChoice choice) {
  if (choice == AppIconChoice::WarmReveal) return settings::remove(app_data, kFileName);
  return settings::write(app_data, kFileName, name_of(choice));
}

bool drawn_at_launch(const std::optional<AppIconChoice>& choice) {
  return choice == AppIconChoice::InsideOut || choice == AppIconChoice::PlumAnchor;
}

namespace {

std::uint32_t le(std::string_view b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

std::filesystem::path icon_path(AppIconChoice choice, const std::filesystem::path& resources) {
  return resources / "icons/alternates" / (std::string(name_of(choice)) + ".ico");
}

}  // namespace

std::optional<std::vector<std::string>> icon_images(std::string_view ico) {
  if (ico.size() < 6 || le(ico, 0, 2) != 0 || le(ico, 2, 2) != 1) return std::nullopt;
  std::size_t count = le(ico, 4, 2);
  if (count < 1) return std::nullopt;
  bool png256 = false, has16 = false, has32 = false;
  std::vector<std::string> images;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t entry = 6 + 16 * i;
    if (entry + 16 > ico.size()) return std::nullopt;
    std::uint64_t length = le(ico, entry + 8, 4), start = le(ico, entry + 12, 4);
    if (start + length > ico.size()) return std::nullopt;
    std::uint32_t width = static_cast<unsigned char>(ico[entry]);
    if (width == 0) width = 256;
    std::string_view image = ico.substr(start, length);
    bool png = image.size() >= 8 && image.substr(0, 8) == kPngSignature;
    png256 = png256 || (width == 256 && png);
    has16 = has16 || width == 16;
    has32 = has32 || width == 32;
    if (png) images.emplace_back(image);
  }
  if (!png256 || !has16 || !has32) return std::nullopt;
  return images;
}

std::optional<std::vector<std::string>> shipped_images(AppIconChoice choice, const std::filesystem::path& resources) {
  auto bytes = pexa_platform::read_file(icon_path(choice, resources));
  if (!bytes) return std::nullopt;
  return icon_images(*bytes);
}

}  // namespace pexa_store::settings::app_icon
