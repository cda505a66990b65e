#pragma once
// A job's upload record: every line of its upload ledger folded, in file order. Says whether an
// upload is in progress and under which press, what each frame's photo on the platform is as far
// as the ledger knows, which sendings were never answered, which fixes are open or done, which
// frames failed and why, the last stop, and a few job-level counts. Pure: no I/O, no locking.
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "store/ledger/upload_lines.hpp"

namespace pexa_store::upload_ledger {

struct FrameCopy {
  std::string photo;
  std::string name;
  std::string sha256;
  std::int64_t album = 0;
  SizeCrc sent;
  SizeCrc original;
  std::optional<SizeCrc> stored;
  bool adopted = false;
  friend bool operator==(const FrameCopy&, const FrameCopy&) = default;
};

struct Pending {
  std::string name;
  std::string sha256;
  std::int64_t album = 0;
  SizeCrc sent;
  SizeCrc original;
  bool replacing = false;
  friend bool operator==(const Pending&, const Pending&) = default;
};
struct PendingFailed {
  friend bool operator==(PendingFailed, PendingFailed) { return true; }
};

struct Unconfirmed {
  std::string name;
  std::int64_t album = 0;
  std::int64_t at_ms = 0;
  friend bool operator==(const Unconfirmed&, const Unconfirmed&) = default;
};
struct Replaced {
  std::string photo;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::int64_t at_ms = 0;
  friend bool operator==(const Replaced&, const Replaced&) = default;
};
struct Named {
  std::string name;
  std::int64_t album = 0;
  bool sent = false;
  friend bool operator==(const Named&, const Named&) = default;
};
struct RefusedRecord {
  std::string sha256;
  Refusal why = Refusal::CodeRemains;
  friend bool operator==(const RefusedRecord&, const RefusedRecord&) = default;
};

struct FrameState {
  std::optional<std::int64_t> since_ms;
  std::optional<FrameCopy> copy;
  std::vector<Unconfirmed> unconfirmed;
  std::vector<Replaced> replaced;
  std::optional<Named> named;
  std::optional<RefusedRecord> refused;
  std::variant<std::monostate, PendingFailed, Pending> pending;  // none, failed, a sending
  std::set<std::int64_t> filed;
  bool read_back_due = false;
  friend bool operator==(const FrameState&, const FrameState&) = default;
};

struct FixEntry {
  std::string frame;
  std::string photo;
  std::string name;
  Fix fix{};
  FixAbout about{};
  std::uint64_t since_line = 0;
  friend bool operator==(const FixEntry&, const FixEntry&) = default;
};

struct AlbumEntry {
  std::optional<std::string> name;
  std::set<std::string> frames;
  std::uint32_t order = 0;
  friend bool operator==(const AlbumEntry&, const AlbumEntry&) = default;
};

struct Stop {
  Remedy remedy;
  StopCause cause;
  std::int64_t at_ms = 0;
  friend bool operator==(const Stop&, const Stop&) = default;
};

struct LetGoCounts {
  std::uint64_t to_fix = 0;
  std::uint64_t failed = 0;
  friend bool operator==(const LetGoCounts&, const LetGoCounts&) = default;
};

// The record's reading for the board and for clearing. Every arm shares `Common`.
struct SnapshotCommon {
  std::optional<std::uint64_t> frames;
  std::optional<std::uint64_t> planned_bytes;
  std::uint64_t uploaded = 0;
  std::vector<FixEntry> open_fixes;
  std::vector<FixEntry> done_fixes;
};
struct Running {};
struct Stopped {
  Remedy remedy;
  StopCause cause;
  std::int64_t at_ms = 0;
};
struct Ended {
  std::vector<FailedFrame> not_on_platform;
  std::vector<FailedFrame> on_platform;
  std::int64_t ended_at_ms = 0;
};
struct Discarded {
  std::vector<FailedFrame> failed;
  std::int64_t ended_at_ms = 0;
};
struct Snapshot {
  SnapshotCommon common;
  std::variant<Running, Stopped, Ended, Discarded> arm;
};

// The (frame, name) pairs the ledger named in one album, each once, in the order first named. A
// season's album names tens of thousands of frames and every ledger line that names one adds it
// here, so adding finds an entry already there without a walk over the rest.
class AlbumNames {
 public:
  using Entry = std::pair<std::string, std::string>;  // frame, name

  // Adds the pair unless it is there already.
  void add(Entry entry);
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  const std::vector<Entry>& list() const { return entries_; }
  // The same pairs in the same order.
  friend bool operator==(const AlbumNames& a, const AlbumNames& b) { return a.entries_ == b.entries_; }

 private:
  static std::size_t hash(const Entry& entry);

