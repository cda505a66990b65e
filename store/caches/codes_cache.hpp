#pragma once
// The codes cache document: one job's access codes, sealed at rest. Format "pexa.codes-cache";
// version 2 is written (a subject may hold several codes), versions 1 and 2 are read.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "store/caches/cache_files.hpp"
#include "store/caches/sealed.hpp"

namespace pexa_store {

inline constexpr std::string_view kCodesCacheFormat = "pexa.codes-cache";

struct CodesCache {
  std::string account;
  std::int64_t job = 0;
  std::int64_t pulled_at_ms = 0;
  // Subjects in ascending signed order; each subject's codes in ascending byte order.
  std::map<std::int64_t, std::set<std::string>> codes;
  friend bool operator==(const CodesCache&, const CodesCache&) = default;
};

// One body row.
struct WireCode {
  std::int64_t subject = 0;
  std::string code;
  friend bool operator==(const WireCode&, const WireCode&) = default;
};

// The rows of a codes cache: subjects ascending, each subject's codes ascending.
std::vector<WireCode> code_rows_of(const CodesCache& cache);

// The number of (subject, code) pairs, held at 4294967295.
std::uint32_t code_count_of(const CodesCache& cache);

// Not empty, every byte 0x20..0x7E, no ",". Answers the reason of the first rule broken:
// "an access code cannot be empty", "an access code cannot hold byte 0x09",
// "an access code cannot hold ',', the separator between two codes on one frame".
std::optional<std::string> check_access_code(std::string_view code);

namespace codes_fault {
struct RowNotACode {
  std::uint64_t row = 0;
  std::string reason;
  friend bool operator==(const RowNotACode&, const RowNotACode&) = default;
};
struct SubjectRepeated {
  std::uint64_t row = 0;
  std::uint64_t earlier = 0;
  friend bool operator==(const SubjectRepeated&, const SubjectRepeated&) = default;
};
struct RowRepeated {
  std::uint64_t row = 0;
  std::uint64_t earlier = 0;
  friend bool operator==(const RowRepeated&, const RowRepeated&) = default;
};
struct CountMismatch {
  std::uint32_t claimed = 0;
  std::uint32_t held = 0;
  friend bool operator==(const CountMismatch&, const CountMismatch&) = default;
};
}  // namespace codes_fault

// Why a codes cache document would not open.
struct CodesOpenFault {
  using Arm = std::variant<envelope::ZeroKey, envelope::ZeroNonce, envelope::NoPreamble, envelope::PreambleUnreadable,
                           envelope::WrongFormat, envelope::WrongVersion, envelope::NonceUnusable,
                           envelope::NotAskedFor, envelope::NotBase64, envelope::NotSealed, envelope::BodyUnreadable,
                           codes_fault::RowNotACode, codes_fault::SubjectRepeated, codes_fault::RowRepeated,
                           codes_fault::CountMismatch>;
  Arm arm;
  std::string sentence() const;
  friend bool operator==(const CodesOpenFault&, const CodesOpenFault&) = default;
};

// Seals under the key and a fresh nonce: version 2, rows as code_rows_of lists them. The code
// rule is not applied here (the open applies it).
pexa_core::Result<std::string, SealFault> seal_codes_cache(const RosterKey& key, const Nonce& nonce,
                                                           const CodesCache& cache);

// Opens a document for the account and job asked for, checking every row.
pexa_core::Result<CodesCache, CodesOpenFault> open_codes_cache(const RosterKey& key, std::string_view account,
                                                               std::int64_t job, std::string_view document);

// ---- The file: "{job}.roster.codes" in a rosters folder ----

inline constexpr std::uint64_t kCodesCacheLimit = 1'048'576;

// Why a codes cache could not be read and opened.
struct CodesCacheKind {};
using CodesCacheFault = CacheReadFault<CodesCacheKind>;
template <>
std::string CodesCacheFault::sentence() const;

// Why a codes publication did not happen.
struct CodesWriteFault {
  using Io = write_fault::Io;
  using Seal = write_fault::Seal;
  using WouldNotReopen = write_fault::WouldNotReopen;
  using JobClosed = write_fault::JobClosed;
  std::variant<Seal, JobClosed, Io, WouldNotReopen> arm;
  friend bool operator==(const CodesWriteFault&, const CodesWriteFault&) = default;
};

// The rosters folder joined with "{job}.roster.codes".
std::filesystem::path codes_cache_path(const std::filesystem::path& rosters, std::int64_t job);

// The bytes, or Missing, Unreadable or Damaged ("the codes cache is larger than 1048576 bytes").
pexa_core::Result<std::string, CodesCacheFault> read_codes_cache_bytes(const std::filesystem::path& path);

// Reads and opens the job's codes cache; takes no lock.
pexa_core::Result<CodesCache, CodesCacheFault> read_codes_cache(const std::filesystem::path& rosters,
                                                                const RosterKey& key, std::string_view account,
                                                                std::int64_t job);

// Reads and opens a written file: the codes, or the sentence of what went wrong.
pexa_core::Result<CodesCache, std::string> verify_codes_cache(const std::filesystem::path& path, const RosterKey& key,
                                                              std::string_view account, std::int64_t job);

// Seals the codes and publishes them under the job's roster lock, never over a closed job, and
// only once the written temporary opens again with every row a code. Answers the number of codes
// the published file holds.
pexa_core::Result<std::uint32_t, CodesWriteFault> write_codes_cache(const std::filesystem::path& rosters,
                                                                    const CodesCache& cache, const RosterKey& key,
                                                                    const Nonce& nonce);

}  // namespace pexa_store
