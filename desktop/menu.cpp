#include "desktop/menu.hpp"
#include "desktop/update.hpp"

#include <charconv>

#include "desktop/events.hpp"
#include "desktop/learn.hpp"
#include "desktop/nouns.hpp"
#include "desktop/practice.hpp"
#include "desktop/rosters.hpp"
#include "desktop/tips.hpp"
#include "desktop/windows.hpp"

namespace pexa_desktop::menu {

using pexa_platform::MenuKind;
using pexa_platform::MenuModel;
using pexa_platform::MenuNode;
using pexa_platform::MenuRole;

namespace {

constexpr std::string_view kAppName = "Pexa";
constexpr std::string_view kPracticeLabel = "practice";

constexpr std::string_view kBar[] = {"&File", "&Edit", "&View", "&Photos", "&Names", "&Job", "&Window", "&Help"};
constexpr std::string_view kFile[] = {"&Open Job…", "&Preview Photo", "&Settings…", "E&xit"};
constexpr std::string_view kEdit[] = {"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Select &All", "S&earch"};
constexpr std::string_view kView[] = {"&Group By", "Zoom &In", "Zoom &Out", "Show &Hidden Photos"};
constexpr std::string_view kPhotos[] = {"&Hide", "&Move to…", "Remove &Name"};
constexpr std::string_view kNames[] = {"&Flag"};
constexpr std::string_view kWindow[] = {"&Minimize", "&Close"};
constexpr std::string_view kHelp[] = {"&Learn", "&Diagnostics", "Check for &Updates…", "&About"};
constexpr std::string_view kLearn[] = {"Show &Welcome Again", "&Practice Photo Day…", "Show &Tips", "&Reset Tips"};

constexpr MnemonicGroup kGroups[] = {
    {"bar", kBar},       {"File", kFile},       {"Edit", kEdit},     {"View", kView},   {"Photos", kPhotos},
    {"Names", kNames},   {"Window", kWindow},   {"Help", kHelp},     {"Learn", kLearn},
};

// Runs a change of the bar on the main thread, waiting for it.
void on_main(const App& app, const std::function<void()>& change) { app.shell().run_on_main_and_wait(change); }

MenuModel& model(const App& app) { return app.shell().menu(); }

void focus_main(const App& app) { app.shell().bring_forward(windows::kMainLabel); }

// ---- Building ----

struct Builder {
  MenuModel& m;
  std::optional<std::string> failure;

