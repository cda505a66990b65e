#include "desktop/update.hpp"

#ifndef PEXA_UPDATE_PUBKEY
#define PEXA_UPDATE_PUBKEY ""
#endif
#ifndef PEXA_UPDATE_ENDPOINT
#define PEXA_UPDATE_ENDPOINT ""
#endif

namespace pexa_desktop::update {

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

TypeRef UpdateStep::describe(TypeCollection& types) {
  return describe_named(types, kModule, "UpdateStep", "Where an install has got to.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Tagged;
    t.tag = "step";
    t.variants.emplace_back("downloading", "The download is under way.",
                            std::vector<FieldDesc>{field<std::uint64_t>(types, "downloaded", "Bytes so far."),
                                                   field<std::optional<std::uint64_t>>(
                                                       types, "total", "Bytes in all, where the server said.")});
    t.variants.emplace_back("installing", "The install has started.");
  });
}

json::Ordered UpdateStep::write(const UpdateStep& s) {
  json::Ordered j = json::Ordered::object();
  switch (s.kind) {
    case Kind::Downloading:
      j["step"] = "downloading";
      j["downloaded"] = s.downloaded;
      j["total"] = s.total ? json::Ordered(*s.total) : json::Ordered(nullptr);
      break;
    case Kind::Installing: j["step"] = "installing"; break;
  }
  return j;
}

TypeRef UpdateChecked::describe(TypeCollection& types) {
  return describe_named(types, kModule, "UpdateChecked", "An update check has ended.", [&](NamedType& t) {
    t.fields.push_back(field<CheckOutcome>(types, "outcome", "What the check came to."));
  });
}

json::Ordered UpdateChecked::write(const UpdateChecked& e) {
  json::Ordered j = json::Ordered::object();
  j["outcome"] = CheckOutcome::write(e.outcome);
  return j;
}

TypeRef UpdateProgress::describe(TypeCollection& types) {
  return describe_named(types, kModule, "UpdateProgress", "An install has moved on.", [&](NamedType& t) {
    t.fields.push_back(field<UpdateStep>(types, "step", "Where the install has got to."));
  });
}

json::Ordered UpdateProgress::write(const UpdateProgress& e) {
  json::Ordered j = json::Ordered::object();
  j["step"] = UpdateStep::write(e.step);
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

UpdateConfig build_config() {
  UpdateConfig c;
  c.pubkey = PEXA_UPDATE_PUBKEY;
  if (std::string_view endpoint = PEXA_UPDATE_ENDPOINT; !endpoint.empty()) c.endpoints.emplace_back(endpoint);
#ifdef PEXA_DEV_PINNED
  c.dev_pinned = true;
#endif
#ifndef NDEBUG
  c.debug_build = true;
#endif
  return c;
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

pexa_core::Result<std::shared_ptr<Updates>, NoEndpoint> configure(const UpdateConfig& config) {
  auto checking = checking_of(config);
  if (!checking) return pexa_core::err(NoEndpoint{});
  return std::make_shared<Updates>(std::move(checking).value(), config);
}

}  // namespace pexa_desktop::update
