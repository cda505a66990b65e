#pragma once
// The press of the upload sheet's act: the job read again under the one scheme the sheet showed
// (the survey, the platform included), its print checked against what the sheet drew, then the
// plan confirmed under the machine's one slot (the job's files, names and ledger read once more,
// the plan's digest met), recorded in the job's upload ledger, kept as the job's confirmed plan
// and as its place in the login's upload queue, and the queue started. The answer is the press
// number, or why nothing was confirmed.
//
// Besides the ledger and the files, a press leaves the upload engine's press state changed: the
// job's stop marks of this press and later ones removed, and the survey's reading handed over to
// the run of this press. The engine's queue lock keeps the queue worker and the stop off the queue
// file and that state from the ledger's last check to the queue write.
//
// Threading: the press is one task on the async runtime; its file work runs on the blocking pool.
// It holds, in this order, the slot and then the scan directories' write lock (only on the
// blocking thread that records the press), lets both go, then takes the queue lock; the press
// state's two mutexes are taken one at a time under it, each for a few steps.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/command.hpp"
#include "desktop/commit/commands.hpp"
#include "desktop/slot.hpp"
#include "desktop/upload/sheet_wire.hpp"
#include "desktop/upload/survey_run.hpp"
#include "scan/slot.hpp"
#include "upload/board/press_state.hpp"
#include "upload/queue.hpp"
#include "upload/semaphore.hpp"

namespace pexa_desktop::upload {

using pexa_upload::board::PressHandOver;
using pexa_upload::board::PressState;

// What the press reads through: the survey of the job under the pressed fields (an empty list is
// the one album), and the job's commit readiness read under the account the survey read under.
struct PressReads {
  std::function<Task<SurveyRun>(App& app, std::int64_t job, std::vector<std::string> fields)> survey;
  std::function<Task<commit::UploadReading>(App& app, std::int64_t job, pexa_session::account::AccountHandle account)>
      readiness;
};

// The job's readiness read as the commit reads it, with the platform's limits.
Task<commit::UploadReading> press_readiness(App& app, std::int64_t job, pexa_session::account::AccountHandle account);

// Confirms, records and queues what the sheet showed under `fields` and printed as `seen`.
Task<sheet::UploadPressed> press(App& app, std::int64_t job, std::vector<std::string> fields, std::string seen,
                                 PressReads reads);

// Lets a test stand in for the press's reads; absent in the application.
struct PressSeam {
  PressReads reads;
};

}  // namespace pexa_desktop::upload
