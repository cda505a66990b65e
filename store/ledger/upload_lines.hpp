#pragma once
// The upload ledger's line format ("upload.jsonl" in a job's scan directory): one JSON object a
// line, `at_ms` then `kind` then the kind's members, written compactly in a fixed order and read
// in any order. The values nested in lines (size-and-CRC pairs, refusals, failure reasons, fixes,
// remedies, stop causes, platform photo ids) are here too; their writers and readers are exact
// inverses for everything the writers produce. The file around the lines is upload_file.hpp.
//
// Reading is strict: a doubled member the kind names, a missing required one, an arm not listed
// and a number outside its width fail the whole line; members a kind does not name are skipped.
// A line's members are held as parsed values until `kind` is known, so `kind` may stand anywhere.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace pexa_store::upload_ledger {

using pexa_core::json::Error;
using pexa_core::json::Value;
template <class T>
using Read = pexa_core::json::Read<T>;

// Size and CRC-32 (zlib's, CRC-32/ISO-HDLC) of a run of a photo's bytes.
struct SizeCrc {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  friend bool operator==(const SizeCrc&, const SizeCrc&) = default;
};

// Why a frame's bytes are not sent: a state, not a failure to retry.
enum class Refusal { CodeRemains, Unreadable };

// Why a frame failed; `status` for refused, not-filed and never-answered, `refusal` for not-sent.
struct FailedWhy {
  enum class Arm { Refused, NotSent, Unreadable, NotFiled, FilingsWillNotRead, NeverAnswered, DidNotSettle, Unplaced };
  Arm arm = Arm::Unplaced;
  std::uint16_t status = 0;
  Refusal refusal = Refusal::CodeRemains;
  friend bool operator==(const FailedWhy&, const FailedWhy&) = default;
};

// What is wrong where a photo to delete stands.
enum class Wrong { FiledUnderSomebodyElse, InAnotherAlbum, NoLongerDelivered, KindChanged };

// The fix the photographer makes in the platform's web app; `from`/`to` for move and
// replace-code, `why` for delete.
struct Fix {
  enum class Arm { Move, ReplaceCode, Delete, MaybeDuplicate };
  Arm arm = Arm::MaybeDuplicate;
  std::int64_t from = 0;
  std::int64_t to = 0;
  Wrong why = Wrong::FiledUnderSomebodyElse;
  friend bool operator==(const Fix&, const Fix&) = default;
};

// Who and which albums a fix concerns; every part optional.
struct FixAbout {
  std::vector<std::int64_t> filed;
  std::vector<std::int64_t> wanted;
  bool group = false;
  std::optional<std::string> album;
  std::optional<std::string> belongs_in;
  bool empty() const { return filed.empty() && wanted.empty() && !group && !album && !belongs_in; }
  friend bool operator==(const FixAbout&, const FixAbout&) = default;
};

// What a stopped upload asks of the photographer.
struct Remedy {
  enum class Arm { FreeSpace, SignInAgain, DownloadAgain, TryLater, ContactSupport, AlbumForEveryone };
  Arm arm = Arm::TryLater;
  std::uint64_t needed = 0;  // free-space
  std::uint64_t free = 0;    // free-space
  std::vector<std::string> albums;  // album-for-everyone
  friend bool operator==(const Remedy&, const Remedy&) = default;
};

// Why a job's upload stopped, under names of its own so that no engine type reaches the disk.
struct StopCause {
  enum class Arm {
    NotKept, NotThisJob, LedgerUnreadable, LedgerNotKept, NoRoom, JobNotFound, AlbumNotFound,
    IntoAlbumForEveryone, AlbumNotMade, AlbumWillNotList, PasswordsChanged, Refused, Faulted, NoStop,
    LoginRefused, Unreachable, QueueNotKept,
  };
  Arm arm = Arm::NoStop;
  std::string text{};  // why (ledger-not-kept, queue-not-kept), error, album, password
  std::uint64_t needed = 0;
  std::uint64_t free = 0;
  std::vector<std::string> albums{};
  std::uint16_t status = 0;
  friend bool operator==(const StopCause&, const StopCause&) = default;
};

