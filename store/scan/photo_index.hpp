#pragma once
// A job's photo index, "photos.jsonl" in its scan directory: one `PhotoRow` a line. Read by the
// journals' rule (a missing file is empty, a bad finished line fails the read naming it, a torn
// tail is taken when it reads and dropped when not) and folded by id, a later row replacing an
// earlier one. Rewritten whole in id order at a scan's end, a re-tag or a rebase; appended to row
// by row by the scan's passes.
//
// An index that exists and will not read is never taken as empty: the whole-file writer refuses
// to replace it, and the passes' appender repairs a torn tail before adding rows, so that a row
// never glues onto half of an earlier one.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/crypto.hpp"
#include "core/result.hpp"
#include "platform/file.hpp"
#include "platform/io.hpp"
#include "store/scan/journal.hpp"
#include "store/scan/photo_row.hpp"

namespace pexa_store::scan {

inline constexpr std::string_view kPhotosFile = "photos.jsonl";

using PhotoIndex = std::map<std::string, PhotoRow>;

// The rows of a text folded by id.
pexa_core::Result<PhotoIndex, JournalFault> parse_photos(std::string_view text);
pexa_core::Result<PhotoIndex, JournalFault> read_photos(const std::filesystem::path& scan_dir);
// The same index as every reader of this process shares it: while the file reads the same, each
// read answers the very value the last one did.
pexa_core::Result<std::shared_ptr<const PhotoIndex>, JournalFault> read_photos_kept(const std::filesystem::path& scan_dir);

// Replaces "photos.jsonl" with one line per row in id order, through a flushed temporary
// sibling. Refused, leaving the file as it is, where a row will not serialize or where the
// existing index will not read (its fault is answered).
pexa_core::Status<JournalFault> write_photos(const std::filesystem::path& scan_dir, const PhotoIndex& rows);
// The same in two steps, for a caller that makes the text while it does other work: the text
// `write_photos` would write, refused as it would refuse it; then that text put in place. `rows`,
// where given, are those the text was made from: the next `read_photos_kept` that finds the text
// there answers them.
pexa_core::Result<std::string, JournalFault> photos_text(const std::filesystem::path& scan_dir, const PhotoIndex& rows);
// The text alone, refused only where a row will not serialize: for a writer that already knows the
// existing index reads (a scan that read it at its start and has since only appended rows of its
// own to it, none of them onto a torn line its appenders kept that does not read as a row).
pexa_core::Result<std::string, JournalFault> photos_text(const PhotoIndex& rows);
pexa_core::Status<JournalFault> replace_photos(const std::filesystem::path& scan_dir, std::string text,
                                               std::shared_ptr<const PhotoIndex> rows);

// `replace_photos` in two steps, for a caller with a check to pass before the file may change:
// the text written and flushed beside "photos.jsonl" while the check runs; then put in place as
// `replace_photos` puts it. Dropped before that, the file is left as it was and the written text
// removed.
class StagedPhotos {
 public:
  // `size` and `sha256`: the text's, which the next reader is told by.
  StagedPhotos(std::filesystem::path scan_dir, pexa_platform::StagedReplacement staged, std::size_t size,
               const pexa_core::crypto::Sha256& sha256);
  // `rows` as for `replace_photos`. Once only.
  pexa_core::Status<JournalFault> put_in_place(std::shared_ptr<const PhotoIndex> rows);

 private:
  std::filesystem::path scan_dir_;
  pexa_platform::StagedReplacement staged_;
  std::size_t size_;
  pexa_core::crypto::Sha256 sha256_;
};
// `for_rows`: whether rows are to be given to `put_in_place` (the text is then told apart as it is
// written).
pexa_core::Result<StagedPhotos, JournalFault> stage_photos(const std::filesystem::path& scan_dir, std::string text,
                                                           bool for_rows);

// The passes' appender: opens "photos.jsonl" (created where missing, never truncated), repairs a
// torn last line first, then writes each row as one line in one write; the rows are flushed
// together at `close`. Used by one thread at a time.
class PhotoAppender {
 public:
  static pexa_platform::Io<PhotoAppender> open(const std::filesystem::path& scan_dir);

  // Whether the repair kept a torn last line (it holds one JSON value, so it was ended rather than
  // cut) that does not read as a row: the index then no longer reads, whatever is appended after.
  bool kept_a_line_that_is_no_row() const { return kept_no_row_; }

  // Refuses a row that will not serialize (std::errc::illegal_byte_sequence) without writing.
  pexa_platform::IoStatus append(const PhotoRow& row);
  // Flushes the rows to the disk and closes the file.
  pexa_platform::IoStatus close();

 private:
  PhotoAppender(pexa_platform::File file, bool kept_no_row) : file_(std::move(file)), kept_no_row_(kept_no_row) {}
  pexa_platform::File file_;
  bool kept_no_row_ = false;
};

}  // namespace pexa_store::scan
