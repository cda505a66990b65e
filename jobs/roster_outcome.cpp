#include "jobs/roster_outcome.hpp"

#include "core/overloaded.hpp"
#include "jobs/pull.hpp"

namespace pexa_jobs {

using namespace roster;

namespace {

VariantDesc variant_of(const char* tag, const char* doc, std::optional<TypeRef> content = std::nullopt) {
  VariantDesc v(tag, doc);
  if (content) v.content = std::make_unique<TypeRef>(std::move(*content));
  return v;
}

json::Ordered tagged(const char* tag_key, std::string_view tag, std::optional<json::Ordered> detail) {
  json::Ordered j = json::Ordered::object();
  j[tag_key] = std::string(tag);
  if (detail) j["detail"] = std::move(*detail);
  return j;
}

}  // namespace

}  // namespace pexa_jobs

namespace pexa_core::wire {

using namespace ::pexa_jobs;

TypeRef Wire<DownloadStep>::describe(TypeCollection& types) {
  return describe_named(types, kOutcomeModule, DownloadStepInfo::name, DownloadStepInfo::doc, [&](NamedType& t) {
    t.shape = NamedType::Shape::Adjacent;
    t.tag = "step";
    t.content = "detail";
    for (const auto& a : DownloadStepInfo::arms) t.variants.emplace_back(std::string(a.tag), std::string(a.doc));
  });
}

json::Ordered Wire<DownloadStep>::write(DownloadStep s) {
  return tagged("step", StringEnumWire<DownloadStep, DownloadStepInfo>::tag(s), std::nullopt);
}

}  // namespace pexa_core::wire

namespace pexa_jobs {

namespace roster {

TypeRef Journals::describe(TypeCollection& types) {
  return describe_named(types, kOutcomeModule, "Journals", "What the journal half of a download came to.",
                        [&](NamedType& t) {
                          t.shape = NamedType::Shape::Adjacent;
                          t.tag = "outcome";
                          t.content = "detail";
                          t.variants.push_back(variant_of("read", "A pass ran over the job's mailbox.", Wire<pexa_session::pull::PullReport>::describe(types)));
                          t.variants.push_back(variant_of("not-opened", "The store this pass would write could not be opened.",
                                                   Wire<MailboxNotOpened>::describe(types)));
                          t.variants.push_back(variant_of("not-asked", "No pull was attempted at all, and why.",
                                                   Wire<NotAsked>::describe(types)));
                        });
}

json::Ordered Journals::write(const Journals& j) {
  return std::visit(pexa_core::Overloaded{
                        [](const pexa_session::pull::PullReport& r) {
                          return tagged("outcome", "read", Wire<pexa_session::pull::PullReport>::write(r));
                        },
                        [](MailboxNotOpened m) { return tagged("outcome", "not-opened", Wire<MailboxNotOpened>::write(m)); },
                        [](NotAsked n) { return tagged("outcome", "not-asked", Wire<NotAsked>::write(n)); },
                    },
                    j.arm);
}

TypeRef Downloaded::describe(TypeCollection& types) {
  return describe_named(types, kOutcomeModule, "Downloaded", "What a roster download came to.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Adjacent;
    t.tag = "outcome";
    t.content = "detail";
    TypeRef kept = describe_named(types, kOutcomeModule, "DownloadKept", "The subjects are on this machine, sealed.",
                                  [&](NamedType& k) {
                                    k.shape = NamedType::Shape::Record;
                                    k.fields = {
                                        field<std::uint32_t>(types, "subjects", "How many people the sealed file holds."),
                                        field<Journals>(types, "journals", "What reading the job's mailbox came to."),
                                        field<bool>(types, "codes", "Whether the codes were fetched and sealed."),
                                        field<std::uint32_t>(types, "noLongerMatching",
                                                             "How many photos this download took the name from.")};
                                  });
    t.variants.push_back(variant_of("kept", "The subjects are on this machine, sealed.", std::move(kept)));
    t.variants.push_back(variant_of("refused", "Nothing was downloaded, and why.", Wire<RosterRefusal>::describe(types)));
    t.variants.push_back(variant_of("somebody-elses-now", "The login changed underneath the pull; nothing was written."));
  });
}

json::Ordered Downloaded::write(const Downloaded& d) {
  return std::visit(pexa_core::Overloaded{
                        [](const Kept& k) {
                          json::Ordered detail = json::Ordered::object();
                          detail["subjects"] = k.subjects;
                          detail["journals"] = Journals::write(k.journals);
                          detail["codes"] = k.codes;
                          detail["noLongerMatching"] = k.no_longer_matching;
                          return tagged("outcome", "kept", std::move(detail));
                        },
                        [](RosterRefusal r) { return tagged("outcome", "refused", Wire<RosterRefusal>::write(r)); },
                        [](const SomebodyElsesNow&) { return tagged("outcome", "somebody-elses-now", std::nullopt); },
                    },
                    d.arm);
}

}  // namespace roster
}  // namespace pexa_jobs
