#include "scan/readiness.hpp"

namespace pexa_scan {

namespace {

using pexa_core::photo::Against;
using pexa_core::photo::TagState;

void readings_by_row(const std::vector<const PhotoRow*>& readable, const RosterState& roster,
                     std::vector<std::pair<std::string, std::optional<SubjectRefs>>>& out,
                     std::set<std::string>* checking);

bool against_nothing(const Against& a) { return !a.codes_at_ms && !a.roster_at_ms && a.codes == 0 && a.roster == 0; }

CodeStateClass re_reading(const RosterState& r) {
  return r.re_reading_owed ? CodeStateClass::Checking : CodeStateClass::Stale;
}

}  // namespace

RosterState::Held held_of(const pexa_core::CodeIndex& t) {
  return {t.against.codes_at_ms, t.against.roster_at_ms, t.against.codes, t.against.roster, t.roster_ids, t.coded};
}

bool reading_current(const Against& a, const RosterState::Held& h) {
  if (a.codes_at_ms) return h.codes_at_ms == a.codes_at_ms && h.roster_at_ms == a.roster_at_ms;
  if (a.roster_at_ms) return !h.codes_at_ms && h.roster_at_ms == a.roster_at_ms;
  return a.codes == h.codes && a.roster == h.roster;
}

CodeStateClass code_state_class(const PhotoRow& row, const RosterState& roster) {
  const auto& arm = row.tag.arm;
  if (std::holds_alternative<TagState::NotRead>(arm)) return CodeStateClass::NotRead;
  if (std::holds_alternative<TagState::Untagged>(arm)) return CodeStateClass::Untagged;
  if (std::holds_alternative<TagState::Unreadable>(arm)) return CodeStateClass::Unreadable;
  if (!roster.held) return roster.key_unreachable ? CodeStateClass::NoKey : CodeStateClass::NotOnThisMachine;
  const auto& h = *roster.held;
  if (std::holds_alternative<TagState::Unresolved>(arm)) return re_reading(roster);
  if (const auto* s = std::get_if<TagState::Subjects>(&arm)) {
    if (reading_current(s->against, h)) return CodeStateClass::Current;
    for (auto id : s->subjects)
      if (!h.roster_subjects.contains(id) || !h.coded_subjects.contains(id)) return CodeStateClass::NoLongerMatches;
    return against_nothing(s->against) ? CodeStateClass::Stale : re_reading(roster);
  }
  const auto& u = std::get<TagState::Unknown>(arm);
  if (reading_current(u.against, h)) return CodeStateClass::Current;
  return against_nothing(u.against) ? CodeStateClass::Stale : re_reading(roster);
}

std::vector<const PhotoRow*> readiness_rows(const PhotoIndex& rows) {
  std::vector<const PhotoRow*> out;
  out.reserve(rows.size());
  for (const auto& [id, row] : rows)
    if (row.meta.ok()) out.push_back(&row);
  return out;
}

CodeReadiness code_readiness(const std::vector<const PhotoRow*>& shown, const RosterState& roster) {
  CodeReadiness c;
  for (const auto* row : shown) {
    if (!row->meta.ok()) continue;
    switch (code_state_class(*row, roster)) {
      case CodeStateClass::NotRead: bump(c.not_read); break;
      case CodeStateClass::NotOnThisMachine: bump(c.unresolved); break;
      case CodeStateClass::Checking:
      case CodeStateClass::Stale:
      case CodeStateClass::NoLongerMatches:
      case CodeStateClass::NoKey: bump(c.stale); break;
      case CodeStateClass::Unreadable: bump(c.unreadable); break;
      case CodeStateClass::Untagged:
      case CodeStateClass::Current: break;
    }
  }
  return c;
}

std::set<std::string> readiness_of(const PhotoIndex& rows, const RosterState& roster, CodeStateClass c) {
  return readiness_of(readiness_rows(rows), roster, c);
}

std::set<std::string> readiness_of(const std::vector<const PhotoRow*>& readable, const RosterState& roster,
                                   CodeStateClass c) {
  std::set<std::string> out;
  for (const auto* row : readable)
    if (code_state_class(*row, roster) == c) out.insert(out.end(), row->id);
  return out;
}

std::vector<std::pair<std::string, std::optional<SubjectRefs>>> readiness_by_row(const PhotoIndex& rows,
                                                                                  const RosterState& roster) {
  return readiness_by_row(readiness_rows(rows), roster);
}

std::vector<std::pair<std::string, std::optional<SubjectRefs>>> readiness_by_row(
    const std::vector<const PhotoRow*>& readable, const RosterState& roster) {
  std::vector<std::pair<std::string, std::optional<SubjectRefs>>> out;
  readings_by_row(readable, roster, out, nullptr);
  return out;
}

MatcherReadings matcher_readings(const std::vector<const PhotoRow*>& readable, const RosterState& roster) {
  MatcherReadings m;
  readings_by_row(readable, roster, m.by_row, &m.checking);
  return m;
}

namespace {

void readings_by_row(const std::vector<const PhotoRow*>& readable, const RosterState& roster,
                     std::vector<std::pair<std::string, std::optional<SubjectRefs>>>& out,
                     std::set<std::string>* checking) {
  for (const auto* row : readable) {
    const auto c = code_state_class(*row, roster);
    if (checking && c == CodeStateClass::Checking) checking->insert(checking->end(), row->id);
    if (c == CodeStateClass::Untagged) continue;
    std::optional<SubjectRefs> subjects;
    const auto* s = std::get_if<TagState::Subjects>(&row->tag.arm);
    if (s && (c == CodeStateClass::Checking || c == CodeStateClass::Current)) {
      subjects.emplace();
      for (auto id : s->subjects) subjects->push_back(pexa_core::event::SubjectRef::issued(id));
    }
    out.emplace_back(row->id, std::move(subjects));
  }
}

}  // namespace

std::uint32_t readiness_by_job(const PhotoIndex& rows, const RosterState& roster, const std::set<std::string>& photos) {
  std::uint32_t n = 0;
  if (photos.empty()) return n;
  for (const auto& [id, subjects] : readiness_by_row(rows, roster))
    if (!subjects && photos.contains(id)) bump(n);
  return n;
}

}  // namespace pexa_scan
