#pragma once
// A press of one of the Flag menu's rows on its way to the page that wrote the offer.
#include <string>
#include <vector>

#include "core/result.hpp"
#include "desktop/dto.hpp"

namespace pexa_desktop {
class App;
struct EmitFailure;
}

namespace pexa_desktop::flag_menu {

// One Flag item the page offers: the flag, whether a press raises it (false clears it), the
// item's text and whether it may be pressed.
struct FlagMenuRow {
  dto::FlagKindDto flag = dto::FlagKindDto::Absent;
  bool raised = false;
  std::string title;
  bool enabled = false;
  static TypeRef describe(TypeCollection& types);
  static json::Read<FlagMenuRow> read(const json::Value& v);
};

// What the page offers for the Flag submenu: the card of one job it is for, and its rows.
struct FlagMenuOffer {
  dto::JobKey job;
  std::string key;
  std::vector<FlagMenuRow> rows;
  static TypeRef describe(TypeCollection& types);
  static json::Read<FlagMenuOffer> read(const json::Value& v);
};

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
