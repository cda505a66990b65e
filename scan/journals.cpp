#include "scan/journals.hpp"

#include <algorithm>
#include <cstdio>

#include "core/clock/payload.hpp"
#include "core/clock/saturate.hpp"
#include "scan/names/read.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/journal/journal_readers.hpp"
#include "store/walkup/walkup_annex_file.hpp"
#include "store/walkup/walkup_binding.hpp"

namespace pexa_scan {

namespace {

using pexa_core::clock::sat_add;
using pexa_core::clock::zone_ms;

struct Mark {
  std::string device;
  std::int64_t at_ms = 0;
  std::optional<ClockReading> clock;
  friend bool operator==(const Mark&, const Mark&) = default;
};

void zone_step(DeviceJournals& out, const std::string& device, std::optional<std::int32_t> minutes) {
  if (minutes) out.zones.try_emplace(device, *minutes);
}

}  // namespace

std::string day_of(std::int64_t ms) {
  std::int64_t z = ms / 86'400'000;
  if (ms % 86'400'000 < 0) --z;
  // Civil date of a day number, proleptic Gregorian.
  z += 719'468;
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const std::int64_t doe = z - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
                static_cast<long long>(d));
  return buf;
}

DeviceJournals journal_sessions(std::int64_t job, JournalsState log, const std::vector<JournalFileBytes>& files) {
  DeviceJournals out;
  out.log = std::move(log);
  std::set<std::string> shared;
  std::vector<Mark> marks;
  for (const auto& file : files) {
    const auto parsed = pexa_store::parse_journal(file.bytes);
    if (parsed.header && parsed.header->job_id != job) continue;
    const std::string& device = file.device;
    if (parsed.header && parsed.header->device_id == device) {
      out.actors[device] = parsed.header->actor_id;
      if (!out.studio) out.studio = parsed.header->studio_id;
    }
    out.devices.insert(device);
    const std::string code = pexa_core::clock::session_code(device, job);
    out.codes.insert(code);
    if (out.sessions.contains(code)) shared.insert(code);
    out.sessions[code] = device;
    for (const auto& rec : parsed.records) {
      if (const auto* e = std::get_if<pexa_core::event::LogEvent>(&rec.arm)) {
        if (e->device_id == device && e->job_id == job) zone_step(out, device, e->wall_offset_minutes);
      } else if (const auto* s = std::get_if<pexa_store::ClockSample>(&rec.arm)) {
        if (s->device_id != device) continue;
        zone_step(out, device, s->wall_offset_minutes);
        if (std::find(out.clock_samples.begin(), out.clock_samples.end(), *s) == out.clock_samples.end())
          out.clock_samples.push_back(*s);
      } else if (const auto* m = std::get_if<pexa_store::CalibrationMark>(&rec.arm)) {
        if (m->device_id != device) continue;
        if (m->clock) zone_step(out, device, m->clock->wall_offset_minutes);
        Mark k{m->device_id, m->at_ms, m->clock};
        if (std::find(marks.begin(), marks.end(), k) == marks.end()) marks.push_back(std::move(k));
      }
    }
  }
  for (const auto& code : shared) out.sessions.erase(code);
  for (auto& m : marks) {
    std::optional<std::int32_t> zone;
    if (m.clock)
      zone = m.clock->wall_offset_minutes;
    else if (auto z = out.zones.find(m.device); z != out.zones.end())
      zone = z->second;
    const std::int64_t local = zone ? sat_add(m.at_ms, zone_ms(*zone)) : m.at_ms;
    out.passes.push_back({std::move(m.device), std::move(m.clock), m.at_ms, day_of(local), zone});
  }
  return out;
}

DeviceJournals read_journals_for_scan(const std::filesystem::path& journal_dir, std::int64_t job,
                                      const pexa_store::PeerJournalSource& peers,
                                      std::optional<pexa_core::event::OwnBinder> binder) {
  JournalsState state;
  const auto events = pexa_store::read_job_events(journal_dir, peers, binder ? &*binder : nullptr);
  if (!events.ok())
    state.arm = JournalsState::CouldNotBeRead{};
  else if (*events)
    state.arm = **events;
  std::vector<JournalFileBytes> files;
  if (auto listed = peers(journal_dir); listed.ok())
    for (auto& p : *listed) files.push_back({std::move(p.device_id), std::move(p.text)});
  DeviceJournals out = journal_sessions(job, std::move(state), files);
  if (out.log.log()) out.binder = std::move(binder);
  return out;
}

DeviceJournals read_journals(const std::optional<std::filesystem::path>& journal_root, std::int64_t job,
                             const pexa_store::PeerJournalSource& peers,
                             std::optional<pexa_core::event::OwnBinder> binder) {
  if (!journal_root) return {};
  return read_journals_for_scan(*journal_root / std::to_string(job), job, peers, std::move(binder));
}

namespace {

// Who this machine begins a journal of the job as: the directory's person in the studio the job's
// names were pulled for. None without the directory, a readable roster or its studio.
std::optional<pexa_store::JournalAuthor> journal_author(const AnnexAt& annex, std::int64_t job) {
  const auto directory = annex.directory ? annex.directory() : std::nullopt;
  if (!directory) return std::nullopt;
  const auto cache = pexa_store::read_roster_cache(annex.roster_path, annex.key, annex.account, job);
  if (!cache || !cache->studio) return std::nullopt;
  const auto me = names::operator_for(*directory, cache->studio);
  if (!me) return std::nullopt;
  return pexa_store::JournalAuthor{me->actor_id, *cache->studio};
}

}  // namespace

DeviceJournals read_bound_journals(const std::filesystem::path& journal_dir, std::int64_t job,
                                   const pexa_store::PeerJournalSource& peers, const std::string& device_id,
                                   const std::optional<AnnexAt>& annex,
                                   const std::optional<pexa_platform::ClockReading>& clock) {
  if (!annex) return read_journals_for_scan(journal_dir, job, peers);
  auto binder = own_binder(device_id, annex->roster_path, annex->key, annex->account, job);
  // The pass opens the annex again and reads this machine's journal several times: on every
  // placement read it runs only when the annex holds a created walk-up to bind.
  if (clock && binder && !binder->created.empty())
    (void)pexa_store::bind_into_own_journal(annex->roster_path, annex->key, annex->account, job, journal_dir,
                                            device_id, *clock, [&]() { return journal_author(*annex, job); });
  return read_journals_for_scan(journal_dir, job, peers, std::move(binder));
}

std::optional<pexa_core::event::OwnBinder> own_binder(std::string device_id, const std::filesystem::path& roster_path,
                                                      const pexa_store::RosterKey& key, std::string_view account,
                                                      std::int64_t job) {
  auto annex = pexa_store::read_walkup_annex_at(roster_path, key, account, job);
  if (!annex) return std::nullopt;
  pexa_core::event::OwnBinder binder{std::move(device_id), {}};
  for (const auto& row : annex->rows) {
    if (row.provisional && std::holds_alternative<pexa_store::WireProviderState::Created>(row.provider.arm))
      binder.created.insert(*row.provisional);
  }
  return binder;
}

}  // namespace pexa_scan
