#include "jobs/pull.hpp"

#include <limits>

#include "core/overloaded.hpp"
#include "platform/clock.hpp"
#include "store/caches/roster_cache.hpp"

namespace pexa_jobs {

namespace sp = pexa_session::pull;
namespace {
constexpr std::string_view kModule = "pexa_desktop_lib::pull";

struct RefusalInfo {
  static constexpr std::string_view name = "PullRefusal";
  static constexpr std::string_view module = kModule;
  static constexpr std::string_view doc = "Why a pass over a job's mailbox stopped short, in the classes a screen can act on.";
  static constexpr std::array<EnumArm<sp::PullRefusal>, 4> arms{{
      {sp::PullRefusal::WorthAskingAgain, "worth-asking-again", "Another attempt can answer it."},
      {sp::PullRefusal::RefusedOutright, "refused-outright", "The relay refused, and another attempt does not change that."},
      {sp::PullRefusal::TheAppMustBeUpdated, "the-app-must-be-updated", "The relay no longer accepts this build."},
      {sp::PullRefusal::CouldNotBeStored, "could-not-be-stored", "A page was read and this machine could not write it down."},
  }};
};
using RefusalWire = StringEnumWire<sp::PullRefusal, RefusalInfo>;
}  // namespace

}  // namespace pexa_jobs

namespace pexa_core::wire {

using namespace ::pexa_jobs;

TypeRef Wire<sp::PullRefusal>::describe(TypeCollection& types) { return RefusalWire::describe(types); }
json::Ordered Wire<sp::PullRefusal>::write(sp::PullRefusal r) { return RefusalWire::write(r); }

TypeRef Wire<sp::StrandedPeer>::describe(TypeCollection& types) {
  return describe_named(types, kModule, "StrandedPeer", "A peer whose file waits on a batch that has not arrived.",
                        [&](NamedType& t) {
                          t.fields.push_back(field<std::string>(types, "deviceId", "The peer's device id."));
                          t.fields.push_back(field<double>(types, "batchIndex", "The batch index the peer's file waits on."));
                        });
}

json::Ordered Wire<sp::StrandedPeer>::write(const sp::StrandedPeer& p) {
  json::Ordered j = json::Ordered::object();
  j["deviceId"] = p.device_id;
  j["batchIndex"] = p.batch_index;
  return j;
}

TypeRef Wire<sp::PullReport>::describe(TypeCollection& types) {
  return describe_named(types, kModule, "PullReport", "What one pass of one job's mailbox did.", [&](NamedType& t) {
    t.fields.push_back(field<std::uint32_t>(types, "peers", "Peer files the pass extended or froze."));
    t.fields.push_back(field<std::uint32_t>(types, "appended", "Batches appended across them."));
    t.fields.push_back(field<std::uint32_t>(types, "frozen", "Peer files frozen behind a recorded refusal."));
    t.fields.push_back(field<std::uint32_t>(types, "rows", "Rows the relay answered with, across every page."));
    t.fields.push_back(field<bool>(types, "resumeWasWhole", "Whether the stored pull state was resumed whole."));
    t.fields.push_back(field<bool>(types, "endedAtThePageCeiling", "Whether the pass stopped at one of its own ceilings."));
    t.fields.push_back(field<std::vector<sp::StrandedPeer>>(types, "stranded", "Peers waiting on a batch, as of the last page."));
    t.fields.push_back(field<std::optional<sp::PullRefusal>>(types, "refusal", "Why the pass stopped short, where it did."));
  });
}

json::Ordered Wire<sp::PullReport>::write(const sp::PullReport& r) {
  json::Ordered j = json::Ordered::object();
  j["peers"] = r.peers;
  j["appended"] = r.appended;
  j["frozen"] = r.frozen;
  j["rows"] = r.rows;
  j["resumeWasWhole"] = r.resume_was_whole;
  j["endedAtThePageCeiling"] = r.ended_at_the_page_ceiling;
  j["stranded"] = Wire<std::vector<sp::StrandedPeer>>::write(r.stranded);
  j["refusal"] = Wire<std::optional<sp::PullRefusal>>::write(r.refusal);
  return j;
}

}  // namespace pexa_core::wire

namespace pexa_jobs {

namespace pull {

roster::NotAsked not_asked_detail(const pexa_store::RosterCacheFault& fault) {
  using F = pexa_store::RosterCacheFault;
  using roster::NotAsked;
  return std::visit(pexa_core::Overloaded{
                        [](const F::Missing&) { return NotAsked::TheRosterIsNoLongerThere; },
                        [](const F::NotSealed&) { return NotAsked::TheRosterCouldNotBeTrusted; },
                        [](const F::OtherJob&) { return NotAsked::TheRosterCouldNotBeTrusted; },
                        // Only a cache a newer build wrote asks for another build; an older one
                        // simply does not open here.
                        [](const F::Version& v) {
                          return v.found > pexa_store::kRosterCacheVersion ? NotAsked::TheAppIsTooOld
                                                                           : NotAsked::TheRosterWouldNotOpen;
                        },
                        [](const auto&) { return NotAsked::TheRosterWouldNotOpen; },
                    },
                    fault.arm);
}

roster::Journals run_pass_blocking(
    const PassInputs& in,
    const std::function<std::optional<pexa_session::transport::ServiceReply>(const pexa_session::transport::ServiceRequest&)>& send) {
  auto roster = pexa_store::read_roster_cache(pexa_store::roster_cache_path(in.account_rosters, in.job),
                                              in.roster_key.bytes(), in.account, in.job);
  if (!roster) return roster::Journals{not_asked_detail(roster.error())};
  if (!roster->studio) return roster::Journals{roster::NotAsked::TheRosterNamesNoStudio};

  const auto journal_dir = roster::path_for_id(in.journals, in.identity.key) / std::to_string(in.job);
  auto opened = roster::peers_reading(journal_dir, in.job, *roster->studio, in.identity.id);
  if (!opened) return roster::Journals{opened.error().reason};
  sp::Pull pull = std::move(opened).value();

  const sp::Asker asker{in.relay, in.identity.id, in.identity.key, &in.identity.signer};
  sp::PassIo io;
  io.now_ms = [] { return pexa_platform::wall_clock_ms().value_or(std::numeric_limits<std::int64_t>::min()); };
  io.send = send;
  io.merge = [](sp::Pull& p, const pexa_session::transport::ServiceReply& reply) -> std::optional<sp::PageOutcome> {
    return sp::merge_batches(p, reply.status, reply.body);
  };
  return roster::Journals{sp::run_pages(pull, asker, io)};
}

}  // namespace pull
}  // namespace pexa_jobs
