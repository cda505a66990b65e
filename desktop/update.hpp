#pragma once
// What the update checks and the install tell the page.
#include <cstdint>
#include <optional>
#include <string>

#include "desktop/wire.hpp"

namespace pexa_desktop::update {

inline constexpr std::string_view kModule = "pexa_desktop_lib::update";

// What a check came to.
struct CheckOutcome {
  enum class Kind { UpToDate, Available, CouldNotCheck };
  Kind kind = Kind::UpToDate;
  std::string version;  // Available

  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const CheckOutcome& o);
};

// Where an install has got to.
struct UpdateStep {
  enum class Kind { Downloading, Installing };
  Kind kind = Kind::Downloading;
  std::uint64_t downloaded = 0;         // Downloading
  std::optional<std::uint64_t> total;   // Downloading

  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const UpdateStep& s);
};

struct UpdateChecked {
  static constexpr std::string_view event_name = "update-checked";
  CheckOutcome outcome;

  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const UpdateChecked& e);
};

struct UpdateProgress {
  static constexpr std::string_view event_name = "update-progress";
  UpdateStep step;

  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const UpdateProgress& e);
};

}  // namespace pexa_desktop::update
