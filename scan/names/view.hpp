#pragma once
// The names screen's answer: the open names of one job (its people, taps and standing flags as
// the journals came to them) and the page's question turn into one whole view, built in one pass
// and written as the page reads it. Pure: no file, no lock.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/event.hpp"
#include "core/event_log.hpp"
#include "core/roster.hpp"
#include "core/roster/group_photo.hpp"
#include "core/roster/listing.hpp"
#include "core/roster/sections.hpp"
#include "core/timeline.hpp"
#include "scan/names/dto.hpp"
#include "scan/names/timeline.hpp"
#include "scan/names/wire.hpp"

namespace pexa_scan::names {

using pexa_core::event::FlagKind;
using pexa_core::event::SubjectRef;
using pexa_core::roster::listing::Listed;
using pexa_core::roster::sections::SectionScope;

// What the journals beside the roster came to.
struct JournalsRead {
  enum class State { NothingHere, Read, CouldNotBeRead };
  State state = State::NothingHere;
  std::uint32_t unnamed = 0;  // Read only
  friend bool operator==(const JournalsRead&, const JournalsRead&) = default;
  static TypeRef describe(TypeCollection& types);
};

// Why there are no names.
enum class SubjectsRefusal { NotHere, CouldNotBeRead, WrittenByANewerBuild, NoKey, NoLogin, NobodyOnThisJob };

struct SubjectsRefusalInfo {
  static constexpr std::string_view name = "SubjectsRefusal", module = "pexa_desktop_lib::subjects",
                                    doc = "Why a job's names are not shown; every arm but the last is about a file.";
  static constexpr std::array<EnumArm<SubjectsRefusal>, 6> arms{{
      {SubjectsRefusal::NotHere, "not-here", "The job's roster file is not on this machine."},
      {SubjectsRefusal::CouldNotBeRead, "could-not-be-read", "The roster file is there and would not open."},
      {SubjectsRefusal::WrittenByANewerBuild, "written-by-a-newer-build", "A newer build framed the roster file."},
      {SubjectsRefusal::NoKey, "no-key", "The key the names are sealed under cannot be had."},
      {SubjectsRefusal::NoLogin, "no-login", "Nothing is signed in."},
      {SubjectsRefusal::NobodyOnThisJob, "nobody-on-this-job", "The roster opened and holds nobody."},
  }};
};

// This machine's operator as the member directory names them.
using dto::OperatorIdentity;

// The studio's member names, valid until an instant.
struct MemberNames {
  std::vector<dto::DirectoryMember> members;
  std::int64_t valid_until_ms = 0;
};

// A subject reference's standing taps.
struct TapCount {
  std::uint32_t taps = 0;
  std::int64_t latest_ms = 0;
  friend bool operator==(const TapCount&, const TapCount&) = default;
};

// The names of one job as one read of its roster and journals left them.
// A job's merged log and what every person's timeline reads of it, worked out once when the
// names are opened rather than at every change of selection.
struct HeldLog {
  HeldLog(pexa_core::event::MergedLog log, std::int64_t job) : merged(std::move(log)), timeline(merged.events, job) {}
  const pexa_core::event::MergedLog merged;
  const pexa_core::event::TimelineSource timeline;
};

struct Opened {
  std::string account;
  std::int64_t job = 0;
  std::vector<Listed> listed;
  std::vector<pexa_core::roster::GroupDimension> dimensions;
  std::optional<std::int64_t> studio;
  std::int64_t pulled_at_ms = 0;
  std::map<SubjectRef, TapCount> taps;
  // Ordered by kind.
  std::map<SubjectRef, std::vector<FlagKind>> flags;
  JournalsRead journals;
  // Present when the journals were read; shared by the copies of these names, never changed.
  std::shared_ptr<const HeldLog> log;
  std::optional<std::string> device_id;
  std::optional<OperatorIdentity> me;
  std::optional<MemberNames> members;
  // Whether a member directory was held as the names were read, naming the operator or not.
  bool directory_held = false;
};

// The page's question.
struct Asked {
  std::string query;
  std::vector<dto::GroupDto> within;
  dto::SubjectOrderDto order = dto::SubjectOrderDto::GivenName;
  std::optional<std::string> group_by;
  static TypeRef describe(TypeCollection& types);
  static json::Read<Asked> read(const json::Value& v);
};

struct SubjectRowDto {
  std::string key;
  std::string name;
  std::string sort_key;
  std::string detail;
  std::uint32_t taps = 0;
  std::optional<std::int64_t> latest_tap_at_ms;
  std::vector<dto::FlagKindDto> flags;
  std::optional<std::uint32_t> rank;
  friend bool operator==(const SubjectRowDto&, const SubjectRowDto&) = default;
  static TypeRef describe(TypeCollection& types);
};

struct FilterOptionDto {
  std::vector<dto::GroupDto> path;
  std::vector<std::uint32_t> deeper;
  std::uint32_t subjects = 0;
  friend bool operator==(const FilterOptionDto&, const FilterOptionDto&) = default;
  static TypeRef describe(TypeCollection& types);
};

// A scope as the page reads it: {"kind":"job"}, {"kind":"named","value":…}, {"kind":"unassigned"}.
struct SectionScopeDto {
  SectionScope scope;
  friend bool operator==(const SectionScopeDto&, const SectionScopeDto&) = default;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const SectionScopeDto& s);
};

struct SectionDto {
  std::string key;
  std::optional<std::string> value;
  SectionScopeDto scope;
  std::vector<std::string> rows;
  std::vector<std::string> groups;
  friend bool operator==(const SectionDto&, const SectionDto&) = default;
  static TypeRef describe(TypeCollection& types);
};

