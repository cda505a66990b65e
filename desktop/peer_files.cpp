#include "desktop/peer_files.hpp"

#include "jobs/roster_peers.hpp"
#include "scan/paths.hpp"
#include "session/device.hpp"

namespace pexa_desktop::roster {

namespace fs = std::filesystem;

namespace {

json::Ordered state_only(std::string_view state) {
  json::Ordered j = json::Ordered::object();
  j["state"] = std::string(state);
  return j;
}

json::Ordered with_detail(std::string_view state, json::Ordered detail) {
  json::Ordered j = state_only(state);
  j["detail"] = std::move(detail);
  return j;
}

VariantDesc variant_of(const char* tag, const char* doc, std::optional<TypeRef> content = std::nullopt) {
  VariantDesc v(tag, doc);
  if (content) v.content = std::make_unique<TypeRef>(std::move(*content));
  return v;
}

json::Ordered write_why(const std::variant<MailboxNotOpened, NotAsked>& why) {
  json::Ordered j = json::Ordered::object();
  if (const auto* m = std::get_if<MailboxNotOpened>(&why)) {
    j["outcome"] = "not-opened";
    j["detail"] = Wire<MailboxNotOpened>::write(*m);
  } else {
    j["outcome"] = "not-asked";
    j["detail"] = Wire<NotAsked>::write(std::get<NotAsked>(why));
  }
  return j;
}

}  // namespace

TypeRef PeersReadout::describe(TypeCollection& types) {
  TypeRef counts = describe_named(types, kOutcomeModule, "PeerCounts", "What this machine's journal tree holds.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Record;
    t.fields = {field<std::uint32_t>(types, "jobs", "Job directories under this machine's journal tree."),
                field<std::uint32_t>(types, "peers", "Peer files those jobs hold between them."),
                field<std::uint32_t>(types, "frozen", "Of those, the files this machine has set aside."),
                field<bool>(types, "stateWasLost", "Stored pull state was not wholly readable somewhere.")};
  });
  TypeRef held = describe_named(types, kOutcomeModule, "PeerHoldings", "The peer files counted off the disk.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Adjacent;
    t.tag = "state";
    t.content = "detail";
    t.variants.push_back(variant_of("counted", "This machine's journal tree was walked.", counts));
    t.variants.push_back(variant_of("this-machine-has-no-key", "Nobody has set this machine up."));
    t.variants.push_back(variant_of("could-not-be-read", "Nothing could be counted."));
  });
  TypeRef stranded = describe_named(types, kOutcomeModule, "StrandedInJob", "A peer whose file has stopped growing.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Record;
    t.fields = {field<std::int64_t>(types, "job", "The job in whose mailbox it stopped."),
                field<std::string>(types, "deviceId", "The peer's whole device id."),
                field<std::uint64_t>(types, "batchIndex", "The batch index the file is waiting on.")};
  });
  TypeRef last = describe_named(types, kOutcomeModule, "LastPass", "What the passes since launch came to.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Record;
    t.fields = {field<bool>(types, "resumedWhole", "Every pass resumed where it left off."),
                field<bool>(types, "endedAtThePageCeiling", "Some pass stopped at its page ceiling."),
                FieldDesc{"stranded", "Every stranded peer, in job order.", TypeRef::list(stranded)},
                field<std::int64_t>(types, "observedAtMs", "When the oldest of those passes was asked for.")};
  });
  TypeRef why = describe_named(types, kOutcomeModule, "WhyNotOpened", "Which door of a mailbox did not open.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Adjacent;
    t.tag = "outcome";
    t.content = "detail";
    t.variants.push_back(variant_of("not-opened", "The store could not be opened.", Wire<MailboxNotOpened>::describe(types)));
    t.variants.push_back(variant_of("not-asked", "No pull was attempted.", Wire<NotAsked>::describe(types)));
  });
  TypeRef unopened = describe_named(types, kOutcomeModule, "UnopenedMailbox", "A mailbox that would not open.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Record;
    t.fields = {field<std::int64_t>(types, "job", "The job whose mailbox it was."),
                FieldDesc{"why", "Which door did not open.", why},
                field<std::int64_t>(types, "observedAtMs", "When the download that met it was asked for.")};
  });
  TypeRef unopenable = describe_named(types, kOutcomeModule, "Unopenable", "The last mailbox a pass could not open.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Adjacent;
    t.tag = "state";
    t.content = "detail";
    t.variants.push_back(variant_of("no-pass-since-launch", "No pass has run since launch."));
    t.variants.push_back(variant_of("every-one-opened", "Every mailbox reached since launch opened."));
    t.variants.push_back(variant_of("would-not-open", "The last one that did not.", unopened));
  });
  return describe_named(types, kOutcomeModule, "PeersReadout", "What this machine read back from other cameras.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Record;
    t.fields = {FieldDesc{"held", "The counts, read off the files on every call.", held},
                FieldDesc{"lastPass", "The passes since launch; null when none read a mailbox.", TypeRef::optional(last)},
                FieldDesc{"unopenable", "The last mailbox a pass could not open.", unopenable}};
  });
}

