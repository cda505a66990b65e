#pragma once
// The upload ledger as a file: "upload.jsonl" in a job's scan directory, one line a event, each
// ended by a line feed. It only grows, except that an append first repairs a torn last line left
// by an interrupted append (kept with a line feed when it reads as a line, cut off when not).
// Reading passes over a torn last line; any other line that does not read makes the whole ledger
// unreadable until it is set aside as "upload.unreadable-<stamp>.jsonl" beside it.
//
// No locking here: the upload library's handle orders a job's writers.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/crypto.hpp"
#include "core/result.hpp"
#include "platform/file.hpp"
#include "platform/stamped.hpp"
#include "store/ledger/upload_record.hpp"

namespace pexa_store::upload_ledger {

inline constexpr std::string_view kLedgerName = "upload.jsonl";

// "upload.unreadable-{stamp}.jsonl", the stamp in decimal with "-" when negative.
std::string set_aside_name(std::int64_t stamp);

// What a read or an append of the ledger failed on: the file system's error, or
// std::errc::illegal_byte_sequence with the line reader's or writer's text.
struct FileError {
  std::error_code code;
  std::string detail;
  std::string message() const;
  bool invalid_data() const { return code == std::errc::illegal_byte_sequence; }
};
template <class T>
using FileResult = pexa_core::Result<T, FileError>;

// Appends `events`, each stamped `at_ms`, to the ledger in `dir` in one write, flushed; creates the
// file (not the folder). A line that cannot be written fails before anything is written.
FileResult<pexa_core::Unit> append_events(const std::filesystem::path& dir, const std::vector<Event>& events,
                                          std::int64_t at_ms);
// The two halves of append_events, for writers that gather several callers' lines into one
// append: the lines `events` stamped `at_ms` make (each ended by a line feed), and the append of
// such lines in one write, flushed.
FileResult<std::string> event_lines(const std::vector<Event>& events, std::int64_t at_ms);
FileResult<pexa_core::Unit> append_event_lines(const std::filesystem::path& dir, std::string_view lines);

// Reads and folds the whole ledger in `dir`. A missing file or folder reads as a fresh record.
FileResult<Record> read_record(const std::filesystem::path& dir);
// The same, from bytes already read.
FileResult<Record> fold_bytes(std::string_view bytes);

// A ledger folded once and kept between reads: the record of the file's whole lines, with the
// length and SHA-256 of those lines. The ledger only grows, so a read that finds those bytes still
// at the start of the file (read in pieces to check them, never held whole) folds only the whole
// lines appended since; a file that differs in them in any way (set aside and begun again,
// replaced, cut short, written over) is folded whole again. A torn last
// line goes into that read's answer only, never into what is kept. Every read answers exactly
// what read_record answers of the file as the read found it.
//
// read_growth is the cheaper read for a reader that follows a ledger as it grows: while the path
// still names the very file last read (held open meanwhile, so that no other file can take its
// device and inode), no shorter than the kept lines and with the last of them as it was, the kept
// lines are taken as they stand and only what follows them is read. It answers as read does of
// every change this program makes to a ledger (appends, repairs of a torn tail, set-asides,
// replacements); bytes before the last kept line written over in place it does not see until
// read finds them.
//
// Either read of a file found, when it last read it whole, to hold exactly the kept lines and
// stamped (see platform/stamped.hpp) so long before that read that its stamp stands for its
// bytes, answers the kept record without reading anything while the file's stamp is still that
// one: the bytes are those read. Any write since moves the file's change time, and a file
// changed more recently is read as above every time until it has settled.
//
// Not thread-safe: its holder orders the reads. An answer stands until the next read or forget.
class KeptRecord {
 public:
  // `clock` gives the moment a read counts as begun (the file system's clock); tests hand one
  // that runs ahead, to stand for a file read long after it last changed.
  explicit KeptRecord(std::function<std::int64_t()> clock = pexa_platform::file_clock_now_ns)
      : clock_(std::move(clock)) {}
  FileResult<const Record*> read(const std::filesystem::path& dir) { return read_from(dir, false); }
  FileResult<const Record*> read_growth(const std::filesystem::path& dir) { return read_from(dir, true); }
  void forget();

 private:
  FileResult<const Record*> read_from(const std::filesystem::path& dir, bool trust_kept);
  bool last_line_kept(const pexa_platform::File& file) const;

  std::size_t length_ = 0;
  pexa_core::crypto::Sha256Stream kept_stream_;  // over the kept lines, to go on with as they grow
  pexa_core::crypto::Sha256 digest_{};           // of the kept lines
  pexa_platform::File held_;                     // the file the kept lines were read from
  pexa_platform::File::Id held_id_;
  std::string last_line_;  // the last kept line, with its line feed
  std::optional<Record> whole_;
  std::optional<Record> with_tail_;
  std::function<std::int64_t()> clock_;
  // The stamp that stands for the kept lines as the whole file, where a read found it so.
  std::optional<pexa_platform::Stamp> vouched_;
};

}  // namespace pexa_store::upload_ledger