// One entry of an "ended" line's failures. `why` is absent only in a record's own reading of a
// failed frame nothing explained; lines always carry one.
struct FailedFrame {
  std::string frame;
  std::optional<FailedWhy> why;
  std::vector<std::int64_t> passwords;
  bool group = false;
  friend bool operator==(const FailedFrame&, const FailedFrame&) = default;
};

struct SubjectOf {
  std::int64_t password = 0;
  std::int64_t subject = 0;
  friend bool operator==(const SubjectOf&, const SubjectOf&) = default;
};

enum class Kind {
  Begun, Ended, Planned, Named, Sending, Answered, Failed, Adopted, Filed, ReadBack, Refused, ToFix,
  ReadBackDue, Gone, FixSeen, Moved, Stored, FixDone, Spent, LetGo, Stopped, Cleared,
};
inline constexpr int kKinds = 22;
std::string_view kind_name(Kind k);

enum class How { ReadBack, Discarded };

// One event; which members count is given by `kind` (the others keep their defaults).
struct Event {
  Kind kind = Kind::Cleared;
  std::string frame{};
  std::int64_t album = 0;
  std::string name{};
  std::string photo{};  // platform photo id, lower case
  std::string sha256{};
  SizeCrc sent{};
  SizeCrc original{};
  SizeCrc stored{};
  std::optional<std::string> replacing{};
  std::optional<std::uint32_t> order{};  // 1 to 4294967295
  std::optional<std::string> album_name{};
  std::vector<std::int64_t> passwords{};
  bool ours = false;
  bool mismatch = false;
  bool adopted = false;
  std::optional<std::uint64_t> frames{};
  std::uint64_t bytes = 0;
  std::uint64_t active_ms = 0;
  std::uint64_t to_fix = 0;       // let-go
  std::uint64_t failed_count = 0;  // let-go's "failed"
  How how = How::ReadBack;
  std::vector<std::string> failed{};  // ended's "failed"
  std::vector<FailedFrame> failures{};
  std::vector<SubjectOf> subjects{};
  Refusal why = Refusal::CodeRemains;  // refused's "why"
  Fix fix{};
  FixAbout about{};
  Remedy remedy{};
  StopCause cause{};
  friend bool operator==(const Event&, const Event&) = default;
};

struct Row {
  std::int64_t at_ms = 0;
  Event event;
  friend bool operator==(const Row&, const Row&) = default;
};

// Appends the line's text (no line feed) to `out`. Fails only on a text that is not UTF-8.
pexa_core::Status<Error> write_event(std::string& out, const Row& row);
// Reads one line (without its line feed): directly while it stands as `write_event` writes a
// "named" line, through the general reader otherwise, which alone decides what is refused.
Read<Row> parse_line(std::string_view line);
Read<Row> parse_line_generally(std::string_view line);
// The line read directly, or none where it is not a "named" line in the written form.
std::optional<Row> read_written_line(std::string_view line);

// ---- Nested values ----
void write_size_crc(std::string& out, const SizeCrc& v);
Read<SizeCrc> read_size_crc(const Value& v);
Read<Refusal> read_refusal(const Value& v);
std::string_view refusal_name(Refusal r);
Read<FailedWhy> read_failed_why(const Value& v);
// "not a photo id" unless 8-4-4-4-12 hexadecimal digits; answers the id in lower case.
Read<std::string> parse_photo_id(std::string_view text);
Read<Remedy> read_remedy(const Value& v);
Read<StopCause> read_stop_cause(const Value& v);
std::string_view stop_cause_name(StopCause::Arm a);
// Writes the member "cause" with its object (after a comma when `comma`).
void write_stop_cause(std::string& out, const StopCause& c);

}  // namespace pexa_store::upload_ledger