  std::vector<Entry> entries_;
  std::unordered_multimap<std::size_t, std::size_t> at_;  // an entry's hash -> its position
};

// The frames whose state holds a copy, by the copy's album and by its photo. A season's run
// passes over a thousand albums, each pass about the copies in its album and the photos its
// listing shows, and the record holds eighty thousand frames. Made from the frame states at its
// first use (`Record::copy_places`), then kept as the lines set, move and drop copies; worked out
// from the frame states alone, so two records are alike by those.
class CopyPlaces {
 public:
  // The frame's copy was `before` and is `after` (null: no copy); nothing before the first use.
  void change(const std::string& frame, const FrameCopy* before, const FrameCopy* after);
  // The frames with a copy in the album, or of the photo; null for none.
  const std::set<std::string>* in_album(std::int64_t album) const;
  const std::set<std::string>* of_photo(const std::string& photo) const;
  friend bool operator==(const CopyPlaces&, const CopyPlaces&) { return true; }

 private:
  friend struct Record;
  bool made_ = false;
  std::map<std::int64_t, std::set<std::string>> by_album_;
  std::unordered_map<std::string, std::set<std::string>> by_photo_;
};

// The slot of `key` in an ordered map, made empty where it has none, looked for first beside
// `near` (the slot the call before answered, or the map's end): keys asked in the map's own order
// are each one or two comparisons on from the last, rather than a search among all the map's keys
// (a pass's ledger lines name tens of thousands of frames in key order, and frame keys share long
// folder names). A key asked out of order is searched for. `near` is left at the answer.
template <class Map>
typename Map::mapped_type& slot_near(Map& map, const typename Map::key_type& key, typename Map::iterator& near) {
  if (near != map.end()) {
    if (near->first == key) return near->second;
    if (near->first < key) {
      const auto next = std::next(near);
      if (next != map.end() && next->first == key) {
        near = next;
        return near->second;
      }
      if (next == map.end() || key < next->first) {
        near = map.emplace_hint(next, std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
        return near->second;
      }
    }
  }
  near = map.try_emplace(key).first;
  return near->second;
}

struct Record {
  using FrameStates = std::map<std::string, FrameState>;
  std::optional<std::uint64_t> frames;
  std::optional<std::uint64_t> planned_bytes;
  std::optional<std::int64_t> ended_at_ms;
  std::vector<std::string> failed;
  std::vector<FixEntry> open_fixes;
  std::vector<FixEntry> done_fixes;
  std::optional<Stop> stop;
  std::uint64_t lines = 0;
  LetGoCounts let_go;
  std::map<std::int64_t, std::int64_t> passwords;
  std::map<std::string, FailedFrame> failures;
  std::set<std::string> mismatched;
  std::set<std::string> photos_to_fix;
  std::uint64_t spent_bytes = 0;
  std::uint64_t active_ms = 0;
  FrameStates frame_states;
  std::uint64_t copies = 0;  // frame states that hold a copy, counted as lines fold
  CopyPlaces places;         // where those copies are: read through `copy_places`
  std::map<std::int64_t, AlbumNames> album_names;
  std::set<std::string> photos;
  std::map<std::string, std::pair<std::string, FrameCopy>> gone;
  std::set<std::pair<std::string, std::string>> seen;
  std::map<std::int64_t, AlbumEntry> albums;
  std::uint32_t press = 0;
  bool in_progress = false;
  bool discarded = false;
  bool cleared = false;

  // Changes the record by one event stamped `at_ms`. Never fails.
  void apply(const Event& e, std::int64_t at_ms);
  // apply, the event's frame state looked for beside `near` (slot_near), which is left at it.
  void apply(const Event& e, std::int64_t at_ms, FrameStates::iterator& near);
  // apply, then one more line.
  void fold(const Row& row);
  void fold(const Event& e, std::int64_t at_ms, FrameStates::iterator& near);
  // Where the frame states' copies are, made from them at the first call.
  const CopyPlaces& copy_places();
  // None while no upload was ever pressed.
  std::optional<Snapshot> snapshot() const;
  // Ended or discarded: may be cleared off the uploads popover.
  bool clearable() const;
  friend bool operator==(const Record&, const Record&) = default;
};

const FrameState* find_frame(const Record& r, const std::string& frame);
// The photo ids (frames) the record keeps an entry for.
std::set<std::string> frames_with_entries(const Record& r);
bool has_open_fix(const Record& r, const std::string& frame);
FailedFrame failure_of(const Record& r, const std::string& frame);
bool not_seen(const FixEntry& f, const std::set<std::pair<std::string, std::string>>& seen);
void settle_pending(FrameState& s);
void record_name(Record& r, const std::string& frame, std::int64_t album, const std::string& name, bool sent);
void note_seen(Record& r, const std::string& frame, const std::string& photo);

}  // namespace pexa_store::upload_ledger
