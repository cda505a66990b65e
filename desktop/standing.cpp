#include "desktop/standing.hpp"

#include "platform/app_data.hpp"
#include "store/settings/tile_size.hpp"
#include "store/settings/welcome.hpp"

namespace pexa_desktop::standing {

namespace settings = pexa_store::settings;

std::uint16_t tile_size(const Invoke& ctx) {
  const auto& folder = ctx.app.app_data();
  return folder ? settings::tile_size::stored(*folder) : settings::tile_size::kLeast;
}

std::uint16_t choose_tile_size(const Invoke& ctx, std::uint16_t percent) {
  const auto& folder = ctx.app.app_data();
  return folder ? settings::tile_size::choose(*folder, percent) : settings::tile_size::held(percent);
}

// With no folder nothing could keep the answer, and a welcome back at every launch is worse
// than one never met.
bool welcome_owed(const Invoke& ctx) {
  const auto& folder = ctx.app.app_data();
  return folder && settings::welcome::owed(*folder);
}

void welcome_continued(const Invoke& ctx) {
  if (const auto& folder = ctx.app.app_data()) (void)settings::welcome::mark_seen(*folder);
}

tips::Kept tips(const Invoke& ctx) {
  const auto& folder = ctx.app.app_data();
  return folder ? tips::kept(*folder) : tips::Kept{};
}

tips::Kept retire_tip(const Invoke& ctx, tips::Tip tip) { return tips::retire(ctx.app.app_data(), tip); }

std::optional<icon::AppIconChoice> app_icon(const Invoke& ctx) {
  const auto& folder = ctx.app.app_data();
  if (!folder) return icon::AppIconChoice::WarmReveal;
  return icon::read_choice(*folder);
}

icon::AppIconChosen choose_app_icon(const Invoke& ctx, icon::AppIconChoice choice) {
  return icon::choose(ctx.app.shell(), ctx.app.app_data(), pexa_platform::resource_dir(), choice);
}

}  // namespace pexa_desktop::standing
