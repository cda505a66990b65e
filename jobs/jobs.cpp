#include "jobs/jobs.hpp"

#include <limits>

#include "core/jobs_search.hpp"
#include "jobs/roster.hpp"
#include "provider/provider.hpp"
#include "provider/pull.hpp"
#include "session/commands.hpp"
#include "store/caches/jobs_cache.hpp"

namespace pexa_jobs {

namespace search = pexa_core::jobs_search;
using pexa_core::domain::CalendarDate;
using pexa_provider::ErrorKind;
using pexa_provider::ProviderError;
using pexa_provider::Reading;

namespace {

TypeRef number(TypeRef::Kind kind) { return TypeRef::of(kind); }

std::uint32_t capped(std::size_t n) {
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(n);
}

}  // namespace

JobsRefusal refusal_of(const ProviderError& fault) {
  switch (fault.kind) {
    case ErrorKind::Unauthorized:
    case ErrorKind::Forbidden: return JobsRefusal::WouldNotAcceptTheLogin;
    case ErrorKind::RateLimited:
    case ErrorKind::ServerError:
    case ErrorKind::NoStatus: return JobsRefusal::CouldNotReach;
    case ErrorKind::NotFound:
    case ErrorKind::UnexpectedStatus:
    case ErrorKind::UnreadableBody:
    case ErrorKind::TooManyPages:
    case ErrorKind::PhotoNotFound:
    case ErrorKind::CodeNotFound: return JobsRefusal::NothingHereMendsIt;
  }
  return JobsRefusal::NothingHereMendsIt;
}

TypeRef Day::describe(TypeCollection& types) {
  return describe_named(types, kModule, "Day", "The day of a shoot, as the page draws one.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Record;
    t.fields = {FieldDesc{"year", "The year.", number(TypeRef::Kind::I64)},
                FieldDesc{"month", "The month, 1 to 12.", number(TypeRef::Kind::U32)},
                FieldDesc{"day", "The day of the month.", number(TypeRef::Kind::U32)},
                FieldDesc{"daysAgo", "Days from the shoot to today, negative before it; null where today could not be read.",
                          TypeRef::optional(number(TypeRef::Kind::I64))}};
  });
}

json::Ordered Day::write(const Day& d) {
  json::Ordered j = json::Ordered::object();
  j["year"] = d.year;
  j["month"] = d.month;
  j["day"] = d.day;
  j["daysAgo"] = d.days_ago ? json::Ordered(*d.days_ago) : json::Ordered(nullptr);
  return j;
}

TypeRef JobRow::describe(TypeCollection& types) {
  return describe_named(types, kModule, "JobRow", "One job, as a row of the job list needs it.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Record;
    t.fields = {FieldDesc{"id", "The job's id: the row's key.", number(TypeRef::Kind::I64)},
                field<std::string>(types, "lead", "The line the row leads with."),
                field<std::string>(types, "detail", "The job's name when the lead is its client's, else empty."),
                field<dto::BandDto>(types, "band", "The row's section."),
                FieldDesc{"day", "The day of the shoot; null when none is set.", TypeRef::optional(Day::describe(types))},
                field<std::optional<std::uint32_t>>(types, "expected",
                                                    "How many people the studio expects: a planning figure.")};
  });
}

json::Ordered JobRow::write(const JobRow& r) {
  json::Ordered j = json::Ordered::object();
  j["id"] = r.id;
  j["lead"] = r.lead;
  j["detail"] = r.detail;
  j["band"] = Wire<dto::BandDto>::write(r.band);
  j["day"] = r.day ? Day::write(*r.day) : json::Ordered(nullptr);
  j["expected"] = Wire<std::optional<std::uint32_t>>::write(r.expected);
  return j;
}