json::Ordered PeersReadout::write(const PeersReadout& r) {
  json::Ordered j = json::Ordered::object();
  switch (r.held.state) {
    case PeerHoldings::State::Counted: {
      json::Ordered c = json::Ordered::object();
      c["jobs"] = r.held.counts.jobs;
      c["peers"] = r.held.counts.peers;
      c["frozen"] = r.held.counts.frozen;
      c["stateWasLost"] = r.held.counts.state_was_lost;
      j["held"] = with_detail("counted", std::move(c));
      break;
    }
    case PeerHoldings::State::ThisMachineHasNoKey: j["held"] = state_only("this-machine-has-no-key"); break;
    case PeerHoldings::State::CouldNotBeRead: j["held"] = state_only("could-not-be-read"); break;
  }
  if (r.last_pass) {
    json::Ordered l = json::Ordered::object();
    l["resumedWhole"] = r.last_pass->resumed_whole;
    l["endedAtThePageCeiling"] = r.last_pass->ended_at_the_page_ceiling;
    json::Ordered list = json::Ordered::array();
    for (const auto& s : r.last_pass->stranded) {
      json::Ordered one = json::Ordered::object();
      one["job"] = s.job;
      one["deviceId"] = s.device_id;
      one["batchIndex"] = s.batch_index;
      list.push_back(std::move(one));
    }
    l["stranded"] = std::move(list);
    l["observedAtMs"] = r.last_pass->observed_at_ms;
    j["lastPass"] = std::move(l);
  } else {
    j["lastPass"] = nullptr;
  }
  switch (r.unopenable.state) {
    case Unopenable::State::NoPassSinceLaunch: j["unopenable"] = state_only("no-pass-since-launch"); break;
    case Unopenable::State::EveryOneOpened: j["unopenable"] = state_only("every-one-opened"); break;
    case Unopenable::State::WouldNotOpen: {
      json::Ordered u = json::Ordered::object();
      u["job"] = r.unopenable.job;
      u["why"] = write_why(r.unopenable.why);
      u["observedAtMs"] = r.unopenable.observed_at_ms;
      j["unopenable"] = with_detail("would-not-open", std::move(u));
      break;
    }
  }
  return j;
}

Task<PeersReadout> peer_files(const Invoke& ctx) {
  App& app = ctx.app;
  auto rosters = rosters_state(app);
  auto items = app.state().get<pexa_session::signin::SecretItems>();
  using Identity = pexa_session::device::Answer<std::optional<pexa_session::device::DeviceKeyBytes>>;
  std::function<std::optional<Identity>()> identify = [items]() -> std::optional<Identity> {
    if (!items) return std::nullopt;
    return pexa_session::device::device_identity(*items);
  };
  std::optional<std::optional<Identity>> asked = co_await app.runtime().attempt(std::move(identify));
  std::optional<Identity> identity = asked ? std::move(*asked) : std::nullopt;

  PeersReadout out;
  const std::map<JobId, LastPass> record = rosters ? rosters->last_passes() : std::map<JobId, LastPass>{};
  out.last_pass = fold_last_pass(record);
  out.unopenable = fold_unopenable(record);

  if (!rosters || !identity || !*identity) {
    out.held.state = PeerHoldings::State::CouldNotBeRead;
  } else if (!(*identity)->has_value()) {
    out.held.state = PeerHoldings::State::ThisMachineHasNoKey;
  } else {
    const fs::path tree = pexa_jobs::roster::path_for_id(rosters->folders().journals, ***identity);
    std::function<PeerHoldings()> count = [tree] { return count_holdings(tree, pexa_scan::paths::job_number); };
    // A count that throws is one that could not read.
    std::optional<PeerHoldings> counted = co_await app.runtime().attempt(std::move(count));
    if (counted) out.held = std::move(*counted);
    else out.held.state = PeerHoldings::State::CouldNotBeRead;
  }
  co_return out;
}

}  // namespace pexa_desktop::roster
