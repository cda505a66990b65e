#pragma once
// The names view's transfer types: a roster's groups, a name's order and the flags standing
// against a person as the page reads and sends them. Every conversion from a core type is a
// switch over every core arm without a default, so that a new core arm stops the build until it
// has a twin here.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/domain.hpp"
#include "core/event.hpp"
#include "core/roster.hpp"
#include "scan/names/wire.hpp"

namespace pexa_scan::names::dto {

inline constexpr std::string_view kModule = "pexa_desktop_lib::dto";

// The studio's own id for a job (the photo platform's job number), as a command argument:
// any signed 64-bit integer, written and read as a plain JSON number.
struct JobKey {
  std::int64_t id = 0;
  friend bool operator==(const JobKey&, const JobKey&) = default;

  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const JobKey& k) { return k.id; }
  // The signed 64-bit number of a `job` argument: integers within range, negative ones
  // included; a fraction, a larger number or a non-number is refused (wanted "i64").
  static json::Read<JobKey> read(const json::Value& v);
};

enum class FlagKindDto { Absent, NeedsReview, EyesClosed, ReshootRequested };
enum class SubjectOrderDto { GivenName, FamilyName };

// One value of one subdivision of a roster.
struct GroupDto {
  std::string field;
  std::string value;
  friend bool operator==(const GroupDto&, const GroupDto&) = default;

  static TypeRef describe(TypeCollection& types);
  // An object with "field" and "value" (each once; other keys ignored), or a two-string array.
  static json::Read<GroupDto> read(const json::Value& v);
};

GroupDto to_dto(const pexa_core::domain::Group& group);
pexa_core::domain::Group from_dto(const GroupDto& group);
SubjectOrderDto to_dto(pexa_core::roster::SubjectOrder order);
pexa_core::roster::SubjectOrder from_dto(SubjectOrderDto order);
FlagKindDto to_dto(pexa_core::event::FlagKind flag);
pexa_core::event::FlagKind from_dto(FlagKindDto flag);

struct FlagKindDtoInfo {
  static constexpr std::string_view name = "FlagKindDto";
  static constexpr std::string_view module = kModule;
  static constexpr std::string_view doc =
      "What an operator marked against somebody who was in front of the camera, or who was not.";
  static constexpr std::array<EnumArm<FlagKindDto>, 4> arms{{
      {FlagKindDto::Absent, "absent", "They were not there."},
      {FlagKindDto::NeedsReview, "needs-review", "Somebody should look at what was taken."},
      {FlagKindDto::EyesClosed, "eyes-closed", "Their eyes were closed."},
      {FlagKindDto::ReshootRequested, "reshoot-requested", "They are owed another go."},
  }};
};

struct SubjectOrderDtoInfo {
  static constexpr std::string_view name = "SubjectOrderDto";
  static constexpr std::string_view module = kModule;
  static constexpr std::string_view doc =
      "Which half of a name leads: the operator's choice, so that the drawn name and the collation agree.";
  static constexpr std::array<EnumArm<SubjectOrderDto>, 2> arms{{
      {SubjectOrderDto::GivenName, "given-name",
       "The given name leads. The default: what a photographer calling the next person says out loud."},
      {SubjectOrderDto::FamilyName, "family-name", "The family name leads."},
  }};
};

}  // namespace pexa_scan::names::dto

namespace pexa_core::wire {

template <>
struct Wire<pexa_scan::names::dto::FlagKindDto>
    : StringEnumWire<pexa_scan::names::dto::FlagKindDto, pexa_scan::names::dto::FlagKindDtoInfo> {};
template <>
struct Wire<pexa_scan::names::dto::SubjectOrderDto>
    : StringEnumWire<pexa_scan::names::dto::SubjectOrderDto, pexa_scan::names::dto::SubjectOrderDtoInfo> {};

}  // namespace pexa_core::wire
