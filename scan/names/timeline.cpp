#include "scan/names/timeline.hpp"

#include <algorithm>

#include "core/overloaded.hpp"

namespace pexa_scan::names::dto {

namespace core = pexa_core;
using core::event::SubjectEntryKind;

namespace {

std::optional<std::string> actor_name(const std::string& actor, const TimelineContext& c) {
  if (actor == c.me->actor_id) return c.me->display_name;
  if (!c.members || c.valid_until_ms < c.now_ms) return std::nullopt;
  const DirectoryMember* former = nullptr;
  for (const DirectoryMember& m : *c.members) {
    if (m.actor_id != actor) continue;
    if (!m.removed) return m.name;
    if (!former) former = &m;
  }
  if (former) return former->name;
  return std::nullopt;
}

std::vector<SubjectPointerDto> pointers(const std::vector<core::event::SubjectRef>& to, const TimelineContext& c) {
  std::vector<SubjectPointerDto> out;
  core::roster::SubjectOrder order = from_dto(c.order);
  for (const core::event::SubjectRef& ref : to) {
    for (const auto& row : c.rows) {
      auto refs = row.subject_refs();
      if (std::find(refs.begin(), refs.end(), ref) == refs.end()) continue;
      out.push_back({row.key(), core::roster::display_name(row.given_name(), row.family_name(), order)});
      break;
    }
  }
  return out;
}

SubjectEntryKindDto kind_of(const SubjectEntryKind& kind, const TimelineContext& c) {
  using K = SubjectEntryKindDto;
  return std::visit(
      core::Overloaded{
          [](const SubjectEntryKind::SatDown& s) { return K{K::SatDown{s.shared, s.added}}; },
          [](const SubjectEntryKind::Corrected&) { return K{K::Corrected{}}; },
          [](const SubjectEntryKind::Retracted&) { return K{K::Retracted{}}; },
          [](const SubjectEntryKind::Flag& f) {
            bool raised = false;
            switch (f.state) {
              case core::event::FlagState::Raised: raised = true; break;
              case core::event::FlagState::Cleared: raised = false; break;
            }
            return K{K::Flag{to_dto(f.flag), raised}};
          },
          [](const SubjectEntryKind::Coverage& v) {
            bool settled = false;
            switch (v.state) {
              case core::event::CoverageState::Settled: settled = true; break;
              case core::event::CoverageState::Owed: settled = false; break;
            }
            return K{K::Coverage{settled}};
          },
          [](const SubjectEntryKind::Bound&) { return K{K::Bound{}}; },
          [&](const SubjectEntryKind::MovedOn& m) { return K{K::MovedOn{pointers(m.to, c)}}; },
      },
      kind.arm);
}

}  // namespace

std::vector<SubjectEntryDto> to_dto(std::span<const core::event::SubjectEntry> entries, const TimelineContext& c) {
  std::vector<SubjectEntryDto> out;
  out.reserve(entries.size());
  for (const core::event::SubjectEntry& e : entries) {
    // Without an identity of its own this machine names no author at all.
    std::optional<ActorDto> actor;
    if (c.me) actor = ActorDto{e.actor_id, actor_name(e.actor_id, c)};
    out.push_back(SubjectEntryDto{e.at_ms, kind_of(e.kind, c), e.mine, std::move(actor), e.undone});
  }
  return out;
}

// ---- How they cross ----

TypeRef SubjectPointerDto::describe(TypeCollection& types) {
  return describe_named(types, kModule, "SubjectPointerDto", "Somebody the camera moved to, as a screen can reach them.",
                        [&](NamedType& t) {
                          t.fields.push_back(pexa_core::wire::field<std::string>(
                              types, "key", "What the names list calls this row, which is what a press selects by."));
                          t.fields.push_back(pexa_core::wire::field<std::string>(
                              types, "name", "What to draw: the row's drawn name in the order the call asked for."));
                        });
}

json::Ordered SubjectPointerDto::write(const SubjectPointerDto& p) {
  json::Ordered j = json::Ordered::object();
  j["key"] = p.key;
  j["name"] = p.name;
  return j;
}

TypeRef ActorDto::describe(TypeCollection& types) {
  return describe_named(types, kModule, "ActorDto", "Whoever a record says appended it, as far as this machine can say.",
                        [&](NamedType& t) {
                          t.fields.push_back(pexa_core::wire::field<std::string>(
                              types, "id", "The identity the appending device claimed, as the journal spells it. Never drawn."));
                          t.fields.push_back(pexa_core::wire::field<std::optional<std::string>>(
                              types, "name", "The name this machine can give that identity, or null."));
                        });
}

json::Ordered ActorDto::write(const ActorDto& a) {
  json::Ordered j = json::Ordered::object();
  j["id"] = a.id;
  j["name"] = Wire<std::optional<std::string>>::write(a.name);
  return j;
}

TypeRef SubjectEntryKindDto::describe(TypeCollection& types) {
  return describe_named(types, kModule, "SubjectEntryKindDto", "What one entry of a person's timeline was.",
                        [&](NamedType& t) {
                          t.shape = NamedType::Shape::Tagged;
                          t.tag = "entry";
                          t.variants.emplace_back(
                              "sat-down", "Somebody sat down and an operator named them.",
                              std::vector<FieldDesc>{
                                  pexa_core::wire::field<bool>(types, "shared", "The tap named more than this one person."),
                                  pexa_core::wire::field<bool>(types, "added", "The tap is the one that added them at a camera.")});
                          t.variants.emplace_back("corrected", "A later tap replaces the one that named somebody else.");
                          t.variants.emplace_back("retracted", "A tap that should not have happened, withdrawn.");
                          t.variants.emplace_back(
                              "flag", "A mark raised against them, or taken back off them.",
                              std::vector<FieldDesc>{pexa_core::wire::field<FlagKindDto>(types, "flag", "Which mark."),
                                                     pexa_core::wire::field<bool>(types, "raised", "Whether it went up.")});
                          t.variants.emplace_back(
                              "coverage", "Whether anything further is owed for them.",
                              std::vector<FieldDesc>{pexa_core::wire::field<bool>(types, "settled", "Nothing further is owed.")});
                          t.variants.emplace_back("bound", "Somebody added at a camera, matched to the studio's own record.");
                          t.variants.emplace_back(
                              "moved-on", "The camera moved on: the next tap on the same phone named somebody else.",
                              std::vector<FieldDesc>{pexa_core::wire::field<std::vector<SubjectPointerDto>>(
                                  types, "to", "Who that ending tap named, as far as this job's roster holds them.")});
                        });
}

json::Ordered SubjectEntryKindDto::write(const SubjectEntryKindDto& k) {
  json::Ordered j = json::Ordered::object();
  std::visit(core::Overloaded{
                 [&](const SatDown& s) {
                   j["entry"] = "sat-down";
                   j["shared"] = s.shared;
                   j["added"] = s.added;
                 },
                 [&](const Corrected&) { j["entry"] = "corrected"; },
                 [&](const Retracted&) { j["entry"] = "retracted"; },
                 [&](const Flag& f) {
                   j["entry"] = "flag";
                   j["flag"] = Wire<FlagKindDto>::write(f.flag);
                   j["raised"] = f.raised;
                 },
                 [&](const Coverage& c) {
                   j["entry"] = "coverage";
                   j["settled"] = c.settled;
                 },
                 [&](const Bound&) { j["entry"] = "bound"; },
                 [&](const MovedOn& m) {
                   j["entry"] = "moved-on";
                   j["to"] = Wire<std::vector<SubjectPointerDto>>::write(m.to);
                 },
             },
             k.arm);
  return j;
}

TypeRef SubjectEntryDto::describe(TypeCollection& types) {
  return describe_named(
      types, kModule, "SubjectEntryDto", "One thing that happened to one person, spelled for the page.",
      [&](NamedType& t) {
        t.fields.push_back(pexa_core::wire::field<std::int64_t>(
            types, "atMs", "When the appending device said it happened, on its own clock. A display value only."));
        t.fields.push_back(pexa_core::wire::field<SubjectEntryKindDto>(types, "kind", "What happened."));
        t.fields.push_back(pexa_core::wire::field<bool>(types, "mine", "This machine is the one that appended it."));
        t.fields.push_back(pexa_core::wire::field<std::optional<ActorDto>>(
            types, "actor", "Who the record says made it; null on every entry when this machine holds no operator identity."));
        t.fields.push_back(pexa_core::wire::field<bool>(types, "undone", "A later entry took this one back."));
      });
}

json::Ordered SubjectEntryDto::write(const SubjectEntryDto& e) {
  json::Ordered j = json::Ordered::object();
  j["atMs"] = e.at_ms;
  j["kind"] = SubjectEntryKindDto::write(e.kind);
  j["mine"] = e.mine;
  j["actor"] = e.actor ? ActorDto::write(*e.actor) : json::Ordered(nullptr);
  j["undone"] = e.undone;
  return j;
}

}  // namespace pexa_scan::names::dto