  MenuHandle add(MenuNode node) { return m.make(std::move(node)); }
  MenuHandle item(std::string id, std::string_view plain, std::string accel, bool enabled) {
    return add({MenuKind::Item, std::move(id), windows_label(plain), std::move(accel), enabled});
  }
  MenuHandle platform(MenuRole role, std::string text = {}) {
    MenuNode n{MenuKind::Platform};
    n.role = role;
    n.text = std::move(text);
    return add(std::move(n));
  }
  MenuHandle separator() { return add({MenuKind::Separator}); }
  MenuHandle submenu(std::string text, bool enabled, const std::vector<MenuHandle>& children) {
    MenuHandle s = add({MenuKind::Submenu, "", std::move(text), "", enabled});
    for (MenuHandle c : children)
      if (!m.append(s, c) && !failure) failure = "an item could not be added to the menu " + windows_label(text);
    return s;
  }
};

std::string with_app_name(std::string_view plain) { return windows_label(plain) + " " + std::string(kAppName); }

bool forwarded(std::string_view id) {
  static constexpr std::string_view kForwarded[] = {"search",       "zoom-in",    "zoom-out",   "open-job",
                                                    "inspector",    "quick-look", "job-download", "job-reopen",
                                                    "job-finish",   "group-by-none"};
  for (std::string_view f : kForwarded)
    if (f == id) return true;
  return id.size() >= 9 && id.starts_with("group-by:");
}

// The position a "group-by:" rest names: digits after at most one "+", within 64 bits.
std::optional<std::uint64_t> group_index(std::string_view rest) {
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  for (char c : rest)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return n;
}

void press_group_by(const App& app, std::string_view id) {
  auto menu = app.state().get<GroupByMenu>();
  if (!menu) return;
  std::optional<std::string> field;
  {
    std::lock_guard lock(menu->lock);
    std::size_t tick = 0;
    if (id != "group-by-none") {
      std::optional<std::uint64_t> n = group_index(id.substr(9));
      if (!n || *n >= menu->choices.size()) return;
      field = menu->choices[*n];
      for (std::size_t i = 0; i < menu->choices.size(); ++i)
        if (menu->choices[i] == *field) {
          tick = i + 1;
          break;
        }
    }
    std::vector<MenuHandle> items = menu->items;
    on_main(app, [&] {
      for (std::size_t i = 0; i < items.size(); ++i) (void)model(app).set_checked(items[i], i == tick);
    });
  }
  focus_main(app);
  (void)emit(app, GroupBy{field});
}

void press_flag(const App& app, std::string_view id) {
  if (practice_in_front(app)) return;
  auto menu = app.state().get<FlagMenu>();
  if (!menu) return;
  std::optional<flag_menu::FlagFromMenu> act;
  {
    std::lock_guard lock(menu->lock);
    act = flag_from_press(menu->offer, id);
  }
  if (!act) return;
  focus_main(app);
  (void)emit(app, *act);
}

void press_tips(const App& app, std::string_view id) {
  // Writes the setting and emits "tips-changed"; the main window stays where it is.
  std::optional<tips::Kept> kept = learn::press(app, id);
  if (kept) set_show_tips(app, !kept->hidden);
}

std::string flag_name(dto::FlagKindDto flag) {
  switch (flag) {
    case dto::FlagKindDto::Absent: return "Absent";
    case dto::FlagKindDto::NeedsReview: return "NeedsReview";
    case dto::FlagKindDto::EyesClosed: return "EyesClosed";
    case dto::FlagKindDto::ReshootRequested: return "ReshootRequested";
  }
  return {};
}

}  // namespace

// ---- Labels ----

std::span<const MnemonicGroup> mnemonic_labels() { return kGroups; }

std::optional<std::string_view> find_mnemonic_label(std::string_view plain, std::span<const std::string_view> group) {
  for (std::string_view label : group) {
    std::string bare;
    for (char c : label)
      if (c != '&') bare += c;
    if (bare == plain) return label;
  }
  return std::nullopt;
}

std::string windows_label(std::string_view plain) {
  for (const MnemonicGroup& g : kGroups)
    if (auto found = find_mnemonic_label(plain, g.labels)) return std::string(*found);
  return std::string(plain);
}

// ---- The bar ----

std::optional<std::string> build_menu_bar(App& app) {
  Builder b{model(app), std::nullopt};
  // 1. The items the handles keep, and the ones built beside them.
  MenuHandle settings = b.item("settings", "Settings…", "CmdOrCtrl+,", true);
  MenuHandle diagnostics = b.item("diagnostics", "Diagnostics", "", true);
  MenuHandle search = b.item("search", "Search", "CmdOrCtrl+F", false);
  MenuHandle open_job = b.item("open-job", "Open Job…", "CmdOrCtrl+L", false);
  MenuHandle inspector = b.add({MenuKind::Item, "inspector", "Show Inspector", "CmdOrCtrl+I", false});
  MenuHandle zoom_in = b.item("zoom-in", "Zoom In", "CmdOrCtrl+NumpadAdd", false);
  MenuHandle zoom_out = b.item("zoom-out", "Zoom Out", "CmdOrCtrl+-", false);
  MenuHandle quick_look = b.item("quick-look", "Preview Photo", "", false);
  MenuHandle updates = b.item("check-for-updates", "Check for Updates…", "", true);
  // 2. File.
  MenuHandle quit = b.item("quit", "Exit", "", true);
  MenuHandle file = b.submenu(windows_label("File"), true,
                              {open_job, b.separator(), quick_look, b.separator(), settings, b.separator(), quit});
  // 3. Edit.
  MenuHandle edit = b.submenu(windows_label("Edit"), true,
                              {b.platform(MenuRole::Undo, windows_label("Undo")),
                               b.platform(MenuRole::Redo, windows_label("Redo")), b.separator(),
                               b.platform(MenuRole::Cut), b.platform(MenuRole::Copy), b.platform(MenuRole::Paste),
                               b.platform(MenuRole::SelectAll), b.separator(), search});
  // 4. View.
  MenuHandle group_by = b.submenu(windows_label("Group By"), false, {});
  MenuHandle show_hidden = b.item("show-hidden", "Show Hidden Photos", "", false);
  MenuHandle view = b.submenu(windows_label("View"), true,
                              {inspector, b.separator(), group_by, b.separator(), zoom_in, zoom_out, b.separator(),
                               show_hidden});
  // 5. Photos.
  MenuHandle hide = b.item("photos-hide", "Hide", "Delete", false);
  MenuHandle move = b.item("photos-move", "Move to…", "", false);
  MenuHandle remove_name = b.item("photos-remove-name", "Remove Name", "", false);
  MenuHandle photos = b.submenu(windows_label("Photos"), true, {hide, b.separator(), move, remove_name});
  // 6. Names.
  MenuHandle flag = b.submenu(windows_label("Flag"), false, {});
  MenuHandle names = b.submenu(windows_label("Names"), true, {flag});
  // 7. Window.
  MenuHandle window = b.submenu(windows_label("Window"), true,
                                {b.platform(MenuRole::Minimize), b.separator(),
                                 b.platform(MenuRole::CloseWindow, windows_label("Close"))});
  // 8. Job: the entries for no row offer.
  std::array<MenuHandle, 3> job_items{};
  std::vector<MenuHandle> job_rows;
  const std::array<Entry, 3> entries = job_menu_items(std::nullopt);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    job_items[i] = b.add({MenuKind::Item, entries[i].id, entries[i].text, "", entries[i].enabled});
    if (entries[i].id == "job-finish") job_rows.push_back(b.separator());
    job_rows.push_back(job_items[i]);
  }
  MenuHandle job = b.submenu(windows_label("Job"), true, job_rows);
  // 9. The handles.
  StateStore& state = app.state();
  state.put(std::make_shared<SearchItem>(SearchItem{search}));
  state.put(std::make_shared<OpenJobItem>(OpenJobItem{open_job}));
  state.put(std::make_shared<InspectorItem>(InspectorItem{inspector}));
  state.put(std::make_shared<ZoomItems>(ZoomItems{zoom_in, zoom_out}));
  auto group_menu = std::make_shared<GroupByMenu>();
  group_menu->submenu = group_by;
  state.put(group_menu);
  App* held = &app;
  state.put(std::make_shared<QuickLookItem>(QuickLookItem{[held, quick_look](bool enabled) {
    bool done = false;
    on_main(*held, [&] { done = model(*held).set_enabled(quick_look, enabled); });
    return done;
  }}));
  auto photos_items = std::make_shared<PhotosItems>();
  photos_items->items = {hide, move, remove_name, show_hidden};
  state.put(photos_items);
  auto flag_menu = std::make_shared<FlagMenu>();
  flag_menu->submenu = flag;
  state.put(flag_menu);
  state.put(std::make_shared<JobItems>(JobItems{job_items}));
  state.put(std::make_shared<roster::JobMenu>(
      roster::JobMenu{[held](const std::optional<pexa_jobs::roster::RowOffer>& offer) { apply_job_offer(*held, offer); }}));
  // 10. Learn.
  MenuNode tips_node{MenuKind::Check, "show-tips", windows_label("Show Tips"), "", true, true};
  MenuHandle show_tips = b.add(std::move(tips_node));
  state.put(std::make_shared<ShowTipsItem>(ShowTipsItem{show_tips}));
  MenuHandle learn = b.submenu(with_app_name("Learn"), true,
                               {b.item("show-welcome", "Show Welcome Again", "", true),
                                b.item("practice", "Practice Photo Day…", "", true), b.separator(), show_tips,
                                b.item("reset-tips", "Reset Tips", "", true)});
  // 11. Help.
  MenuHandle help = b.submenu(windows_label("Help"), true,
                              {learn, b.separator(), diagnostics, b.separator(), updates,
                               b.platform(MenuRole::About, with_app_name("About"))});
  if (b.failure) return b.failure;
  // 12. The bar.
  b.m.set_bar({file, edit, view, photos, names, job, window, help});
  b.m.set_press_handler([held](const std::string& id) { menu_pressed(*held, id); });
  return std::nullopt;
}

