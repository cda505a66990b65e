#pragma once
// A press of one of the Flag menu's rows on its way to the page that wrote the offer.
#include <string>

#include "core/result.hpp"
#include "desktop/dto.hpp"

namespace pexa_desktop {
class App;
struct EmitFailure;
}

namespace pexa_desktop::flag_menu {

struct FlagFromMenu {
  static constexpr std::string_view event_name = "flag-from-menu";
  dto::JobKey job;
  std::string key;  // the list's key for the row
  dto::FlagKindDto flag = dto::FlagKindDto::Absent;
  bool raised = false;

  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const FlagFromMenu& e);
};

}  // namespace pexa_desktop::flag_menu
