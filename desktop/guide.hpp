#pragma once
// Where this machine stands with the practice photo day, kept in the file "Guide".
#include <filesystem>

#include "desktop/wire.hpp"

namespace pexa_desktop {
class App;
}

namespace pexa_desktop::guide {

inline constexpr std::string_view kFileName = "Guide";

struct Guide {
  bool opened = false;    // practice has been opened, from the menu or the job list's offer
  bool finished = false;  // its lesson reached its last step
  bool declined = false;  // the job list's offer was dismissed without opening it
  friend bool operator==(const Guide&, const Guide&) = default;

  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Guide& g);
};

// Reads "Guide" in the folder; all false when it is missing, unreadable or does not parse.
// Writes nothing and reports no failure.
Guide state(const std::filesystem::path& app_data);

// The body of the command `guide`: all false where the folder is unknown.
Guide current(const App& app);

enum class Flag { Opened, Finished, Declined };

// Records the flag as true, keeping the other two as the file holds them, and emits
// "guide-changed" to every window: the record written, or what the file holds when the write
// failed (the failure is dropped). Nothing at all where the application-data folder is unknown.
void mark(const App& app, Flag flag);

}  // namespace pexa_desktop::guide