bool practice_in_front(const App& app) {
  pexa_platform::Shell& shell = app.shell();
  bool front = false;
  on_main(app, [&] {
    for (const std::string& label : shell.window_labels())
      if (label == kPracticeLabel) front = shell.window_active(label);
  });
  return front;
}

void on_focus_changed(const App& app) {
  const bool practice = practice_in_front(app);
  if (auto flags = app.state().get<FlagMenu>()) {
    {
      std::lock_guard lock(flags->lock);
      flags->practice = practice;
    }
    rebuild_flag_menu(app, *flags);
  }
  if (auto photos = app.state().get<PhotosItems>()) {
    std::lock_guard lock(photos->lock);
    photos->practice = practice;
    apply_photos_offer(app, *photos);
  }
}

void set_show_tips(const App& app, bool shown) {
  auto item = app.state().get<ShowTipsItem>();
  if (!item) return;
  on_main(app, [&] { (void)model(app).set_checked(item->item, shown); });
}

// ---- Presses ----

std::string practice_script(std::string_view id) { return "window.pexaPracticeMenu?.(" + json::Ordered(std::string(id)).dump() + ");"; }

void menu_pressed(App& app, std::string_view id) {
  if (forwarded(id) && practice_in_front(app)) {
    const std::string script = practice_script(id);
    on_main(app, [&] { (void)app.shell().eval_script(kPracticeLabel, script); });
    return;
  }
  auto focus_then = [&](const auto& event) {
    focus_main(app);
    (void)emit(app, event);
  };
  if (id == "quit") return quit::guard(app);
  if (id == "settings") {
    return on_main(app, [&] { (void)windows::show_settings(app); });
  }
  if (id == "practice") return practice::open(app);  // its own window, built after the press
  if (id == "check-for-updates") {
    focus_main(app);
    return app.runtime().spawn(update::menu_check(app));
  }
  if (id == "search") return focus_then(Search{});
  if (id == "open-job") return focus_then(OpenJob{});
  if (id == "inspector") return focus_then(ToggleInspector{});
  if (id == "zoom-in") return focus_then(TileZoom{true});
  if (id == "zoom-out") return focus_then(TileZoom{false});
  if (id == "quick-look") return focus_then(QuickLook{});
  if (id == "diagnostics") return focus_then(OpenDiagnostics{});
  if (id == "show-welcome") return focus_then(ShowWelcome{});
  if (id == "show-tips" || id == "reset-tips") return press_tips(app, id);
  if (id == "group-by-none" || (id.size() >= 9 && id.starts_with("group-by:"))) return press_group_by(app, id);
  if (id.size() >= 10 && id.starts_with("flag-menu:")) return press_flag(app, id);
  if (id == "job-download" || id == "job-reopen" || id == "job-finish") return start_act_on_selected_job(app);
  if (auto act = photos_act(id)) {
    if (practice_in_front(app)) return;
    return focus_then(PhotosMenuPressed{*act});
  }
}

