#pragma once
// A job's commit ledger in its scan directory: the handle one operation holds (the ledger lock,
// the source versions), row appends, the readings the rest of the system folds photos by, the
// replay a write, put-back or scan starts from, the kept headers ("headers/<key>.bin"), and the
// identification of a photo's first header.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "embed/carried.hpp"
#include "embed/ifd0.hpp"
#include "photo/file_stamp.hpp"
#include "platform/photo_file.hpp"
#include "platform/rounds.hpp"
#include "store/ledger/rows.hpp"

namespace pexa_embed {

using pexa_store::ledger::Fingerprint;
using pexa_store::ledger::Known;
using pexa_store::ledger::LedgerRow;
using pexa_store::ledger::RowKind;
using pexa_store::ledger::TagOrigin;

// The failure of writing, putting back and keeping headers.
struct WriteFault {
  enum class Kind : std::uint8_t {
    ChangedSince,
    NothingToRestore,
    BackupMissing,
    BackupMismatch,
    BackupExists,
    TailMoved,
    Embed,
    Gone,
    Io,
  };
  Kind kind = Kind::Io;
  EmbedFault embed = EmbedFault::NotJpeg;  // for Embed
  std::string io;                          // for Io
  // For Io: the disk would take no write at all (a card's lock switch down, a read-only mount).
  bool read_only = false;
  // For Io: left alone, because a copy beside it on a card may share its data.
  bool sharing = false;

  static WriteFault of(Kind k) { return {k, EmbedFault::NotJpeg, {}}; }
  static WriteFault of_embed(EmbedFault f) { return {Kind::Embed, f, {}}; }
  static WriteFault of_io(std::string text) { return {Kind::Io, EmbedFault::NotJpeg, std::move(text)}; }
  static WriteFault of_io(const std::error_code& e) {
    return {Kind::Io, EmbedFault::NotJpeg, e.message(), e == std::errc::read_only_file_system};
  }
  std::string text() const;
  friend bool operator==(const WriteFault&, const WriteFault&) = default;
};

template <class T>
using Written = pexa_core::Result<T, WriteFault>;

}  // namespace pexa_embed

namespace pexa_embed::ledger {

// One operation's handle on a job's ledger. Shared by reference among the operation's threads.
// The threads' appends and folder flushes are shared: lines that wait while another thread's
// append is on its way to the disk go in the next append together, with one flush; a folder
// flushed for one thread's rename is flushed once for every rename made there meanwhile.
class Ledger {
 public:
  explicit Ledger(const std::filesystem::path& scan_dir, std::optional<std::int64_t> review_ms = std::nullopt);
  // The same, on the job's source versions as its caller has read them.
  Ledger(const std::filesystem::path& scan_dir, std::optional<std::int64_t> review_ms,
         pexa_store::scan::SourceVersions versions);

  const std::filesystem::path& scan_dir() const { return scan_dir_; }
  std::optional<std::int64_t> review_ms() const { return review_ms_; }
  pexa_store::scan::SourceVersions& versions() { return versions_; }
  std::mutex& lock() const { return lock_; }

  // The review_ms of the first row that carries one; none also when the rows do not read.
  std::optional<std::int64_t> first_review_ms() const;

  // Appends complete lines to "commit.jsonl" under the ledger lock, with the lines of the
  // threads appending meanwhile; answers once they are flushed to the disk (or the append that
  // held them failed, leaving none of them).
  pexa_platform::IoStatus append_lines(std::string_view lines) const;
  // The shared flush of a folder the operation renames files into.
  pexa_platform::FolderFlush& folder_flush(const std::filesystem::path& dir) const;
  // Kept headers of one key are written one at a time; other keys' alongside.
  std::mutex& backup_lock(std::string_view key) const;

