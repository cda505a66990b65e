#pragma once
// The calibration passes the screen search reads (scan/screens.hpp), taken from the job's
// device journals.
#include <vector>

#include "scan/journals.hpp"
#include "scan/screens.hpp"

namespace pexa_scan {

// Every calibration pass of the journals, in their order, each with the session code its phone
// shows where no other phone shares it.
std::vector<PassInstant> pass_instants(const DeviceJournals& journals);

}  // namespace pexa_scan
