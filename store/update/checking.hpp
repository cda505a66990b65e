#pragma once
// Whether this build checks for a newer one and where, as its configuration settles it, and what
// a check's reply to the manifest request comes to.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/typedesc.hpp"
#include "core/wire.hpp"
#include "store/update/manifest.hpp"

namespace pexa_store::update {

namespace json = pexa_core::json;
using pexa_core::wire::TypeCollection;
using pexa_core::wire::TypeRef;

// A manifest is small; a longer reply is not one.
inline constexpr std::uint64_t kManifestCap = 1 << 20;

// What a check came to.
struct CheckOutcome {
  enum class Kind { UpToDate, Available, CouldNotCheck };
  Kind kind = Kind::UpToDate;
  std::string version;  // Available

  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const CheckOutcome& o);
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
  // How long after launch the launch check asks.
  std::chrono::milliseconds launch_wait = std::chrono::seconds(20);
  // The program file an install replaces and the restart starts; none is the running program's.
  std::optional<std::filesystem::path> program{};
};

// A key without an address to check.
struct NoEndpoint {};
inline constexpr std::string_view kNoEndpointText = "this build checks for updates and its config names no updater endpoint";

// The endpoint with every "{{target}}" and then every "{{arch}}" filled in for this machine.
std::string fill_endpoint(std::string_view endpoint);

// How the build's configuration settles checking.
pexa_core::Result<UpdateChecking, NoEndpoint> checking_of(const UpdateConfig& config);

// What the manifest request's reply says of the build of version `current`: no reply, a status
// other than 204 or 2xx, a body over the cap or a manifest that does not name a parsable release
// for this machine is could-not-check; 204 or a release no newer is up-to-date. `found` gets the
// newer release, and is emptied otherwise.
CheckOutcome outcome_of(std::optional<int> status, std::string_view body, std::string_view current,
                        std::optional<Release>& found);

}  // namespace pexa_store::update
