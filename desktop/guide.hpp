#pragma once
// Where this machine stands with the practice photo day, kept in the file "Guide".
#include <filesystem>

#include "desktop/events.hpp"

namespace pexa_desktop::guide {

inline constexpr std::string_view kFileName = "Guide";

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
