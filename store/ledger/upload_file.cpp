#include "store/ledger/upload_file.hpp"

#include "platform/append.hpp"
#include "platform/file.hpp"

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

FileResult<Record> fold_bytes(std::string_view bytes) {
  Record record;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    const std::string_view piece =
        bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    auto row = parse_line(piece);
    if (end == std::string_view::npos) {
      if (row) record.fold(*row);  // a torn last line is passed over
      break;
    }
    if (!row) {
      return err(invalid_data("line " + std::to_string(record.lines + 1) + ": " + row.error().text()));
    }
    record.fold(*row);
    start = end + 1;
  }
  return record;
}

FileResult<Record> read_record(const std::filesystem::path& dir) {
  auto bytes = pexa_platform::read_file(dir / kLedgerName);
  if (!bytes) {
    const auto e = bytes.error();
    if (e == std::errc::no_such_file_or_directory || e == std::errc::not_a_directory) return Record{};
    return err(FileError{e, {}});
  }
  return fold_bytes(*bytes);
}

}  // namespace pexa_store::upload_ledger
