#pragma once
// "source-versions.json" in a job's scan directory: for every source file the system has stamped,
// its last known stamp and the SHA-256 of its content as text, so that an untouched file's digest
// is not worked out twice and a file the system rewrote itself reads as unchanged.
//
// Format: one JSON object, nothing around it, no line end; one member per file in ascending byte
// order of the key (the path as given, invalid UTF-8 replaced by U+FFFD), each
//   {"stamp":<FileStamp>,"sha256":"<64 lower-case hex digits>"}
// An empty map is "{}". No version member. The file is a cache: an unreadable or malformed file
// reads as empty, silently, and the next write replaces it whole (temporary ".tmp" + six random
// characters made exclusively, flushed, renamed over, the folder flushed).
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/file_stamp.hpp"
#include "platform/io.hpp"

namespace pexa_store::scan {

inline constexpr std::string_view kSourceVersionsFile = "source-versions.json";
// The prefix of its temporary.
inline constexpr std::string_view kSourceVersionsTemporaryPrefix = ".tmp";

struct VerifiedVersion {
  pexa_core::photo::FileStamp stamp;
  std::string sha256;
};

using VersionMap = std::map<std::string, VerifiedVersion>;

// The map's key for a path: its text, invalid UTF-8 replaced by U+FFFD.
std::string version_key(const std::filesystem::path& path);

// The map read from the file's text; none when any part of it does not read.
std::optional<VersionMap> parse_source_versions(std::string_view text);
// The file's text of `map`, with the entries of `over` in place of (or beside) its own: each key
// once, in byte order, the entry of `over` where both hold it.
std::string serialize_source_versions(const VersionMap& map, const VersionMap& over = {});

// A versions file's map as read, each entry found by its key's hash: made once for each version of
// the file and shared, read-only, by every reading of it.
struct KeptVersions {
  explicit KeptVersions(VersionMap read);
  // A moved map's nodes stay where they were, so the index still finds them.
  KeptVersions(KeptVersions&&) noexcept = default;
  KeptVersions(const KeptVersions&) = delete;
  KeptVersions& operator=(const KeptVersions&) = delete;
  VersionMap map;
  std::unordered_map<std::string_view, const VerifiedVersion*> by_key;
};

// One job's remembered versions, shared by reference among the threads of one piece of work.
// Lookups share the lock and find a path by its hash, so that the threads stamping a large job's
// files side by side do not queue for it; a record that changes an entry takes it alone, briefly.
// `write` holds it from serialising to renaming, so nothing recorded meanwhile is lost.
// The entries read from the file are the file's kept map, shared with every other reading of the
// same file and never copied; what is recorded since is held beside them and wins over them.
class SourceVersions {
 public:
  // Reads the file in `scan_dir`; never fails.
  static SourceVersions read(const std::filesystem::path& scan_dir);

  SourceVersions(SourceVersions&& other) noexcept;
  SourceVersions(const SourceVersions&) = delete;
  SourceVersions& operator=(const SourceVersions&) = delete;

  const std::filesystem::path& scan_dir() const { return scan_dir_; }

  // The held digest when the held stamp for the path equals `fresh`.
  std::optional<std::string> digest_if_same(const std::filesystem::path& path,
                                            const pexa_core::photo::FileStamp& fresh) const;
  // A copy of the entry held for the path; none where none is.
  std::optional<VerifiedVersion> held(const std::filesystem::path& path) const;
  // Records (replaces) the entry for the path.
  void record(const std::filesystem::path& path, const pexa_core::photo::FileStamp& stamp, std::string sha256);
  VersionMap snapshot() const;

  // Replaces the file, unless it holds the map already (read from it, or written, with nothing
  // different recorded since); a failure leaves the earlier file and no temporary behind.
  pexa_platform::IoStatus write() const;

 private:
  SourceVersions(std::filesystem::path dir, std::shared_ptr<const KeptVersions> read);
  // The entry held for a key (the recorded one over the read one); null where none is. Under the lock.
  const VerifiedVersion* find(const std::string& key) const;
  std::filesystem::path scan_dir_;
  mutable std::shared_mutex lock_;
  // The entries read from the file; null where it held none.
  std::shared_ptr<const KeptVersions> read_;
  // The entries recorded since, in key order; `by_key` finds each by its key's hash.
  VersionMap recorded_;
  std::unordered_map<std::string_view, VersionMap::iterator> by_key_;
  // Whether the file holds the entries as they are.
  mutable bool on_disk_ = false;
};

}  // namespace pexa_store::scan
