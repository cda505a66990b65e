#pragma once
// What the scan and the folder commands ask of a job's commit ledger ("commit.jsonl") and upload
// ledger ("upload.jsonl"), as functions the program fills once from the ledgers' own readers (the
// commit ledger's above this library, the upload ledger's in the upload library) and hands down.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "core/result.hpp"
#include "photo/file_stamp.hpp"
#include "scan/passes.hpp"
#include "scan/tag_read.hpp"
#include "store/scan/photo_index.hpp"

namespace pexa_scan::ledgers {

using pexa_photo::file_stamp::LatestRows;
using pexa_photo::file_stamp::LatestRowRefs;
using pexa_store::scan::PhotoIndex;
using pexa_store::scan::SourceVersions;

inline constexpr std::string_view kCommitFile = "commit.jsonl";
inline constexpr std::string_view kUploadFile = "upload.jsonl";

enum class UploadNow : std::uint8_t { Idle, InProgress, WillNotRead };

// What an ended upload left beyond what a press was warned of.
struct Asked {
  std::uint64_t to_fix = 0;
  std::uint64_t failed = 0;
};
struct LeftWork {
  std::uint64_t to_fix = 0;
  std::uint64_t failed = 0;
};
struct NothingBeyond {};
using Left = std::variant<NothingBeyond, LeftWork, UploadNow>;  // UploadNow: InProgress or WillNotRead

// A listed file read whole for the rewritten-photo check.
struct ReadForWrite {
  std::string bytes;
  std::string sha256;       // of the whole file
  std::string scan_sha256;  // of the part a commit never rewrites
  std::uint64_t size = 0;
  std::int64_t mtime_ms = 0;
  // The ledger names the path but knows nothing of this content: the photo was replaced.
  bool named_but_unknown = false;
};

// A file removed when its last holder lets it go.
class StagedFile {
 public:
  explicit StagedFile(std::filesystem::path path) : path_(std::move(path)) {}
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A photo a commit once wrote that was replaced since, as the scan read it again: handed to the
// reading pass (its header code) and to the finish (a "rebased" row).
struct PhotoRereading {
  std::filesystem::path path;
  std::string sha256;
  std::uint64_t size = 0;
  std::int64_t mtime_ms = 0;
  std::string scan_sha256;
  std::string header;  // in the kept-header layout
  std::optional<pexa_store::ledger::TagOrigin> tag_origin;
  std::optional<pexa_core::photo::FileStamp> stamp;
  std::optional<std::filesystem::path> header_path;  // none: the file's own
  bool rebase = true;
  std::shared_ptr<StagedFile> staged{};  // the header staged under "rescan-sources"
};
// By photo id.
using Rewritten = std::map<std::string, PhotoRereading>;

enum class RebaseEnd : std::uint8_t { Done, Stopped };

// The commit ledger as one scan reads it, replayed at the scan's start. The source versions
// have their own lock; everything else is called from the scan's thread, but `header_check`,
// whose answer the reading pass's workers call at once.
class CommitLedger {
 public:
  virtual ~CommitLedger() = default;
  virtual const std::vector<pexa_store::ledger::LedgerRow>& rows() const = 0;
  // Narrows the search for the row that knows a content to the rows of one path.
  virtual bool catalog_present() const = 0;
  virtual SourceVersions& versions() = 0;
  virtual pexa_core::Result<ReadForWrite, std::string> read_for_write(const std::filesystem::path& path) const = 0;
  // A replaced photo: its header staged in `staging`, the codes it carries traced to the row
  // they came from. None: the entry was dropped (its header would not read).
  virtual pexa_core::Result<std::optional<PhotoRereading>, std::string> rewritten(
      const std::filesystem::path& path, ReadForWrite read, const std::optional<pexa_core::photo::FileStamp>& stamp,
      const tag::TagContext& tags, const std::filesystem::path& staging) = 0;
  // The header-code check of the reading pass (and of a re-tag), over the ledger replayed afresh;
  // none: tags stay as they are. Callable from several threads at once while this ledger lives.
  virtual HeaderCheck header_check(const tag::TagContext& tags, const PhotoIo& reader, const Rewritten& rewritten) = 0;
  // Takes the rewritten photos still in the index into the ledger as "rebased"; a failure is
  // "<photo id>: <words>". `stop_asked` is looked at before each photo.
  virtual pexa_core::Result<RebaseEnd, std::string> rebase(const PhotoIndex& index, const Rewritten& rewritten,
                                                           std::int64_t started_at_ms,
                                                           const std::function<bool()>& stop_asked) = 0;
};

struct Ledgers {
  // The commit ledger replayed for a scan, or the ledger's own words why it will not.
  std::function<pexa_core::Result<std::shared_ptr<CommitLedger>, std::string>(const std::filesystem::path& scan_dir)>
      replay;
  // The latest commit-ledger row per file path, read from the ledger alone; a failure with its own words.
  std::function<pexa_core::Result<LatestRows, std::string>(const std::filesystem::path& scan_dir)> rows_by_photo;
  // The same rows where the ledger's reading holds them, pointed at for as long as the answer is
  // held; unset: `rows_by_photo`'s copy is pointed at.
  std::function<pexa_core::Result<std::shared_ptr<const LatestRowRefs>, std::string>(const std::filesystem::path& scan_dir)>
      held_rows_by_photo;
  std::function<UploadNow(const std::filesystem::path& scan_dir)> upload_in_progress;
  std::function<Left(const std::filesystem::path& scan_dir, const Asked&)> left_beyond;
  // The photo ids (frames) the job's upload record keeps an entry for; no "upload.jsonl" keeps
  // none. A failure with the reader's words.
  std::function<pexa_core::Result<std::set<std::string>, std::string>(const std::filesystem::path& scan_dir)>
      upload_frames;
};

// The latest commit-ledger row per file path, pointed at where the ledger's reading holds them, else
// in a copy of `rows_by_photo`'s held with the answer.
pexa_core::Result<std::shared_ptr<const LatestRowRefs>, std::string> held_rows_by_photo(
    const Ledgers& ledgers, const std::filesystem::path& scan_dir);

// Whether photos of the job may still carry codes its commit wrote: yes when the ledger will not
// read or any row's file may still carry codes. The source versions are written back either way.
bool codes_still_carried(const Ledgers& ledgers, const std::filesystem::path& scan_dir);

}  // namespace pexa_scan::ledgers
