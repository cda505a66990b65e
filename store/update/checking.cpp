#include "store/update/checking.hpp"

namespace pexa_store::update {

using pexa_core::wire::describe_named;
using pexa_core::wire::field;
using pexa_core::wire::FieldDesc;
using pexa_core::wire::NamedType;

namespace {

constexpr std::string_view kModule = "pexa_desktop_lib::update";

}  // namespace

TypeRef CheckOutcome::describe(TypeCollection& types) {
  return describe_named(types, kModule, "CheckOutcome", "What an update check came to.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Tagged;
    t.tag = "outcome";
    t.variants.emplace_back("up-to-date", "This build is the newest.");
    t.variants.emplace_back("available", "A newer build can be installed.",
                            std::vector<FieldDesc>{field<std::string>(types, "version", "Its version.")});
    t.variants.emplace_back("could-not-check", "The check did not get an answer.");
  });
}

json::Ordered CheckOutcome::write(const CheckOutcome& o) {
  json::Ordered j = json::Ordered::object();
  switch (o.kind) {
    case Kind::UpToDate: j["outcome"] = "up-to-date"; break;
    case Kind::Available:
      j["outcome"] = "available";
      j["version"] = o.version;
      break;
    case Kind::CouldNotCheck: j["outcome"] = "could-not-check"; break;
  }
  return j;
}

TypeRef UpdateChecking::describe(TypeCollection& types) {
  return describe_named(types, kModule, "UpdateChecking", "Whether this build checks for a newer one, and where.",
                        [&](NamedType& t) {
                          t.shape = NamedType::Shape::Tagged;
                          t.tag = "state";
                          t.variants.emplace_back("checks", "It checks, at this address.",
                                                  std::vector<FieldDesc>{field<std::string>(types, "endpoint", "The manifest's address.")});
                          t.variants.emplace_back("dev-pinned", "Its services are a development machine's.");
                          t.variants.emplace_back("debug-build", "It carries debug assertions.");
                          t.variants.emplace_back("no-key", "It carries no key to verify a download against.");
                        });
}

json::Ordered UpdateChecking::write(const UpdateChecking& c) {
  json::Ordered j = json::Ordered::object();
  switch (c.kind) {
    case Kind::Checks:
      j["state"] = "checks";
      j["endpoint"] = c.endpoint;
      break;
    case Kind::DevPinned: j["state"] = "dev-pinned"; break;
    case Kind::DebugBuild: j["state"] = "debug-build"; break;
    case Kind::NoKey: j["state"] = "no-key"; break;
  }
  return j;
}

namespace {

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

std::string fill_endpoint(std::string_view endpoint) {
  std::string out(endpoint);
  replace_all(out, "{{target}}", "linux");
#if defined(__aarch64__)
  replace_all(out, "{{arch}}", "aarch64");
#else
  replace_all(out, "{{arch}}", "x86_64");
#endif
  return out;
}

pexa_core::Result<UpdateChecking, NoEndpoint> checking_of(const UpdateConfig& config) {
  // How the build was made rules checking out before its configuration is read.
  if (config.dev_pinned) return UpdateChecking{UpdateChecking::Kind::DevPinned, {}};
  if (config.debug_build) return UpdateChecking{UpdateChecking::Kind::DebugBuild, {}};
  if (config.pubkey.empty()) return UpdateChecking{UpdateChecking::Kind::NoKey, {}};
  if (config.endpoints.empty() || config.endpoints.front().empty()) return pexa_core::err(NoEndpoint{});
  return UpdateChecking{UpdateChecking::Kind::Checks, fill_endpoint(config.endpoints.front())};
}

CheckOutcome outcome_of(std::optional<int> status, std::string_view body, std::string_view current,
                        std::optional<Release>& found) {
  found.reset();
  if (!status) return {CheckOutcome::Kind::CouldNotCheck, {}};
  if (*status == 204) return {CheckOutcome::Kind::UpToDate, {}};
  if (*status < 200 || *status > 299 || body.size() > kManifestCap) return {CheckOutcome::Kind::CouldNotCheck, {}};
  auto release = read_manifest(body, platform_key());
  const auto mine = parse_version(current);
  if (!release || !mine) return {CheckOutcome::Kind::CouldNotCheck, {}};
  if (compare(*parse_version(release->version), *mine) <= 0) return {CheckOutcome::Kind::UpToDate, {}};
  CheckOutcome out{CheckOutcome::Kind::Available, release->version};
  found = std::move(release);
  return out;
}

}  // namespace pexa_store::update
