#pragma once
// Desktop notifications of uploads and the dock's progress.
//
// Each pass of the upload watcher hands the new uploads reading to `Platform::notifications`,
// which compares it with the reading before: a job's upload that ended or stopped, the whole
// queue stopping, the queue pausing because nobody is signed in. While no window of the
// application is active each owes one quiet note, titled with the job's name, whose body names
// the platform. The same call works out the dock progress wanted: the uploading row's bar in
// whole percent while the queue runs, else none; `taskbar_decision` tells whether the dock must
// be set, cleared or left as it is.
//
// A note's tag is "upload.{job}.{press}", or that followed by ".queue" for the queue's notes;
// pressing a note hands its tag to the pressed-note callback, which shows that job.
//
// Threading: `Platform` keeps its values behind one lock, held only while they are compared and
// copied. `HeldNotes` has its own lock.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "upload/board/board_records.hpp"

namespace pexa_upload::board::notify {

using pexa_upload::board::UploadsShown;

// One notification owed.
struct Note {
  std::string tag;
  std::string title;
  std::string body;
  friend bool operator==(const Note&, const Note&) = default;
};

// What the dock's progress needs.
struct TaskbarDecision {
  enum class Act { Leave, Set, Clear };
  Act act = Act::Leave;
  std::uint64_t value = 0;  // Set: the percentage
  friend bool operator==(const TaskbarDecision&, const TaskbarDecision&) = default;
};
TaskbarDecision taskbar_decision(std::optional<std::uint64_t> wanted, std::optional<std::uint64_t> shown);

// "{whole}.{tenth} GB" (or "{whole} GB"), decimal gigabytes rounded half up to a tenth, the space
// a no-break space.
std::string gigabytes(std::uint64_t bytes);
std::string album_for_everyone_text(const std::vector<std::string>& albums, std::string_view platform);
// The body for a row that ended or stopped; none for any other standing.
std::optional<std::string> row_text(const pexa_upload::board::RowShown& standing, std::string_view platform);
// The pause note a sign-out owes, from the reading before it.
std::optional<Note> paused_text(const UploadsShown& last);
// The row and queue notes from one reading to the next.
std::vector<Note> changes(const UploadsShown& last, const UploadsShown& now, std::string_view platform);

// Text fit for a notification: the characters XML cannot carry (control characters other than
// tab, line feed and carriage return, U+FFFE, U+FFFF, and bytes that are not UTF-8) dropped.
std::string clean_text(std::string_view text);
// `clean_text`, with the five XML specials written as entities (for servers that read markup).
std::string escape_xml(std::string_view text);

// The job an upload notification's tag names: "upload", ".", the job's id as a whole signed
// decimal number, and possibly a further "."-separated part. Nothing for any other tag.
std::optional<std::int64_t> job_of_argument(std::string_view tag);

// The notes shown, oldest first: a new note with a held tag replaces it; at most 16 are held.
class HeldNotes {
 public:
  static constexpr std::size_t kMost = 16;
  // Keeps the note's id under its tag; answers the id it replaces, if any, and the id pushed out.
  struct Kept {
    std::optional<std::uint32_t> replaced;
    std::optional<std::uint32_t> dropped;
  };
  Kept hold(const std::string& tag, std::uint32_t id);
  // The id held under the tag.
  std::optional<std::uint32_t> id_of(const std::string& tag) const;
  // The tag held for the id.
  std::optional<std::string> tag_of(std::uint32_t id) const;
  std::vector<std::string> tags() const;

 private:
  mutable std::mutex lock_;
  std::deque<std::pair<std::string, std::uint32_t>> held_;
};

}  // namespace pexa_upload::board::notify

namespace pexa_upload::board::notify {

// What the desktop side last notified and showed in the dock.
class Platform {
 public:
  struct Owed {
    notify::TaskbarDecision taskbar;
    std::vector<notify::Note> notes;
  };
  // One pass: the new reading (none: nobody signed in), whether the application is in the
  // background, the resume runs' restart count and the platform's display name.
  Owed notifications(const std::optional<pexa_upload::board::UploadsShown>& reading, bool background, std::uint64_t restarts,
                     std::string_view platform);
  // The dock decision as it stands now.
  notify::TaskbarDecision decision() const;
  // A dock request was accepted: what it shows now.
  void shown(const notify::TaskbarDecision& sent);

 private:
  mutable std::mutex lock_;
  std::optional<std::uint64_t> wanted_;
  std::optional<std::uint64_t> shown_;
  std::optional<std::uint64_t> unreachable_noted_;
  std::optional<pexa_upload::board::UploadsShown> last_;
};

}  // namespace pexa_upload::board::notify
