// The job list's holdings as the page reads them, the Job menu's selection and act, and putting an
// ended job back on the list, each run on the runtime's blocking pool.
#include "desktop/events.hpp"
#include "desktop/jobs_commands.hpp"
#include "desktop/rosters.hpp"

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

}  // namespace pexa_desktop::roster