 private:
  std::filesystem::path scan_dir_;
  std::optional<std::int64_t> review_ms_;
  pexa_store::scan::SourceVersions versions_;
  mutable std::mutex lock_;
  mutable pexa_platform::Rounds<std::string> appends_;
  mutable std::mutex folders_lock_;
  mutable std::map<std::filesystem::path, std::unique_ptr<pexa_platform::FolderFlush>> folders_;
  mutable std::array<std::mutex, 16> backup_locks_;
};

// The lookups over a replay's rows and records, made at the first ask and made again when the rows
// or records have moved or changed in number since (a copy of the replay makes its own). Rows
// changed in place after the first ask are not seen.
class ReplayLookup {
 public:
  ReplayLookup() = default;
  ReplayLookup(const ReplayLookup&) {}
  ReplayLookup& operator=(const ReplayLookup&) {
    std::lock_guard hold(lock_);
    made_ = {};
    return *this;
  }
  ReplayLookup(ReplayLookup&& other) noexcept;
  ReplayLookup& operator=(ReplayLookup&& other) noexcept;

  std::shared_ptr<const pexa_store::ledger::RowLookup> of(const std::vector<LedgerRow>& rows,
                                                          const std::vector<Known>& known) const;

 private:
  struct Made {
    const LedgerRow* rows = nullptr;
    std::size_t row_count = 0;
    const Known* known = nullptr;
    std::size_t known_count = 0;
    std::shared_ptr<const pexa_store::ledger::RowLookup> lookup;
  };
  mutable std::mutex lock_;
  mutable Made made_;
};

struct Replay {
  pexa_store::ledger::SharedRows rows;  // shared with the ledger's last read, never copied
  std::vector<Known> known;  // one per photo, in byte order of the photo
  bool catalog_present = false;
  ReplayLookup lookups;

