#pragma once
// upload/press/: the survey's run of a job under every scheme, answering the sheet, and the press
// of the sheet's act, which confirms one scheme's plan, records it and queues the job.
// Calls upload/run/, upload/queue/, upload/sheet/, upload/survey/, upload/albums/,
// upload/requests/, upload/ledger/ and upload/tasks/.
//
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
// What a press reads and changes is handed in (`PressParts`).
//
// Threading: the press is one task on the async runtime; its file work runs on the blocking pool.
// It takes, in this order, the slot, the scan directories' write lock for a moment (to wait out a
// write begun before the slot was taken, before the job is read), the queue lock and the write
// lock again (only on the blocking thread that records the press); the write lock and the slot go
// once the press is recorded, the queue lock once the press is handed to the queue. The press
// state's two mutexes are taken one at a time under the queue lock, each for a few steps.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scan/slot.hpp"
#include "session/account.hpp"
#include "upload/queue/press_state.hpp"
#include "upload/sheet/sheet.hpp"
#include "upload/press/survey_run.hpp"
#include "upload/survey/commit_reading.hpp"
#include "upload/queue/uploads.hpp"

namespace pexa_upload::board {

// What the press reads through: the survey of the job under the pressed fields (an empty list is
// the one album), and the job's commit readiness read under the account the survey read under.
struct PressReads {
  std::function<asio::awaitable<SurveyRun>(std::int64_t job, std::vector<std::string> fields)> survey;
  std::function<asio::awaitable<engine::UploadReading>(std::int64_t job, pexa_session::account::AccountHandle account)>
      readiness;
};

// The press's reads through the survey's parts: the survey of the one pressed scheme, asked, on a
// reading of the platform of any age, with a stop of its own that nothing sets, its progress
// dropped and the slot taken for the upload; and the job's readiness as the commit reads it, with
// the platform's limits (refused when the names key does not read).
PressReads press_reads(SurveyParts parts);

// What a press takes from its caller. A press with no upload engine answers a fault.
struct PressParts {
  asio::any_io_executor blocking;
  std::shared_ptr<pexa_scan::Scans> scans;
  std::shared_ptr<engine::Uploads> uploads;
  std::shared_ptr<PressState> presses;
  // How a wait for the machine's one slot looks and sleeps.
  std::function<pexa_scan::SlotClock()> slot_clock;
  // Runs the login's queue once the job stands in it.
  std::function<void()> kick;
  PressReads reads;
};

// Confirms, records and queues what the sheet showed under `fields` and printed as `seen`.
asio::awaitable<sheet::UploadPressed> press(PressParts parts, std::int64_t job, std::vector<std::string> fields,
                                            std::string seen);

}  // namespace pexa_upload::board
