#include "store/settings/guide.hpp"

#include <fstream>
#include <sstream>

#include "store/settings/settings_file.hpp"

namespace pexa_store::settings::guide {

using pexa_core::wire::describe_named;
using pexa_core::wire::field;
using pexa_core::wire::NamedType;

namespace {

// A member that is absent reads as false; one that is present must be true or false, null included.
json::Field opt_flag(const json::Value& record, std::string_view name, bool& out) {
  const bool present = record.find(name) != nullptr;
  return json::Field{name,
                     [&out, present](const json::Value& v) -> std::optional<json::Error> {
                       if (!present) return std::nullopt;
                       auto b = json::as_bool(v);
                       if (!b) return std::move(b).error();
                       out = *b;
                       return std::nullopt;
                     },
                     false};
}

}  // namespace

TypeRef Guide::describe(TypeCollection& types) {
  return describe_named(types, "pexa_desktop_lib::guide", "Guide",
                        "Where this machine stands with the practice photo day.", [&](NamedType& t) {
                          t.fields.push_back(field<bool>(
                              types, "opened", "Practice has been opened, from the menu or the jobs list's offer."));
                          t.fields.push_back(field<bool>(types, "finished", "Its lesson reached its last step."));
                          t.fields.push_back(field<bool>(
                              types, "declined", "The jobs list's offer was dismissed without opening it."));
                        });
}

json::Ordered Guide::write(const Guide& g) {
  json::Ordered j = json::Ordered::object();
  j["opened"] = g.opened;
  j["finished"] = g.finished;
  j["declined"] = g.declined;
  return j;
}

Guide state(const std::filesystem::path& app_data) {
  std::ifstream in(app_data / kFileName, std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return {};
  auto parsed = json::parse(text.str());
  if (!parsed) return {};
  Guide g;
  if (json::read_fields(*parsed, "struct Guide",
                        {opt_flag(*parsed, "opened", g.opened), opt_flag(*parsed, "finished", g.finished),
                         opt_flag(*parsed, "declined", g.declined)})) {
    return {};
  }
  return g;
}

Guide mark(const std::filesystem::path& app_data, Flag flag) {
  Guide g = state(app_data);
  switch (flag) {
    case Flag::Opened: g.opened = true; break;
    case Flag::Finished: g.finished = true; break;
    case Flag::Declined: g.declined = true; break;
  }
  if (!settings::write(app_data, kFileName, json::compact(Guide::write(g)))) g = state(app_data);
  return g;
}

}  // namespace pexa_store::settings::guide
