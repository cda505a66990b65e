// The job list's holdings as the page reads them, the Job menu's selection and act, and putting an
// ended job back on the list, each run on the runtime's blocking pool.
#include "desktop/events.hpp"
#include "desktop/job_listing.hpp"
#include "desktop/rosters.hpp"
#include "desktop/scan/watch.hpp"
#include "scan/bind.hpp"
#include "scan/taken_from.hpp"
#include "session/commands.hpp"

namespace pexa_desktop::roster {

TypeRef JobHoldingWire::describe(TypeCollection& types) {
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

json::Ordered JobHoldingWire::write(const JobHolding& h) {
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

TypeRef HoldingsWire::describe(TypeCollection& types) {
  return describe_named(types, kOutcomeModule, "Holdings", "What the job list needs to say what this machine holds.",
                        [&](NamedType& t) {
                          t.shape = NamedType::Shape::Record;
                          t.fields = {field<std::uint32_t>(types, "reading", "This reading's number: higher is later."),
                                      field<std::vector<JobHolding>>(types, "jobs", "One per listed job, in list order."),
                                      field<bool>(types, "couldNotBeRead",
                                                  "Whether this machine could not list what it keeps at all.")};
                        });
}

json::Ordered HoldingsWire::write(const Holdings& h) {
  json::Ordered j = json::Ordered::object();
  j["reading"] = h.reading;
  j["jobs"] = Wire<std::vector<JobHolding>>::write(h.jobs);
  j["couldNotBeRead"] = h.could_not_be_read;
  return j;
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
    return pexa_jobs::roster::current_standings(*rosters, *listing, signing, items);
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
    std::function<Reopened()> work = [rosters, signing, job] { return pexa_jobs::roster::reopen(*rosters, *signing, job.id); };
    outcome = co_await app.runtime().blocking(std::move(work));
  }
  mark_job_changed(app, job.id);
  co_await refresh_job_menu(app);
  co_return outcome;
}

Task<Downloaded> download_roster(const Invoke& ctx, dto::JobKey key, Channel<DownloadStep> progress) {
  App& app = ctx.app;
  auto listing = jobs::listing_state(app);
  std::optional<Job> job = listing ? listing->job(key.id) : std::nullopt;
  if (!job) co_return Downloaded{RosterRefusal::WouldNotAcceptTheLogin};
  auto rosters = rosters_state(app);
  auto signing = app.state().get<SigningIn>();
  if (!rosters || !signing) co_return Downloaded{RosterRefusal::CouldNotBeKept};
  std::function<std::optional<pexa_core::crypto::SecretKey>()> open_key = [&app]() -> std::optional<pexa_core::crypto::SecretKey> {
    auto secret = read_roster_key(app);
    if (!secret) return std::nullopt;
    return std::move(secret).value();
  };
  std::optional<pexa_core::crypto::SecretKey> secret = co_await app.runtime().blocking(std::move(open_key));
  if (!secret) co_return Downloaded{RosterRefusal::CouldNotBeKept};
  const std::int64_t asked_at = pexa_session::signin::now_ms();
  // The login the kept names and codes belong to, for the re-tag they make owed.
  auto kept_for = std::make_shared<std::optional<AccountHandle>>();
  // The job's photos whose readings the new names and codes no longer match, noted once sealed.
  auto losing = std::make_shared<std::set<std::string>>();
  auto scan_dir = std::make_shared<std::filesystem::path>();
  auto scans = app.state().get<pexa_scan::Scans>();
  const auto held = [rosters, secret, id = key.id](const AccountHandle& account) -> pexa_scan::OpenHeld {
    return [rosters, secret, id, account] {
      return open_sealed_roster(rosters->folders().rosters, account, id, code_prefix(), secret->bytes()).table;
    };
  };
  std::function<Downloaded()> work = [&app, rosters, signing, job = *job, progress, secret, asked_at, kept_for, losing,
                                      scan_dir, scans, held] {
    JournalsLeg leg = [&app, rosters, signing, secret](const AccountHandle& account, JobId id) {
      return pexa_jobs::roster::read_mailbox(app.state().get<pexa_session::signin::SecretItems>(), *rosters, *signing,
                                             secret->bytes(), account, id);
    };
    const pexa_jobs::roster::DownloadProgress told = [progress](DownloadStep step) { progress.send(step); };
    const pexa_jobs::roster::NamesSealed sealed = [&](const AccountHandle& account, JobId id) {
      if (!scans) return;
      *scan_dir = pexa_scan::sources::scan_directory(account_folder(scans->scans_folder(), account), id);
      try {
        *losing = pexa_scan::losing_names(*scan_dir, held(account));
      } catch (...) {
        losing->clear();  // the count never refuses the download
      }
    };
    Downloaded d = download(*rosters, *signing, secret->bytes(), job, told, asked_at, leg, sealed);
    if (std::holds_alternative<Downloaded::Kept>(d.arm)) *kept_for = signed_in_account(*signing);
    return d;
  };
  Downloaded outcome = co_await app.runtime().blocking(std::move(work));
  // The job's photos were read against the names and codes held before: their readings are read
  // again now, or once the slot is free.
  if (*kept_for) {
    pexa_scan::OwedRetag owed{(*kept_for)->text(), key.id, code_prefix(), secret->bytes()};
    (void)co_await scan_cmd::retag_now(app, std::move(owed));
  }
  // Those of the noted photos that name nobody even read again are the ones it took the name from.
  if (auto* kept = std::get_if<Downloaded::Kept>(&outcome.arm); kept && !losing->empty()) {
    std::function<std::uint32_t()> count = [losing, scan_dir, open = held(**kept_for)] {
      return pexa_scan::taken_from(*scan_dir, open, *losing);
    };
    std::optional<std::uint32_t> counted = co_await app.runtime().attempt(std::move(count));
    kept->no_longer_matching = counted.value_or(0);
  }
  mark_job_changed(app, key.id);
  co_await refresh_job_menu(app);
  co_return outcome;
}

}  // namespace pexa_desktop::roster