TypeRef JobsView::describe(TypeCollection& types) {
  return describe_named(
      types, kModule, "JobsView", "Everything the job list screen draws, for the query it answers.", [&](NamedType& t) {
        t.shape = NamedType::Shape::Record;
        t.fields = {field<std::vector<JobRow>>(types, "rows", "The rows the query finds, in the held order."),
                    field<std::uint32_t>(types, "held", "How many jobs the list holds before the query."),
                    FieldDesc{"pulledAtMs", "When the held list was asked for; null until a list is held.",
                              TypeRef::optional(number(TypeRef::Kind::I64))},
                    field<std::optional<JobsRefusal>>(types, "refusal", "Why the last pull came to nothing."),
                    field<std::string>(types, "query", "The query answered, as it was given.")};
      });
}

json::Ordered JobsView::write(const JobsView& v) {
  json::Ordered j = json::Ordered::object();
  j["rows"] = Wire<std::vector<JobRow>>::write(v.rows);
  j["held"] = v.held;
  j["pulledAtMs"] = v.pulled_at_ms ? json::Ordered(*v.pulled_at_ms) : json::Ordered(nullptr);
  j["refusal"] = Wire<std::optional<JobsRefusal>>::write(v.refusal);
  j["query"] = v.query;
  return j;
}

JobRow row_of(const Job& job, const std::optional<CalendarDate>& today) {
  JobRow row;
  row.id = job.id;
  row.lead = job.display_name();
  if (job.led_by_client()) row.detail = job.name;
  row.band = dto::to_dto(search::band(job.shoot_date, today));
  if (job.shoot_date) {
    Day d{static_cast<std::int32_t>(job.shoot_date->year), job.shoot_date->month, job.shoot_date->day, std::nullopt};
    if (today) d.days_ago = search::days_ago(*job.shoot_date, *today);
    row.day = d;
  }
  row.expected = job.estimated_subjects;
  return row;
}

JobsView view_of(const Held& held, std::string_view query, std::string_view today) {
  const std::optional<CalendarDate> day = CalendarDate::parse(today);
  const std::vector<std::string> words = search::query_words(query);
  JobsView view;
  if (words.empty()) view.rows.reserve(held.jobs.size());
  for (const Job& job : held.jobs) {
    if (!words.empty() && !search::matches(job, words)) continue;
    view.rows.push_back(row_of(job, day));
  }
  view.held = capped(held.jobs.size());
  view.pulled_at_ms = held.pulled_at_ms;
  view.refusal = held.refusal;
  view.query = std::string(query);
  return view;
}

Job job_of(const pexa_provider::JobRecord& r) {
  using pexa_core::domain::JobStatus;
  Job job;
  job.id = r.id;
  job.name = r.name;
  job.internal_name = r.internal_name;
  if (r.status) {
    switch (*r.status) {
      case pexa_provider::JobStatus::Created: job.status = JobStatus::Planning; break;
      case pexa_provider::JobStatus::Published: job.status = JobStatus::Live; break;
      case pexa_provider::JobStatus::Archived: job.status = JobStatus::Closed; break;
    }
  }
  job.shoot_date = r.shoot;
  job.client = r.client_id;
  job.client_name = r.client_name;
  job.estimated_subjects = r.estimated_subjects;
  return job;
}

Listing::Listing(std::optional<std::filesystem::path> jobs_folder, pexa_session::transport::Client api)
    : jobs_folder_(std::move(jobs_folder)), api_(std::move(api)) {}

JobsView Listing::view(std::string_view query, std::string_view today) const {
  std::lock_guard lock(mutex_);
  return view_of(held_, query, today);
}

std::optional<Job> Listing::job(JobId id) const {
  std::lock_guard lock(mutex_);
  for (const Job& j : held_.jobs)
    if (j.id == id) return j;
  return std::nullopt;
}

std::vector<Job> Listing::snapshot() const {
  std::lock_guard lock(mutex_);
  return held_.jobs;
}

void Listing::clear() {
  std::lock_guard lock(mutex_);
  held_ = Held{};
}

std::optional<std::filesystem::path> Listing::cache_path(const AccountHandle& account) const {
  if (!jobs_folder_) return std::nullopt;
  return roster::account_folder(*jobs_folder_, account) / "jobs.json";
}