std::optional<bool> item_enabled(const App& app, std::string_view id) {
  if (id == "settings") return true;
  std::optional<MenuHandle> handle;
  if (id == "search") {
    if (auto h = app.state().get<SearchItem>()) handle = h->item;
  } else if (id == "open-job") {
    if (auto h = app.state().get<OpenJobItem>()) handle = h->item;
  } else if (id == "inspector") {
    if (auto h = app.state().get<InspectorItem>()) handle = h->item;
  } else if (id == "zoom-in" || id == "zoom-out") {
    if (auto h = app.state().get<ZoomItems>()) handle = id == "zoom-in" ? h->in : h->out;
  }
  if (!handle) return std::nullopt;
  std::optional<MenuNode> node = model(app).node(*handle);
  if (!node) return std::nullopt;
  return node->enabled;
}

bool pressable_by_chord(std::string_view id, std::optional<bool> enabled) {
  static constexpr std::string_view kChords[] = {"search", "zoom-in", "zoom-out", "settings", "open-job", "inspector"};
  for (std::string_view c : kChords)
    if (c == id) return enabled.value_or(false);
  return false;
}

std::optional<PhotosMenuAct> photos_act(std::string_view id) {
  if (id == "photos-hide") return PhotosMenuAct::Hide;
  if (id == "photos-move") return PhotosMenuAct::MoveTo;
  if (id == "photos-remove-name") return PhotosMenuAct::RemoveName;
  if (id == "show-hidden") return PhotosMenuAct::ShowHidden;
  return std::nullopt;
}

std::string flag_item_id(const flag_menu::FlagMenuRow& row) {
  return "flag-menu:" + flag_name(row.flag) + ":" + (row.raised ? "1" : "0");
}

