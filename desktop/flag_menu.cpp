#include "desktop/flag_menu.hpp"

namespace pexa_desktop::flag_menu {

TypeRef FlagFromMenu::describe(TypeCollection& types) {
  return describe_named(types, "pexa_desktop_lib::flag_menu", "FlagFromMenu",
                        "A press of one of the Flag rows on its way to the page that wrote the offer, the job and the "
                        "row key riding with it so that the page decides about the card the offer was for.",
                        [&](NamedType& t) {
                          t.fields.push_back(field<dto::JobKey>(types, "job"));
                          t.fields.push_back(field<std::string>(types, "key"));
                          t.fields.push_back(field<dto::FlagKindDto>(types, "flag"));
                          t.fields.push_back(field<bool>(types, "raised"));
                        });
}

json::Ordered FlagFromMenu::write(const FlagFromMenu& e) {
  json::Ordered j = json::Ordered::object();
  j["job"] = e.job.id;
  j["key"] = e.key;
  j["flag"] = Wire<dto::FlagKindDto>::write(e.flag);
  j["raised"] = e.raised;
  return j;
}

TypeRef FlagMenuRow::describe(TypeCollection& types) {
  return describe_named(types, "pexa_desktop_lib::flag_menu", "FlagMenuRow",
                        "One Flag item: which flag, whether a press raises it (false clears it), its text and whether "
                        "it may be pressed.",
                        [&](NamedType& t) {
                          t.fields.push_back(field<dto::FlagKindDto>(types, "flag"));
                          t.fields.push_back(field<bool>(types, "raised"));
                          t.fields.push_back(field<std::string>(types, "title"));
                          t.fields.push_back(field<bool>(types, "enabled"));
                        });
}

json::Read<FlagMenuRow> FlagMenuRow::read(const json::Value& v) {
  FlagMenuRow r;
  // An object with the four fields, or the four in that order as an array.
  if (auto e = json::read_record(v, "struct FlagMenuRow",
                                 {json::bind_required("flag", r.flag, Wire<dto::FlagKindDto>::read),
                                  json::req_bool("raised", r.raised), json::req_string("title", r.title),
                                  json::req_bool("enabled", r.enabled)}))
    return pexa_core::err(std::move(*e));
  return r;
}

TypeRef FlagMenuOffer::describe(TypeCollection& types) {
  return describe_named(types, "pexa_desktop_lib::flag_menu", "FlagMenuOffer",
                        "What the names screen offers for the Flag submenu, for one card of one job.",
                        [&](NamedType& t) {
                          t.fields.push_back(field<dto::JobKey>(types, "job"));
                          t.fields.push_back(field<std::string>(types, "key"));
                          t.fields.push_back(field<std::vector<FlagMenuRow>>(types, "rows"));
                        });
}

json::Read<FlagMenuOffer> FlagMenuOffer::read(const json::Value& v) {
  FlagMenuOffer o;
  if (auto e = json::read_fields(v, "struct FlagMenuOffer",
                                 {json::bind_required("job", o.job, dto::JobKey::read), json::req_string("key", o.key),
                                  json::bind_required("rows", o.rows, Wire<std::vector<FlagMenuRow>>::read)}))
    return pexa_core::err(std::move(*e));
  return o;
}

}  // namespace pexa_desktop::flag_menu
