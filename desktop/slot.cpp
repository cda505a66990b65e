#include "desktop/slot.hpp"

#include "desktop/rosters.hpp"

namespace pexa_desktop::upload {

std::shared_ptr<pexa_upload::engine::SurveyStops> survey_stops_state(const App& app) {
  return app.state().get_or_put<pexa_upload::engine::SurveyStops>(
      [] { return std::make_shared<pexa_upload::engine::SurveyStops>(); });
}

std::shared_ptr<pexa_upload::board::PressState> press_state(const App& app) {
  using pexa_upload::board::PressState;
  return app.state().get_or_put<PressState>([] { return std::make_shared<PressState>(); });
}

}  // namespace pexa_desktop::upload

namespace pexa_desktop::folders {

namespace fs = std::filesystem;

std::shared_ptr<pexa_scan::Scans> scans_state(const App& app) {
  if (auto made = app.state().get<pexa_scan::Scans>()) return made;
  auto rosters = roster::rosters_state(app);
  const fs::path scans_folder = rosters ? rosters->folders().scans : fs::path{};
  return app.state().get_or_put<pexa_scan::Scans>(
      [&scans_folder] { return std::make_shared<pexa_scan::Scans>(scans_folder); });
}

pexa_scan::SlotClock slot_clock(const App& app) {
  auto seams = app.state().get<scan_cmd::Seams>();
  return seams && seams->clock ? *seams->clock : pexa_scan::SlotClock::real();
}

}  // namespace pexa_desktop::folders