JobsView Listing::restore(const std::optional<AccountHandle>& account, std::string_view query, std::string_view today) {
  std::optional<pexa_store::JobsCache> cached;
  if (account) {
    if (auto path = cache_path(*account)) cached = pexa_store::read_jobs_cache(*path).document;
  }
  std::lock_guard lock(mutex_);
  if (cached && !held_.pulled_at_ms) {
    held_.jobs = std::move(cached->jobs);
    held_.pulled_at_ms = cached->pulled_at_ms;
    held_.account = account;
  }
  return view_of(held_, query, today);
}

bool Listing::try_begin_pull() { return !pulling_.exchange(true); }
void Listing::end_pull() { pulling_.store(false); }

Reading<std::vector<Job>> Listing::pull(const std::string& api_base, std::string_view token) const {
  using pexa_provider::JobStatus;
  const pexa_provider::GotPhoto platform(pexa_provider::gotphoto::endpoints(api_base));
  pexa_provider::JobsPull pager = pexa_provider::pull::jobs_pager({JobStatus::Created, JobStatus::Published});
  while (!pager.finished()) {
    auto request = pexa_provider::pull::next_jobs_request(pager, platform, token);
    if (!request) break;
    const pexa_provider::ProviderReply reply = pexa_session::transport::send_provider_request(std::move(*request), api_);
    auto next = pexa_provider::pull::next_jobs_page(std::move(pager), platform, reply);
    if (!next) return pexa_core::err(next.error());
    pager = std::move(next).value();
  }
  std::vector<Job> jobs;
  jobs.reserve(pager.rows.size());
  for (const pexa_provider::JobRecord& r : pager.rows) jobs.push_back(job_of(r));
  return jobs;
}

JobsView Listing::settle(const std::optional<AccountHandle>& pulled_for, Reading<std::vector<Job>> outcome,
                         const std::optional<AccountHandle>& signed_in_now, std::int64_t asked_at_ms,
                         std::string_view query, std::string_view today) {
  std::lock_guard lock(mutex_);
  // A pull that straddled a change of login leaves no trace.
  if (pulled_for == signed_in_now) {
    if (!outcome) {
      held_.refusal = refusal_of(outcome.error());
    } else if (pulled_for) {
      if (auto path = cache_path(*pulled_for)) (void)pexa_store::write_jobs_cache(*path, *outcome, asked_at_ms);
      held_.jobs.swap(*outcome);
      held_.account = pulled_for;
      held_.pulled_at_ms = asked_at_ms;
      held_.refusal.reset();
    }
  }
  // The list it replaced goes with `outcome`, once the lock is given back.
  return view_of(held_, query, today);
}

std::optional<std::pair<AccountHandle, std::string>> fresh_bearer(SigningIn& signing, std::string_view refused) {
  (void)signing.renew_held(pexa_session::signin::now_ms());
  auto bearer = signing.bearer();
  if (!bearer || bearer->second == refused) return std::nullopt;
  return bearer;
}

JobsView refresh(Listing& listing, SigningIn& signing, std::string_view query, std::string_view today,
                 std::int64_t asked_at_ms) {
  const std::string& base = signing.settings().api_base;
  std::optional<AccountHandle> pulled_for;
  Reading<std::vector<Job>> outcome = pexa_core::err(ProviderError{ErrorKind::Unauthorized, 0});
  if (auto bearer = signing.bearer()) {
    pulled_for = bearer->first;
    outcome = listing.pull(base, bearer->second);
    if (!outcome && (outcome.error().kind == ErrorKind::Unauthorized || outcome.error().kind == ErrorKind::Forbidden)) {
      if (auto fresh = fresh_bearer(signing, bearer->second)) {
        pulled_for = fresh->first;
        outcome = listing.pull(base, fresh->second);
      }
    }
  }
  const std::optional<AccountHandle> now = roster::signed_in_account(signing);
  return listing.settle(pulled_for, std::move(outcome), now, asked_at_ms, query, today);
}

}  // namespace pexa_jobs
