#pragma once
// What commands and events need of the native menus: the preview item's handle, kept among
// the shared state by the menu bar once it is built, and the Photos menu's acts.
#include <functional>

#include "desktop/wire.hpp"

namespace pexa_desktop::menu {

// The File menu's preview item (id "quick-look").
struct QuickLookItem {
  // Sets whether the item is enabled; runs on the main thread, the caller waiting. Answers
  // whether the change was made.
  std::function<bool(bool enabled)> set_enabled;
};

enum class PhotosMenuAct { Hide, MoveTo, RemoveName, ShowHidden };

struct PhotosMenuActInfo {
  static constexpr std::string_view name = "PhotosMenuAct";
  static constexpr std::string_view module = "pexa_desktop_lib";
  static constexpr std::string_view doc = "A Photos menu press that acts on the photos the page has picked.";
  static constexpr std::array<EnumArm<PhotosMenuAct>, 4> arms{{
      {PhotosMenuAct::Hide, "hide", ""},
      {PhotosMenuAct::MoveTo, "moveTo", ""},
      {PhotosMenuAct::RemoveName, "removeName", ""},
      {PhotosMenuAct::ShowHidden, "showHidden", ""},
  }};
};

}  // namespace pexa_desktop::menu

namespace pexa_desktop {
template <>
struct Wire<menu::PhotosMenuAct> : StringEnumWire<menu::PhotosMenuAct, menu::PhotosMenuActInfo> {};
}  // namespace pexa_desktop
