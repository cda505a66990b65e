#pragma once
// The commit ledger's two JSON-lines files in a job's scan directory.
//
// "commit.jsonl": one row per act on a photo file, only ever appended. Each line is the compact
// JSON of one object, members in this order, optional ones left out when absent (never null):
//   photo, kind ("committed" | "restored" | "rebased"), before, after, scan_sha256,
//   backup_key?, tag_origin?, written_codes_sha256?, at_ms, review_ms?, subjects?,
//   header_sha256?, scan_sample_sha256?
// before/after: {"sha256","size","mtime_ms"}; tag_origin: {"backup_key","codes_sha256","unknown"}.
// "provenance.jsonl": {"photo","size","mtime_ms","header_sha256","scan_sample_sha256","sha256"}.
// No header line and no version member in either file.
//
// A row's digests (the *_sha256 members and the backup keys) are held as 32 bytes when they read as
// 64 lowercase hexadecimal digits, else as the text read; either way written back as read.
//
// Strings escape only the quote, the backslash and bytes below 0x20 (\b \t \n \f \r, else
// \u00xx); "/" and non-ASCII text are written as they are. Readers take members in any order,
// skip unknown ones, refuse repeats, missing required members, wrong types and out-of-range
// integers; an optional member that is null reads as absent.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/digest.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/io.hpp"

namespace pexa_store::ledger {

inline constexpr std::string_view kCommitFile = "commit.jsonl";
inline constexpr std::string_view kProvenanceFile = "provenance.jsonl";
inline constexpr std::string_view kHeadersFolder = "headers";

using pexa_core::Digest;

struct Fingerprint {
  Digest sha256;
  std::uint64_t size = 0;
  std::int64_t mtime_ms = 0;
  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

struct TagOrigin {
  Digest backup_key;
  Digest codes_sha256;
  bool unknown = false;
  friend bool operator==(const TagOrigin&, const TagOrigin&) = default;
};

enum class RowKind : std::uint8_t { Committed, Restored, Rebased };

struct LedgerRow {
  using Kind = RowKind;
  std::string photo;
  RowKind kind = RowKind::Committed;
  Fingerprint before;
  Fingerprint after;
  Digest scan_sha256;
  std::optional<Digest> backup_key;
  std::optional<TagOrigin> tag_origin;
  std::optional<Digest> written_codes_sha256;
  std::int64_t at_ms = 0;
  std::optional<std::int64_t> review_ms;
  std::optional<std::vector<std::int64_t>> subjects;
  std::optional<Digest> header_sha256;
  std::optional<Digest> scan_sample_sha256;

  // The key of the photo's kept header: `backup_key`, else `scan_sha256`.
  const Digest& key() const { return backup_key ? *backup_key : scan_sha256; }
  // The whole-file digest a file has when it is exactly as this row left it (none for "rebased").
  std::optional<Digest> as_left_sha256() const;
  friend bool operator==(const LedgerRow&, const LedgerRow&) = default;
};

// One provenance record: which file (path, size, mtime, header and sample digests) has which
// whole-file digest.
struct Known {
  std::string photo;
  std::uint64_t size = 0;
  std::int64_t mtime_ms = 0;
  std::string header_sha256;
  std::string scan_sample_sha256;
  std::string sha256;
  friend bool operator==(const Known&, const Known&) = default;
};

std::string_view kind_name(RowKind kind);

// One line, ending with "\n".
std::string row_line(const LedgerRow& row);
std::string known_line(const Known& known);

// One record from a line (without its line feed; white space around the object allowed).
// A line as `row_line` writes it is read directly; any other goes to the general reader, which
// alone decides what is refused and how.
pexa_core::json::Read<LedgerRow> parse_row(std::string_view line);
// The general reader alone: a JSON value tree, then the members.
pexa_core::json::Read<LedgerRow> parse_row_generally(std::string_view line);
pexa_core::json::Read<Known> parse_known(std::string_view line);

// The rows of one read of a ledger, held once and shared by every holder (a copy shares them).
class SharedRows {
 public:
  using Rows = std::vector<LedgerRow>;
  SharedRows() = default;
  SharedRows(std::shared_ptr<const Rows> rows) : rows_(std::move(rows)) {}  // NOLINT: shared as they are
  SharedRows(Rows rows) : rows_(std::make_shared<const Rows>(std::move(rows))) {}  // NOLINT

