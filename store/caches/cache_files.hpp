#pragma once
// What the job caches' files share: bounded reads, the closed-job sign, quiet removal, and the
// publication of a new file through the first free of 64 temporary names beside it (created new,
// flushed, checked, renamed over the old file, folder flushed).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "core/overloaded.hpp"
#include "core/result.hpp"
#include "store/caches/sealed.hpp"

namespace pexa_store {

inline constexpr std::uint32_t kTemporaryNames = 64;

// A bounded read's failures: no file; the system refused the open or the read (its text); more
// bytes than the limit.
struct BoundedReadFault {
  struct Missing { friend bool operator==(const Missing&, const Missing&) = default; };
  struct Unreadable {
    std::string text;
    friend bool operator==(const Unreadable&, const Unreadable&) = default;
  };
  struct TooLarge { friend bool operator==(const TooLarge&, const TooLarge&) = default; };
  std::variant<Missing, Unreadable, TooLarge> arm;
};

// Why a sealed cache file could not be read and opened, for each kind alike.
namespace cache_fault {
struct Missing { friend bool operator==(const Missing&, const Missing&) = default; };
// The system refused the open or the read (its text).
struct Unreadable {
  std::string text;
  friend bool operator==(const Unreadable&, const Unreadable&) = default;
};
// Over the size limit, or an open fault other than the four below (that fault's sentence).
struct Damaged {
  std::string text;
  friend bool operator==(const Damaged&, const Damaged&) = default;
};
struct Version {
  std::uint32_t found = 0;
  friend bool operator==(const Version&, const Version&) = default;
};
struct OtherJob {
  std::string account;
  std::int64_t job = 0;
  friend bool operator==(const OtherJob&, const OtherJob&) = default;
};
struct NotSealed { friend bool operator==(const NotSealed&, const NotSealed&) = default; };
struct ZeroKey { friend bool operator==(const ZeroKey&, const ZeroKey&) = default; };
using Arm = std::variant<Missing, Unreadable, Damaged, Version, OtherJob, NotSealed, ZeroKey>;

// A bounded read's failure; too large reads "the {noun} is larger than {limit} bytes".
Arm of_read(const BoundedReadFault& fault, std::string_view noun, std::uint64_t limit);

// Each arm's sentence for a kind whose file is "the {noun}".
std::string sentence(const Arm& arm, std::string_view noun);

// An open fault: the key, version, account/job and seal arms keep their meaning; every other arm
// is Damaged with the fault's sentence.
template <class OpenFault>
Arm of_open(const OpenFault& fault) {
  return std::visit(pexa_core::Overloaded{
                        [](const envelope::ZeroKey&) -> Arm { return ZeroKey{}; },
                        [](const envelope::WrongVersion& v) -> Arm { return Version{v.found}; },
                        [](const envelope::NotAskedFor& o) -> Arm { return OtherJob{o.account, o.job}; },
                        [](const envelope::NotSealed&) -> Arm { return NotSealed{}; },
                        [&fault](const auto&) -> Arm { return Damaged{fault.sentence()}; },
                    },
                    fault.arm);
}
}  // namespace cache_fault

// A sealed cache kind's read fault; each kind words the arms itself.
template <class Kind>
struct CacheReadFault {
  using Missing = cache_fault::Missing;
  using Unreadable = cache_fault::Unreadable;
  using Damaged = cache_fault::Damaged;
  using Version = cache_fault::Version;
  using OtherJob = cache_fault::OtherJob;
  using NotSealed = cache_fault::NotSealed;
  using ZeroKey = cache_fault::ZeroKey;
  cache_fault::Arm arm;

