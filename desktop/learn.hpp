#pragma once
// The Help menu's Learn Pexa presses the native side answers itself: Show Tips (a check item),
// Reset Tips and Show Welcome Again. The menu bar calls `press` on the main thread; the check
// mark it shows follows the answer's `hidden`.
#include <optional>
#include <string_view>

#include "desktop/app.hpp"
#include "desktop/tips.hpp"

namespace pexa_desktop::learn {

inline constexpr std::string_view kShowTips = "show-tips";
inline constexpr std::string_view kResetTips = "reset-tips";
inline constexpr std::string_view kShowWelcomeAgain = "show-welcome-again";

// Show Tips flips the setting as the file holds it; Reset Tips removes it. Either emits
// "tips-changed" with what the file holds afterwards (what it still holds where the write
// failed) and answers that record, for the check mark. Show Welcome Again emits "show-welcome"
// and answers nothing, as does any other item or an unknown data folder.
std::optional<tips::Kept> press(const App& app, std::string_view item);

}  // namespace pexa_desktop::learn
