#pragma once
// The command-and-event builder: the one declaration of every command, the 20 typed events in
// their fixed order and the eight constants shared with the page. Made first at start-up; the
// page's bindings module is generated from it.
#include <string>
#include <utility>
#include <vector>

#include "desktop/command.hpp"
#include "desktop/wire.hpp"

namespace pexa_desktop {

struct EventRecord {
  std::string name;     // "act-on-the-selected-job"
  TypeRef payload;      // a named type
};

struct Builder {
  std::vector<CommandRecord> commands;  // in the command table's order
  std::vector<EventRecord> events;      // in registration order
  TypeCollection types;
  std::vector<std::pair<std::string, std::string>> constants;  // name, value
};

// The shared constants, in declaration order.
inline constexpr std::pair<std::string_view, std::string_view> kConstants[] = {
    {"PRACTICE_EXIT", "https://practice.pexa.invalid/exit"},
    {"PRACTICE_FINISHED", "https://practice.pexa.invalid/finished"},
    {"SEARCH_ITEM", "search"},
    {"OPEN_JOB_ITEM", "open-job"},
    {"INSPECTOR_ITEM", "inspector"},
    {"ZOOM_IN_ITEM", "zoom-in"},
    {"ZOOM_OUT_ITEM", "zoom-out"},
    {"QUICK_LOOK_ITEM", "quick-look"},
};

namespace dto {
Builder builder();
}

}  // namespace pexa_desktop