  std::string sentence() const;
  friend bool operator==(const CacheReadFault&, const CacheReadFault&) = default;
};

// Why a sealed cache publication did not happen, for each kind alike.
namespace write_fault {
// A file-system failure (the system's text, or the temporaries sentence).
struct Io {
  std::string text;
  friend bool operator==(const Io&, const Io&) = default;
};
struct Seal {
  SealFault fault;
  friend bool operator==(const Seal&, const Seal&) = default;
};
// The written temporary would not open again (the sentence of what the re-open met).
struct WouldNotReopen {
  std::string text;
  friend bool operator==(const WouldNotReopen&, const WouldNotReopen&) = default;
};
struct JobClosed { friend bool operator==(const JobClosed&, const JobClosed&) = default; };
}  // namespace write_fault

// The file's bytes when it holds at most `limit` of them; never takes in more than limit + 1.
pexa_core::Result<std::string, BoundedReadFault> read_bounded(const std::filesystem::path& path, std::uint64_t limit);
// The same file's bytes through its first line feed (every byte when there is none), with the
// faults `read_bounded` answers: a file over `limit` is too large however early its line ends.
// A line that ends within the first 4 KiB is all that is taken in.
pexa_core::Result<std::string, BoundedReadFault> read_bounded_line(const std::filesystem::path& path,
                                                                   std::uint64_t limit);

// A sealed cache kind's file when it holds at most `limit` bytes (only its first line when
// `first_line_only`); `noun` names it in the larger-than sentence.
template <class Kind>
pexa_core::Result<std::string, CacheReadFault<Kind>> read_cache_bytes(const std::filesystem::path& path,
                                                                       std::string_view noun, std::uint64_t limit,
                                                                       bool first_line_only = false) {
  auto bytes = first_line_only ? read_bounded_line(path, limit) : read_bounded(path, limit);
  if (!bytes) return pexa_core::err(CacheReadFault<Kind>{cache_fault::of_read(bytes.error(), noun, limit)});
  return std::move(*bytes);
}

// The path with `suffix` appended to its file name.
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix);

// Whether path + ".closing" stands. Only "no such file" answers no: a record whose presence
// cannot be ruled out counts as standing.
bool closing_marker_exists(const std::filesystem::path& roster_path);

// Removes a file, ignoring every failure.
void remove_quietly(const std::filesystem::path& path);

// The names beside a job's roster cache R (those beginning with R's own file name), from one
// listing of R's folder taken under the job's roster lock. Every writer of those names holds that
// lock, so while it is held no name appears that the listing missed; a name the holder removes
// it forgets. When the folder will not list, every name may stand.
class StandingNames {
 public:
  explicit StandingNames(const std::filesystem::path& roster_path);
  // Whether the name beside R may stand: listed, or no listing to rule it out.
  bool may_stand(const std::filesystem::path& path) const;
  void forget(const std::filesystem::path& path);

 private:
  std::optional<std::set<std::string>> names_;
};

struct PublishFault {
  // A file-system failure (the system's text, or the temporaries sentence).
  struct Io {
    std::string text;
    friend bool operator==(const Io&, const Io&) = default;
  };
  // The written temporary failed the check (its sentence).
  struct WouldNotReopen {
    std::string text;
    friend bool operator==(const WouldNotReopen&, const WouldNotReopen&) = default;
  };
  std::variant<Io, WouldNotReopen> arm;
};

// Publishes `bytes` as `target`: removes the temporaries an earlier writer left (regular files of
// the names below; the caller holds the target's lock, so no other writer is using them), writes
// the bytes through the first temporary name (target + ".writing", then ".writing.1" to
// ".writing.63") that can be created new, passing over names still taken; flushes it; runs `check` on the temporary (a sentence refuses); renames it
// over the target and flushes the folder. On any failure the temporary is removed and the target
// is untouched. `noun` names the file in "all 64 temporary names beside the {noun} are taken".
pexa_core::Result<pexa_core::Unit, PublishFault> publish_through_temporaries(
    const std::filesystem::path& target, std::string_view bytes, std::string_view noun,
    const std::function<std::optional<std::string>(const std::filesystem::path&)>& check);

}  // namespace pexa_store
