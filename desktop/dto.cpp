#include "desktop/dto.hpp"

#include "core/overloaded.hpp"

namespace pexa_desktop::dto {

TypeRef Instant::describe(TypeCollection& types) {
  return describe_named(types, "pexa_desktop_lib::scan", "Instant",
                        "An instant in milliseconds since 1970, as a command argument.", [](NamedType& t) {
                          t.shape = NamedType::Shape::Transparent;
                          t.inner = TypeRef::of(TypeRef::Kind::I64);
                        });
}

json::Read<Instant> Instant::read(const json::Value& v) {
  auto n = json::as_i64(v);
  if (!n) return pexa_core::err(std::move(n).error());
  return Instant{*n};
}

TypeRef SubjectsDto::describe(TypeCollection& types) {
  return describe_named(
      types, kModule, "SubjectsDto", "How many people a job has, as one value rather than two fields.",
      [&](NamedType& t) {
        t.shape = NamedType::Shape::Adjacent;
        t.tag = "from";
        t.content = "count";
        VariantDesc counted("counted", "Counted from what this machine holds.");
        counted.content = std::make_unique<TypeRef>(TypeRef::of(TypeRef::Kind::U32));
        VariantDesc estimated("estimated", "The studio's own figure, typed before anybody arrived.");
        estimated.content = std::make_unique<TypeRef>(TypeRef::of(TypeRef::Kind::U32));
        t.variants.push_back(std::move(counted));
        t.variants.push_back(std::move(estimated));
      });
}

json::Ordered SubjectsDto::write(const SubjectsDto& s) {
  json::Ordered j = json::Ordered::object();
  switch (s.from) {
    case From::Counted: j["from"] = "counted"; break;
    case From::Estimated: j["from"] = "estimated"; break;
  }
  j["count"] = s.count;
  return j;
}

}  // namespace pexa_desktop::dto

// Every conversion is a switch over every arm with no default: a new arm on either side stops
// the build (-Werror=switch) until it is given its twin.
namespace pexa_desktop::dto {

namespace core = pexa_core;

FrameStatusDto to_dto(core::matching::FrameStatus status) {
  using S = core::matching::FrameStatus;
  switch (status) {
    case S::Assigned: return FrameStatusDto::Assigned;
    case S::Boundary: return FrameStatusDto::Boundary;
    case S::Tagged: return FrameStatusDto::Tagged;
    case S::Undecided: return FrameStatusDto::Undecided;
    case S::TagDisagrees: return FrameStatusDto::TagDisagrees;
    case S::UnknownTag: return FrameStatusDto::UnknownTag;
    case S::BeforeFirstTap: return FrameStatusDto::BeforeFirstTap;
    case S::Uncalibrated: return FrameStatusDto::Uncalibrated;
    case S::VoidedSubject: return FrameStatusDto::VoidedSubject;
    case S::UnresolvedSubject: return FrameStatusDto::UnresolvedSubject;
    case S::MissingTaps: return FrameStatusDto::MissingTaps;
    case S::CalibrationFrame: return FrameStatusDto::CalibrationFrame;
  }
  __builtin_unreachable();
}

BandDto to_dto(core::domain::DateBand band) {
  switch (band) {
    case core::domain::DateBand::Active: return BandDto::Active;
    case core::domain::DateBand::Past: return BandDto::Past;
  }
  __builtin_unreachable();
}

StandingDto to_dto(core::domain::RosterStanding standing) {
  switch (standing) {
    case core::domain::RosterStanding::Unknown: return StandingDto::Unknown;
    case core::domain::RosterStanding::Absent: return StandingDto::Absent;
    case core::domain::RosterStanding::Held: return StandingDto::Held;
    case core::domain::RosterStanding::HeldAndClosed: return StandingDto::HeldAndClosed;
    case core::domain::RosterStanding::ClosedAndEmpty: return StandingDto::ClosedAndEmpty;
  }
  __builtin_unreachable();
}

SubjectsDto to_dto(const core::domain::SubjectCount& count) {
  return std::visit(core::Overloaded{
                        [](const core::domain::SubjectCount::Counted& c) {
                          return SubjectsDto{SubjectsDto::From::Counted, c.count};
                        },
                        [](const core::domain::SubjectCount::Estimated& e) {
                          return SubjectsDto{SubjectsDto::From::Estimated, e.count};
                        },
                    },
                    count.arm);
}

CloseControlDto to_dto(core::domain::CloseControl control) {
  switch (control) {
    case core::domain::CloseControl::RemoveFromDevice: return CloseControlDto::RemoveFromDevice;
    case core::domain::CloseControl::Done: return CloseControlDto::Done;
  }
  __builtin_unreachable();
}

core::domain::CloseControl from_dto(CloseControlDto control) {
  switch (control) {
    case CloseControlDto::RemoveFromDevice: return core::domain::CloseControl::RemoveFromDevice;
    case CloseControlDto::Done: return core::domain::CloseControl::Done;
  }
  __builtin_unreachable();
}

}  // namespace pexa_desktop::dto
