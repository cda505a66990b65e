#pragma once
// Held screens: clock screens the job's cameras photographed of phones whose journals are not on
// this machine, by session code and camera body, less the sessions the operator dismissed; and
// the photos that show such a screen. A pure fold over what the caller read.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "scan/journals.hpp"
#include "store/scan/calibration_inputs.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/screens.hpp"

namespace pexa_scan {

struct HeldScreens {
  // session → body → the shutter instant at which the body first photographed that screen.
  std::map<std::string, std::map<std::string, std::optional<std::int64_t>>> by_session;
  // photo id → the session of the screen of a phone not here it shows.
  std::map<std::string, std::string> foreign_screens;
  friend bool operator==(const HeldScreens&, const HeldScreens&) = default;
};

HeldScreens held_screens(const pexa_store::scan::PhotoIndex& rows,
                         const std::vector<pexa_store::scan::OperatorInput>& inputs,
                         const std::vector<pexa_store::scan::ScreenLine>& screens, const DeviceJournals& journals);

// The readable rows whose code decoded a clock screen, as (photo id, row), in photo id order.
using ScreenRows = std::vector<std::pair<const std::string*, const pexa_store::scan::PhotoRow*>>;
// Whether a row's photo reads and shows a decoded clock screen.
bool shows_screen(const pexa_store::scan::PhotoRow& row);
ScreenRows screen_rows(const pexa_store::scan::PhotoIndex& rows);

// The same fold with the screen rows of `rows` found already.
HeldScreens held_screens(const pexa_store::scan::PhotoIndex& rows, const ScreenRows& decoded,
                         const std::vector<pexa_store::scan::OperatorInput>& inputs,
                         const std::vector<pexa_store::scan::ScreenLine>& screens, const DeviceJournals& journals);

// Every body some held screen holds.
std::set<std::string> held_bodies(const HeldScreens& held);

}  // namespace pexa_scan
