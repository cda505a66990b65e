#include "store/ledger/upload_file.hpp"

#include "platform/append.hpp"

namespace pexa_store::upload_ledger {

using pexa_core::err;

std::string set_aside_name(std::int64_t stamp) { return "upload.unreadable-" + std::to_string(stamp) + ".jsonl"; }

std::string FileError::message() const {
  if (detail.empty()) return code.message();
  return code.message() + ": " + detail;
}

namespace {
FileError invalid_data(std::string detail) {
  return FileError{std::make_error_code(std::errc::illegal_byte_sequence), std::move(detail)};
}
}  // namespace

FileResult<std::string> event_lines(const std::vector<Event>& events, std::int64_t at_ms) {
  std::string buffer;
  for (const Event& e : events) {
    auto w = write_event(buffer, Row{at_ms, e});
    if (!w) return err(invalid_data(w.error().text()));
    buffer.push_back('\n');
  }
  return buffer;
}

FileResult<pexa_core::Unit> append_event_lines(const std::filesystem::path& dir, std::string_view lines) {
  if (lines.empty()) return pexa_core::Unit{};
  auto done = pexa_platform::append_lines(dir / kLedgerName, lines,
                                          [](std::string_view tail) { return parse_line(tail).ok(); });
  if (!done) return err(FileError{done.error(), {}});
  return pexa_core::Unit{};
}

FileResult<pexa_core::Unit> append_events(const std::filesystem::path& dir, const std::vector<Event>& events,
                                          std::int64_t at_ms) {
  auto lines = event_lines(events, at_ms);
  if (!lines) return err(std::move(lines).error());
  return append_event_lines(dir, *lines);
}

namespace {

// Folds the whole lines of `bytes` into `record`; answers their length. What follows the last
// line feed is left unread.
FileResult<std::size_t> fold_whole_lines(Record& record, std::string_view bytes) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) return start;
    auto row = parse_line(bytes.substr(start, end - start));
    if (!row) return err(invalid_data("line " + std::to_string(record.lines + 1) + ": " + row.error().text()));
    record.fold(*row);
    start = end + 1;
  }
}

// A torn last line is passed over, unless it reads as a line.
void fold_torn_tail(Record& record, std::string_view tail) {
  if (tail.empty()) return;
  if (auto row = parse_line(tail)) record.fold(*row);
}

// The stamp of the ledger in `dir` where the path names the file opened as `id`: none where it
// names another or its metadata cannot be read.
std::optional<pexa_platform::Stamp> stamp_of_opened(const std::filesystem::path& dir, const pexa_platform::File::Id& id) {
  auto stamp = pexa_platform::stamp_of(dir / kLedgerName);
  if (!stamp || stamp->device != id.device || stamp->inode != id.inode) return std::nullopt;
  return stamp;
}

bool missing(std::error_code e) {
  return e == std::errc::no_such_file_or_directory || e == std::errc::not_a_directory;
}

}  // namespace

FileResult<Record> fold_bytes(std::string_view bytes) {
  Record record;
  auto whole = fold_whole_lines(record, bytes);
  if (!whole) return err(std::move(whole).error());
  fold_torn_tail(record, bytes.substr(*whole));
  return record;
}

FileResult<Record> read_record(const std::filesystem::path& dir) {
  auto bytes = pexa_platform::read_file(dir / kLedgerName);
  if (!bytes) {
    const auto e = bytes.error();
    if (missing(e)) return Record{};
    return err(FileError{e, {}});
  }
  return fold_bytes(*bytes);
}

void KeptRecord::forget() {
  vouched_.reset();
  whole_.reset();
  with_tail_.reset();
  held_ = pexa_platform::File();
  last_line_.clear();
  length_ = 0;
}

bool KeptRecord::last_line_kept(const pexa_platform::File& file) const {
  if (last_line_.empty()) return true;
  auto read = file.read_at(length_ - last_line_.size(), last_line_.size());
  return read && *read == last_line_;
}

