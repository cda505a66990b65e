#include "desktop/update.hpp"

#ifndef PEXA_UPDATE_PUBKEY
#define PEXA_UPDATE_PUBKEY ""
#endif
#ifndef PEXA_UPDATE_ENDPOINT
#define PEXA_UPDATE_ENDPOINT ""
#endif

namespace pexa_desktop::update {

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

pexa_core::Result<std::shared_ptr<Updates>, NoEndpoint> configure(const UpdateConfig& config) {
  auto checking = checking_of(config);
  if (!checking) return pexa_core::err(NoEndpoint{});
  return std::make_shared<Updates>(std::move(checking).value(), config);
}

}  // namespace pexa_desktop::update
