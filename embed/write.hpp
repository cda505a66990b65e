#pragma once
// Writing one photo's codes and putting one photo back. A photo is never edited in place: the
// new bytes go to a temporary sibling, the ledger row is appended, the photo is checked once
// more and the temporary renamed over it. A first write keeps the photo's header under its
// backup key; a rewrite is built from that kept header, never on top of earlier codes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "embed/ledger.hpp"
#include "platform/photo_file.hpp"

namespace pexa_embed {

struct HeaderSplit {
  bool png = false;
  std::string_view header, image_data, rest;
};
pexa_embed::Embed<HeaderSplit> is_png(std::string_view bytes);

enum class LedgerView : std::uint8_t { Unknown, AsLeft, Settled, Foreign };

// The bytes of a photo read for a write go back, when the read is dropped, to a few strings its
// thread keeps (about a batch's worth) for the next read: a writer reading photo after photo of
// about one size touches fresh memory only for its first batch.
struct FileForWrite {
  FileForWrite() = default;
  FileForWrite(FileForWrite&&) noexcept = default;
  FileForWrite& operator=(FileForWrite&&) noexcept = default;
  ~FileForWrite();

  std::string bytes;
  Fingerprint fingerprint;
  std::string scan_sha256;
  std::optional<LedgerRow> row;
  std::optional<std::string> key;
  LedgerView view = LedgerView::Unknown;
  // Where the split falls in `bytes`.
  bool png = false;
  std::size_t header_end = 0, image_end = 0;
  HeaderSplit split() const;
};
Written<FileForWrite> read_file_for_write(const ledger::Replay& replay, const std::filesystem::path& path);

struct HeaderDigests {
  std::optional<std::string> header_sha256;
  std::optional<std::string> scan_sample_sha256;
};
HeaderDigests hash_header(const HeaderSplit& split);

std::string backup_bytes(const HeaderSplit& split);
// A kept header put together with a file's present image data (and, for a PNG, nothing of its
// present header); BackupMismatch for a PNG blob shorter than its length field says.
Written<std::string> rebuild_from(const HeaderSplit& present, std::string_view blob);
std::string backup_key(const FileForWrite& file);

// The JPEG write into bytes: cut, Copyright and mirrors, read back.
pexa_embed::Embed<std::string> embed_jpeg(std::string_view bytes, std::string_view prefix, std::string_view text);
pexa_embed::Embed<std::string> embed_bytes(bool png, std::string_view bytes, std::string_view prefix,
                                           std::string_view text);
// Whether the photo reader finds the same capture metadata (when, with which camera, how it
// stands) in `after` as in `before`, or none in both. JPEG bytes are read up to their SOS marker,
// PNG bytes whole. `after` may come in two parts, read as one.
bool capture_kept(bool png, std::string_view before, std::string_view after, std::string_view after_rest = {});
// codes_digest of what the written bytes carry; "" when nothing; none when unreadable or another code.
std::optional<std::string> carried_digest(std::string_view bytes, std::string_view prefix);

std::optional<TagOrigin> tag_origin_for(const ledger::Replay& replay, const FileForWrite& file);

// The photo's temporary: ".{name}.{pid}-{n}.pexa-writing", made the photo by `persist`.
using Replacement = pexa_platform::PhotoReplacement;
pexa_platform::Io<Replacement> replace_file(const std::filesystem::path& photo, std::string_view bytes);

struct WrittenFile {
  Fingerprint after;
  bool kept_header = false;
};

// Called between appending the row and the last look at the photo (tests use it to change the
// photo behind the write's back).
using BeforeCheck = void (*)(const std::filesystem::path& photo);

// The text a file carries for its people: the prefix, then their codes joined by commas.
std::string code_text(std::string_view prefix, const std::vector<std::string>& codes);

// A batch of photos written together: each photo read and its new bytes written to its
// temporary (the disk starting on them at once), then the batch's temporaries and kept headers
// flushed, the headers' folder flushed once, one append of its rows, and each photo renamed only
// then, after its last look; each folder renamed into is flushed once after the batch's renames. A crash at any point leaves
// each photo its original or whole and recorded. The bytes read are held until the renames, so a
// batch is cut where they reach kBatchBytes. Results in the order of `jobs`.
struct CodeWrite {
  std::filesystem::path path;
  std::string text;
  std::vector<std::int64_t> subjects;
};
inline constexpr std::size_t kBatchBytes = 48u << 20;
// How many photos a pass hands one batch.
inline constexpr std::size_t kBatchPhotos = 8;
std::vector<Written<WrittenFile>> write_codes_batch(ledger::Ledger& ledger, const ledger::Replay& replay,
                                                    std::span<const CodeWrite> jobs, std::string_view prefix,
                                                    std::int64_t at_ms, BeforeCheck before_check = nullptr);

// One photo: a batch of one.
Written<WrittenFile> write_codes(ledger::Ledger& ledger, const ledger::Replay& replay, const std::filesystem::path& path,
                                 std::string_view prefix, std::string_view text, const std::vector<std::int64_t>& subjects,
                                 std::int64_t at_ms, BeforeCheck before_check = nullptr);
// Subject ids sorted, each once.
std::vector<std::int64_t> sorted_subjects(std::vector<std::int64_t> subjects);

// Photos put back together, each to the original its kept header rebuilds, finished as a batch
// of writes is: the temporaries flushed, one append of the rows, each photo renamed after its
// last look, each folder renamed into flushed once, before any photo's answer is given.
// Results in the order of `paths`.
std::vector<Written<Fingerprint>> put_back_batch(ledger::Ledger& ledger, const ledger::Replay& replay,
                                                 std::span<const std::filesystem::path> paths, std::int64_t at_ms,
                                                 BeforeCheck before_check = nullptr);
// One photo: a batch of one.
Written<Fingerprint> put_back(ledger::Ledger& ledger, const ledger::Replay& replay, const std::filesystem::path& path,
                              std::int64_t at_ms, BeforeCheck before_check = nullptr);

}  // namespace pexa_embed
