#pragma once
// The tips setting (store/settings/tips.hpp), named as the desktop's own: the menu, setup, the
// events and the standing commands read and write it as `tips::`.
#include "store/settings/tips.hpp"

namespace pexa_desktop {

namespace tips = pexa_store::settings::tips;

}  // namespace pexa_desktop
