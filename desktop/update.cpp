#include "desktop/update.hpp"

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

}  // namespace pexa_desktop::update
