#pragma once
// Bringing a job's source catalog up to date with its folders, as a scan's first step: every root
// is walked, each file found is matched to its source (by path, then by content digest) and to
// its logical photo, sources are marked available or not, certainly-gone ones dropped, changed
// copies of multi-copy photos held, and the catalog written once at the end with its revision
// raised by one. Runs on the scan's thread under the machine's one slot; starts no threads.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "scan/catalog.hpp"
#include "scan/ledgers.hpp"
#include "scan/passes.hpp"
#include "scan/walk.hpp"

namespace pexa_scan::sources {

inline constexpr std::string_view kPathChanged = "A source path changed during the scan.";

struct Listing {
  std::vector<ListedFile> files;  // in processing order, each under its source key
  std::uint32_t skipped_backups = 0;
  std::uint32_t skipped_other = 0;
  std::uint32_t unreadable_dirs = 0;
  // Photos a rename cut short had left only as their temporary, given back their written form;
  // and photos the commit ledger knows that are not there (a temporary holding something else
  // stays beside them). By the bound folder's key, in order.
  std::vector<std::string> recovered;
  std::vector<std::string> missing;
  std::vector<std::string> sharing;
  // photos.jsonl as the refresh read it (the refresh writes only the catalog and the scan record),
  // for the scan's starting index: the value every reader of this process shares, not a copy of it
  // (the scan copies the rows it keeps as it takes them).
  std::shared_ptr<const PhotoIndex> index;
  // The catalog's text as written, for the caller to keep with the refreshed catalog
  // (`keep_written_catalog`): the refresh keeps no copy of it.
  std::shared_ptr<const std::string> written;
};

struct Stopped {};
using Refreshed = pexa_core::Result<Listing, std::variant<Stopped, std::string>>;

// Stopped when `go_on` says so or when no root could be walked; nothing is written then, nor on a
// failure other than the write itself.
Refreshed refresh_catalog(Catalog& catalog, const std::filesystem::path& scan_dir, const ledgers::Ledgers& ledgers,
                          const std::function<bool()>& go_on);

// A new file's key: its path below `base` with "/" between components, or, outside it, "@", the
// SHA-256 hex of the whole path text, "/", the parent folder's name, "/", the file's name.
std::string source_key(const std::filesystem::path& base, const std::filesystem::path& path);

// The first member of `owners` other than `photo`.
std::optional<std::string> other_owner(const std::string& photo, const std::set<std::string>& owners);

// Whether the path names its file directly: it resolves (no link followed) to itself. A path
// that names nothing any more answers true.
bool resolves_to_itself(const std::filesystem::path& path);

// What settles a walked file against changes since its walk: its fresh content stamp (none where
// it has none or cannot be read), whether its path names it directly, and the identity that stood
// for the content where it did. A file whose walk read it steadily and whose path still reaches
// that same identity directly has the content the walk read, and is not read again; any other is
// read again from one open, its name taken from it.
struct Settled {
  std::optional<pexa_core::photo::FileStamp> fresh;
  bool direct = false;
  std::optional<pexa_core::photo::UnixStamp> steady;
};
Settled settle_walked(const std::filesystem::path& path, const walk::WalkedFile& file);

}  // namespace pexa_scan::sources

namespace pexa_scan::sources {
// The end-of-scan check: every available, stamped source under a root still has its stored
// content and resolves to itself. Fails "{path} changed while it was being scanned", or
// kScanStopped when `go_on` says stop; a stored stamp of another kind counts as changed.
// `read_by_this_scan` is the refresh's listing: a file whose identity stood for the content its
// read digested is answered by a look at its identity while that identity is unchanged.
// What the check looks at, made from one reading of the catalog and the refresh's listing: every
// available source under a root, in the catalog's order, each with the identity its read found
// standing where the listing holds one. Made ahead (beside the tile pass), it is taken by the check
// only where the check's own reading answers that same catalog and the listing is the same one.
struct CheckPlan {
  std::shared_ptr<const Catalog> catalog;
  std::span<const ListedFile> listing;
  std::vector<const SourceEntry*> looked_at;
  std::vector<const ListedFile::Steady*> steady_of;
};
CheckPlan plan_check(std::shared_ptr<const Catalog> catalog, std::span<const ListedFile> read_by_this_scan);
pexa_core::Status<std::string> verify_unchanged(const std::filesystem::path& scan_dir, const std::function<bool()>& go_on,
                                               std::span<const ListedFile> read_by_this_scan = {},
                                               const CheckPlan* made_ahead = nullptr);
}  // namespace pexa_scan::sources
