#include "desktop/icon.hpp"

namespace pexa_desktop::icon {

using pexa_store::settings::app_icon::drawn_at_launch;
using pexa_store::settings::app_icon::shipped_images;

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
