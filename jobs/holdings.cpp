// What this machine holds per listed job, and putting an ended job back on the list.
#include <algorithm>
#include <limits>

#include "jobs/roster_peers.hpp"
#include "jobs/rosters.hpp"
#include "session/device.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/jobs/roster_closing.hpp"

namespace pexa_jobs::roster {

namespace fs = std::filesystem;
using pexa_store::RosterState;

StoreReading read_job_store(const fs::path& rosters, const std::optional<fs::path>& journals) {
  StoreReading reading;
  if (journals) {
    auto held = pexa_store::job_holdings(rosters, *journals);
    if (!held) {
      reading.could_not_be_read = true;
      return reading;
    }
    reading.journals_read = true;
    for (const pexa_store::HeldJob& h : *held) {
      reading.entries.push_back(StoreEntry{h.job, h.summary.work_events,
                                           h.colleagues_taps != pexa_store::ColleagueTaps::NoTaps});
    }
    return reading;
  }
  pexa_store::DeviceScan scan = pexa_store::scan_device(rosters);
  if (scan.fault) {
    reading.could_not_be_read = true;
    return reading;
  }
  for (pexa_store::DeviceJob& j : scan.jobs) reading.entries.push_back(StoreEntry{std::move(j), 0, false});
  return reading;
}

JobHolding holding_of(const Job& job, const StoreReading& store) {
  JobHolding h;
  h.job = job.id;
  const auto entry = std::find_if(store.entries.begin(), store.entries.end(),
                                  [&](const StoreEntry& e) { return e.job.job == job.id; });
  const StoreEntry* e = entry == store.entries.end() ? nullptr : &*entry;
  using dto::StandingDto;
  if (!e) {
    h.state = store.could_not_be_read ? StandingDto::Unknown : StandingDto::Absent;
  } else {
    switch (e->job.state) {
      case RosterState::Unreadable: h.state = StandingDto::Unknown; break;
      case RosterState::Missing: h.state = StandingDto::Absent; break;
      case RosterState::Held: h.state = StandingDto::Held; break;
      case RosterState::Closed:
        h.state = e->job.holds_files ? StandingDto::HeldAndClosed : StandingDto::ClosedAndEmpty;
        break;
    }
  }
  switch (h.state) {
    case StandingDto::Absent:
    case StandingDto::ClosedAndEmpty: h.offer = RowOffer{RowOffer::Act::Download}; break;
    case StandingDto::HeldAndClosed: h.offer = RowOffer{RowOffer::Act::Reopen}; break;
    case StandingDto::Held:
      if (store.journals_read) {
        const bool work = e && (e->work_records > 0 || e->colleague_taps);
        h.offer = RowOffer{RowOffer::Act::Finish, work ? dto::CloseControlDto::Done : dto::CloseControlDto::RemoveFromDevice};
      }
      break;
    case StandingDto::Unknown: break;
  }
  h.openable = h.state == StandingDto::Held || h.state == StandingDto::HeldAndClosed;
  if (e && e->job.subjects) {
    h.subjects = dto::SubjectsDto{dto::SubjectsDto::From::Counted, *e->job.subjects};
  } else if (job.estimated_subjects) {
    h.subjects = dto::SubjectsDto{dto::SubjectsDto::From::Estimated, *job.estimated_subjects};
  }
  if (e) {
    h.pulled_at_ms = e->job.pulled_at_ms;
    if (e->job.closed_by) {
      h.closed_at_ms = e->job.closed_at_ms;
      h.closed_by = dto::to_dto(*e->job.closed_by);
    }
    h.colleagues_taps = e->colleague_taps;
  }
  return h;
}

Holdings standings(Rosters& rosters, const Listing& listing, const std::optional<AccountHandle>& account,
                   const std::optional<fs::path>& journal_root) {
  Holdings out;
  out.reading = rosters.next_reading();
  const std::vector<Job> listed = listing.snapshot();
  if (!account) return out;
  StoreReading store;
  try {
    store = read_job_store(rosters.roster_dir(*account), journal_root);
  } catch (...) {
    // A reading that died says what an unlistable folder says: nothing here is known.
    store = StoreReading{};
    store.could_not_be_read = true;
  }
  out.could_not_be_read = store.could_not_be_read;
  for (const Job& job : listed) out.jobs.push_back(holding_of(job, store));
  rosters.keep_reading(out.jobs, out.reading);
  return out;
}

Holdings current_standings(Rosters& rosters, const Listing& listing, const std::shared_ptr<SigningIn>& signing,
                           const std::shared_ptr<pexa_session::signin::SecretItems>& items) {
  // A machine whose identity is missing or will not read holds no journals of its own.
  std::optional<fs::path> root;
  if (items) {
    if (auto key = pexa_session::device::device_identity(*items); key && key->has_value()) {
      root = path_for_id(rosters.folders().journals, **key);
    }
  }
  const std::optional<AccountHandle> account = signing ? signed_in_account(*signing) : std::nullopt;
  return standings(rosters, listing, account, root);
}

Reopened reopen(const Rosters& rosters, SigningIn& signing, JobId job) {
  const auto held = signing.studios();
  if (!held) return Reopened::CouldNot;
  const fs::path path = pexa_store::roster_cache_path(rosters.roster_dir(held->first), job);
  return pexa_store::lift_closing_record(path) ? Reopened::PutBack : Reopened::CouldNot;
}

}  // namespace pexa_jobs::roster
