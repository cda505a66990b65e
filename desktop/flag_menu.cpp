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

}  // namespace pexa_desktop::flag_menu
