#pragma once
// What the update checks and the install tell the page.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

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

// Whether this build checks for a newer one, and where.
struct UpdateChecking {
  enum class Kind { Checks, DevPinned, DebugBuild, NoKey };
  Kind kind = Kind::NoKey;
  std::string endpoint;  // Checks

  friend bool operator==(const UpdateChecking&, const UpdateChecking&) = default;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const UpdateChecking& c);
};

// What the build was made with: the key a download must be signed by, the manifest addresses,
// and the two properties that rule checking out.
struct UpdateConfig {
  std::string pubkey;
  std::vector<std::string> endpoints;
  bool dev_pinned = false;
  bool debug_build = false;
};

// This program's own configuration, as the build options set it.
UpdateConfig build_config();

// A key without an address to check.
struct NoEndpoint {};
inline constexpr std::string_view kNoEndpointText = "this build checks for updates and its config names no updater endpoint";

// The endpoint with every "{{target}}" and then every "{{arch}}" filled in for this machine.
std::string fill_endpoint(std::string_view endpoint);

// How the build's configuration settles checking.
pexa_core::Result<UpdateChecking, NoEndpoint> checking_of(const UpdateConfig& config);

// The one update state of the process.
class Updates {
 public:
  Updates(UpdateChecking checking, UpdateConfig config) : checking_(std::move(checking)), config_(std::move(config)) {}
  const UpdateChecking& checking() const { return checking_; }
  const UpdateConfig& config() const { return config_; }

 private:
  UpdateChecking checking_;
  UpdateConfig config_;
};

// The initial update state, or NoEndpoint.
pexa_core::Result<Updates, NoEndpoint> configure(const UpdateConfig& config);

}  // namespace pexa_desktop::update
