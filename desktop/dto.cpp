#include "desktop/dto.hpp"

namespace pexa_desktop::dto {

json::Read<std::int64_t> job_key_number(const json::Value& v) { return json::as_i64(v); }

json::Read<JobKey> read_job_key(const json::Value& v) {
  auto n = job_key_number(v);
  if (!n) return pexa_core::err(std::move(n).error());
  return JobKey{*n};
}

TypeRef JobKey::describe(TypeCollection& types) {
  return describe_named(types, kModule, "JobKey",
                        "The studio's own id for a job (the photo platform's job number), as a command argument.",
                        [](NamedType& t) {
                          t.shape = NamedType::Shape::Transparent;
                          t.inner = TypeRef::of(TypeRef::Kind::I64);
                        });
}

json::Read<JobKey> JobKey::read(const json::Value& v) { return read_job_key(v); }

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

TypeRef GroupDto::describe(TypeCollection& types) {
  return describe_named(types, kModule, "GroupDto",
                        "One value of one subdivision of a roster: the pair a narrowing is made of.",
                        [&](NamedType& t) {
                          t.shape = NamedType::Shape::Record;
                          t.fields.push_back(pexa_desktop::field<std::string>(
                              types, "field",
                              "Which subdivision: the photo platform's own dimension name, passed through "
                              "untranslated."));
                          t.fields.push_back(pexa_desktop::field<std::string>(types, "value", "Which of its values."));
                        });
}

json::Ordered GroupDto::write(const GroupDto& g) {
  json::Ordered j = json::Ordered::object();
  j["field"] = g.field;
  j["value"] = g.value;
  return j;
}

json::Read<GroupDto> GroupDto::read(const json::Value& v) {
  GroupDto g;
  if (v.is_array()) {
    if (v.items.size() != 2) {
      return pexa_core::err(json::custom(
          "invalid length " + std::to_string(v.items.size()) + ", expected struct GroupDto with 2 elements", v));
    }
    auto f = json::as_string(v.items[0]);
    if (!f) return pexa_core::err(std::move(f).error());
    auto val = json::as_string(v.items[1]);
    if (!val) return pexa_core::err(std::move(val).error());
    return GroupDto{*f, *val};
  }
  if (auto e = json::read_fields(v, "struct GroupDto", {json::req_string("field", g.field), json::req_string("value", g.value)}))
    return pexa_core::err(std::move(*e));
  return g;
}

}  // namespace pexa_desktop::dto
