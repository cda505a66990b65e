#pragma once
// upload/sheet/: the upload sheet and its plan, as the page is told them: the sheet's records and
// why a job is not ready, the schemes with their albums and photo states, the names and tiles of
// a plan, the albums a plan fills, and the plan digest and sheet print. Pure.
// Calls upload/survey/, upload/albums/ and upload/ledger/.
//
// The upload sheet's records toward the page: why a job is not ready to upload (`NotReady`, one
// writer for the survey's and the press's replies alike), what a survey came to (`Surveying`),
// what a press came to (`UploadPressed`), the survey's progress, and the sheet itself
// (`SurveyShown` and the records under it). Every field is written, an absent one as null;
// members in camelCase, tags in kebab-case. And the mapping of an engine stop to its reason.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/output.hpp"
#include "commit/records.hpp"
#include "scan/slot.hpp"
#include "upload/ledger/stops.hpp"

namespace pexa_upload::sheet {

namespace json = pexa_core::json;

struct NotReady {
  enum class Why : std::uint8_t {
    NoLogin, Unread, SlotHeld, Blocked, WithoutAPassword, NotOnTheNames, Unscanned, LoginRefused, SignedOut,
    Installing, Waiting, Unreachable, DownloadAgain, TryLater, NotKept, AlbumForEveryone, Changed, Fault,
  };
  Why why = Why::Fault;
  pexa_commit::CommitRefusal refusal;                   // Unread
  pexa_scan::SlotHolder by = pexa_scan::SlotHolder::Other;  // SlotHeld
  std::vector<pexa_core::output::Blocker> blockers;  // Blocked
  std::vector<std::string> without, several;        // WithoutAPassword
  std::vector<std::string> names;                   // NotOnTheNames
  std::vector<std::string> frames;                  // Unscanned
  std::vector<std::string> albums;                  // AlbumForEveryone

  static NotReady of(Why w) {
    NotReady n;
    n.why = w;
    return n;
  }
  friend bool operator==(const NotReady&, const NotReady&) = default;
};
std::string_view why_tag(NotReady::Why w);
json::Ordered to_json(const NotReady& n);

// The reason an engine stop gives the sheet (the operator's own stop is answered before this).
NotReady not_ready_for(const pexa_upload::engine::Halt& halt);

enum class PhotoShown : std::uint8_t { New, Updated, Here, Elsewhere, UpdatedElsewhere };
std::string_view photo_shown_tag(PhotoShown p);

struct FrameShown {
  std::string frame;
  PhotoShown state = PhotoShown::New;
  friend bool operator==(const FrameShown&, const FrameShown&) = default;
};
struct PersonShown {
  std::string key, name;
  std::vector<FrameShown> frames;
  std::uint32_t fresh = 0, updated = 0;  // "new", "updated"
  std::optional<std::string> elsewhere;
  friend bool operator==(const PersonShown&, const PersonShown&) = default;
};
struct GroupPhotosShown {
  std::vector<FrameShown> frames;
  std::uint32_t fresh = 0, updated = 0;
  std::optional<std::string> elsewhere;
  friend bool operator==(const GroupPhotosShown&, const GroupPhotosShown&) = default;
};
struct AlbumShown {
  std::string name;
  bool existing = false, for_everyone = false;
  std::uint32_t photos = 0, individual = 0, fresh = 0, updated = 0, here = 0, elsewhere = 0;
  std::vector<PersonShown> people;
  std::optional<GroupPhotosShown> group_photos;
  friend bool operator==(const AlbumShown&, const AlbumShown&) = default;
};
struct SchemeShown {
  std::vector<std::string> fields;
  std::vector<AlbumShown> albums;
  std::uint64_t to_send = 0;
  std::uint32_t to_upload = 0, to_update = 0, to_delete = 0;
  std::vector<std::string> into_everyone;
  std::uint32_t already = 0;
  bool fits = false;
  std::uint32_t changes = 0;
  std::string print;
  friend bool operator==(const SchemeShown&, const SchemeShown&) = default;
};
struct RoomShown {
  std::uint64_t used = 0, allowed = 0, free = 0;
  bool unlimited = false;
  friend bool operator==(const RoomShown&, const RoomShown&) = default;
};
struct TileShown {
  std::string frame, tile;
  friend bool operator==(const TileShown&, const TileShown&) = default;
};
struct AheadShown {
  std::uint32_t jobs = 0;
  std::uint64_t bytes = 0;
  friend bool operator==(const AheadShown&, const AheadShown&) = default;
};
struct SurveyShown {
  std::uint32_t photos = 0, names = 0;
  std::vector<SchemeShown> schemes;
  std::uint32_t opens_on = 0;
  std::optional<std::uint32_t> uploaded_under;
  std::vector<std::string> raws;
  RoomShown storage;
  std::vector<TileShown> tiles;
  bool selling = false;
  std::optional<AheadShown> ahead;
  friend bool operator==(const SurveyShown&, const SurveyShown&) = default;
};
json::Ordered to_json(const SurveyShown& s);

// What a survey came to: the sheet, why the job is not ready, or stopped by the sheet's Cancel.
struct Stopped {
  friend bool operator==(const Stopped&, const Stopped&) = default;
};
using Surveying = std::variant<SurveyShown, NotReady, Stopped>;
json::Ordered to_json(const Surveying& s);
// to_json's compact text, written straight into `out` with no tree: a day's sheet runs to some
// megabytes. Texts go as they are held (core/json_text.hpp).
void write_text(std::string& out, const Surveying& s);

// What a press came to: queued under its press number, or refused.
struct Queued {
  std::uint32_t press = 0;
  friend bool operator==(const Queued&, const Queued&) = default;
};
using UploadPressed = std::variant<Queued, NotReady>;
json::Ordered to_json(const UploadPressed& p);

struct SurveyProgress {
  std::uint32_t done = 0, of = 0;
  friend bool operator==(const SurveyProgress&, const SurveyProgress&) = default;
};
json::Ordered to_json(const SurveyProgress& p);

}  // namespace pexa_upload::sheet