  const Rows& all() const { return rows_ ? *rows_ : none(); }
  operator const Rows&() const { return all(); }  // NOLINT: read as the rows they are
  const std::shared_ptr<const Rows>& shared() const { return rows_; }
  std::size_t size() const { return all().size(); }
  bool empty() const { return all().empty(); }
  const LedgerRow& operator[](std::size_t i) const { return all()[i]; }
  const LedgerRow& back() const { return all().back(); }
  Rows::const_iterator begin() const { return all().begin(); }
  Rows::const_iterator end() const { return all().end(); }

 private:
  static const Rows& none() {
    static const Rows empty;
    return empty;
  }
  std::shared_ptr<const Rows> rows_;
};

// The rows of a "commit.jsonl": none when the file (or its folder) is absent; a last piece
// without its line feed that does not parse is a torn line and ignored; any other line that does
// not parse (an empty one included) fails the read with std::errc::invalid_argument and
// `message` set to the parse error's text.
struct ReadFailure {
  std::error_code code;
  std::string message;
};
pexa_core::Result<std::vector<LedgerRow>, ReadFailure> read_rows(const std::filesystem::path& commit_file);
// The same rows, shared with later reads that find the file as this one left it.
pexa_core::Result<std::shared_ptr<const std::vector<LedgerRow>>, ReadFailure> read_rows_shared(
    const std::filesystem::path& commit_file);

// Appends rows' lines (each as `row_line` makes it) in one write and flushes them; a torn last
// line is completed when it reads as a row, else cut. The caller holds the ledger lock.
pexa_platform::IoStatus append_row_lines(const std::filesystem::path& commit_file, std::string_view lines);
// Appends one provenance record (flushed like every append); torn tail judged by the record reader.
pexa_platform::IoStatus append_known_line(const std::filesystem::path& provenance_file, const Known& known);

// Provenance lines as read: the records that parse, the last per photo, and whether the file held
// anything else (a repeat or a line that does not parse) so that it wants compacting.
struct KnownLines {
  std::vector<Known> records;  // one per photo, in byte order of the photo
  bool wants_compacting = false;
};
KnownLines parse_known_lines(std::string_view text);
std::string known_file_text(const std::vector<Known>& records);

// ---- finding the row that knows a file ----

// The lookups every photo of a pass asks of the ledger's rows and provenance records, made in one
// go over them: each photo's rows in order, the last row knowing each whole-file digest (as its
// before or its after), the sizes the rows leave files at, and each photo's provenance records.
// It points into the rows and records it was made of, which must outlive it unchanged.
class RowLookup {
 public:
  explicit RowLookup(const std::vector<LedgerRow>& rows, const std::vector<Known>& known = {});

  // The indices of the photo's rows (its text compared byte for byte), first to last.
  std::span<const std::size_t> of_photo(std::string_view photo) const;
  // Whether any row names this photo.
  bool names(std::string_view photo) const { return by_photo_.contains(photo); }
  // The last row of any photo whose before or after digest is `sha256`.
  std::optional<std::size_t> last_knowing(const Digest& sha256) const;
  // Whether some row leaves a file of this size: a committed row's after, any other's before.
  bool leaves_size(std::uint64_t size) const { return sizes_.contains(size); }
  // The photo's provenance records, in the order they were given.
  std::span<const Known* const> known_of(std::string_view photo) const;
  // The row that knows a file of whole-file digest `sha256` at `photo`: with the photo's last row
  // carrying a backup key K, the last row of that photo and key whose before or after digest is
  // `sha256`; otherwise, with a source catalog, the last such row of that photo; without one, the
  // last row of any photo with that digest.
  std::optional<std::size_t> provenance_row(bool catalog_present, std::string_view photo, const Digest& sha256) const;

 private:
  struct DigestAt {
    std::size_t operator()(const Digest* d) const { return d->hash(); }
    bool operator()(const Digest* a, const Digest* b) const { return *a == *b; }
  };
  const std::vector<LedgerRow>* rows_;
  std::unordered_map<std::string_view, std::vector<std::size_t>> by_photo_;
  std::unordered_map<const Digest*, std::size_t, DigestAt, DigestAt> by_digest_;
  std::unordered_set<std::uint64_t> sizes_;
  std::unordered_map<std::string_view, std::vector<const Known*>> known_;
};

}  // namespace pexa_store::ledger
