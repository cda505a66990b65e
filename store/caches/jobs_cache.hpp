#pragma once
// The jobs cache "jobs.json": the studio's job list as last pulled, in plain pretty JSON with a
// revision that counts the file's writes, and the file operations around it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/domain.hpp"
#include "core/result.hpp"

namespace pexa_store {

inline constexpr std::string_view kJobsCacheFormat = "pexa.jobs-cache";
inline constexpr std::uint64_t kJobsCacheLimit = 8'388'608;

struct JobsCache {
  std::vector<pexa_core::domain::Job> jobs;
  std::uint64_t revision = 0;
  std::int64_t pulled_at_ms = 0;
  friend bool operator==(const JobsCache&, const JobsCache&) = default;
};

// One job as the file writes it.
struct WireJob {
  std::int64_t id = 0;
  std::string name;
  std::string internal_name;
  std::optional<std::string> status;      // "planning", "live", "closed"
  std::optional<std::string> shoot_date;  // "YYYY-MM-DD"
  std::optional<std::int64_t> client;
  std::optional<std::string> client_name;
  std::optional<std::uint32_t> estimated_subjects;
  friend bool operator==(const WireJob&, const WireJob&) = default;
};

WireJob wire_job_of(const pexa_core::domain::Job& job);

// Why a jobs cache gave no list. Every caller answers each of them as nothing cached.
struct JobsCacheFault {
  // The file system refused the open or the read (the system's text).
  struct Unreadable {
    std::string text;
    friend bool operator==(const Unreadable&, const Unreadable&) = default;
  };
  // Larger than the limit, or not JSON of the expected shape (the reader's message).
  struct DocumentUnreadable {
    std::string message;
    friend bool operator==(const DocumentUnreadable&, const DocumentUnreadable&) = default;
  };
  struct WrongFormat {
    std::string found;
    friend bool operator==(const WrongFormat&, const WrongFormat&) = default;
  };
  struct WrongVersion {
    std::uint32_t found = 0;
    friend bool operator==(const WrongVersion&, const WrongVersion&) = default;
  };
  std::variant<Unreadable, DocumentUnreadable, WrongFormat, WrongVersion> arm;
  friend bool operator==(const JobsCacheFault&, const JobsCacheFault&) = default;
};

pexa_core::Result<JobsCache, JobsCacheFault> parse_jobs_cache(std::string_view text);

// The revision of a text whose leading "format" is the jobs cache's, whatever else it holds.
std::optional<std::uint64_t> jobs_cache_revision(std::string_view text);

// Two-space pretty JSON, absent values as null, one final line feed; or the writer's message
// (a text that is not UTF-8).
pexa_core::Result<std::string, std::string> serialize_jobs_cache(const JobsCache& cache);

struct JobsChange {
  std::vector<std::int64_t> added;
  std::vector<std::int64_t> removed;
  std::vector<std::int64_t> changed;
  friend bool operator==(const JobsChange&, const JobsChange&) = default;
};

// Ids in ascending order: new ids, gone ids, and ids whose records differ in any field.
JobsChange diff_jobs(const std::vector<pexa_core::domain::Job>& previous,
                     const std::vector<pexa_core::domain::Job>& next);

// A writer of the jobs cache's pretty layout, which closes objects with end_pretty_object.
struct PrettyWriter {
  std::string out;
  std::size_t depth = 0;
  std::vector<bool> has_members;  // one entry per open object or list
};

// Closes the innermost object: one level less and, when it received a member, a line feed and
// the enclosing indentation before "}".
void end_pretty_object(PrettyWriter& w);

// ---- The file ----

struct JobsCacheRead {
  // From the document, or from its leading members alone when only they read.
  std::optional<std::uint64_t> revision;
  std::optional<JobsCache> document;
  // Why there is no document; none when there is no file or it parsed.
  std::optional<JobsCacheFault> fault;
};

struct JobsCacheWrite {
  std::uint64_t revision = 0;
  // None when the previous file could not be compared.
  std::optional<JobsChange> change;
};

struct JobsCacheWriteFault {
  struct Io {
    std::string text;
    friend bool operator==(const Io&, const Io&) = default;
  };
  struct Serialize {
    std::string message;
    friend bool operator==(const Serialize&, const Serialize&) = default;
  };
  std::variant<Io, Serialize> arm;
  friend bool operator==(const JobsCacheWriteFault&, const JobsCacheWriteFault&) = default;
};

// Reads at most the limit plus one byte; never fails as a whole.
JobsCacheRead read_jobs_cache(const std::filesystem::path& path);

// Under path + ".lock": reads the present file (one that exists but cannot be read is never
// overwritten), numbers the new document one past it (or 1) and publishes it through the first
// free of 64 temporary names.
pexa_core::Result<JobsCacheWrite, JobsCacheWriteFault> write_jobs_cache(
    const std::filesystem::path& path, const std::vector<pexa_core::domain::Job>& jobs, std::int64_t pulled_at_ms);

}  // namespace pexa_store
