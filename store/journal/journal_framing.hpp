#pragma once
// Journal lines: each line is the CRC-32 of the record's JSON text as eight lower-case
// hexadecimal digits, a TAB, the JSON text and a line feed. This file cuts a journal's bytes into
// lines, unframes and reads them, parses a whole journal with its damage and findings, brings an
// older framing's header forward, and picks out a journal's body lines. Everything here works on
// bytes in memory.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/arms.hpp"
#include "store/journal/journal_fault.hpp"
#include "store/journal/journal_record.hpp"

namespace pexa_store {

// One line of a journal text.
struct JournalLine {
  std::string_view text;    // without its line feed
  std::uint64_t start = 0;  // offset of its first byte in the whole text
  bool terminated = false;  // it ended with a line feed
};

// Why a line is not a record.
enum class LineFault : std::uint8_t {
  NotFramed = 0,         // not UTF-8, no TAB, or an empty or unreadable checksum
  ChecksumMismatch = 1,  // the checksum does not match the payload
  NotARecord = 2,        // the payload is not a record
  Unterminated = 3,      // no line feed: a torn tail
};

// What a first line claims about its framing.
struct Claim {
  std::string format;
  std::uint32_t version = 0;
  friend bool operator==(const Claim&, const Claim&) = default;
};

// The first line that is not a record.
struct Damage {
  std::uint64_t offset = 0;        // where that line starts: the end of the last good line
  std::uint32_t line = 0;          // its 1-based number
  std::uint32_t lines_to_end = 0;  // lines from it to the last, both counted
  LineFault kind = LineFault::NotFramed;
  friend bool operator==(const Damage&, const Damage&) = default;
};

// A finding about a parsed journal.
struct JournalIssue : pexa_core::arms::Access<JournalIssue> {
  // No header record is kept; `line` names the later line holding the first header, if any.
  struct MissingHeader {
    std::optional<std::uint32_t> line;
    friend bool operator==(const MissingHeader&, const MissingHeader&) = default;
  };
  struct OtherFormat {
    std::string format;
    friend bool operator==(const OtherFormat&, const OtherFormat&) = default;
  };
  struct OtherVersion {
    std::uint32_t version = 0;
    friend bool operator==(const OtherVersion&, const OtherVersion&) = default;
  };
  // The record on that line is another device's (for an event: another device's or job's).
  struct ForeignLine {
    std::uint32_t line = 0;
    friend bool operator==(const ForeignLine&, const ForeignLine&) = default;
  };
  // A studio resolution of the header's device names another studio.
  struct OtherStudio {
    std::uint32_t line = 0;
    std::int64_t header_studio = 0;
    std::int64_t line_studio = 0;
    friend bool operator==(const OtherStudio&, const OtherStudio&) = default;
  };
  using Arm = std::variant<MissingHeader, OtherFormat, OtherVersion, ForeignLine, OtherStudio>;
  Arm arm;

  JournalIssue() = default;
  template <pexa_core::arms::ArmValue<JournalIssue, Arm> A>
  JournalIssue(A&& a) : arm(std::forward<A>(a)) {}

  friend bool operator==(const JournalIssue&, const JournalIssue&) = default;
};

struct ParsedJournal {
  // The highest `seq` among the events of the journal's own device and job, damaged tail included.
  std::optional<std::uint64_t> highest_seq;
  // The records of every line before the first damaged one, in line order.
  std::vector<Record> records;
  std::vector<JournalIssue> issues;
  // Present only when the first kept record is a header.
  std::optional<Header> header;
  // What line 1 claims, framed or not.
  std::optional<Claim> first_line;
  std::optional<Damage> damage;
};

// A byte range of a text: the caller's text must outlive its use.
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

std::vector<JournalLine> split_journal_lines(std::string_view text);

// The payload framed into a line with its line feed; refuses a payload holding CR or LF.
pexa_core::Result<std::string, FramingFault> frame_journal_line(std::string_view payload);

// The payload of a line (a trailing CR is not part of it), or why the line is not framed.
pexa_core::Result<std::string_view, LineFault> unframe_journal_line(const JournalLine& line);

// The format and version a header line's JSON text claims; nothing when it is not a header claim.
std::optional<Claim> parse_journal_header(std::string_view json_text);

// The record of a payload; nothing when it is not one (an event with `seq` 0 is not).
std::optional<Record> parse_record_line(std::string_view payload);

ParsedJournal parse_journal(std::string_view text);

// The highest `seq` among the kept event records, whatever their device; 0 when none.
std::uint64_t highest_kept_seq(const ParsedJournal& parsed);

// The record framed into its journal line, line feed included.
pexa_core::Result<std::string, FramingFault> serialize_journal_record(const Record& record);

// A version 3 or 4 journal as version 5: the first line's JSON gets "version":5 and its members
// sorted by name, and is framed again; every later byte is copied unchanged.
pexa_core::Result<std::string, FramingFault> bring_forward(std::string_view text);

// The byte ranges, line feeds included, of the lines after the first, up to the first line that
// is not a framed record, leaving out every copy of the first line.
std::vector<ByteRange> journal_body_lines(std::string_view text);

}  // namespace pexa_store
