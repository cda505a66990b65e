#include "desktop/learn.hpp"

#include "desktop/events.hpp"

namespace pexa_desktop::learn {

std::optional<tips::Kept> press(const App& app, std::string_view item) {
  if (item == kShowWelcomeAgain) {
    (void)emit(app, ShowWelcome{});
    return std::nullopt;
  }
  if (item != kShowTips && item != kResetTips) return std::nullopt;
  const auto& folder = app.app_data();
  if (!folder) return std::nullopt;
  std::optional<tips::Kept> now =
      item == kShowTips ? tips::set_shown(*folder, tips::kept(*folder).hidden) : tips::reset(*folder);
  tips::Kept kept = now ? *now : tips::kept(*folder);
  (void)emit(app, TipsChanged{kept});
  return kept;
}

}  // namespace pexa_desktop::learn
