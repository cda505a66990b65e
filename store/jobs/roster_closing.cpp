#include "store/jobs/roster_closing.hpp"

#include <system_error>
#include <utility>

#include "core/overloaded.hpp"
#include "platform/file.hpp"
#include "store/caches/cache_files.hpp"
#include "store/peers/peer_holdings.hpp"

namespace pexa_store {

namespace fs = std::filesystem;

namespace {

fs::path folder_of(const fs::path& roster_path) {
  return roster_path.has_parent_path() && !roster_path.parent_path().empty() ? roster_path.parent_path() : fs::path(".");
}

std::string write_sentence(const std::error_code& e) {
  return RosterWriteFault{RosterWriteFault::Io{e.message()}}.sentence();
}

// Writes the closing record through R + ".closing.marking". An error answers the sentence of a
// failed roster write; on every failure after the open the marking file is removed.
std::optional<std::string> write_closing_record(const fs::path& roster_path, CloseControl act,
                                                std::int64_t closed_at_ms) {
  const fs::path marking = with_suffix(roster_path, ".closing.marking");
  auto opened = pexa_platform::File::open(marking, pexa_platform::File::Mode::WriteTruncate);
  if (!opened) return write_sentence(opened.error());
  auto file = std::move(opened).value();
  auto step = file.write_all(closing_record_line(closed_at_ms, act));
  if (step) step = file.sync();
  if (step) step = file.close();
  if (step) {
    step = pexa_platform::rename_file(marking, closing_record_path(roster_path));
  }
  if (!step) {
    (void)file.close();
    remove_quietly(marking);
    return write_sentence(step.error());
  }
  return std::nullopt;
}

// Removes one path for the erase: not found is nothing to do, nor is a name the listing rules out.
void erase_one(const fs::path& path, StandingNames& standing, ErasedFiles& out) {
  if (!standing.may_stand(path)) return;
  const auto removed = pexa_platform::remove_if_present(path);
  if (!removed) {
    out.faults.push_back({path, removed.error().message()});
    return;
  }
  standing.forget(path);
  if (*removed) out.removed.push_back(path);
}

}  // namespace

pexa_platform::Io<FileLock> take_roster_lock(const fs::path& roster_path) {
  std::error_code ec;
  fs::create_directories(folder_of(roster_path), ec);
  if (ec) return pexa_core::err(ec);
  return lock_file(roster_path);
}

bool job_holds_work(const fs::path& journal_dir) {
  if (scan_peers_dir(journal_dir) != ColleagueTaps::NoTaps) return true;
  return journal_summary(journal_dir).work_events > 0;
}

std::optional<std::string> annex_hold_text(const AnnexStanding& standing) {
  return std::visit(
      pexa_core::Overloaded{
          [](const AnnexStanding::Clear&) -> std::optional<std::string> { return std::nullopt; },
          [](const AnnexStanding::Outstanding& o) -> std::optional<std::string> {
            return "the job still holds " + std::to_string(o.unanswered) +
                   " walk-ups the provider has not answered for, and " + std::to_string(o.unretired) +
                   " it has answered for that this device has not retired";
          },
          [](const AnnexStanding::InterruptedWrite&) -> std::optional<std::string> {
            return "an interrupted walk-up annex write stands beside this job, so its rows count as unanswered";
          },
          [](const AnnexStanding::Fault& f) -> std::optional<std::string> {
            return f.fault.sentence() + ", so its rows count as unanswered";
          },
      },
      standing.arm);
}

ErasedFiles erase_sealed_files(const fs::path& roster_path) {
  StandingNames standing(roster_path);
  return erase_sealed_files(roster_path, standing);
}

ErasedFiles erase_sealed_files(const fs::path& roster_path, StandingNames& standing) {
  ErasedFiles out;
  const auto erase = [&](const fs::path& path) { erase_one(path, standing, out); };
  erase(roster_path);
  for (std::uint32_t n = 0; n < kTemporaryNames; ++n) erase(writing_path(roster_path, n));
  erase(with_suffix(roster_path, ".refresh-held"));
  erase(with_suffix(roster_path, ".refresh-held.marking"));
  for (const auto& p : annex_temp_names(roster_path)) erase(p);
  const fs::path codes = with_suffix(roster_path, ".codes");
  for (std::uint32_t n = 0; n < kTemporaryNames; ++n) erase(writing_path(codes, n));
  erase(codes);
  return out;
}

CloseOutcome close_roster(const fs::path& roster_path, std::string_view account, const RosterKey& key,
                          const std::optional<fs::path>& journal_dir, CloseControl act, std::int64_t closed_at_ms) {
  if (!journal_dir) return {CloseOutcome::NoJournalDirectory{}};
  auto lock = take_roster_lock(roster_path);
  if (!lock) return {CloseOutcome::LockNotTaken{}};

  const CloseControl calls_for = job_holds_work(*journal_dir) ? CloseControl::Done : CloseControl::RemoveFromDevice;
  if (act != calls_for) return {CloseOutcome::Stale{calls_for}};

  if (auto failed = write_closing_record(roster_path, act, closed_at_ms)) {
    return {CloseOutcome::MarkerNotWritten{std::move(*failed)}};
  }
  // The record stands from here on. Nothing is destroyed until it is on the disk.
  std::vector<FileFault> faults;
  if (auto synced = pexa_platform::sync_directory(folder_of(roster_path)); !synced) {
    faults.push_back({closing_record_path(roster_path), synced.error().message()});
    return {CloseOutcome::EndedButHolding{std::move(faults)}};
  }

  // Under the roster lock: one listing says which temporaries there are to sweep and erase.
  StandingNames names(roster_path);
  sweep_annex_temporaries(roster_path, names);
  const auto standing = read_walkup_annex(roster_path, key, account, read_bound_walk_ups(*journal_dir), names);
  if (auto held = annex_hold_text(standing)) {
    faults.push_back({walkup_annex_path(roster_path), std::move(*held)});
  } else if (auto advanced = advance_erase_counter(roster_path); !advanced) {
    faults.push_back({with_suffix(roster_path, ".generation"), std::move(advanced).error()});
  } else {
    faults = std::move(erase_sealed_files(roster_path, names).faults);
  }
  if (!faults.empty()) return {CloseOutcome::EndedButHolding{std::move(faults)}};
  // Until their folders are flushed the removed files may come back after a power cut.
  pexa_platform::PendingFlushes flushes;
  flushes.add(folder_of(roster_path));
  (void)remove_peers_store(*journal_dir, &flushes);
  const auto failed = flushes.flush();
  if (const auto f = failed.find(folder_of(roster_path)); f != failed.end()) {
    return {CloseOutcome::EndedButHolding{{{folder_of(roster_path), f->second.message()}}}};
  }
  return {CloseOutcome::Removed{}};
}

pexa_core::Result<pexa_core::Unit, RosterWriteFault> lift_closing_record(const fs::path& roster_path) {
  auto lock = take_roster_lock(roster_path);
  if (!lock) return pexa_core::err(RosterWriteFault{RosterWriteFault::Io{lock.error().message()}});
  if (auto removed = pexa_platform::remove_if_present(closing_record_path(roster_path)); !removed) {
    return pexa_core::err(RosterWriteFault{RosterWriteFault::Io{removed.error().message()}});
  }
  // A lifted record that came back after a crash would let the walk erase a roster pulled since.
  if (auto synced = pexa_platform::sync_directory(folder_of(roster_path)); !synced) {
    return pexa_core::err(RosterWriteFault{RosterWriteFault::Io{synced.error().message()}});
  }
  return pexa_core::Unit{};
}

}  // namespace pexa_store
