#pragma once
// The job list's search and its date bands: a query is cut into words at white space, each
// lower-cased, longest first; a job matches when every query word claims a word of its own among
// the job's folded client and job names that begins with it, each taking the first free one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain.hpp"
#include "core/holding.hpp"

namespace pexa_core::jobs_search {

// The query's words, lower-cased, ordered by byte length, longest first (equal lengths keep their
// order). Empty for a query of nothing but white space: no search.
std::vector<std::string> query_words(std::string_view query);

// The words a job is searched by: the folded client name (when there is one), then the folded
// job name.
std::vector<std::string> job_words(const domain::Job& job);

// First-fit claim of the job's words by the query's words, in order; a job without words matches
// no query. Words are compared by leading bytes.
bool matches(const std::vector<std::string>& job_words, const std::vector<std::string>& query);
bool matches(const domain::Job& job, const std::vector<std::string>& query);

// Days from the shoot to today: negative before it, zero on it.
inline std::int32_t days_ago(const domain::CalendarDate& shoot, const domain::CalendarDate& today) {
  return shoot.days_until(today);
}

// A shoot six days behind or more is past; anything else (undated, or today unreadable) is active.
inline constexpr std::int32_t kPastAfterDays = 6;
domain::DateBand band(const std::optional<domain::CalendarDate>& shoot,
                      const std::optional<domain::CalendarDate>& today);

}  // namespace pexa_core::jobs_search
