#pragma once
// The job side's transfer types: how a job's row, its standing and the act that ends it cross to
// the page. Every conversion from a core type is a switch over every core arm without a default,
// so that a new core arm stops the build until it has a twin here.
#include <array>
#include <cstdint>
#include <string_view>

#include "core/holding.hpp"
#include "jobs/wire.hpp"

namespace pexa_jobs::dto {

inline constexpr std::string_view kModule = "pexa_desktop_lib::dto";

enum class CloseControlDto { RemoveFromDevice, Done };
enum class BandDto { Active, Past };
enum class StandingDto { Unknown, Absent, Held, HeldAndClosed, ClosedAndEmpty };

// How many people a job has: counted here, or the studio's own estimate.
struct SubjectsDto {
  enum class From { Counted, Estimated };
  From from = From::Counted;
  std::uint32_t count = 0;
  friend bool operator==(const SubjectsDto&, const SubjectsDto&) = default;

  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const SubjectsDto& s);
};

BandDto to_dto(pexa_core::domain::DateBand band);
StandingDto to_dto(pexa_core::domain::RosterStanding standing);
SubjectsDto to_dto(const pexa_core::domain::SubjectCount& count);
CloseControlDto to_dto(pexa_core::domain::CloseControl control);
pexa_core::domain::CloseControl from_dto(CloseControlDto control);

struct CloseControlDtoInfo {
  static constexpr std::string_view name = "CloseControlDto";
  static constexpr std::string_view module = kModule;
  static constexpr std::string_view doc =
      "Which of the two acts ends a job: a claim about the job, not a preference.";
  static constexpr std::array<EnumArm<CloseControlDto>, 2> arms{{
      {CloseControlDto::RemoveFromDevice, "remove-from-device", "Nobody shot this job, so ending it is tidying."},
      {CloseControlDto::Done, "done",
       "Work was recorded, so ending it claims the work is finished; also drawn when the journal will not read."},
  }};
};

struct BandDtoInfo {
  static constexpr std::string_view name = "BandDto";
  static constexpr std::string_view module = kModule;
  static constexpr std::string_view doc = "Which section of a job list a job belongs to.";
  static constexpr std::array<EnumArm<BandDto>, 2> arms{{
      {BandDto::Active, "active",
       "A shoot still being worked: today's, a later one, one a few days behind, or one whose day is not agreed "
       "yet."},
      {BandDto::Past, "past", "A shoot far enough behind that nobody is still working it."},
  }};
};

struct StandingDtoInfo {
  static constexpr std::string_view name = "StandingDto";
  static constexpr std::string_view module = kModule;
  static constexpr std::string_view doc = "Where one job stands on this machine, as one conclusion.";
  static constexpr std::array<EnumArm<StandingDto>, 5> arms{{
      {StandingDto::Unknown, "unknown",
       "The read could not reach the file, so nothing is decided and nothing is offered."},
      {StandingDto::Absent, "absent", "Nothing on this machine holds names a shoot could use."},
      {StandingDto::Held, "held", "Downloaded, and nobody has ended the job."},
      {StandingDto::HeldAndClosed, "held-and-closed", "Ended, and the names are still here."},
      {StandingDto::ClosedAndEmpty, "closed-and-empty", "Ended, and the names have gone."},
  }};
};

}  // namespace pexa_jobs::dto

namespace pexa_core::wire {

template <>
struct Wire<pexa_jobs::dto::CloseControlDto> : StringEnumWire<pexa_jobs::dto::CloseControlDto, pexa_jobs::dto::CloseControlDtoInfo> {};
template <>
struct Wire<pexa_jobs::dto::BandDto> : StringEnumWire<pexa_jobs::dto::BandDto, pexa_jobs::dto::BandDtoInfo> {};
template <>
struct Wire<pexa_jobs::dto::StandingDto> : StringEnumWire<pexa_jobs::dto::StandingDto, pexa_jobs::dto::StandingDtoInfo> {};

}  // namespace pexa_core::wire
