#include "desktop/guide.hpp"

#include "desktop/app.hpp"

namespace pexa_desktop::guide {

Guide current(const App& app) {
  if (!app.app_data()) return {};
  return state(*app.app_data());
}

void mark(const App& app, Flag flag) {
  const auto& folder = app.app_data();
  if (!folder) return;
  (void)emit(app, GuideChanged{pexa_store::settings::guide::mark(*folder, flag)});
}

}  // namespace pexa_desktop::guide