FileResult<const Record*> KeptRecord::read_from(const std::filesystem::path& dir, bool trust_kept) {
  with_tail_.reset();
  const std::int64_t began_ns = clock_();
  auto opened = pexa_platform::File::open(dir / kLedgerName, pexa_platform::File::Mode::Read);
  if (!opened) {
    forget();
    if (!missing(opened.error())) return err(FileError{opened.error(), {}});
    // A fresh record, which any file begun later builds on.
    whole_.emplace();
    kept_stream_ = pexa_core::crypto::Sha256Stream();
    digest_ = kept_stream_.so_far();
    return &*whole_;
  }
  pexa_platform::File& file = *opened;
  auto fail = [&](std::error_code e) -> FileResult<const Record*> {
    forget();
    return err(FileError{e, {}});
  };
  auto size = file.size();
  if (!size) return fail(size.error());
  auto id = file.id();
  if (!id) return fail(id.error());
  // The file's stamp, where the path still names the file opened.
  const auto stamp = stamp_of_opened(dir, *id);
  // The very file the kept lines were read from whole, as it stood then: nothing to read. (The
  // held file keeps its device and inode from being taken by another.)
  if (whole_ && vouched_ && stamp && *vouched_ == *stamp && held_.is_open()) return &*whole_;
  vouched_.reset();
  // The digest follows the file's bytes from its start: over the lines kept first (read in pieces
  // to check them, or taken as they stand when trusted), then over the whole lines read after them.
  pexa_core::crypto::Sha256Stream seen;
  std::uint64_t hashed = 0;
  bool trusted = false;
  if (whole_ && *size >= length_ && trust_kept && held_.is_open() && *id == held_id_ && last_line_kept(file)) {
    seen = std::move(kept_stream_);
    hashed = length_;
    trusted = true;
  } else if (whole_ && *size >= length_) {
    auto checked = file.read_pieces_at(0, length_, [&](std::string_view piece) { seen.update(piece); });
    if (!checked) return fail(checked.error());
    hashed = *checked;
  }
  if (!whole_ || hashed != length_ || seen.so_far() != digest_) {
    if (hashed != 0) {
      seen = pexa_core::crypto::Sha256Stream();
      hashed = 0;
    }
    whole_.emplace();
  }
  auto rest = file.read_at(hashed, static_cast<std::size_t>(*size - hashed));
  if (!rest) return fail(rest.error());
  const std::string_view text = *rest;
  auto whole = fold_whole_lines(*whole_, text);
  if (!whole) {
    forget();
    return err(std::move(whole).error());
  }
  const std::string_view folded = text.substr(0, *whole);
  seen.update(folded);
  if (!folded.empty()) {
    const std::size_t before = folded.size() >= 2 ? folded.rfind('\n', folded.size() - 2) : std::string_view::npos;
    last_line_ = folded.substr(before == std::string_view::npos ? 0 : before + 1);
  } else if (hashed == 0) {
    last_line_.clear();
  }
  length_ = static_cast<std::size_t>(hashed) + *whole;
  kept_stream_ = std::move(seen);
  digest_ = kept_stream_.so_far();
  held_ = std::move(file);
  held_id_ = *id;
  // Every byte read and checked, and nothing but whole lines: the stamp stands for them if it
  // held through the read and had settled before it began.
  if (stamp && !trusted && length_ == stamp->size && rest->size() == stamp->size - hashed &&
      stamp->changed_ns + pexa_platform::kStampSettle.count() < began_ns) {
    if (const auto after = stamp_of_opened(dir, *id); after && *after == *stamp) vouched_ = *stamp;
  }
  if (const auto tail = text.substr(*whole); !tail.empty() && parse_line(tail)) {
    with_tail_ = *whole_;
    fold_torn_tail(*with_tail_, tail);
    return &*with_tail_;
  }
  return &*whole_;
}

}  // namespace pexa_store::upload_ledger
