#include "jobs/roster.hpp"

namespace pexa_jobs::roster {

std::optional<AccountHandle> signed_in_account(const pexa_session::signin::SigningIn& signing) {
  if (signing.view().phase.is_signed_in()) {
    if (auto account = signing.signed_in_account()) return account;
  }
  if (auto held = signing.studios()) return held->first;
  return std::nullopt;
}

TypeRef RowOffer::describe(TypeCollection& types) {
  return describe_named(
      types, "pexa_desktop_lib::roster", "RowOffer", "The one act a job's row has left to offer, never more than one.",
      [&](NamedType& t) {
        t.shape = NamedType::Shape::Tagged;
        t.tag = "act";
        t.variants.emplace_back("download", "Pull this job's subjects onto this machine.");
        t.variants.emplace_back("reopen", "Put an ended job back on the list as one to shoot again.");
        t.variants.emplace_back(
            "finish", "End the job, in whichever act the control names.",
            std::vector<FieldDesc>{field<dto::CloseControlDto>(types, "control", "Which act ends it.")});
      });
}

json::Ordered RowOffer::write(const RowOffer& o) {
  json::Ordered j = json::Ordered::object();
  switch (o.act) {
    case Act::Download: j["act"] = "download"; break;
    case Act::Reopen: j["act"] = "reopen"; break;
    case Act::Finish:
      j["act"] = "finish";
      j["control"] = Wire<dto::CloseControlDto>::write(o.control);
      break;
  }
  return j;
}

}  // namespace pexa_jobs::roster