enum class GroupNarrowed { Kept, Other, Hidden };
struct GroupNarrowedInfo {
  static constexpr std::string_view name = "GroupNarrowedDto", module = "pexa_desktop_lib::subjects",
                                    doc = "What the standing narrowing does to a group's card.";
  static constexpr std::array<EnumArm<GroupNarrowed>, 3> arms{{
      {GroupNarrowed::Kept, "kept", "Every level is about this group and it is within all of them, or nothing is narrowed."},
      {GroupNarrowed::Other, "other", "Within every level about it, while some level is about another dimension."},
      {GroupNarrowed::Hidden, "hidden", "Outside a level about it."},
  }};
};

// A group as a photo filed under it reads (always resolved here).
struct GroupReadingDto {
  std::string key;
  std::string field;
  std::string dimension;
  std::string value;
  SectionScopeDto scope;
  std::optional<std::string> scope_field;
  friend bool operator==(const GroupReadingDto&, const GroupReadingDto&) = default;
  static TypeRef describe(TypeCollection& types);
};

struct GroupDestinationDto {
  GroupReadingDto group;
  GroupNarrowed narrowed = GroupNarrowed::Kept;
  friend bool operator==(const GroupDestinationDto&, const GroupDestinationDto&) = default;
  static TypeRef describe(TypeCollection& types);
};

// Whether marks can be made here, and why not.
struct FlagsOffer {
  std::optional<std::string> not_offered;  // the sentence; none: offered
  friend bool operator==(const FlagsOffer&, const FlagsOffer&) = default;
  static TypeRef describe(TypeCollection& types);
};

// The {"why": sentence} detail of an answer saying no mark can be made here.
TypeRef describe_why(TypeCollection& types);
json::Ordered write_why(const std::string& why);

// The one sentence for marks that cannot be made here, where nothing more can be said.
inline constexpr std::string_view kMarksNotHere = "Marks can't be made on this computer just now.";

// Why marks cannot be made on these names, in one sentence; none where they can. A mark is written
// as this machine's device, by the operator the studio's member directory names, for the job's
// studio: the sentence names the first of these missing.
std::optional<std::string> marks_not_here(const std::optional<std::string>& device_id,
                                          const std::optional<std::int64_t>& studio, bool directory_held,
                                          const std::optional<OperatorIdentity>& me);

struct SubjectsView {
  std::int64_t job = 0;
  std::string query;
  std::vector<dto::GroupDto> within;
  std::string within_label;
  dto::SubjectOrderDto order = dto::SubjectOrderDto::GivenName;
  std::vector<std::string> arrangement;
  std::vector<dto::FlagKindDto> offered_flags;
  FlagsOffer flags_offer;
  std::vector<FilterOptionDto> menu;
  std::vector<std::uint32_t> roots;
  std::vector<SubjectRowDto> rows;
  std::optional<std::string> group_by;
  std::optional<std::string> group_scope;
  std::vector<GroupDestinationDto> groups;
  std::vector<SectionDto> sections;
  std::vector<SubjectRowDto> elsewhere;
  std::vector<SubjectRowDto> destinations;
  std::uint32_t everyone = 0;
  std::int64_t pulled_at_ms = 0;
  JournalsRead journals;
  std::optional<SubjectsRefusal> refusal;
  static TypeRef describe(TypeCollection& types);
  // The view as the page reads it, written straight into `out` with no tree built: a job's view
  // carries every person twice, and the page asks for it at every keystroke.
  static void write_text(std::string& out, const SubjectsView& v);
};

using pexa_core::roster::sections::kScopeDimension;

// The refusal view: the question echoed, nothing else.
SubjectsView empty_opened(std::int64_t job, const Asked& asked, SubjectsRefusal refusal);

// The view of the open names for the question; never a refusal.
SubjectsView build_view(const Opened& names, const Asked& asked);

// The names of the dimensions holding more than one value, in the roster's order.
std::vector<std::string> groupable_fields(const std::vector<pexa_core::roster::GroupDimension>& dimensions);

// The section key of a value and scope: "none", or "value" NUL v, then the scope's part.
std::string section_key(const std::optional<std::string>& value, const SectionScope& scope);
// The group key: NUL "group" NUL field NUL value NUL scope.
std::string group_key(const std::string& field, const std::string& value, const SectionScope& scope);

// The group context over the open names; borrows them.
struct HeldGroupRoster {
  std::vector<pexa_core::roster::sections::SectionPair> pairs;
  pexa_core::roster::group_photo::GroupRoster roster;
};
// The roster borrows `names` and the returned pairs: keep both alive while it is used.
std::unique_ptr<HeldGroupRoster> group_roster(const Opened& names);

// The subject reference a row key names: an issued subject's id, a tapped walk-up's minted one.
std::optional<SubjectRef> reference_of(const Opened& names, std::string_view key);
// Every reference to the row key answering to it; the later row in roster order wins.
std::map<SubjectRef, std::string> row_keys_by_reference(const Opened& names);

// One person's log over the open names, their authors named as far as this machine can.
std::vector<dto::SubjectEntryDto> timeline_of(const Opened& names, std::string_view subject, dto::SubjectOrderDto order,
                                              std::int64_t now_ms);

}  // namespace pexa_scan::names

namespace pexa_core::wire {
template <>
struct Wire<pexa_scan::names::SubjectsRefusal>
    : StringEnumWire<pexa_scan::names::SubjectsRefusal, pexa_scan::names::SubjectsRefusalInfo> {};
template <>
struct Wire<pexa_scan::names::GroupNarrowed>
    : StringEnumWire<pexa_scan::names::GroupNarrowed, pexa_scan::names::GroupNarrowedInfo> {};
}  // namespace pexa_core::wire
