#include "desktop/quick_look.hpp"

#include <string>

namespace pexa_desktop::quick_look {

json::Read<Look> read_how(const json::Value& v) {
  using Arms = StringEnumWire<Look, LookInfo>;
  if (v.is_object()) {
    if (v.members.size() != 1) return pexa_core::err(json::custom("invalid length " + std::to_string(v.members.size()) + ", expected map with a single key", v));
    const auto& [name, value] = v.members.front();
    if (!value.is_null()) return pexa_core::err(json::invalid_type(value, "unit variant"));
    return Arms::read(json::Value::of_string(name));
  }
  if (!v.is_string()) return pexa_core::err(json::invalid_type(v, "enum Look"));
  return Arms::read(v);
}

json::Read<LookAsk> read_asked(const json::Value& v) {
  LookAsk ask;
  if (auto e = json::read_record(v, "struct LookAsk", {json::req_u32("page", ask.page), json::req_u32("seq", ask.seq)}))
    return pexa_core::err(std::move(*e));
  return ask;
}

}  // namespace pexa_desktop::quick_look

namespace pexa_desktop {

TypeRef Wire<quick_look::LookAsk>::describe(TypeCollection& types) {
  return describe_named(types, "pexa_desktop_lib::quick_look", "LookAsk",
                        "Where a quick-look ask stands in the asking page's order.", [&](NamedType& t) {
                          t.fields.push_back(field<std::uint32_t>(types, "page", "Drawn once per load of the page."));
                          t.fields.push_back(field<std::uint32_t>(types, "seq", "Counted up from 1 per ask of that load."));
                        });
}

json::Ordered Wire<quick_look::LookAsk>::write(const quick_look::LookAsk& a) {
  json::Ordered j = json::Ordered::object();
  j["page"] = a.page;
  j["seq"] = a.seq;
  return j;
}

}  // namespace pexa_desktop
