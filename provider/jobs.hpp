#pragma once
// The studio's jobs and clients, the accounts a login reaches, one job's status and an account's
// storage quota.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain.hpp"
#include "provider/wire.hpp"

namespace pexa_provider {

// A job's state on the platform; held as the code in parentheses, none as 255.
enum class JobStatus : std::uint8_t { Created = 0, Published = 1, Archived = 2 };

inline constexpr std::uint8_t kNoJobStatus = 255;

// "created", "published", "archived".
std::string_view status_word(JobStatus s);
// The status a word names, compared exactly; none for any other word.
std::optional<JobStatus> status_of_word(std::string_view word);

// One row of the job list.
struct JobRecord {
  std::int64_t id = 0;
  std::string name;
  std::string internal_name;
  std::optional<JobStatus> status;
  std::optional<pexa_core::domain::CalendarDate> shoot;
  std::optional<std::int64_t> client_id;
  std::optional<std::uint32_t> estimated_subjects;
  // Never set by the reader: the clients walk of the job list fills it in.
  std::optional<std::string> client_name;
  friend bool operator==(const JobRecord&, const JobRecord&) = default;
};

struct ClientRecord {
  std::int64_t id = 0;
  std::string name;
  friend bool operator==(const ClientRecord&, const ClientRecord&) = default;
};

struct QuotaRecord {
  std::uint64_t allowed_bytes = 0;
  std::uint64_t used_bytes = 0;
  std::uint64_t free_bytes = 0;
  bool unlimited = false;
  friend bool operator==(const QuotaRecord&, const QuotaRecord&) = default;
};

// The calendar date of a shoot as it falls two hours ahead of UTC: a plain "YYYY-MM-DD", or a
// date and time whose zone may move it one day either way. Nothing when the date part is not one.
std::optional<pexa_core::domain::CalendarDate> shoot_date(std::string_view text);

namespace gotphoto {

ProviderRequest jobs_request(const ProviderEndpoints& at, std::string_view token, std::uint32_t page,
                             std::uint32_t limit, std::optional<JobStatus> status);
Reading<std::vector<JobRecord>> parse_jobs(const ProviderReply& reply);

ProviderRequest clients_request(const ProviderEndpoints& at, std::string_view token, std::uint32_t page,
                                std::uint32_t limit);
Reading<std::vector<ClientRecord>> parse_clients(const ProviderReply& reply);

// The reply to GET "/accounts": the account ids, in reply order.
Reading<std::vector<std::int64_t>> parse_accounts(const ProviderReply& reply);

ProviderRequest quota_request(const ProviderEndpoints& at, std::string_view token, std::int64_t account);
Reading<QuotaRecord> parse_quota(const ProviderReply& reply);

ProviderRequest job_status_request(const ProviderEndpoints& at, std::string_view token, std::int64_t job);
// The job's status; none for a word the platform uses that is none of the three.
Reading<std::optional<JobStatus>> parse_job_status(const ProviderReply& reply, std::int64_t job);

}  // namespace gotphoto
}  // namespace pexa_provider
