#pragma once
// Popup menus the page describes row by row, and the jobs list's Job menu at the pointer. The
// menu is laid out into the shell's popup rows here, shown modally on the main thread, and
// the chosen row's id goes back to the page. A popup that cannot be shown answers as if
// nothing was chosen; its failure becomes the last fault the diagnostics readout shows.
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "desktop/app.hpp"
#include "desktop/dto.hpp"
#include "desktop/runtime.hpp"
#include "desktop/wire.hpp"
#include "platform/menu_model.hpp"

namespace pexa_desktop::popup {

// One row of a menu the page asks for: an item, a separator, a header or a submenu.
struct MenuEntry {
  enum class Kind { Item, Separator, Header, Submenu };
  Kind kind = Kind::Item;
  std::string id;                       // Item
  std::string title;                    // Item, Header, Submenu
  bool enabled = false;                 // Item
  std::optional<bool> checked;          // Item, Submenu
  std::optional<std::string> symbol;    // Item, Submenu; not drawn on this platform
  std::optional<std::string> subtitle;  // Item
  std::vector<MenuEntry> entries;       // Submenu

  static TypeRef describe(TypeCollection& types);
  // Objects only, tagged by "kind"; the array form is refused.
  static json::Read<MenuEntry> read(const json::Value& v);
};

// The shell's rows for the entries, numbering every item depth-first from 1 and appending its
// id to `ids` (item n's id at n-1). A subtitle becomes a dimmed row of its own after its item.
std::vector<pexa_platform::PopupRow> native_rows(const std::vector<MenuEntry>& entries, std::vector<std::string>& ids);

// The point in the view's pixels: CSS pixels times the page's zoom, rounded half away from
// zero and held within 32 bits (a value that is not a number gives 0). A zoom that is not a
// positive finite number counts as 1.
std::pair<int, int> view_point(double x, double y, std::optional<double> zoom);

// Shows the rows in front of the window and waits: the chosen id, or nothing. A failure is
// kept as "a popup menu: {sentence}". Runs the menu on the main thread.
Task<std::optional<std::string>> await_choice(const App& app, std::string window, std::vector<MenuEntry> entries,
                                              double x, double y);

// A popup failure is kept as the scans' last fault, which Diagnostics shows.
void set_fault(const App& app, std::string text);
std::optional<std::string> last_fault(const App& app);

Task<std::optional<std::string>> popup_menu(const Invoke& ctx, std::vector<MenuEntry> entries, double x, double y);
Task<void> popup_job_menu(const Invoke& ctx, dto::JobKey job, double x, double y);

}  // namespace pexa_desktop::popup
