#pragma once
// The application's menu bar as a model: items, check items, separators, the platform's own
// items and submenus, each known by a handle that stays valid for the process. Every window
// shows the one model; a shell that draws bars watches the changes and redraws the items on
// every bar. Popup menus are described by rows of their own and never enter the model.
//
// The model takes its own lock for each call, so a reader on another thread sees whole
// changes; the press handler and the watcher are called without that lock held.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace pexa_platform {

using MenuHandle = std::uint32_t;

enum class MenuKind { Item, Check, Separator, Submenu, Platform };

// The platform's own items: each acts by itself on the window whose bar was used.
enum class MenuRole { Undo, Redo, Cut, Copy, Paste, SelectAll, Minimize, CloseWindow, About };

struct MenuNode {
  MenuKind kind = MenuKind::Item;
  std::string id{};           // what a press reports; empty for separators, submenus and platform items
  std::string text{};         // "&" marks the access key, "&&" is a literal "&"; empty on a platform item keeps its own text
  std::string accelerator{};  // "CmdOrCtrl+F", "Delete", …; empty for none
  bool enabled = true;
  bool checked = false;
  MenuRole role = MenuRole::Undo;  // platform items only
  std::vector<MenuHandle> children{};  // submenus only
  MenuHandle parent = 0;             // 0: not attached (or a top-level submenu)
};

// What changed, for a shell that draws bars.
struct MenuChange {
  enum class Kind { Text, Enabled, Checked, Appended, Removed, Bar };
  Kind kind = Kind::Text;
  MenuHandle item = 0;
  MenuHandle submenu = 0;  // Appended, Removed
};

// The text a platform item shows when it keeps its own.
std::string_view platform_text(MenuRole role);

class MenuModel {
 public:
  // A new node, not yet in any submenu.
  MenuHandle make(MenuNode node);
  // Puts the node at the end of the submenu; false when either is unknown, the first is no
  // submenu, or the node already sits in one.
  bool append(MenuHandle submenu, MenuHandle item);
  // Takes the node out of the submenu (it stays known, detached); false when it is not there.
  bool remove(MenuHandle submenu, MenuHandle item);
  bool set_text(MenuHandle item, std::string text);
  bool set_enabled(MenuHandle item, bool enabled);
  bool set_checked(MenuHandle item, bool checked);
  // The bar's submenus, in order.
  void set_bar(std::vector<MenuHandle> submenus);

  std::optional<MenuNode> node(MenuHandle item) const;
  std::vector<MenuHandle> bar() const;
  bool built() const;
  // The handle of the item with that id that is on the bar now (first in bar order).
  std::optional<MenuHandle> find(std::string_view id) const;

  // One line per row, indented two spaces per level: "_File", "  _Open Job… [Ctrl+L] (disabled)",
  // "  ---", "  [x] Show _Tips". The text is shown as a bar draws it ("&" as "_").
  std::string dump() const;

  // The handler of every press of an item or check item (never a platform item).
  void set_press_handler(std::function<void(const std::string& id)> handler);
  // Reports the press of the node as a click would: nothing for a disabled, unknown or
  // detached node, a platform item, a separator or a submenu. Answers whether it was reported.
  bool press(MenuHandle item);
  // Presses the enabled item with that id on the bar.
  bool press_id(std::string_view id);

  void set_watcher(std::function<void(const MenuChange&)> watcher);

 private:
  bool attached(MenuHandle item) const;  // lock held
  void changed(const MenuChange& change);

  mutable std::mutex mutex_;
  std::unordered_map<MenuHandle, MenuNode> nodes_;
  std::vector<MenuHandle> bar_;
  bool built_ = false;
  MenuHandle next_ = 1;
  std::function<void(const std::string&)> handler_;
  std::function<void(const MenuChange&)> watcher_;
};

// "&" turned into the "_" a GTK label marks its access key with, "&&" into a literal "&"; a
// literal "_" is doubled.
std::string underline_label(std::string_view text);
// Outside words (a roster's, the page's) as an item's text that shows them as written: every
// "&" doubled, so that none marks an access key.
std::string literal_label(std::string_view text);
// "CmdOrCtrl+F" as GTK's accelerator syntax ("<Primary>f"); "NumpadAdd" is drawn as the plus key
// ("Ctrl++", which the page takes from either plus key);
// empty when the string names no key.
std::string gtk_accelerator(std::string_view accelerator);

// ---- Popup menus ----

// One row of a popup menu as the shell draws it: literal text, no access keys.
struct PopupRow {
  enum class Kind { Item, Separator, Header, Subtitle, Submenu };
  Kind kind = Kind::Item;
  std::string title;
  std::uint32_t command = 0;  // items: 1 and up
  std::string id;             // items: the page's own name, for scripted choosers
  bool enabled = true;
  bool checked = false;
  std::vector<PopupRow> rows;  // submenus
};

struct PopupChosen {
  std::uint32_t command = 0;
};
struct PopupDismissed {};
struct PopupFailed {
  std::string sentence;
};
using PopupOutcome = std::variant<PopupChosen, PopupDismissed, PopupFailed>;

}  // namespace pexa_platform
