#include <limits>
#include <system_error>

#include "core/overloaded.hpp"
#include "store/caches/cache_files.hpp"
#include "store/caches/jobs_cache.hpp"
#include "store/locks.hpp"

namespace pexa_store {

namespace fs = std::filesystem;
using pexa_core::err;
using pexa_core::Overloaded;

JobsCacheRead read_jobs_cache(const fs::path& path) {
  JobsCacheRead read;
  auto bytes = read_bounded(path, kJobsCacheLimit);
  if (!bytes) {
    std::visit(Overloaded{
                   [](const BoundedReadFault::Missing&) {},
                   [&](const BoundedReadFault::Unreadable& u) { read.fault = JobsCacheFault{JobsCacheFault::Unreadable{u.text}}; },
                   [&](const BoundedReadFault::TooLarge&) {
                     read.fault = JobsCacheFault{JobsCacheFault::DocumentUnreadable{
                         "the file is larger than " + std::to_string(kJobsCacheLimit) + " bytes"}};
                   },
               },
               bytes.error().arm);
    return read;
  }
  auto parsed = parse_jobs_cache(*bytes);
  if (parsed) {
    read.revision = parsed->revision;
    read.document = std::move(*parsed);
  } else {
    read.fault = std::move(parsed).error();
    read.revision = jobs_cache_revision(*bytes);
  }
  return read;
}

pexa_core::Result<JobsCacheWrite, JobsCacheWriteFault> write_jobs_cache(const fs::path& path,
                                                                        const std::vector<pexa_core::domain::Job>& jobs,
                                                                        std::int64_t pulled_at_ms) {
  auto io = [](std::string text) { return JobsCacheWriteFault{JobsCacheWriteFault::Io{std::move(text)}}; };
  std::error_code ec;
  fs::create_directories(path.has_parent_path() ? path.parent_path() : fs::path("."), ec);
  if (ec) return err(io(ec.message()));
  auto lock = lock_file(path);
  if (!lock) return err(io(lock.error().message()));

  JobsCacheRead previous = read_jobs_cache(path);
  JobsCacheWrite answer;
  if (previous.fault) {
    // A file that is there but cannot be read is never overwritten blind.
    if (auto* u = std::get_if<JobsCacheFault::Unreadable>(&previous.fault->arm)) return err(io(u->text));
  } else {
    static const std::vector<pexa_core::domain::Job> kNone;
    answer.change = diff_jobs(previous.document ? previous.document->jobs : kNone, jobs);
  }
  answer.revision = !previous.revision ? 1
                    : *previous.revision == std::numeric_limits<std::uint64_t>::max() ? *previous.revision
                                                                                         : *previous.revision + 1;
  auto text = serialize_jobs_cache(JobsCache{jobs, answer.revision, pulled_at_ms});
  if (!text) return err(JobsCacheWriteFault{JobsCacheWriteFault::Serialize{text.error()}});

  auto published = publish_through_temporaries(path, *text, "jobs cache", nullptr);
  if (!published) {
    return err(std::visit(Overloaded{
                              [&](const PublishFault::Io& f) { return io(f.text); },
                              [&](const PublishFault::WouldNotReopen& f) { return io(f.text); },
                          },
                          published.error().arm));
  }
  return answer;
}

}  // namespace pexa_store
