#pragma once
// Pagers: the small records a caller keeps between the page requests of one list walk. The caller
// builds the request for the page a pager names, sends it, and hands the reply to the pager's step,
// which reads it through the provider and gives back the pager's next state or the failure.
//
// Every pager follows one paging rule: 100 rows to a page; a page with no rows (or a 404 past
// page 1) ends the walk; a page with rows asks for the next one up to page 199, and a page with
// rows at page 200 fails with TooManyPages. A walk thus reads at most 19,900 rows.
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "core/roster.hpp"
#include "provider/provider.hpp"

namespace pexa_provider {

inline constexpr std::uint32_t kPageLimit = 100;
inline constexpr std::uint32_t kPageCeiling = 200;

namespace paging {

// Whether a reader's failure on `page` ends the walk (a 404 past the first page) rather than fail it.
inline bool ends_walk(const ProviderError& e, std::uint32_t page) { return e.kind == ErrorKind::NotFound && page >= 2; }

// After a page's rows are taken: true when the walk has ended (no rows); otherwise moves `page` on,
// or fails with TooManyPages when the page was the ceiling or beyond.
Reading<bool> after_rows(std::size_t count, std::uint32_t& page);

}  // namespace paging

// A walk over one job's list whose rows come from one reader.
template <class Row>
struct RowsPull {
  JobRecord job;
  std::vector<Row> rows;
  std::uint32_t page = 1;
  std::uint32_t limit = kPageLimit;
  bool finished = false;

  static RowsPull of(const JobRecord& job) {
    RowsPull p;
    p.job = job;
    return p;
  }
};

namespace paging {

// One step of the paging rule for a pager whose page has already been read into `read`.
template <class Row>
Reading<RowsPull<Row>> step(RowsPull<Row> p, Reading<std::vector<Row>> read) {
  if (!read) {
    if (!ends_walk(read.error(), p.page)) return pexa_core::err(read.error());
    p.finished = true;
    return p;
  }
  const std::size_t count = read->size();
  p.rows.insert(p.rows.end(), std::make_move_iterator(read->begin()), std::make_move_iterator(read->end()));
  auto ended = after_rows(count, p.page);
  if (!ended) return pexa_core::err(ended.error());
  p.finished = *ended;
  return p;
}

}  // namespace paging

// The access codes of a job.
using CodesPull = RowsPull<CodeEntry>;

// The studio's job list: one walk per status, then the clients walk that names each job's client.
struct JobsPull {
  std::vector<JobRecord> rows;
  std::uint32_t page = 1;
  std::uint32_t limit = kPageLimit;
  std::vector<JobStatus> statuses;  // still to walk; the first is walked now
  bool clients_pending = false;

  bool finished() const { return statuses.empty() && !clients_pending; }
};

// A job's subjects and the identifiers they carry.
struct SubjectPull {
  JobRecord job;
  std::vector<RosterSubject> subjects;
  std::vector<SubjectIdentifier> identifiers;
  std::uint32_t page = 1;
  std::uint32_t limit = kPageLimit;
  bool finished = false;

  static SubjectPull of(const JobRecord& job);
};

namespace pull {

// A job-list walk over the statuses, repeats removed (first kept).
JobsPull jobs_pager(const std::vector<JobStatus>& statuses);

// The request a job-list walk asks for next, or none once it is finished.
std::optional<ProviderRequest> next_jobs_request(const JobsPull& p, const Provider& provider, std::string_view token);

Reading<JobsPull> next_jobs_page(JobsPull p, const Provider& provider, const ProviderReply& reply);

// Ends the walk of the first status: the next status begins at page 1; after the last, the jobs are
// merged by id (a later row replacing an earlier one), ordered, and the clients walk is due when a
// job names a client.
void finish_status(JobsPull& p);

Reading<SubjectPull> next_subjects_page(SubjectPull p, const Provider& provider, const ProviderReply& reply);

Reading<CodesPull> next_codes_page(CodesPull p, const Provider& provider, const ProviderReply& reply);

// The sections step: the job's roster model built from the subjects the pull holds.
pexa_core::Result<pexa_core::roster::Roster, pexa_core::roster::RosterError> subject_pull_step(const SubjectPull& p,
                                                                                               const Provider& provider);

}  // namespace pull
}  // namespace pexa_provider
