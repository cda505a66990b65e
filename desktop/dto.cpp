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

}  // namespace pexa_desktop::dto
