#pragma once
// The bodies of the commands that answer the operator's standing choices: tile size, welcome,
// tips and app icon. Each reads or writes its settings file in the application-data folder;
// an unknown folder answers the default and writes nothing.
#include <cstdint>
#include <optional>

#include "desktop/app.hpp"
#include "desktop/icon.hpp"
#include "desktop/tips.hpp"

namespace pexa_desktop::standing {

std::uint16_t tile_size(const Invoke& ctx);
std::uint16_t choose_tile_size(const Invoke& ctx, std::uint16_t percent);
bool welcome_owed(const Invoke& ctx);
void welcome_continued(const Invoke& ctx);
tips::Kept tips(const Invoke& ctx);
tips::Kept retire_tip(const Invoke& ctx, tips::Tip tip);
std::optional<icon::AppIconChoice> app_icon(const Invoke& ctx);
icon::AppIconChosen choose_app_icon(const Invoke& ctx, icon::AppIconChoice choice);

}  // namespace pexa_desktop::standing
