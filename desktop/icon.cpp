#include "desktop/icon.hpp"

namespace pexa_desktop::icon {

TypeRef AppIconRow::describe(TypeCollection& types) {
  return describe_named(types, "pexa_desktop_lib::icon", "AppIconRow", "One row of the app icon chooser.",
                        [&](NamedType& t) {
                          t.fields.push_back(field<AppIconChoice>(types, "choice", "The icon."));
                          t.fields.push_back(field<std::string>(types, "name", "Its display name."));
                        });
}

json::Ordered AppIconRow::write(const AppIconRow& row) {
  json::Ordered j = json::Ordered::object();
  j["choice"] = Wire<AppIconChoice>::write(row.choice);
  j["name"] = row.name;
  return j;
}

std::vector<AppIconRow> app_icon_rows() {
  return {
      {AppIconChoice::WarmReveal, "Warm Reveal"},
      {AppIconChoice::InsideOut, "Inside Out"},
      {AppIconChoice::PlumAnchor, "Plum Anchor"},
  };
}

}  // namespace pexa_desktop::icon

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "core/text.hpp"
#include "desktop/settings_file.hpp"
#include "platform/file.hpp"

namespace pexa_desktop::icon {

TypeRef AppIconChosen::describe(TypeCollection& types) {
  return describe_named(types, "pexa_desktop_lib::icon", "AppIconChosen", "What choosing an app icon came to.",
                        [&](NamedType& t) {
                          t.shape = NamedType::Shape::Adjacent;
                          t.tag = "outcome";
                          t.content = "detail";
                          VariantDesc applied("applied", "The windows show the choice, and the next launch draws it too.");
                          applied.content = std::make_unique<TypeRef>(Wire<AppIconChoice>::describe(types));
                          VariantDesc refused("refused", "Nothing changed on screen, and the kept choice is as before.");
                          refused.content = std::make_unique<TypeRef>(Wire<AppIconRefusal>::describe(types));
                          t.variants.push_back(std::move(applied));
                          t.variants.push_back(std::move(refused));
                        });
}

json::Ordered AppIconChosen::write(const AppIconChosen& c) {
  json::Ordered j = json::Ordered::object();
  j["outcome"] = c.applied ? "applied" : "refused";
  j["detail"] = c.applied ? Wire<AppIconChoice>::write(*c.applied) : Wire<AppIconRefusal>::write(c.refused);
  return j;
}

std::string_view name_of(AppIconChoice choice) { return Wire<AppIconChoice>::tag(choice); }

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
  if (choice == AppIconChoice::WarmReveal) return settings_file::remove(app_data, kFileName);
  return settings_file::write(app_data, kFileName, name_of(choice));
}

namespace {

std::uint32_t le(std::string_view b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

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

namespace {

std::filesystem::path icon_path(AppIconChoice choice, const std::filesystem::path& resources) {
  return resources / "icons/alternates" / (std::string(name_of(choice)) + ".ico");
}

// The images of the choice's icon file, when it reads whole and passes the check.
std::optional<std::vector<std::string>> shipped_images(AppIconChoice choice, const std::filesystem::path& resources) {
  auto bytes = pexa_platform::read_file(icon_path(choice, resources));
  if (!bytes) return std::nullopt;
  return icon_images(*bytes);
}

}  // namespace

bool icons_shipped(const std::optional<std::filesystem::path>& resources) {
  if (!resources) return false;
  return std::all_of(AppIconChoiceInfo::arms.begin(), AppIconChoiceInfo::arms.end(),
                     [&](const auto& arm) { return shipped_images(arm.value, *resources).has_value(); });
}

std::optional<AppIconRefusal> set_window_icon(pexa_platform::Shell& shell, AppIconChoice choice,
                                              const std::filesystem::path& resources,
                                              const std::vector<std::string>& labels) {
  if (labels.empty()) return AppIconRefusal::CouldNotDraw;
  auto images = shipped_images(choice, resources);
  if (!images) return AppIconRefusal::NotShipped;
  bool drawn = false;
  shell.run_on_main_and_wait([&] { drawn = shell.set_window_icons(labels, *images); });
  if (!drawn) return AppIconRefusal::NotShipped;
  return std::nullopt;
}

AppIconChosen choose(pexa_platform::Shell& shell, const std::optional<std::filesystem::path>& app_data,
                     const std::optional<std::filesystem::path>& resources, AppIconChoice choice) {
  if (!resources) return {std::nullopt, AppIconRefusal::NotShipped};
  if (!app_data) return {std::nullopt, AppIconRefusal::CouldNotDraw};
  std::optional<AppIconChoice> before = read_choice(*app_data);
  if (!write_choice(*app_data, choice)) return {std::nullopt, AppIconRefusal::CouldNotKeep};
  std::vector<std::string> labels;
  shell.run_on_main_and_wait([&] { labels = shell.window_labels(); });
  auto refused = set_window_icon(shell, choice, *resources, labels);
  if (!refused) return {choice, {}};
  (void)write_choice(*app_data, before.value_or(AppIconChoice::WarmReveal));
  return {std::nullopt, *refused};
}

namespace {

bool drawn_at_launch(const std::optional<AppIconChoice>& choice) {
  return choice == AppIconChoice::InsideOut || choice == AppIconChoice::PlumAnchor;
}

}  // namespace

bool apply_at_start(pexa_platform::Shell& shell, const std::optional<std::filesystem::path>& app_data,
                    const std::optional<std::filesystem::path>& resources) {
  if (!app_data) return false;
  // The default design is every window's icon unless a window is given another.
  if (resources)
    if (auto images = shipped_images(AppIconChoice::WarmReveal, *resources)) (void)shell.set_default_icons(*images);
  auto choice = read_choice(*app_data);
  if (drawn_at_launch(choice) && resources) (void)set_window_icon(shell, *choice, *resources, shell.window_labels());
  return true;
}

void apply_to_window(pexa_platform::Shell& shell, const std::optional<std::filesystem::path>& app_data,
                     const std::optional<std::filesystem::path>& resources, const std::string& label) {
  if (!app_data || !resources) return;
  auto choice = read_choice(*app_data);
  if (drawn_at_launch(choice)) (void)set_window_icon(shell, *choice, *resources, {label});
}

}  // namespace pexa_desktop::icon
