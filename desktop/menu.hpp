#pragma once
// The native menu bar: its items and their identifiers, the handles kept among the shared
// state for the items that change later, the routing of every press, and the offers through
// which the page keeps the items in step with what its screens can do.
//
// Every change of an item is made on the main thread; a caller elsewhere waits for it. The
// records with a lock of their own (PhotosItems, GroupByMenu, FlagMenu) are never locked two
// at a time.
#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app.hpp"
#include "desktop/events.hpp"
#include "desktop/flag_menu.hpp"
#include "jobs/roster.hpp"
#include "desktop/runtime.hpp"
#include "desktop/wire.hpp"
#include "platform/menu_model.hpp"

namespace pexa_desktop::menu {

// The File menu's preview item (id "quick-look").
struct QuickLookItem {
  // Sets whether the item is enabled; runs on the main thread, the caller waiting. Answers
  // whether the change was made.
  std::function<bool(bool enabled)> set_enabled;
};

using pexa_platform::MenuHandle;

// ---- Item handles, registered by the bar ----

struct SearchItem {
  MenuHandle item = 0;
};
struct OpenJobItem {
  MenuHandle item = 0;
};
struct InspectorItem {
  MenuHandle item = 0;
};
struct ZoomItems {
  MenuHandle in = 0, out = 0;
};
struct ShowTipsItem {
  MenuHandle item = 0;
};
// "job-download", "job-reopen", "job-finish".
struct JobItems {
  std::array<MenuHandle, 3> items{};
};

// What the page's picked photos let the Photos menu offer.
struct PhotosOffer {
  bool hide = false;
  bool move_to = false;
  bool remove_name = false;
  bool show_hidden = false;
  static TypeRef describe(TypeCollection& types);
  static json::Read<PhotosOffer> read(const json::Value& v);
};

// "photos-hide", "photos-move", "photos-remove-name", "show-hidden".
struct PhotosItems {
  std::array<MenuHandle, 4> items{};
  std::mutex lock;
  PhotosOffer offer;      // under the lock
  bool practice = false;  // under the lock
};

struct GroupByMenu {
  MenuHandle submenu = 0;
  std::mutex lock;
  std::vector<std::string> choices;  // under the lock
  std::vector<MenuHandle> items;     // under the lock: "None", then one per choice
};

struct FlagMenu {
  MenuHandle submenu = 0;
  std::mutex lock;
  std::vector<MenuHandle> items;                      // under the lock
  std::optional<flag_menu::FlagMenuOffer> offer;      // under the lock
  bool practice = false;                              // under the lock
};

// ---- Labels ----

struct MnemonicGroup {
  std::string_view name;
  std::span<const std::string_view> labels;
};
// The "&" forms of the bar's labels, in the order they are searched.
std::span<const MnemonicGroup> mnemonic_labels();
// The first label of the group whose plain form (every "&" removed) is the plain label.
std::optional<std::string_view> find_mnemonic_label(std::string_view plain, std::span<const std::string_view> group);
// The "&" form of the label, or the label unchanged when no group holds it.
std::string windows_label(std::string_view plain);

// ---- The bar ----

// Builds every item and submenu, registers the handles and installs the bar on the shell.
// Answers the failure, if any. Main thread, before setup.
std::optional<std::string> build_menu_bar(App& app);

// Whether the practice window is the one in front, worked out afresh.
bool practice_in_front(const App& app);
// A window gained or lost the focus: the practice flag is worked out once and the Flag and
// Photos items follow it.
void on_focus_changed(const App& app);
// Sets the Show Tips check mark, where the bar registered it.
void set_show_tips(const App& app, bool shown);

// ---- Presses ----

// Every press of the bar and every chord the page forwards.
void menu_pressed(App& app, std::string_view id);
// "settings" always; the five chord items with handles as their handles say; else nothing.
std::optional<bool> item_enabled(const App& app, std::string_view id);
bool pressable_by_chord(std::string_view id, std::optional<bool> enabled);
std::optional<PhotosMenuAct> photos_act(std::string_view id);
// The forwarding script for a press handed to the practice window's page.
std::string practice_script(std::string_view id);
// "flag-menu:{Flag}:{1|0}" for a row.
std::string flag_item_id(const flag_menu::FlagMenuRow& row);
std::optional<flag_menu::FlagFromMenu> flag_from_press(const std::optional<flag_menu::FlagMenuOffer>& offer,
                                                       std::string_view id);
// Starts the act task: the main window forward, then the selected job's offer to the page.
void start_act_on_selected_job(const App& app);

// ---- Offers ----

void apply_photos_offer(const App& app, PhotosItems& items);  // the record's lock held

struct Entry {
  std::string id;
  std::string text;
  bool enabled = false;
  friend bool operator==(const Entry&, const Entry&) = default;
};
std::vector<Entry> flag_menu_entries(const std::optional<flag_menu::FlagMenuOffer>& offer, bool practice);
void rebuild_flag_menu(const App& app, FlagMenu& menu);
std::array<Entry, 3> job_menu_items(const std::optional<pexa_jobs::roster::RowOffer>& offer);
void apply_job_offer(const App& app, const std::optional<pexa_jobs::roster::RowOffer>& offer);

// ---- Commands ----

Task<void> press_menu_item(const Invoke& ctx, std::string id);
void offer_search(const Invoke& ctx, bool offered);
void offer_open_job(const Invoke& ctx, bool offered);
void offer_tile_zoom(const Invoke& ctx, bool larger, bool smaller);
void show_inspector(const Invoke& ctx, bool offered, bool showing);
void offer_photos(const Invoke& ctx, PhotosOffer offer);
void offer_group_by(const Invoke& ctx, std::vector<std::string> choices, std::optional<std::string> chosen);
void offer_flags(const Invoke& ctx, std::optional<flag_menu::FlagMenuOffer> offer);

}  // namespace pexa_desktop::menu
