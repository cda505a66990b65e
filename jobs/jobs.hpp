#pragma once
// The studio's job list as this process holds it: the list last pulled (or read back from the
// account's "jobs.json"), narrowed by the search and filed in date bands for the job list screen,
// and the pull that replaces it. The held list is one value under one short lock, never held
// across a network request; one pull runs at a time.
//
// Every operation here that touches the network, the keychain or a file blocks its thread: the
// commands run them on a blocking pool.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/domain.hpp"
#include "jobs/dto.hpp"
#include "jobs/wire.hpp"
#include "provider/jobs.hpp"
#include "provider/wire.hpp"
#include "session/account.hpp"
#include "session/signin.hpp"
#include "session/transport.hpp"

namespace pexa_jobs {

using pexa_core::domain::Job;
using pexa_core::domain::JobId;
using pexa_session::account::AccountHandle;
using pexa_session::signin::SigningIn;

inline constexpr std::string_view kModule = "pexa_desktop_lib::jobs";

// Why the last pull came to nothing, by whose hands mend it.
enum class JobsRefusal { CouldNotReach, WouldNotAcceptTheLogin, NothingHereMendsIt };

struct JobsRefusalInfo {
  static constexpr std::string_view name = "JobsRefusal";
  static constexpr std::string_view module = kModule;
  static constexpr std::string_view doc = "Why the last pull of the job list came to nothing.";
  static constexpr std::array<EnumArm<JobsRefusal>, 3> arms{{
      {JobsRefusal::CouldNotReach, "could-not-reach",
       "Nothing answered, or what answered asked to be asked again later."},
      {JobsRefusal::WouldNotAcceptTheLogin, "would-not-accept-the-login",
       "The studio login was not accepted, or does not reach these records."},
      {JobsRefusal::NothingHereMendsIt, "nothing-here-mends-it",
       "An answer arrived that this build cannot use, and waiting will not change it."},
  }};
};

// The refusal a platform fault stands for: 401, 403 → the login; 429, 5xx, no answer → reach;
// anything else → nothing here mends it.
JobsRefusal refusal_of(const pexa_provider::ProviderError& fault);

// The day of a shoot, as the page draws one.
struct Day {
  std::int32_t year = 0;
  std::uint32_t month = 1;
  std::uint32_t day = 1;
  // Days from the shoot to today (negative before it); none when today could not be read.
  std::optional<std::int32_t> days_ago;
  friend bool operator==(const Day&, const Day&) = default;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Day& d);
};

struct JobRow {
  std::int64_t id = 0;
  std::string lead;
  std::string detail;
  dto::BandDto band = dto::BandDto::Active;
  std::optional<Day> day;
  std::optional<std::uint32_t> expected;
  friend bool operator==(const JobRow&, const JobRow&) = default;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const JobRow& r);
};

struct JobsView {
  std::vector<JobRow> rows;
  std::uint32_t held = 0;
  std::optional<std::int64_t> pulled_at_ms;
  std::optional<JobsRefusal> refusal;
  std::string query;
  friend bool operator==(const JobsView&, const JobsView&) = default;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const JobsView& v);
};

// The held list: none of it until a list is held.
struct Held {
  std::optional<std::int64_t> pulled_at_ms;
  std::vector<Job> jobs;
  std::optional<AccountHandle> account;
  std::optional<JobsRefusal> refusal;
};

// The rows the query finds in held order, with the held count, the pull time, the refusal and
// the query as given. `today` is the page's "YYYY-MM-DD"; anything else files every row active.
JobsView view_of(const Held& held, std::string_view query, std::string_view today);

// The job row of one job against today (none: unreadable).
JobRow row_of(const Job& job, const std::optional<pexa_core::domain::CalendarDate>& today);

// The platform's job record as the list holds it: created is planning, published live, archived
// closed.
Job job_of(const pexa_provider::JobRecord& record);

class Listing {
 public:
  // `jobs_folder`: the "Jobs" data folder; none keeps no cache.
  Listing(std::optional<std::filesystem::path> jobs_folder, pexa_session::transport::Client api);

  JobsView view(std::string_view query, std::string_view today) const;
  // The first held job with that id.
  std::optional<Job> job(JobId id) const;
  std::vector<Job> snapshot() const;
  // No list, no jobs, no account, no refusal.
  void clear();

  // "jobs.json" of the account, when there is a jobs folder.
  std::optional<std::filesystem::path> cache_path(const AccountHandle& account) const;

  // Reads the account's cache and adopts it when no list is held yet; the view. Blocking.
  JobsView restore(const std::optional<AccountHandle>& account, std::string_view query, std::string_view today);

  // The pull gate, taken without waiting.
  bool try_begin_pull();
  void end_pull();

  // One pull of every page: created, then published, then the clients' names. Blocking.
  pexa_provider::Reading<std::vector<Job>> pull(const std::string& api_base, std::string_view token) const;

  // Settles a pull made for `pulled_for` (none: nobody was signed in) under the lock, only when
  // that is the account signed in now: a fault sets the refusal; a list is written to the
  // account's cache and held. Answers the view.
  JobsView settle(const std::optional<AccountHandle>& pulled_for,
                  pexa_provider::Reading<std::vector<Job>> outcome,
                  const std::optional<AccountHandle>& signed_in_now, std::int64_t asked_at_ms, std::string_view query,
                  std::string_view today);

 private:
  std::optional<std::filesystem::path> jobs_folder_;
  pexa_session::transport::Client api_;
  mutable std::mutex mutex_;
  Held held_;
  std::atomic<bool> pulling_{false};
};

// After the platform refused `refused`: renews the held session and answers its account and
// token when the token is a new one; none otherwise. Blocking.
std::optional<std::pair<AccountHandle, std::string>> fresh_bearer(SigningIn& signing, std::string_view refused);

// The body of "refresh_jobs" once its gate is taken. Blocking.
JobsView refresh(Listing& listing, SigningIn& signing, std::string_view query, std::string_view today,
                 std::int64_t asked_at_ms);

}  // namespace pexa_jobs

namespace pexa_core::wire {
template <>
struct Wire<pexa_jobs::JobsRefusal> : StringEnumWire<pexa_jobs::JobsRefusal, pexa_jobs::JobsRefusalInfo> {};
}  // namespace pexa_core::wire
