// The command table: one declaration per command, in the order the page's bindings list them.
// A command is declared here once its owner's body exists.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "desktop/dispatch.hpp"
#include "desktop/guide.hpp"
#include "desktop/icon.hpp"
#include "desktop/menu.hpp"

namespace pexa_desktop {

namespace {

// ---- The commands the bridge answers itself ----

void offer_quick_look(const Invoke& ctx, bool offered) {
  auto item = ctx.app.state().get<menu::QuickLookItem>();
  if (!item || !item->set_enabled) return;
  // The item changes on the main thread; this command already runs there, so it waits in place.
  ctx.app.shell().run_on_main_and_wait([&] { (void)item->set_enabled(offered); });
}

std::vector<icon::AppIconRow> app_icons(const Invoke&) { return icon::app_icon_rows(); }

guide::Guide guide_state(const Invoke& ctx) { return guide::current(ctx.app); }

constexpr Command kTable[] = {
    at_once<&offer_quick_look, "offered">(
        "offer_quick_look", "Says whether a photo is picked on the showing screen, enabling the File menu's preview item."),
    at_once<&app_icons>("app_icons", "The icons shipped, in the order the settings window offers them."),
    at_once<&guide_state>("guide", "Where this machine stands with practice, for the job list's offer."),
};

constexpr bool name_less(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The table's positions ordered by name length, then by the name's bytes: made when the
// program is compiled, searched without allocating.
constexpr auto kByName = [] {
  std::array<std::uint16_t, std::size(kTable)> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint16_t>(i);
  std::sort(order.begin(), order.end(), [](std::uint16_t a, std::uint16_t b) { return name_less(kTable[a].name, kTable[b].name); });
  return order;
}();

constexpr bool names_unique() {
  for (std::size_t i = 1; i < kByName.size(); ++i)
    if (kTable[kByName[i - 1]].name == kTable[kByName[i]].name) return false;
  return true;
}
static_assert(names_unique(), "two commands share a name");

}  // namespace

std::span<const Command> command_table() { return kTable; }

const Command* find_command(std::string_view name) {
  auto it = std::lower_bound(kByName.begin(), kByName.end(), name,
                             [](std::uint16_t i, std::string_view n) { return name_less(kTable[i].name, n); });
  if (it == kByName.end() || kTable[*it].name != name) return nullptr;
  return &kTable[*it];
}

}  // namespace pexa_desktop
