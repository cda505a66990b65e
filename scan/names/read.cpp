#include "scan/names/read.hpp"

#include <set>

#include "core/overloaded.hpp"
#include "core/tally.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/journal/journal_readers.hpp"
#include "store/walkup/walkup_annex_file.hpp"

namespace pexa_scan::names {

namespace fs = std::filesystem;
using pexa_core::err;
using pexa_session::directory::MemberDirectory;

namespace {

constexpr std::string_view kProvider = "gotphoto";

SubjectsRefusal refusal_of(const pexa_store::RosterCacheFault& fault) {
  namespace f = pexa_store::cache_fault;
  return std::visit(pexa_core::Overloaded{
                        [](const f::Missing&) { return SubjectsRefusal::NotHere; },
                        [](const f::Version&) { return SubjectsRefusal::WrittenByANewerBuild; },
                        [](const f::ZeroKey&) { return SubjectsRefusal::NoKey; },
                        [](const auto&) { return SubjectsRefusal::CouldNotBeRead; },
                    },
                    fault.arm);
}

// The studios of the photo platform, the job's own first.
std::vector<const pexa_session::directory::Studio*> studios_of(const MemberDirectory& d,
                                                               std::optional<std::int64_t> studio) {
  std::vector<const pexa_session::directory::Studio*> out;
  for (const auto& p : d.providers) {
    if (p.provider != kProvider) continue;
    for (const auto& s : p.studios) {
      if (studio && s.studio == static_cast<std::uint64_t>(*studio)) out.insert(out.begin(), &s);
    }
  }
  return out;
}

// Taps and standing flags per subject reference, from the job's tally.
void fold_tally(Opened& o, const pexa_core::tally::JobTally& tally) {
  for (const auto& mark : tally.marks) {
    const std::uint32_t taps = mark.taps();
    if (taps == 0) continue;
    o.taps[mark.subject] = TapCount{taps, mark.latest_at_ms().value_or(0)};
  }
  std::map<SubjectRef, std::set<FlagKind>> standing;
  for (const auto& r : tally.flags.resolutions) {
    if (r.state == pexa_core::event::FlagState::Raised) standing[r.subject].insert(r.flag);
  }
  for (auto& [ref, kinds] : standing) o.flags[ref] = std::vector<FlagKind>(kinds.begin(), kinds.end());
}

}  // namespace

std::optional<OperatorIdentity> operator_for(const MemberDirectory& d, std::optional<std::int64_t> studio) {
  for (const auto* s : studios_of(d, studio)) {
    for (const auto& m : s->members)
      if (m.person_id == d.person_id) return OperatorIdentity{m.person_id, m.display_name};
  }
  for (const auto& p : d.providers)
    for (const auto& s : p.studios)
      for (const auto& m : s.members)
        if (m.person_id == d.person_id) return OperatorIdentity{m.person_id, m.display_name};
  return std::nullopt;
}

std::optional<MemberNames> members_for(const MemberDirectory& d, std::optional<std::int64_t> studio) {
  const auto studios = studios_of(d, studio);
  if (!studio || studios.empty()) return std::nullopt;
  MemberNames names;
  names.valid_until_ms = d.expires_at_ms;
  for (const auto& m : studios.front()->members)
    names.members.push_back(dto::DirectoryMember{m.person_id, m.display_name, m.removed_at_ms.has_value()});
  return names;
}

pexa_core::Result<Opened, SubjectsRefusal> read_job_tally(const fs::path& roster_path, const std::string& account,
                                                          const pexa_store::RosterKey& key, std::int64_t job,
                                                          const std::optional<JournalsPlace>& journals,
                                                          const std::optional<MemberDirectory>& directory) {
  auto cache = pexa_store::read_roster_cache(roster_path, key, account, job);
  if (!cache) return err(refusal_of(cache.error()));
  if (cache->roster.subjects.empty()) return err(SubjectsRefusal::NobodyOnThisJob);

  Opened o;
  o.account = account;
  o.job = job;
  o.studio = cache->studio;
  o.pulled_at_ms = cache->pulled_at_ms;
  o.dimensions = cache->roster.dimensions;
  o.listed.reserve(cache->roster.subjects.size());
  for (auto& s : cache->roster.subjects) o.listed.emplace_back(std::move(s));
  // The walk-ups this machine knows of, where their annex opens.
  if (auto annex = pexa_store::read_walkup_annex_at(roster_path, key, account, job)) {
    for (const auto& row : annex->rows) o.listed.push_back(Listed::walk_up(row));
  }
  o.directory_held = directory.has_value();
  if (directory) {
    o.me = operator_for(*directory, o.studio);
    o.members = members_for(*directory, o.studio);
  }

  if (!journals) return o;
  o.device_id = journals->device_id;
  auto read = pexa_store::read_job_journals(journals->dir, job, journals->device_id, pexa_store::list_peer_journals);
  if (!read) {
    o.journals.state = JournalsRead::State::CouldNotBeRead;
    return o;
  }
  o.journals.state = read->peers_hold_records ? JournalsRead::State::Read : JournalsRead::State::NothingHere;
  o.log = std::make_shared<const HeldLog>(read->log ? std::move(*read->log) : pexa_core::event::MergedLog{}, job);
  std::optional<std::string_view> actor;
  if (o.me) actor = o.me->actor_id;
  fold_tally(o, pexa_core::tally::tally(o.log->merged, {journals->device_id, job}, actor));
  return o;
}

}  // namespace pexa_scan::names
