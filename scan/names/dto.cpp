#include "scan/names/dto.hpp"

namespace pexa_scan::names::dto {

TypeRef JobKey::describe(TypeCollection& types) {
  return describe_named(types, kModule, "JobKey",
                        "The studio's own id for a job (the photo platform's job number), as a command argument.",
                        [](NamedType& t) {
                          t.shape = NamedType::Shape::Transparent;
                          t.inner = TypeRef::of(TypeRef::Kind::I64);
                        });
}

json::Read<JobKey> JobKey::read(const json::Value& v) {
  auto n = json::as_i64(v);
  if (!n) return pexa_core::err(std::move(n).error());
  return JobKey{*n};
}

TypeRef GroupDto::describe(TypeCollection& types) {
  return describe_named(types, kModule, "GroupDto",
                        "One value of one subdivision of a roster: the pair a narrowing is made of.",
                        [&](NamedType& t) {
                          t.shape = NamedType::Shape::Record;
                          t.fields.push_back(pexa_core::wire::field<std::string>(
                              types, "field",
                              "Which subdivision: the photo platform's own dimension name, passed through "
                              "untranslated."));
                          t.fields.push_back(pexa_core::wire::field<std::string>(types, "value", "Which of its values."));
                        });
}

json::Read<GroupDto> GroupDto::read(const json::Value& v) {
  GroupDto g;
  if (auto e = json::read_record(v, "struct GroupDto", {json::req_string("field", g.field), json::req_string("value", g.value)}))
    return pexa_core::err(std::move(*e));
  return g;
}

}  // namespace pexa_scan::names::dto

// Every conversion is a switch over every arm with no default: a new arm on either side stops
// the build (-Werror=switch) until it is given its twin.
namespace pexa_scan::names::dto {

namespace core = pexa_core;

GroupDto to_dto(const core::domain::Group& group) { return GroupDto{group.field, group.value}; }

core::domain::Group from_dto(const GroupDto& group) { return core::domain::Group{group.field, group.value}; }

SubjectOrderDto to_dto(core::roster::SubjectOrder order) {
  switch (order) {
    case core::roster::SubjectOrder::GivenName: return SubjectOrderDto::GivenName;
    case core::roster::SubjectOrder::FamilyName: return SubjectOrderDto::FamilyName;
  }
  __builtin_unreachable();
}

core::roster::SubjectOrder from_dto(SubjectOrderDto order) {
  switch (order) {
    case SubjectOrderDto::GivenName: return core::roster::SubjectOrder::GivenName;
    case SubjectOrderDto::FamilyName: return core::roster::SubjectOrder::FamilyName;
  }
  __builtin_unreachable();
}

FlagKindDto to_dto(core::event::FlagKind flag) {
  switch (flag) {
    case core::event::FlagKind::Absent: return FlagKindDto::Absent;
    case core::event::FlagKind::NeedsReview: return FlagKindDto::NeedsReview;
    case core::event::FlagKind::EyesClosed: return FlagKindDto::EyesClosed;
    case core::event::FlagKind::ReshootRequested: return FlagKindDto::ReshootRequested;
  }
  __builtin_unreachable();
}

core::event::FlagKind from_dto(FlagKindDto flag) {
  switch (flag) {
    case FlagKindDto::Absent: return core::event::FlagKind::Absent;
    case FlagKindDto::NeedsReview: return core::event::FlagKind::NeedsReview;
    case FlagKindDto::EyesClosed: return core::event::FlagKind::EyesClosed;
    case FlagKindDto::ReshootRequested: return core::event::FlagKind::ReshootRequested;
  }
  __builtin_unreachable();
}

}  // namespace pexa_scan::names::dto