std::optional<flag_menu::FlagFromMenu> flag_from_press(const std::optional<flag_menu::FlagMenuOffer>& offer,
                                                       std::string_view id) {
  if (!offer) return std::nullopt;
  for (const flag_menu::FlagMenuRow& row : offer->rows) {
    if (!row.enabled || flag_item_id(row) != id) continue;
    return flag_menu::FlagFromMenu{offer->job, offer->key, row.flag, row.raised};
  }
  return std::nullopt;
}

void start_act_on_selected_job(const App& app) {
  const App* held = &app;
  app.runtime().spawn([held]() -> Task<void> {
    focus_main(*held);
    roster::emit_act_on_selected_job(*held);
    co_return;
  });
}

// ---- Offers ----

void apply_photos_offer(const App& app, PhotosItems& items) {
  const PhotosOffer& o = items.offer;
  const bool allowed[] = {o.hide, o.move_to, o.remove_name, o.show_hidden};
  on_main(app, [&] {
    for (std::size_t i = 0; i < items.items.size(); ++i)
      (void)model(app).set_enabled(items.items[i], allowed[i] && !items.practice);
  });
}

std::vector<Entry> flag_menu_entries(const std::optional<flag_menu::FlagMenuOffer>& offer, bool practice) {
  std::vector<Entry> out;
  if (!offer) return out;
  for (const flag_menu::FlagMenuRow& row : offer->rows)
    out.push_back({flag_item_id(row), pexa_platform::literal_label(row.title), row.enabled && !practice});
  return out;
}

void rebuild_flag_menu(const App& app, FlagMenu& menu) {
  std::lock_guard lock(menu.lock);
  const std::vector<Entry> entries = flag_menu_entries(menu.offer, menu.practice);
  MenuModel& m = model(app);
  on_main(app, [&] {
    bool same = menu.items.size() == entries.size();
    for (std::size_t i = 0; same && i < entries.size(); ++i) {
      std::optional<MenuNode> node = m.node(menu.items[i]);
      same = node && node->id == entries[i].id;
    }
    if (same) {
      for (std::size_t i = 0; i < entries.size(); ++i) {
        (void)m.set_text(menu.items[i], entries[i].text);
        (void)m.set_enabled(menu.items[i], entries[i].enabled);
      }
    } else {
      for (MenuHandle item : menu.items) (void)m.remove(menu.submenu, item);
      menu.items.clear();
      for (const Entry& e : entries) {
        MenuHandle item = m.make({MenuKind::Item, e.id, e.text, "", e.enabled});
        if (m.append(menu.submenu, item)) menu.items.push_back(item);
      }
    }
    (void)m.set_enabled(menu.submenu, menu.offer && !menu.practice && !menu.offer->rows.empty());
  });
}

std::array<Entry, 3> job_menu_items(const std::optional<pexa_jobs::roster::RowOffer>& offer) {
  using Act = pexa_jobs::roster::RowOffer::Act;
  const bool finish = offer && offer->act == Act::Finish;
  const bool done = finish && offer->control == dto::CloseControlDto::Done;
  return {{
      {"job-download", "Download", offer && offer->act == Act::Download},
      {"job-reopen", "Re-open", offer && offer->act == Act::Reopen},
      {"job-finish", done ? std::string("Done with this job") : "Discard from this " + std::string(nouns::kDeviceNoun),
       finish},
  }};
}

void apply_job_offer(const App& app, const std::optional<pexa_jobs::roster::RowOffer>& offer) {
  auto items = app.state().get<JobItems>();
  if (!items) return;
  const std::array<Entry, 3> entries = job_menu_items(offer);
  on_main(app, [&] {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      (void)model(app).set_text(items->items[i], entries[i].text);
      (void)model(app).set_enabled(items->items[i], entries[i].enabled);
    }
  });
}

// ---- Commands ----

Task<void> press_menu_item(const Invoke& ctx, std::string id) {
  App& app = ctx.app;
  if (pressable_by_chord(id, item_enabled(app, id))) menu_pressed(app, id);
  co_return;
}

namespace {
template <class Record>
void enable_one(const Invoke& ctx, bool offered) {
  auto item = ctx.app.state().get<Record>();
  if (!item) return;
  on_main(ctx.app, [&] { (void)model(ctx.app).set_enabled(item->item, offered); });
}
}  // namespace

void offer_search(const Invoke& ctx, bool offered) { enable_one<SearchItem>(ctx, offered); }