  // The rows and records looked up by photo, digest and size (shared by the pass's threads).
  std::shared_ptr<const pexa_store::ledger::RowLookup> lookup() const { return lookups.of(rows, known); }
};

// The path as owned text; what cannot be represented becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);
std::filesystem::path backup_path(const std::filesystem::path& scan_dir, std::string_view key);

Written<pexa_core::Unit> append_row(const Ledger& ledger, const LedgerRow& row);

pexa_core::Result<std::vector<LedgerRow>, std::string> read_rows(const Ledger& ledger);
using LatestRows = pexa_photo::file_stamp::LatestRows;
using LatestRowRefs = pexa_photo::file_stamp::LatestRowRefs;
pexa_core::Result<LatestRows, std::string> rows_by_photo(const Ledger& ledger);
// The same rows, of the ledger in `scan_dir`, for a caller that needs nothing else of the ledger:
// no ledger is made for them (making one reads the job's source versions). The index kept of the
// rows as they are is used where there is one.
pexa_core::Result<LatestRows, std::string> rows_by_photo(const std::filesystem::path& scan_dir);
// The same rows as they stand in the index kept of the ledger's rows as they are now (made and kept
// where there is none), pointed at rather than copied: the answer holds the index for as long as it
// is held.
using HeldLatestRows = std::shared_ptr<const LatestRowRefs>;
pexa_core::Result<HeldLatestRows, std::string> held_rows_by_photo(const std::filesystem::path& scan_dir);
pexa_core::Result<std::map<std::string, LedgerRow>, std::string> written_by_digest(const Ledger& ledger);
pexa_core::Result<std::set<std::pair<std::string, std::string>>, std::string> rebased_backups(const Ledger& ledger);
pexa_core::Result<Replay, std::string> replay(const Ledger& ledger);
// The same for a caller that has read the job's source catalog itself and holds the job's slot,
// so that nothing writes the catalog meanwhile: `catalog_present` is whether its read found one,
// and the catalog's file is not read again.
pexa_core::Result<Replay, std::string> replay(const Ledger& ledger, bool catalog_present);

// What a pass reads off the ledger's rows, taken in one go over them: the latest row per photo and
// the committed rows by written digest (both pointing into the rows indexed, which outlive the
// index), and the (photo, backup key) pairs of rebased rows.
struct RowIndex {
  LatestRowRefs latest;
  std::unordered_map<pexa_core::Digest, const LedgerRow*> by_digest;
  std::set<std::pair<std::string, std::string>> rebased;
};
RowIndex index_rows(const std::vector<LedgerRow>& rows);

// The ledger's rows with their index. Shared: a reading that finds the ledger as an earlier one
// left it is handed what that one made, neither read nor indexed again.
struct IndexedRows {
  std::shared_ptr<const std::vector<LedgerRow>> rows;
  RowIndex index;
};
using ReadIndexed = pexa_core::Result<std::shared_ptr<const IndexedRows>, std::string>;
ReadIndexed read_indexed(const std::filesystem::path& scan_dir);
// The index of rows read from the ledger in `scan_dir`: the one kept for it when made of these
// same rows, else made now and kept.
std::shared_ptr<const IndexedRows> indexed(const std::filesystem::path& scan_dir,
                                           std::shared_ptr<const std::vector<LedgerRow>> rows);
// Lets go of the index kept of the ledger's rows, for a caller that has just added to it.
void let_go_of_index(const std::filesystem::path& scan_dir);

// A path's components (as file_stamp::components lists them), each ended by a NUL, put in `key`
// in place of what it held. Keys compare as PathLess compares their paths: a NUL is below every
// byte a component holds.
void component_key(std::string_view path, std::string& key);

Written<std::string> open_backup(const std::filesystem::path& scan_dir, std::string_view key);
Written<pexa_core::Unit> store_backup(const Ledger& ledger, std::string_view key, std::string_view bytes);
// A kept header in two stages, for a batch of writes: `stage_backup` writes it to a temporary beside
// its place (none when this key's header is there already with the same bytes; BackupExists when it
// differs); after the batch has flushed its temporaries, `place_backup` renames it into place (or
// drops it when the same header got there meanwhile) under the key's lock. The headers folder is
// then flushed once for the batch (`headers_flush`).
struct StagedBackup {
  std::string key;
  std::string bytes;
  std::optional<pexa_platform::PhotoReplacement> temporary;
};
Written<StagedBackup> stage_backup(const Ledger& ledger, std::string_view key, std::string_view bytes);
Written<pexa_core::Unit> place_backup(const Ledger& ledger, StagedBackup& staged);
pexa_platform::FolderFlush& headers_flush(const Ledger& ledger);
// What a kept header carries: a PNG one (length, then the PNG signature) read whole, else as a JPEG header.
pexa_embed::carried::Carried carried_by_backup(std::string_view backup, std::string_view prefix);
// Whether the row's kept header carries anything for the prefix (true also when it does not open).
bool check_photo(const Ledger& ledger, const LedgerRow& row, std::string_view prefix);

std::optional<std::string> scan_sample_sha256(const std::filesystem::path& path, std::uint64_t header_length);
Written<pexa_core::Unit> file_matches_sha256(const std::filesystem::path& path, std::string_view expected);
// Whether the file still holds `bytes`, read again to its end: ChangedSince when it holds anything else.
Written<pexa_core::Unit> file_matches(const std::filesystem::path& path, std::string_view bytes);

using HeaderOrigin = carried::HeaderOrigin;
HeaderOrigin origin_of_committed(const std::optional<TagOrigin>& origin, const Ledger& ledger, const LedgerRow& row);
HeaderOrigin append_provenance(const Ledger& ledger, const Replay& replay, const std::filesystem::path& photo,
                               std::uint64_t size, std::int64_t mtime_ms, const std::optional<std::string>& header);
HeaderOrigin original_header(const Ledger& ledger, const Replay& replay, const std::filesystem::path& photo,
                             std::uint64_t size, std::int64_t mtime_ms, const std::optional<std::string>& header,
                             std::uint64_t header_length);

// The replay for the rescan (none when it fails), with the handle.
std::optional<Replay> replay_for_scan(const Ledger& ledger);

}  // namespace pexa_embed::ledger
