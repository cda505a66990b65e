#include "provider/pull.hpp"

#include <algorithm>
#include <map>

#include "core/text.hpp"

namespace pexa_provider {

namespace paging {

Reading<bool> after_rows(std::size_t count, std::uint32_t& page) {
  if (count == 0) return true;
  if (page >= kPageCeiling) return pexa_core::err(ProviderError{ErrorKind::TooManyPages, 0});
  page += 1;
  return false;
}

}  // namespace paging

SubjectPull SubjectPull::of(const JobRecord& job) {
  SubjectPull p;
  p.job = job;
  return p;
}

namespace pull {

namespace {

// A dated job comes first, earlier dates first; the same date, or no date, goes by id, higher first.
bool job_before(const JobRecord& a, const JobRecord& b) {
  if (a.shoot.has_value() != b.shoot.has_value()) return a.shoot.has_value();
  if (a.shoot && *a.shoot != *b.shoot) return *a.shoot < *b.shoot;
  return a.id > b.id;
}

bool fails_clients_walk_at_once(ErrorKind kind) {
  return kind == ErrorKind::Unauthorized || kind == ErrorKind::RateLimited || kind == ErrorKind::ServerError ||
         kind == ErrorKind::NoStatus;
}

Reading<JobsPull> next_clients_page(JobsPull p, const Provider& provider, const ProviderReply& reply) {
  auto read = provider.parse_clients(reply);
  if (!read) {
    const ErrorKind kind = read.error().kind;
    if (kind == ErrorKind::NotFound || (p.page == 1 && !fails_clients_walk_at_once(kind))) {
      p.clients_pending = false;
      return p;
    }
    return pexa_core::err(read.error());
  }
  for (const ClientRecord& client : *read) {
    if (pexa_core::text::is_blank(client.name)) continue;
    for (JobRecord& job : p.rows) {
      if (job.client_id == client.id) job.client_name = client.name;
    }
  }
  auto ended = paging::after_rows(read->size(), p.page);
  if (!ended) return pexa_core::err(ended.error());
  if (*ended) p.clients_pending = false;
  return p;
}

}  // namespace

JobsPull jobs_pager(const std::vector<JobStatus>& statuses) {
  JobsPull p;
  for (JobStatus s : statuses) {
    if (std::find(p.statuses.begin(), p.statuses.end(), s) == p.statuses.end()) p.statuses.push_back(s);
  }
  return p;
}

std::optional<ProviderRequest> next_jobs_request(const JobsPull& p, const Provider& provider, std::string_view token) {
  if (!p.statuses.empty()) return provider.jobs_request(token, p.page, p.limit, p.statuses.front());
  if (p.clients_pending) return provider.clients_request(token, p.page, p.limit);
  return std::nullopt;
}

void finish_status(JobsPull& p) {
  if (!p.statuses.empty()) p.statuses.erase(p.statuses.begin());
  p.page = 1;
  p.limit = kPageLimit;
  if (!p.statuses.empty()) return;
  std::map<std::int64_t, JobRecord> by_id;
  for (JobRecord& job : p.rows) by_id.insert_or_assign(job.id, std::move(job));
  p.rows.clear();
  for (auto& [id, job] : by_id) p.rows.push_back(std::move(job));
  std::stable_sort(p.rows.begin(), p.rows.end(), job_before);
  p.clients_pending =
      std::any_of(p.rows.begin(), p.rows.end(), [](const JobRecord& j) { return j.client_id.has_value(); });
}

Reading<JobsPull> next_jobs_page(JobsPull p, const Provider& provider, const ProviderReply& reply) {
  if (p.finished()) return p;
  if (p.statuses.empty()) return next_clients_page(std::move(p), provider, reply);
  auto read = provider.parse_jobs(reply);
  if (!read) {
    if (!paging::ends_walk(read.error(), p.page)) return pexa_core::err(read.error());
    finish_status(p);
    return p;
  }
  const std::size_t count = read->size();
  p.rows.insert(p.rows.end(), std::make_move_iterator(read->begin()), std::make_move_iterator(read->end()));
  auto ended = paging::after_rows(count, p.page);
  if (!ended) return pexa_core::err(ended.error());
  if (*ended) finish_status(p);
  return p;
}

Reading<SubjectPull> next_subjects_page(SubjectPull p, const Provider& provider, const ProviderReply& reply) {
  if (p.finished) return p;
  auto subjects = provider.parse_subjects(reply);
  if (!subjects) {
    if (!paging::ends_walk(subjects.error(), p.page)) return pexa_core::err(subjects.error());
    p.finished = true;
    return p;
  }
  auto identifiers = provider.parse_subject(reply);
  if (!identifiers) return pexa_core::err(identifiers.error());
  const std::size_t count = subjects->size();
  p.subjects.insert(p.subjects.end(), std::make_move_iterator(subjects->begin()),
                    std::make_move_iterator(subjects->end()));
  p.identifiers.insert(p.identifiers.end(), std::make_move_iterator(identifiers->begin()),
                       std::make_move_iterator(identifiers->end()));
  auto ended = paging::after_rows(count, p.page);
  if (!ended) return pexa_core::err(ended.error());
  p.finished = *ended;
  return p;
}

Reading<CodesPull> next_codes_page(CodesPull p, const Provider& provider, const ProviderReply& reply) {
  if (p.finished) return p;
  return paging::step(std::move(p), provider.parse_codes(reply));
}

pexa_core::Result<pexa_core::roster::Roster, pexa_core::roster::RosterError> subject_pull_step(
    const SubjectPull& p, const Provider& provider) {
  return provider.section_dimensions(p.subjects);
}

}  // namespace pull
}  // namespace pexa_provider
