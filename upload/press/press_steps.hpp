#pragma once
// The press's own steps around the confirm: the planned figures of a confirmed plan, the
// "begun" and "planned" lines that record a press (the press number read back from the ledger),
// and the hand-over of a recorded press to the login's queue: the ledger checked to be still at
// this press, then the confirmed plan and the queue entry written. A press whose plan or queue
// entry cannot be kept once its lines are in the ledger is ended there as discarded, under the
// ledger lock and only while the ledger is still at this press, so that no job is left "in
// progress" with no queue place and nothing to run it.
//
// Threading: `record_press` and `hand_to_queue` block (run them on the blocking pool) and take
// the job's ledger lock for their read and append; `hand_to_queue` runs under the engine's queue
// lock, which alone guards the queue file's read-change-write.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "core/album.hpp"
#include "core/result.hpp"
#include "provider/codes.hpp"
#include "provider/confirm.hpp"
#include "upload/ledger/ledger.hpp"
#include "upload/survey/steps.hpp"

namespace pexa_upload::engine {

struct PressRows {
  std::uint64_t bytes = 0;
  std::vector<ledger::SubjectOf> subjects;
  friend bool operator==(const PressRows&, const PressRows&) = default;
};
// The plan's bytes by the readiness read's file sizes (a frame without one adds 0, saturating),
// and {password, subject} of each password row that belongs to a subject, in the rows' order.
PressRows press_rows(const std::vector<pexa_provider::PlannedFrame>& frames,
                     const std::map<std::string, std::uint64_t>& sizes,
                     const std::vector<pexa_provider::PasswordEntry>& rows);

// Appends "begun" {frames} and "planned" {bytes, subjects} in one append under the ledger lock,
// marking the job changed, and answers the press count read back; the failure's words otherwise.
pexa_core::Result<std::uint32_t, std::string> record_press(ledger::UploadLedger& ledger, std::uint64_t frames,
                                                           const PressRows& rows, std::int64_t at_ms);

// The texts the press keeps as the scan fault.
std::string press_fault(std::int64_t job, std::string_view what);
// "upload of job {job}: no scheme ["Teacher", "Group"]".
std::string no_scheme_fault(std::int64_t job, const std::vector<std::string>& fields);

// The album scheme a press names by its fields, among those the platform's naming rules offer:
// the first whose field list equals the pressed one name by name. No fields: nothing pressed
// (the rules are not asked).
struct NonePressed {
  friend bool operator==(const NonePressed&, const NonePressed&) = default;
};
struct NotOffered {
  friend bool operator==(const NotOffered&, const NotOffered&) = default;
};
using PressedScheme = std::variant<NonePressed, NotOffered, pexa_core::album::AlbumScheme>;
PressedScheme pressed_scheme(const std::vector<std::string>& fields);

enum class Handed { Queued, ConfirmedAgain, NotKept };
struct HandOver {
  Handed outcome = Handed::Queued;
  std::string words;  // the scan fault's text, when not queued
};
// Steps the recorded press `press` through to the queue: the plan must be this job's and the
// ledger still in progress at this press (else ConfirmedAgain); then `checked` (what the engine
// changes once the press is known to stand), then the plan file and the queue entry. A ledger that
// does not read, or a plan or queue that cannot be written, is NotKept, and the press is ended as
// discarded when the ledger is still at it.
HandOver hand_to_queue(ledger::UploadLedger& ledger, PressFiles files, std::uint32_t press,
                       std::int64_t at_ms, const std::function<void()>& checked = {});

}  // namespace pexa_upload::engine
