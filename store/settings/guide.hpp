#pragma once
// Where this machine stands with the practice photo day, kept in the file "Guide" of the
// application-data folder as the record's compact JSON.
#include <filesystem>
#include <string_view>

#include "core/typedesc.hpp"
#include "core/wire.hpp"

namespace pexa_store::settings::guide {

namespace json = pexa_core::json;
using pexa_core::wire::TypeCollection;
using pexa_core::wire::TypeRef;

inline constexpr std::string_view kFileName = "Guide";

// Where this machine stands with the practice photo day, as the file "Guide" keeps it.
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

enum class Flag { Opened, Finished, Declined };

// Records the flag as true, keeping the other two as the file holds them. Answers the record
// written, or what the file holds when the write failed (the failure is dropped).
Guide mark(const std::filesystem::path& app_data, Flag flag);

}  // namespace pexa_store::settings::guide
