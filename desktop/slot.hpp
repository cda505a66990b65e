#pragma once
// The machine's one scan slot as the application holds it: made on first use over the "Scans"
// data folder, with the survey stops an upload's read yields to, the scan commands' test seams
// and the clock a wait for the slot runs by; and the upload press's state, which the press, the
// queues and the board share.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "desktop/app.hpp"
#include "scan/run.hpp"
#include "scan/slot.hpp"
#include "upload/queue/press_state.hpp"
#include "upload/survey/survey_stops.hpp"

namespace pexa_desktop::scan_cmd {

// What the tests replace, kept in the application's state: the slot's wait clock, the run
// itself and the uploads board's notice of a changed job.
struct Seams {
  std::optional<pexa_scan::SlotClock> clock;
  std::function<pexa_scan::Scanned(const pexa_scan::RunInputs&, pexa_store::scan::ScanFile&)> run;
  std::function<void(std::int64_t job)> board_notice;
};

}  // namespace pexa_desktop::scan_cmd

namespace pexa_desktop::upload {

// The process's survey stops, made on first use.
std::shared_ptr<pexa_upload::engine::SurveyStops> survey_stops_state(const App& app);

// The process's press state, made on first use.
std::shared_ptr<pexa_upload::board::PressState> press_state(const App& app);

}  // namespace pexa_desktop::upload

namespace pexa_desktop::folders {

// The machine's one slot, made on first use over the "Scans" data folder.
std::shared_ptr<pexa_scan::Scans> scans_state(const App& app);

// The clock a wait for the slot runs by: the tests' replacement when the scan seams hold one,
// else the steady clock.
pexa_scan::SlotClock slot_clock(const App& app);

}  // namespace pexa_desktop::folders
