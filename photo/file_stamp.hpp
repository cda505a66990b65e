#pragma once
// Stamping photo files by their content, the job's remembered source versions, and the checks
// that decide, file by file, whether a file may still carry codes the system wrote, whether it
// changed behind the system's back, and which ledger rows belong to given photos or backups.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/file_stamp.hpp"
#include "store/ledger/rows.hpp"
#include "store/scan/source_versions.hpp"

namespace pexa_photo::file_stamp {

using pexa_core::photo::FileStamp;
using pexa_store::scan::SourceVersions;

// The content stamp of the file: its whole content hashed through one 64 KiB buffer; none when
// it does not open (a folder or a FIFO included) or a read fails.
std::optional<FileStamp> sha256_file(const std::filesystem::path& path);

// The same stamp, and the name the system gives the file read (pexa_platform::File::name) from the
// same open; none where the file does not open or a read fails. `steady` is the identity of the
// file read where it stands for the content read: the file did not change while it was read, its
// change time had settled before the read began, and its file system keeps change times (as
// stamp_source keeps a digest under an identity). A later look that finds the same identity finds
// the same content.
struct NamedStamp {
  FileStamp stamp;
  std::optional<std::filesystem::path> name;
  std::optional<pexa_core::photo::UnixStamp> steady;
};
std::optional<NamedStamp> sha256_file_named(const std::filesystem::path& path);

// The same stamp, with the size and last-write time (milliseconds since 1970, truncated toward
// zero) of the file it was read from, as that file was opened; the time is none where the system
// would not tell it from the open (a time far from now). None where the file does not open or a
// read fails.
// `steady` is the identity of the file read where it stands for the content read, as for
// sha256_file_named.
struct MeasuredStamp {
  FileStamp stamp;
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified_ms;
  std::optional<pexa_core::photo::UnixStamp> steady;
};
std::optional<MeasuredStamp> sha256_file_measured(const std::filesystem::path& path);

// A verbatim "\\?\" path in its ordinary form for the operator ("\\?\C:\x" → "C:\x",
// "\\?\UNC\h\s" → "\\h\s"), unless that form is 256 bytes or longer; other text unchanged.
std::string display_path(std::string_view path);

// ---- the job's source versions ----

SourceVersions read_source_versions(const std::filesystem::path& scan_dir);
// The file's SHA-256 as text, from the remembered entry when its stamp still matches, else
// worked out and remembered; none when the file cannot be stamped.
std::optional<std::string> stamp_source(SourceVersions& versions, const std::filesystem::path& path);
// Records the stamp and digest of a file the system rewrote; an absent stamp records nothing.
void restamp_written(SourceVersions& versions, const std::filesystem::path& path, const std::optional<FileStamp>& stamp,
                     const std::string& sha256);
pexa_platform::IoStatus write_source_versions(const SourceVersions& versions);

// ---- checks against the commit ledger ----

// A commit-ledger row.
using LedgerRow = pexa_store::ledger::LedgerRow;

// A path's components, without empty and "." ones; a leading "/" is kept as its own component.
std::vector<std::string_view> components(const std::filesystem::path& p);

// Paths compared component by component: "/" alone separates ("\" is a character), repeated
// separators and "." components do not matter, letter case does.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// The path's components joined by "/": two paths spell the same text exactly when same_path holds,
// so a hash of it finds a path as PathLess would, without walking both paths at every step.
std::string path_key(const std::filesystem::path& p);
// Whether a path spelled `text` is its own key (`path_key` spells it the same): no empty or "."
// component, and no separator at its end but the root's own.
bool spelled_as_key(std::string_view text);
// Whether `path` is `root` or lies within it, compared as same_path compares.
bool within(const std::filesystem::path& path, const std::filesystem::path& root);

// The latest commit-ledger row per path (paths compared as same_path does).
struct PathLess {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const;
};
using LatestRows = std::map<std::filesystem::path, LedgerRow, PathLess>;
// The same, pointing into rows read once (which outlive it).
using LatestRowRefs = std::map<std::filesystem::path, const LedgerRow*, PathLess>;

bool may_carry_codes(SourceVersions& versions, const std::filesystem::path& path, const LedgerRow& row);
// Values by path, found as same_path finds a path: keyed by path_key, hashed rather than ordered,
// for the passes that look up every photo of a job in a set of as many.
template <class T>
using ByPathKey = std::unordered_map<std::string, T>;
// The stamps a catalog's entries took, by path (the first entry of a path wins), made once for a
// pass rather than searched through for every photo. Pointing into the entries it is made of.
using CatalogByPath = ByPathKey<const std::optional<FileStamp>*>;
// `latest`: the path's latest ledger row, none where no row names it.
bool changed_outside(SourceVersions& versions, const CatalogByPath& catalog, const LedgerRow* latest,
                     const std::filesystem::path& path);
bool reset_untouched(SourceVersions& versions, const std::set<std::filesystem::path, PathLess>& paths,
                     const std::filesystem::path& path, const LedgerRow& row);
// Whether a file is one of the photos': with a catalog listing sources, one of its files of those
// photos; else the photo named by its path under the folder (or by its whole path outside it).
// `listed`: whether a catalog lists sources; `files`: its files of the photos, gathered once for
// the many files asked.
class PhotosInSet {
 public:
  PhotosInSet(bool listed, std::set<std::filesystem::path, PathLess> files, const std::set<std::string>& photos,
              std::filesystem::path folder);
  bool contains(const std::filesystem::path& path) const;

 private:
  bool listed_ = false;  // a catalog listing sources: its files decide
  std::set<std::filesystem::path, PathLess> files_;
  const std::set<std::string>* photos_;
  std::filesystem::path folder_;
};
bool tagged_or_listed(const std::set<std::pair<std::string, std::string>>& pairs, const LedgerRow& row);

}  // namespace pexa_photo::file_stamp
