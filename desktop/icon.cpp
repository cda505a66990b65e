#include "desktop/icon.hpp"

namespace pexa_desktop::icon {

TypeRef AppIconRow::describe(TypeCollection& types) {
  return describe_named(types, "pexa_desktop_lib::icon", "AppIconRow", "One row of the app icon chooser.",
                        [&](NamedType& t) {
                          t.fields.push_back(field<AppIconChoice>(types, "choice", "The icon."));
                          t.fields.push_back(field<std::string>(types, "name", "Its display name."));
                        });
}

json::Ordered AppIconRow::write(const AppIconRow& row) {
  json::Ordered j = json::Ordered::object();
  j["choice"] = Wire<AppIconChoice>::write(row.choice);
  j["name"] = row.name;
  return j;
}

std::vector<AppIconRow> app_icon_rows() {
  return {
      {AppIconChoice::WarmReveal, "Warm Reveal"},
      {AppIconChoice::InsideOut, "Inside Out"},
      {AppIconChoice::PlumAnchor, "Plum Anchor"},
  };
}

}  // namespace pexa_desktop::icon
