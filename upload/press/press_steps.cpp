#include "upload/press/press_steps.hpp"

#include <iterator>
#include <limits>

#include "provider/provider.hpp"

namespace pexa_upload::engine {

namespace {

namespace ul = pexa_store::upload_ledger;

// Ends the press as discarded when the ledger is still at it; the ending's own failure changes
// nothing of the answer.
void discard(ledger::UploadLedger& ledger, std::uint32_t press, std::int64_t at_ms) {
  (void)ledger.end_by_read_back(ul::How::Discarded, {}, ledger::Expectation{std::nullopt, press}, at_ms);
}

}  // namespace

PressRows press_rows(const std::vector<pexa_provider::PlannedFrame>& frames,
                     const std::map<std::string, std::uint64_t>& sizes,
                     const std::vector<pexa_provider::PasswordEntry>& rows) {
  PressRows out;
  constexpr auto kMost = std::numeric_limits<std::uint64_t>::max();
  // The frames mostly come in name order, as the sizes are kept: each frame's size is looked for
  // a step on from the one before, and searched for only where it is not there.
  auto size = sizes.begin();
  for (const auto& f : frames) {
    if (size == sizes.end() || size->first != f.frame) {
      const auto next = size == sizes.end() ? size : std::next(size);
      size = next != sizes.end() && next->first == f.frame ? next : sizes.find(f.frame);
    }
    if (size != sizes.end()) out.bytes = out.bytes > kMost - size->second ? kMost : out.bytes + size->second;
  }
  for (const auto& row : rows)
    if (row.subject) out.subjects.push_back(ledger::SubjectOf{row.id, *row.subject});
  return out;
}

pexa_core::Result<std::uint32_t, std::string> record_press(ledger::UploadLedger& ledger, std::uint64_t frames,
                                                           const PressRows& rows, std::int64_t at_ms) {
  ul::Event begun;
  begun.kind = ul::Kind::Begun;
  begun.frames = frames;
  ul::Event planned;
  planned.kind = ul::Kind::Planned;
  planned.bytes = rows.bytes;
  planned.subjects = rows.subjects;
  std::lock_guard hold(ledger.lock());
  if (auto done = ledger.append({begun, planned}, at_ms, true); !done) return pexa_core::err(done.error().message());
  // Only the press count is wanted of the record read back: it is not copied whole.
  auto press = ledger.read_with([](const ul::Record& record) { return record.press; });
  if (!press) return pexa_core::err(press.error().message());
  return *press;
}

std::string press_fault(std::int64_t job, std::string_view what) {
  return "upload of job " + std::to_string(job) + ": " + std::string(what);
}

std::string no_scheme_fault(std::int64_t job, const std::vector<std::string>& fields) {
  std::string list = "[";
  for (std::size_t i = 0; i < fields.size(); ++i) list += (i ? ", \"" : "\"") + fields[i] + "\"";
  return press_fault(job, "no scheme " + list + "]");
}

HandOver hand_to_queue(ledger::UploadLedger& ledger, PressFiles files, std::uint32_t press, std::int64_t at_ms,
                       const std::function<void()>& checked) {
  if (files.plan.upload.job != files.job) return {Handed::ConfirmedAgain, press_fault(files.job, "confirmed again since")};
  auto standing = ledger.read_with([press](const ul::Record& record) { return record.in_progress && record.press == press; });
  if (!standing) return {Handed::NotKept, standing.error().message()};
  if (!*standing)
    return {Handed::ConfirmedAgain, press_fault(files.job, "confirmed again since")};
  if (checked) checked();
  auto kept = press_files_step(std::move(files));
  if (!kept) {
    // Left begun with nothing queued, the press would stand in progress with nothing to move it
    // on; ended as discarded, the board offers the upload again.
    discard(ledger, press, at_ms);
    return {Handed::NotKept, kept.error()};
  }
  return {Handed::Queued, {}};
}

PressedScheme pressed_scheme(const std::vector<std::string>& fields) {
  if (fields.empty()) return NonePressed{};
  auto found = pexa_core::album::find_scheme(pexa_provider::GotPhoto().upload_rules().upload, fields);
  if (!found) return NotOffered{};
  return std::move(*found);
}

}  // namespace pexa_upload::engine
