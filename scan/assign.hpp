#pragma once
// The photos view: one entry per readable, shown photo of a job with where it is filed and why,
// and the job-wide facts the page draws beside the photos. Values built afresh by the matching
// pass on every photo sheet or move and written to the page as JSON (`to_json`): camelCase
// members, every member written, absent values as null. `matched_targets` never leaves the
// native side.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/boxed.hpp"
#include "core/event.hpp"
#include "core/json.hpp"
#include "core/matching.hpp"
#include "core/shared.hpp"
#include "photo/image_key.hpp"

namespace pexa_scan::assign {

using pexa_core::Boxed;
using pexa_core::Shared;
using pexa_core::event::SubjectRef;
using pexa_photo::ImageKind;

// A group: the subjects holding the same value of `field` as subject `anchor`.
struct GroupAnchor {
  std::int64_t anchor = 0;
  std::string field;
  friend bool operator==(const GroupAnchor&, const GroupAnchor&) = default;
  friend auto operator<=>(const GroupAnchor&, const GroupAnchor&) = default;
};

struct SubjectRefDto {
  SubjectRef ref;
  std::optional<std::string> key;  // always present for an issued subject
  friend bool operator==(const SubjectRefDto&, const SubjectRefDto&) = default;
};

// A list of people, made once and shared by every entry that names the same people through one
// tap.
using SubjectRefList = Shared<std::vector<SubjectRefDto>>;

enum class GroupUnresolvedDto : std::uint8_t { AnchorAbsent, FieldNotOffered, NoValue };

struct GroupReadingDto {
  struct Resolved {
    std::string key;
    std::string field;
    std::string dimension;
    std::string value;
    pexa_core::json::Ordered scope;
    std::optional<std::string> scope_field;
    friend bool operator==(const Resolved&, const Resolved&) = default;
  };
  struct Unresolved {
    GroupUnresolvedDto why = GroupUnresolvedDto::AnchorAbsent;
    friend bool operator==(const Unresolved&, const Unresolved&) = default;
  };
  struct NotRead {
    friend bool operator==(const NotRead&, const NotRead&) = default;
  };
  std::variant<Resolved, Unresolved, NotRead> arm = NotRead{};
  friend bool operator==(const GroupReadingDto&, const GroupReadingDto&) = default;
};

enum class UnknownCodeDto : std::uint8_t {
  NotRead,
  Checking,
  Stale,
  NoLongerMatches,
  NotOnThisMachine,
  NamesNobody,
  Unreadable,
  NoKey,
};

struct TaggedDto {
  std::variant<std::vector<SubjectRefDto>, UnknownCodeDto> arm;
  friend bool operator==(const TaggedDto&, const TaggedDto&) = default;
};

struct TapNamesDto {
  struct Undone {
    friend bool operator==(const Undone&, const Undone&) = default;
  };
  struct Unsettled {
    friend bool operator==(const Unsettled&, const Unsettled&) = default;
  };
  // The group arm is boxed (never empty): it is large, and a photo's entry holds several of these.
  std::variant<std::vector<SubjectRefDto>, Undone, Unsettled, Boxed<GroupReadingDto>> arm;
  friend bool operator==(const TapNamesDto&, const TapNamesDto&) = default;
};

// A tap's names are made once per pass and shared by every entry that shows the tap.
struct FallsTapDto {
  std::int64_t at_ms = 0;
  Shared<TapNamesDto> names;
  friend bool operator==(const FallsTapDto&, const FallsTapDto&) = default;
};

// Another tap on that side, or the recording's start or stop (with no instant where the phone
// appended nothing on that side).
struct FallsEdgeDto {
  struct Session {
    std::optional<std::int64_t> at_ms;
    friend bool operator==(const Session&, const Session&) = default;
  };
  std::variant<FallsTapDto, Session> arm;
  friend bool operator==(const FallsEdgeDto&, const FallsEdgeDto&) = default;
};

struct FallsDto {
  FallsEdgeDto before;
  FallsTapDto tap;
  FallsEdgeDto after;
  std::int64_t band_ms = pexa_core::matching::BOUNDARY_MS;
  std::vector<std::int64_t> resumes{};
  friend bool operator==(const FallsDto&, const FallsDto&) = default;
};

struct NearbyTapDto {
  std::int64_t at_ms = 0;
  Shared<TapNamesDto> names;
  bool filed = false;
  bool doubtful = false;
  friend bool operator==(const NearbyTapDto&, const NearbyTapDto&) = default;
};

struct MovedDto {
  std::vector<SubjectRefDto> from;
  std::optional<GroupReadingDto> from_group;
  std::int64_t at_ms = 0;
  bool changed_since = false;
  bool confirmed = false;
  friend bool operator==(const MovedDto&, const MovedDto&) = default;
};

struct CalibrationPhotoDto {
  std::int64_t pass_at_ms = 0;
  std::int64_t shown_ms = 0;
  std::string device;
  std::optional<std::string> phone;
  friend bool operator==(const CalibrationPhotoDto&, const CalibrationPhotoDto&) = default;
};

struct ForeignScreenDto {
  std::string session;
  bool holding = false;
  friend bool operator==(const ForeignScreenDto&, const ForeignScreenDto&) = default;
};

// The matcher's statuses, and AwaitingPhoneLog: a photo the matcher could not place whose camera
// photographed the screen of a phone whose journal is not here.
enum class FrameStatusDto : std::uint8_t {
  Assigned,
  Boundary,
  Tagged,
  Undecided,
  TagDisagrees,
  UnknownTag,
  BeforeFirstTap,
  Uncalibrated,
  VoidedSubject,
  UnresolvedSubject,
  MissingTaps,
  CalibrationFrame,
  AwaitingPhoneLog,
};

// The members most photos leave empty are boxed, which keeps an entry small. The image addresses
// are written out with the entry (`image_address`), from the pass's shared "<url base>/<job>/"
// and the photo's image key.
struct PhotoDto {
  std::vector<std::string> source_paths;
  std::string id;
  Shared<std::string> image_prefix;
  std::optional<pexa_photo::ImageKeyChars> image_key;
  std::string body;
  std::string model;
  std::int64_t shot_at_ms = 0;
  std::optional<std::int64_t> corrected_at_ms;
  std::optional<std::int64_t> offset_ms;
  std::uint8_t orientation = 1;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<FrameStatusDto> status;
  SubjectRefList subjects;
  SubjectRefList matched;
  Boxed<GroupReadingDto> group;
  Boxed<GroupReadingDto> matched_group;
  Boxed<TaggedDto> tagged;
  SubjectRefList tapped;
  Boxed<MovedDto> moved;
  std::optional<std::int64_t> tap_at_ms;
  std::optional<std::int64_t> gap_before_ms;
  std::optional<std::int64_t> gap_after_ms;
  std::optional<std::string> device;
  std::optional<std::string> phone;
  Boxed<CalibrationPhotoDto> calibration;
  Boxed<ForeignScreenDto> foreign_screen;
  Boxed<FallsDto> falls;
  std::vector<NearbyTapDto> nearby;
  friend bool operator==(const PhotoDto&, const PhotoDto&) = default;
};

enum class JournalsStateDto : std::uint8_t { NothingHere, Read, CouldNotBeRead };

struct HeldScreenDto {
  std::string session;
  std::string body;
  std::optional<std::int64_t> shot_at_ms;
  friend bool operator==(const HeldScreenDto&, const HeldScreenDto&) = default;
};

struct BodyCountDto {
  std::string body;
  std::string model;
  std::uint32_t photos = 0;
  friend bool operator==(const BodyCountDto&, const BodyCountDto&) = default;
};

struct PhotosView {
  std::vector<PhotoDto> photos;
  JournalsStateDto journals = JournalsStateDto::NothingHere;
  std::vector<BodyCountDto> uncalibrated;
  std::vector<HeldScreenDto> held_screens;
  std::optional<std::int64_t> names_pulled_at_ms;
  std::uint32_t checking = 0;
  // The group each photo's journal files it under; never sent to the page.
  std::map<std::string, GroupAnchor> matched_targets;
  friend bool operator==(const PhotosView&, const PhotosView&) = default;
};

// The prefix, the key and the kind's suffix; "" for an entry without a key.
std::string image_address(const PhotoDto& p, ImageKind kind);

std::string_view wire_name(FrameStatusDto s);
// One to one, a switch over every arm (a new arm on either side stops the build until it has its
// twin); AwaitingPhoneLog is the page's own arm and comes from no filing.
FrameStatusDto to_dto(pexa_core::matching::FrameStatus status);
std::string_view wire_name(UnknownCodeDto u);
std::string_view wire_name(GroupUnresolvedDto g);
std::string_view wire_name(JournalsStateDto j);

pexa_core::json::Ordered to_json(const SubjectRefDto& r);
pexa_core::json::Ordered to_json(const GroupReadingDto& g);
pexa_core::json::Ordered to_json(const TaggedDto& t);
pexa_core::json::Ordered to_json(const TapNamesDto& n);
pexa_core::json::Ordered to_json(const MovedDto& m);
pexa_core::json::Ordered to_json(const CalibrationPhotoDto& c);
pexa_core::json::Ordered to_json(const ForeignScreenDto& f);
pexa_core::json::Ordered to_json(const HeldScreenDto& h);
pexa_core::json::Ordered to_json(const BodyCountDto& b);
// Appends the view's compact text with an empty list for its photos to `out`; and the photos'
// compact entries as one list's text, each entry written straight as text: at a season's photos
// the tree alone takes seconds to build and let go. Texts that are not valid UTF-8 are written as
// they are held.
void write_text_without_photos(std::string& out, const PhotosView& v);
// `Falls::Apart` writes each entry's `falls` as null, for the ruler to be written once beside the
// entries that carry it (`write_falls`) rather than in each.
enum class Falls { InEach, Apart };
// What else the entries leave to be written beside them (`write_beside`): with `images_under`, the
// three image addresses of each photo whose image key is under that prefix are written null; with
// `people`, each photo's `subjects` and `matched` are.
struct Beside {
  const std::string* images_under = nullptr;
  bool people = false;
};
// `Entries::Rows` writes each entry as the row of its members' values, in their order, without
// their names: a season's names are a third of its entries' text and most of what the page reads.
enum class Entries { Objects, Rows };
void write_entries(std::string& out, std::span<const PhotoDto> photos, Falls falls = Falls::InEach,
                   const Beside& beside = {}, Entries as = Entries::Objects);
void write_falls(std::string& out, const FallsDto& falls);
// What `Beside` left out of the photos' entries, written once beside them: `images` as
// {"prefix","tile","thumbnail","large","keys"}, each photo's addresses being the prefix, its key
// and the address's suffix (its key null where its entry carries its own addresses); `people` as
// {"lists","subjectsOf","matchedOf"}, each list of people written once in the order first met and
// each photo's two lists by their place among them. Each text is none where `beside` left nothing
// out of that kind.
struct BesideTexts {
  std::optional<std::string> images;
  std::optional<std::string> people;
};
BesideTexts write_beside(std::span<const PhotoDto> photos, const Beside& beside);
// The prefix the first photo with an image key has its addresses under, for a run's `Beside`; none
// where no photo of the run has one.
const std::string* images_prefix(std::span<const PhotoDto> photos);

// The photos cut into runs to send apart, by the end of each run: a run ends after a photo whose
// id's hash is a multiple of `kPhotosAPart`, so that a photo that comes, goes or changes changes
// its own run alone, the runs around it cut where they were. About that many photos a run.
inline constexpr std::uint64_t kPhotosAPart = 512;
std::vector<std::size_t> part_ends(const std::vector<PhotoDto>& photos);

}  // namespace pexa_scan::assign
