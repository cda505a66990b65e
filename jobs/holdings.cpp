// What this machine holds per listed job, the Job menu's selection and act, and putting an ended
// job back on the list.
#include <algorithm>
#include <limits>

#include "desktop/events.hpp"
#include "desktop/jobs_commands.hpp"
#include "jobs/roster_peers.hpp"
#include "desktop/rosters.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/jobs/roster_closing.hpp"

namespace pexa_desktop::roster {

namespace fs = std::filesystem;
using pexa_store::RosterState;

TypeRef JobHolding::describe(TypeCollection& types) {
  return describe_named(
      types, kOutcomeModule, "JobHolding", "One job, as what this machine holds for it.", [&](NamedType& t) {
        t.shape = NamedType::Shape::Record;
        t.fields = {
            FieldDesc{"job", "The job's id.", TypeRef::of(TypeRef::Kind::I64)},
            field<dto::StandingDto>(types, "state", "Where the job stands on this machine."),
            field<std::optional<dto::SubjectsDto>>(types, "subjects", "How many people it has."),
            FieldDesc{"pulledAtMs", "When the roster held here was pulled.",
                      TypeRef::optional(TypeRef::of(TypeRef::Kind::I64))},
            FieldDesc{"closedAtMs", "When somebody ended the job, where a marker says so.",
                      TypeRef::optional(TypeRef::of(TypeRef::Kind::I64))},
            field<std::optional<dto::CloseControlDto>>(types, "closedBy", "Which act ended it."),
            field<std::optional<RowOffer>>(types, "offer", "The one act the row has left to offer."),
            field<bool>(types, "openable", "Whether the job can be opened into its own screen."),
            field<bool>(types, "colleaguesTaps", "Whether a colleague's journal pulled here holds taps for it.")};
      });
}

json::Ordered JobHolding::write(const JobHolding& h) {
  json::Ordered j = json::Ordered::object();
  j["job"] = h.job;
  j["state"] = Wire<dto::StandingDto>::write(h.state);
  j["subjects"] = Wire<std::optional<dto::SubjectsDto>>::write(h.subjects);
  j["pulledAtMs"] = h.pulled_at_ms ? json::Ordered(*h.pulled_at_ms) : json::Ordered(nullptr);
  j["closedAtMs"] = h.closed_at_ms ? json::Ordered(*h.closed_at_ms) : json::Ordered(nullptr);
  j["closedBy"] = Wire<std::optional<dto::CloseControlDto>>::write(h.closed_by);
  j["offer"] = Wire<std::optional<RowOffer>>::write(h.offer);
  j["openable"] = h.openable;
  j["colleaguesTaps"] = h.colleagues_taps;
  return j;
}

TypeRef Holdings::describe(TypeCollection& types) {
  return describe_named(types, kOutcomeModule, "Holdings", "What the job list needs to say what this machine holds.",
                        [&](NamedType& t) {
                          t.shape = NamedType::Shape::Record;
                          t.fields = {field<std::uint32_t>(types, "reading", "This reading's number: higher is later."),
                                      field<std::vector<JobHolding>>(types, "jobs", "One per listed job, in list order."),
                                      field<bool>(types, "couldNotBeRead",
                                                  "Whether this machine could not list what it keeps at all.")};
                        });
}

json::Ordered Holdings::write(const Holdings& h) {
  json::Ordered j = json::Ordered::object();
  j["reading"] = h.reading;
  j["jobs"] = Wire<std::vector<JobHolding>>::write(h.jobs);
  j["couldNotBeRead"] = h.could_not_be_read;
  return j;
}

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

Holdings standings(Rosters& rosters, const pexa_jobs::Listing& listing, const std::optional<AccountHandle>& account,
                   const std::optional<fs::path>& journal_root) {
  Holdings out;
  out.reading = rosters.next_reading();
  const std::vector<Job> listed = listing.snapshot();
  if (!account) return out;
  const StoreReading store = read_job_store(rosters.roster_dir(*account), journal_root);
  out.could_not_be_read = store.could_not_be_read;
  for (const Job& job : listed) out.jobs.push_back(holding_of(job, store));
  rosters.keep_reading(out.jobs, out.reading);
  return out;
}

namespace {

// A standings reading as every caller takes it: the signed-in account and this machine's journal
// root, read on the blocking pool.
Task<Holdings> reading(const App& app) {
  auto rosters = rosters_state(app);
  auto listing = jobs::listing_state(app);
  auto signing = app.state().get<SigningIn>();
  if (!rosters || !listing) co_return Holdings{};
  auto items = app.state().get<pexa_session::signin::SecretItems>();
  std::function<Holdings()> work = [rosters, listing, signing, items] {
    // A machine whose identity is missing or will not read holds no journals of its own.
    std::optional<fs::path> root;
    if (items) {
      if (auto key = pexa_session::device::device_identity(*items); key && key->has_value()) {
        root = pexa_jobs::roster::path_for_id(rosters->folders().journals, **key);
      }
    }
    const std::optional<AccountHandle> account = signing ? signed_in_account(*signing) : std::nullopt;
    return standings(*rosters, *listing, account, root);
  };
  Holdings held = co_await app.runtime().blocking(std::move(work));
  co_return held;
}

}  // namespace

Task<void> refresh_job_menu(const App& app) {
  Holdings dropped = co_await reading(app);
  (void)dropped;
  auto rosters = rosters_state(app);
  set_job_menu(app, rosters ? rosters->selected() : std::nullopt);
}

void emit_act_on_selected_job(const App& app) {
  auto rosters = rosters_state(app);
  if (!rosters) return;
  if (auto offer = rosters->selected()) (void)emit(app, ActOnTheSelectedJob{*offer});
}

Task<Holdings> holdings(const Invoke& ctx) {
  Holdings held = co_await reading(ctx.app);
  co_return held;
}

Task<void> select_job(const Invoke& ctx, std::optional<dto::JobKey> job) {
  auto rosters = rosters_state(ctx.app);
  if (!rosters) co_return;
  rosters->select(job ? std::optional<JobId>(job->id) : std::nullopt);
  set_job_menu(ctx.app, rosters->selected());
}

Task<Reopened> reopen_job(const Invoke& ctx, dto::JobKey job) {
  App& app = ctx.app;
  auto rosters = rosters_state(app);
  auto signing = app.state().get<SigningIn>();
  Reopened outcome = Reopened::CouldNot;
  if (rosters && signing) {
    std::function<Reopened()> work = [rosters, signing, job] {
      const auto held = signing->studios();
      if (!held) return Reopened::CouldNot;
      const fs::path path = pexa_store::roster_cache_path(rosters->roster_dir(held->first), job.id);
      return pexa_store::lift_closing_record(path) ? Reopened::PutBack : Reopened::CouldNot;
    };
    outcome = co_await app.runtime().blocking(std::move(work));
  }
  mark_job_changed(app, job.id);
  co_await refresh_job_menu(app);
  co_return outcome;
}

}  // namespace pexa_desktop::roster
