#pragma once
// The operator's journals in a job's scan directory ("calibration.jsonl", "screens.jsonl",
// "hidden.jsonl", "decisions.jsonl"): one compact JSON object a line, no header line, appended
// only. This file holds what the four share: the append and the reading rule.
//
// Appending goes through `pexa_platform::append_lines` (torn last line repaired first, the lines
// written in one write and flushed; a failed write is cut back so none of its lines stay). One
// in-process lock per journal path keeps appends to a journal apart; only one copy of the program
// runs, so no lock across processes is needed. The scan directory is never created here.
//
// Reading: a missing file is an empty journal; every line that a line feed ends must read as a
// record (JSON white space around it allowed; a blank line is refused), else the whole read fails
// naming the line; the text after the last line feed is taken when it reads and dropped when not.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/io.hpp"

namespace pexa_store::scan {

inline constexpr std::string_view kCalibrationFile = "calibration.jsonl";
inline constexpr std::string_view kScreensFile = "screens.jsonl";
inline constexpr std::string_view kHiddenFile = "hidden.jsonl";
inline constexpr std::string_view kDecisionsFile = "decisions.jsonl";

// Why a journal (or the photo index) did not read.
struct JournalFault {
  std::uint64_t line = 0;  // the 1-based line that did not read; 0 when the file itself did not
  std::string message;

  // "line N: message", or the message alone for the file itself.
  std::string text() const;
  friend bool operator==(const JournalFault&, const JournalFault&) = default;
};

template <class T>
using JournalRead = pexa_core::Result<std::vector<T>, JournalFault>;

// Appends complete lines (each ending with a line feed) to `dir`/`file` in one write. Lines
// appended through here to one path never interleave.
pexa_platform::IoStatus append_journal(const std::filesystem::path& dir, std::string_view file,
                                       std::string_view lines);

// The file's bytes; an empty text for a missing file.
pexa_core::Result<std::string, JournalFault> read_journal_text(const std::filesystem::path& path);

// The lines of a text by the reading rule: every finished line (`finished`), then the tail after
// the last line feed when it is not empty.
struct JournalPiece {
  std::string_view text;
  bool finished = true;
};
std::vector<JournalPiece> journal_pieces(std::string_view text);

// Reads one line as a record: the JSON text, then `reader` on its value.
template <class T, class Reader>
pexa_core::json::Read<T> read_line_as(std::string_view line, Reader&& reader) {
  auto value = pexa_core::json::parse(line);
  if (!value) return pexa_core::err(std::move(value).error());
  return reader(*value);
}

// Every record of a journal's text by the reading rule, in file order.
template <class T, class Reader>
JournalRead<T> parse_journal(std::string_view text, Reader&& reader) {
  std::vector<T> out;
  std::uint64_t number = 0;
  for (const JournalPiece& piece : journal_pieces(text)) {
    ++number;
    auto record = read_line_as<T>(piece.text, reader);
    if (!record) {
      if (!piece.finished) break;  // a torn tail: what an append cut short leaves
      return pexa_core::err(JournalFault{number, record.error().text()});
    }
    out.push_back(std::move(record).value());
  }
  return out;
}

// Every record of `dir`/`file`, in file order.
template <class T, class Reader>
JournalRead<T> read_journal(const std::filesystem::path& dir, std::string_view file, Reader&& reader) {
  auto text = read_journal_text(dir / file);
  if (!text) return pexa_core::err(std::move(text).error());
  return parse_journal<T>(*text, reader);
}

}  // namespace pexa_store::scan
