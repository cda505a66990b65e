#include "platform/menu_model.hpp"

#include <algorithm>
#include <cctype>

namespace pexa_platform {

std::string_view platform_text(MenuRole role) {
  switch (role) {
    case MenuRole::Undo: return "&Undo";
    case MenuRole::Redo: return "&Redo";
    case MenuRole::Cut: return "Cu&t";
    case MenuRole::Copy: return "&Copy";
    case MenuRole::Paste: return "&Paste";
    case MenuRole::SelectAll: return "Select &All";
    case MenuRole::Minimize: return "&Minimize";
    case MenuRole::CloseWindow: return "&Close";
    case MenuRole::About: return "&About";
  }
  return {};
}

MenuHandle MenuModel::make(MenuNode node) {
  std::lock_guard lock(mutex_);
  node.children.clear();
  node.parent = 0;
  MenuHandle h = next_++;
  nodes_.emplace(h, std::move(node));
  return h;
}

bool MenuModel::append(MenuHandle submenu, MenuHandle item) {
  {
    std::lock_guard lock(mutex_);
    auto sub = nodes_.find(submenu);
    auto it = nodes_.find(item);
    if (sub == nodes_.end() || it == nodes_.end() || sub->second.kind != MenuKind::Submenu || submenu == item ||
        it->second.parent != 0)
      return false;
    if (std::find(bar_.begin(), bar_.end(), item) != bar_.end()) return false;
    sub->second.children.push_back(item);
    it->second.parent = submenu;
  }
  changed({MenuChange::Kind::Appended, item, submenu});
  return true;
}

bool MenuModel::remove(MenuHandle submenu, MenuHandle item) {
  {
    std::lock_guard lock(mutex_);
    auto sub = nodes_.find(submenu);
    auto it = nodes_.find(item);
    if (sub == nodes_.end() || it == nodes_.end() || it->second.parent != submenu) return false;
    std::erase(sub->second.children, item);
    it->second.parent = 0;
  }
  changed({MenuChange::Kind::Removed, item, submenu});
  return true;
}

bool MenuModel::set_text(MenuHandle item, std::string text) {
  {
    std::lock_guard lock(mutex_);
    auto it = nodes_.find(item);
    if (it == nodes_.end() || it->second.kind == MenuKind::Separator) return false;
    it->second.text = std::move(text);
  }
  changed({MenuChange::Kind::Text, item, 0});
  return true;
}

bool MenuModel::set_enabled(MenuHandle item, bool enabled) {
  {
    std::lock_guard lock(mutex_);
    auto it = nodes_.find(item);
    if (it == nodes_.end() || it->second.kind == MenuKind::Separator) return false;
    it->second.enabled = enabled;
  }
  changed({MenuChange::Kind::Enabled, item, 0});
  return true;
}

bool MenuModel::set_checked(MenuHandle item, bool checked) {
  {
    std::lock_guard lock(mutex_);
    auto it = nodes_.find(item);
    if (it == nodes_.end() || it->second.kind != MenuKind::Check) return false;
    it->second.checked = checked;
  }
  changed({MenuChange::Kind::Checked, item, 0});
  return true;
}

void MenuModel::set_bar(std::vector<MenuHandle> submenus) {
  {
    std::lock_guard lock(mutex_);
    bar_ = std::move(submenus);
    built_ = true;
  }
  changed({MenuChange::Kind::Bar, 0, 0});
}

std::optional<MenuNode> MenuModel::node(MenuHandle item) const {
  std::lock_guard lock(mutex_);
  auto it = nodes_.find(item);
  if (it == nodes_.end()) return std::nullopt;
  return it->second;
}

std::vector<MenuHandle> MenuModel::bar() const {
  std::lock_guard lock(mutex_);
  return bar_;
}

bool MenuModel::built() const {
  std::lock_guard lock(mutex_);
  return built_;
}

bool MenuModel::attached(MenuHandle item) const {
  for (MenuHandle at = item;;) {
    if (std::find(bar_.begin(), bar_.end(), at) != bar_.end()) return true;
    auto it = nodes_.find(at);
    if (it == nodes_.end() || it->second.parent == 0) return false;
    at = it->second.parent;
  }
}

std::optional<MenuHandle> MenuModel::find(std::string_view id) const {
  std::lock_guard lock(mutex_);
  std::optional<MenuHandle> found;
  std::function<void(MenuHandle)> walk = [&](MenuHandle h) {
    if (found) return;
    auto it = nodes_.find(h);
    if (it == nodes_.end()) return;
    if (!it->second.id.empty() && it->second.id == id) found = h;
    for (MenuHandle c : it->second.children) walk(c);
  };
  for (MenuHandle top : bar_) walk(top);
  return found;
}

std::string MenuModel::dump() const {
  std::lock_guard lock(mutex_);
  std::string out;
  std::function<void(MenuHandle, int)> walk = [&](MenuHandle h, int depth) {
    auto it = nodes_.find(h);
    if (it == nodes_.end()) return;
    const MenuNode& n = it->second;
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    if (n.kind == MenuKind::Separator) {
      out += "---\n";
      return;
    }
    if (n.kind == MenuKind::Check) out += n.checked ? "[x] " : "[ ] ";
    std::string text = n.kind == MenuKind::Platform && n.text.empty() ? std::string(platform_text(n.role)) : n.text;
    out += underline_label(text);
    if (!n.accelerator.empty()) out += " [" + n.accelerator + "]";
    if (!n.enabled) out += " (disabled)";
    out += '\n';
    for (MenuHandle c : n.children) walk(c, depth + 1);
  };
  for (MenuHandle top : bar_) walk(top, 0);
  return out;
}

void MenuModel::set_press_handler(std::function<void(const std::string&)> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

bool MenuModel::press(MenuHandle item) {
  std::function<void(const std::string&)> handler;
  std::string id;
  {
    std::lock_guard lock(mutex_);
    auto it = nodes_.find(item);
    if (it == nodes_.end() || !attached(item)) return false;
    const MenuNode& n = it->second;
    if ((n.kind != MenuKind::Item && n.kind != MenuKind::Check) || !n.enabled) return false;
    for (MenuHandle at = n.parent; at != 0;) {
      auto up = nodes_.find(at);
      if (up == nodes_.end() || !up->second.enabled) return false;
      at = up->second.parent;
    }
    handler = handler_;
    id = n.id;
  }
  if (handler) handler(id);
  return true;
}

bool MenuModel::press_id(std::string_view id) {
  std::optional<MenuHandle> h = find(id);
  return h && press(*h);
}

void MenuModel::set_watcher(std::function<void(const MenuChange&)> watcher) {
  std::lock_guard lock(mutex_);
  watcher_ = std::move(watcher);
}

void MenuModel::changed(const MenuChange& change) {
  std::function<void(const MenuChange&)> watcher;
  {
    std::lock_guard lock(mutex_);
    watcher = watcher_;
  }
  if (watcher) watcher(change);
}

std::string underline_label(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&' && i + 1 < text.size() && text[i + 1] == '&') out += '&', ++i;
    else if (c == '&') out += '_';
    else if (c == '_') out += "__";
    else out += c;
  }
  return out;
}

std::string literal_label(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

std::string gtk_accelerator(std::string_view accelerator) {
  std::string mods;
  std::string_view rest = accelerator;
  for (;;) {
    auto plus = rest.find('+');
    if (plus == std::string_view::npos || plus + 1 >= rest.size()) break;
    std::string_view mod = rest.substr(0, plus);
    if (mod == "CmdOrCtrl" || mod == "Ctrl" || mod == "Control") mods += "<Primary>";
    else if (mod == "Shift") mods += "<Shift>";
    else if (mod == "Alt") mods += "<Alt>";
    else break;
    rest = rest.substr(plus + 1);
  }
  std::string key;
  if (rest == "NumpadAdd") key = "plus";
  else if (rest == "Delete") key = "Delete";
  else if (rest == "-") key = "minus";
  else if (rest == ",") key = "comma";
  else if (rest == "+" || rest == "Plus") key = "plus";
  else if (rest.size() == 1 && std::isalnum(static_cast<unsigned char>(rest[0])))
    key = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0]))));
  else return {};
  return mods + key;
}

}  // namespace pexa_platform