void offer_open_job(const Invoke& ctx, bool offered) { enable_one<OpenJobItem>(ctx, offered); }

void offer_tile_zoom(const Invoke& ctx, bool larger, bool smaller) {
  auto items = ctx.app.state().get<ZoomItems>();
  if (!items) return;
  on_main(ctx.app, [&] {
    (void)model(ctx.app).set_enabled(items->in, larger);
    (void)model(ctx.app).set_enabled(items->out, smaller);
  });
}

void show_inspector(const Invoke& ctx, bool offered, bool showing) {
  auto item = ctx.app.state().get<InspectorItem>();
  if (!item) return;
  on_main(ctx.app, [&] {
    (void)model(ctx.app).set_text(item->item, showing ? "Hide Inspector" : "Show Inspector");
    (void)model(ctx.app).set_enabled(item->item, offered);
  });
}

void offer_photos(const Invoke& ctx, PhotosOffer offer) {
  auto items = ctx.app.state().get<PhotosItems>();
  if (!items) return;
  std::lock_guard lock(items->lock);
  items->offer = offer;
  items->practice = practice_in_front(ctx.app);
  apply_photos_offer(ctx.app, *items);
}

void offer_group_by(const Invoke& ctx, std::vector<std::string> choices, std::optional<std::string> chosen) {
  auto menu = ctx.app.state().get<GroupByMenu>();
  if (!menu) return;
  MenuModel& m = model(ctx.app);
  std::lock_guard lock(menu->lock);
  on_main(ctx.app, [&] {
    const bool keep = choices == menu->choices && choices.empty() == menu->items.empty();
    if (!keep) {
      for (MenuHandle item : menu->items) (void)m.remove(menu->submenu, item);
      menu->items.clear();
      menu->choices.clear();
      if (!choices.empty()) {
        std::vector<std::pair<std::string, std::string>> entries{{"group-by-none", "None"}};
        for (std::size_t n = 0; n < choices.size(); ++n) entries.emplace_back("group-by:" + std::to_string(n), pexa_platform::literal_label(choices[n]));
        for (auto& [id, text] : entries) {
          MenuHandle item = m.make({MenuKind::Check, id, text, "", true});
          if (m.append(menu->submenu, item)) menu->items.push_back(item);
        }
      }
      menu->choices = choices;
    }
    std::optional<std::size_t> tick;
    if (!chosen) tick = 0;
    else
      for (std::size_t i = 0; i < menu->choices.size(); ++i)
        if (menu->choices[i] == *chosen) {
          tick = i + 1;
          break;
        }
    for (std::size_t i = 0; i < menu->items.size(); ++i) (void)m.set_checked(menu->items[i], tick == i);
    (void)m.set_enabled(menu->submenu, !menu->choices.empty());
  });
}

void offer_flags(const Invoke& ctx, std::optional<flag_menu::FlagMenuOffer> offer) {
  auto menu = ctx.app.state().get<FlagMenu>();
  if (!menu) return;
  {
    std::lock_guard lock(menu->lock);
    menu->offer = std::move(offer);
  }
  rebuild_flag_menu(ctx.app, *menu);
}

// ---- Wire ----

TypeRef PhotosOffer::describe(TypeCollection& types) {
  return describe_named(types, "pexa_desktop_lib::menu", "PhotosOffer",
                        "What the page's picked photos let the Photos menu offer.", [&](NamedType& t) {
                          t.fields.push_back(field<bool>(types, "hide", "At least one photo is picked."));
                          t.fields.push_back(
                              field<bool>(types, "moveTo", "At least one photo is picked and a job's folder holds it."));
                          t.fields.push_back(
                              field<bool>(types, "removeName", "The pick holds a photo with a name to take off."));
                          t.fields.push_back(field<bool>(types, "showHidden", "A job's review screen is showing."));
                        });
}

json::Read<PhotosOffer> PhotosOffer::read(const json::Value& v) {
  PhotosOffer o;
  if (auto e = json::read_fields(v, "struct PhotosOffer",
                                 {json::req_bool("hide", o.hide), json::req_bool("moveTo", o.move_to),
                                  json::req_bool("removeName", o.remove_name),
                                  json::req_bool("showHidden", o.show_hidden)}))
    return pexa_core::err(std::move(*e));
  return o;
}

}  // namespace pexa_desktop::menu
