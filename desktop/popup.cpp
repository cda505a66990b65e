#include "desktop/popup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "desktop/slot.hpp"
#include "desktop/menu.hpp"
#include "desktop/on_main.hpp"
#include "desktop/rosters.hpp"
#include "desktop/windows.hpp"

namespace pexa_desktop::popup {

using pexa_platform::PopupRow;

namespace {

constexpr std::string_view kModule = "pexa_desktop_lib::popup";

const std::vector<json::ArmName> kArms = {
    {"item", "Item"}, {"separator", "Separator"}, {"header", "Header"}, {"submenu", "Submenu"}};

int to_int(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);  // halves away from zero
  if (r >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (r <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(r);
}

}  // namespace

TypeRef MenuEntry::describe(TypeCollection& types) {
  return describe_named(
      types, kModule, "MenuEntry", "One row of a menu the page asks for.", [&](NamedType& t) {
        t.shape = NamedType::Shape::Tagged;
        t.tag = "kind";
        t.variants.emplace_back(
            "item", "A row that can be chosen.",
            std::vector<FieldDesc>{
                field<std::string>(types, "id", "The page's own name for the row, handed back when it is chosen."),
                field<std::string>(types, "title", "The row's words."),
                field<bool>(types, "enabled", "False dims the row, and a dimmed row cannot be chosen."),
                field<std::optional<bool>>(types, "checked", "True draws a tick beside the row."),
                field<std::optional<std::string>>(types, "symbol", "A symbol for the row's leading edge."),
                field<std::optional<std::string>>(types, "subtitle",
                                                  "A second line under the title that says why a dimmed row is dimmed.")});
        t.variants.emplace_back("separator", "A rule between groups of rows.");
        t.variants.emplace_back("header", "A title over the rows below it, which cannot be chosen.",
                                std::vector<FieldDesc>{field<std::string>(types, "title", "The header's words.")});
        t.variants.emplace_back(
            "submenu", "A row that opens more rows.",
            std::vector<FieldDesc>{
                field<std::string>(types, "title", "The row's words."),
                field<std::optional<std::string>>(types, "symbol", "A symbol for the row's leading edge."),
                field<std::optional<bool>>(types, "checked", "True says the standing choice is inside it."),
                field<std::vector<MenuEntry>>(types, "entries", "The rows it opens, in order.")});
      });
}

namespace {

// The entry with each member named once, holding the last value given for it: the page's menus
// are read as documents, where a repeated name means its last value.
std::optional<json::Value> last_of_each(const json::Value& v) {
  std::vector<std::string_view> seen;
  bool repeated = false;
  for (const auto& [name, value] : v.members) {
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) repeated = true;
    seen.push_back(name);
  }
  if (!repeated) return std::nullopt;
  json::Value once = v;
  once.members.clear();
  for (auto it = v.members.rbegin(); it != v.members.rend(); ++it) {
    bool later = std::any_of(once.members.begin(), once.members.end(), [&](const auto& m) { return m.first == it->first; });
    if (!later) once.members.push_back(*it);
  }
  std::reverse(once.members.begin(), once.members.end());
  return once;
}

}  // namespace

json::Read<MenuEntry> MenuEntry::read(const json::Value& v) {
  if (!v.is_object()) return pexa_core::err(json::invalid_type(v, "a menu entry"));
  if (auto once = last_of_each(v)) return read(*once);
  MenuEntry e;
  std::size_t arm = 0;
  auto fields_of = [&e](std::size_t i) -> std::vector<json::Field> {
    auto opt_bool = [](std::string_view name, std::optional<bool>& out) {
      return json::bind_optional(name, out, [](const json::Value& x) { return json::as_bool(x); });
    };
    switch (i) {
      case 0:
        return {json::req_string("id", e.id), json::req_string("title", e.title), json::req_bool("enabled", e.enabled),
                opt_bool("checked", e.checked), json::opt_string("symbol", e.symbol),
                json::opt_string("subtitle", e.subtitle)};
      case 2: return {json::req_string("title", e.title)};
      case 3:
        return {json::req_string("title", e.title), json::opt_string("symbol", e.symbol), opt_bool("checked", e.checked),
                json::bind_required("entries", e.entries, Wire<std::vector<MenuEntry>>::read)};
      default: return {};
    }
  };
  if (auto failure = json::read_arm(v, "kind", "MenuEntry", kArms, fields_of, arm)) return pexa_core::err(std::move(*failure));
  e.kind = static_cast<Kind>(arm);
  return e;
}

std::vector<PopupRow> native_rows(const std::vector<MenuEntry>& entries, std::vector<std::string>& ids) {
  std::vector<PopupRow> rows;
  for (const MenuEntry& e : entries) {
    PopupRow row;
    switch (e.kind) {
      case MenuEntry::Kind::Item: {
        ids.push_back(e.id);
        row.kind = PopupRow::Kind::Item;
        row.title = e.title;
        row.id = e.id;
        row.command = ids.size() > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                                             : static_cast<std::uint32_t>(ids.size());
        row.enabled = e.enabled;
        row.checked = e.checked.value_or(false);
        rows.push_back(std::move(row));
        if (e.subtitle && !e.subtitle->empty()) {
          PopupRow sub;
          sub.kind = PopupRow::Kind::Subtitle;
          sub.title = *e.subtitle;
          sub.enabled = false;
          rows.push_back(std::move(sub));
        }
        continue;
      }
      case MenuEntry::Kind::Separator: row.kind = PopupRow::Kind::Separator; break;
      case MenuEntry::Kind::Header:
        row.kind = PopupRow::Kind::Header;
        row.title = e.title;
        row.enabled = false;
        break;
      case MenuEntry::Kind::Submenu:
        row.kind = PopupRow::Kind::Submenu;
        row.title = e.title;
        row.checked = e.checked.value_or(false);
        row.rows = native_rows(e.entries, ids);
        break;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::pair<int, int> view_point(double x, double y, std::optional<double> zoom) {
  double s = zoom && std::isfinite(*zoom) && *zoom > 0 ? *zoom : 1.0;
  return {to_int(x * s), to_int(y * s)};
}

void set_fault(const App& app, std::string text) { folders::scans_state(app)->set_fault(std::move(text)); }

std::optional<std::string> last_fault(const App& app) { return folders::scans_state(app)->fault(); }

Task<std::optional<std::string>> await_choice(const App& app, std::string window, std::vector<MenuEntry> entries,
                                              double x, double y) {
  using Outcome = std::optional<pexa_platform::PopupOutcome>;
  pexa_platform::Shell& shell = app.shell();
  auto ids = std::make_shared<std::vector<std::string>>();
  std::function<Outcome()> show = [&shell, window, entries = std::move(entries), x, y, ids]() -> Outcome {
    std::vector<PopupRow> rows = native_rows(entries, *ids);
    auto [px, py] = view_point(x, y, shell.page_zoom(window));
    return shell.popup(window, rows, px, py);
  };
  Outcome outcome = co_await on_main<Outcome>(shell, std::move(show), Outcome{});
  if (!outcome) co_return std::nullopt;
  if (auto* chosen = std::get_if<pexa_platform::PopupChosen>(&*outcome)) {
    if (chosen->command >= 1 && chosen->command <= ids->size()) co_return (*ids)[chosen->command - 1];
    set_fault(app, "a popup menu: the menu answered command " + std::to_string(chosen->command) +
                       ", which no row carries");
    co_return std::nullopt;
  }
  if (auto* failed = std::get_if<pexa_platform::PopupFailed>(&*outcome)) set_fault(app, "a popup menu: " + failed->sentence);
  co_return std::nullopt;
}

Task<std::optional<std::string>> popup_menu(const Invoke& ctx, std::vector<MenuEntry> entries, double x, double y) {
  const App& app = ctx.app;
  const std::string window = ctx.window;
  std::function<bool()> front = [&app, window] { return app.shell().window_active(window); };
  bool in_front = co_await on_main<bool>(app.shell(), std::move(front), false);
  if (!in_front) co_return std::nullopt;
  std::optional<std::string> chosen = co_await await_choice(app, window, std::move(entries), x, y);
  co_return chosen;
}

Task<void> popup_job_menu(const Invoke& ctx, dto::JobKey job, double x, double y) {
  App& app = ctx.app;
  auto rosters = roster::rosters_state(app);
  if (rosters) rosters->select(job.id);
  std::optional<roster::RowOffer> offer = rosters ? rosters->selected() : std::nullopt;
  menu::apply_job_offer(app, offer);
  const std::string main(windows::kMainLabel);
  std::function<bool()> has_main = [&app, main] {
    for (const std::string& label : app.shell().window_labels())
      if (label == main) return true;
    return false;
  };
  bool found = co_await on_main<bool>(app.shell(), std::move(has_main), false);
  if (!found) co_return;
  std::vector<MenuEntry> rows;
  for (const menu::Entry& e : menu::job_menu_items(offer)) {
    MenuEntry row;
    row.id = e.id;
    row.title = e.text;
    row.enabled = e.enabled;
    rows.push_back(std::move(row));
  }
  std::optional<std::string> chosen = co_await await_choice(app, main, std::move(rows), x, y);
  if (chosen && (*chosen == "job-download" || *chosen == "job-reopen" || *chosen == "job-finish"))
    menu::start_act_on_selected_job(app);
}

}  // namespace pexa_desktop::popup
