#include "desktop/dto.hpp"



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
