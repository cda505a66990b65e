#include "core/tally.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <map>

#include "core/event_tables.hpp"

namespace pexa_core::tally {

namespace {

using event::LogEvent;
using event::LogEventKind;

constexpr std::uint32_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

std::uint32_t plus(std::uint32_t a, std::uint32_t b) { return a > kMaxCount - b ? kMaxCount : a + b; }

enum class Author { OwnDevice, SameOperator, Other };


}  // namespace

std::uint32_t SubjectMark::taps() const {
  std::uint32_t n = 0;
  if (own) n = plus(n, own->taps);
  if (same_operator) n = plus(n, same_operator->taps);
  if (others) n = plus(n, others->taps);
  return n;
}

std::optional<std::int64_t> SubjectMark::latest_at_ms() const {
  std::optional<std::int64_t> at;
  for (std::optional<std::int64_t> part : {own ? std::optional(own->at_ms) : std::nullopt,
                                           same_operator ? std::optional(same_operator->at_ms) : std::nullopt,
                                           others ? std::optional(others->at_ms) : std::nullopt}) {
    if (part && (!at || *part > *at)) at = part;
  }
  return at;
}

JobTally tally(const MergedLog& log, const TallyKey& key, std::optional<std::string_view> actor_id) {
  using event::tables::JobTables;
  using event::tables::ResolvedTap;
  const JobTables records(log.events, key.job_id);
  const event::tables::TapResolution resolved = event::tables::resolve_taps(records);
  const std::optional<std::uint32_t> own_device = records.devices().find(key.device_id);

  // Rows of the job's own taps and group taps, in id order (group numbers follow it).
  constexpr std::uint16_t kTaps = JobTables::bit<LogEventKind::Tap>() | JobTables::bit<LogEventKind::GroupTap>();
  std::vector<const ResolvedTap*> rows;
  rows.reserve(resolved.taps.size());
  for (const ResolvedTap& t : resolved.taps) {
    if (records.arms(t.group) & kTaps) rows.push_back(&t);
  }

  // The record with the last word on a row: the walk stops where the chain branches or ends.
  auto final_group = [&records](const ResolvedTap& row) {
    std::uint32_t current = row.group;
    for (std::uint32_t step = 0; step < row.supersessions; ++step) {
      const auto next = records.superseded_by(current);
      if (next.size() != 1) break;
      current = next.front();
    }
    return current;
  };
  auto on_own_device = [&](std::uint32_t g) { return own_device && records.key(g).device == *own_device; };
  auto by_actor = [&](std::uint32_t g) {
    const auto held = records.events(g);
    return held.size() == 1 && held.front()->actor_id == *actor_id;
  };

  // What the marks read of a row.
  struct RowInfo {
    std::int64_t wall_ms;
    const SubjectSet* named;  // walk-ups replaced; null unless the row names people
    std::uint32_t last;       // the group with the last word
    Author author;
    bool mine;
  };
  std::vector<RowInfo> info(rows.size());
  std::deque<SubjectSet> replaced_sets;

  // Every (subject, row) filing, then each subject's filings in row order. Issued subjects carry
  // their id, so that sorting them reads nothing else; walk-ups are few and sort on their own.
  struct Filing {
    std::int64_t id;
    std::uint32_t row;
    const SubjectRef* subject;
  };
  std::vector<Filing> issued;
  std::vector<Filing> walk_ups;
  std::vector<OwnGroupTap> own_group_taps;
  for (std::uint32_t k = 0; k < rows.size(); ++k) {
    const ResolvedTap& row = *rows[k];
    RowInfo& r = info[k];
    r.wall_ms = row.wall_ms;
    r.named = nullptr;
    r.last = final_group(row);
    r.author = Author::Other;
    if (on_own_device(r.last)) {
      r.author = Author::OwnDevice;
    } else if (actor_id && records.groups() > 0 && by_actor(row.group) && by_actor(r.last)) {
      r.author = Author::SameOperator;
    }
    r.mine = actor_id ? by_actor(row.group) : on_own_device(row.group);

    if (row.arm == ResolvedTap::Arm::Group) {
      if (r.author == Author::OwnDevice) {
        const auto& g = *records.events(row.group).front()->kind.get<LogEventKind::GroupTap>();
        own_group_taps.push_back(OwnGroupTap{g.field.text(), g.anchor, records.id(r.last).owned(), row.wall_ms});
      }
      continue;
    }
    if (row.arm != ResolvedTap::Arm::Named) continue;
    std::optional<SubjectSet> replaced;
    r.named = resolved.settle(records, row, replaced);
    if (replaced) r.named = &replaced_sets.emplace_back(std::move(*replaced));
    if (!r.named) continue;
    for (const SubjectRef& subject : *r.named) {
      if (const auto* i = std::get_if<SubjectRef::Issued>(&subject.arm)) {
        issued.push_back(Filing{i->subject_id, k, &subject});
      } else {
        walk_ups.push_back(Filing{0, k, &subject});
      }
    }
  }
  // Filed in row order, so a sort that keeps ties in place leaves each subject's rows ascending.
  event::tables::sort_by_key(issued, [](const Filing& f) { return event::tables::ordered_key(f.id); });
  std::stable_sort(walk_ups.begin(), walk_ups.end(),
                   [](const Filing& a, const Filing& b) { return *a.subject < *b.subject; });

  std::vector<SubjectMark> marks;
  // Subjects named by two or more of the reader's own taps.
  std::vector<const SubjectRef*> retapped_subjects;
  auto mark_runs = [&](const std::vector<Filing>& filings, auto same_subject) {
    for (std::size_t i = 0; i < filings.size();) {
      std::size_t j = i;
      SubjectMark mark;
      mark.subject = *filings[i].subject;
      std::uint32_t mine_count = 0;
      std::uint32_t own_taps = 0;
      std::uint32_t last_own = 0;
      for (; j < filings.size() && same_subject(filings[j], filings[i]); ++j) {
        const std::uint32_t k = filings[j].row;
        const RowInfo& r = info[k];
        if (r.mine) mine_count = plus(mine_count, 1);
        auto add_peer = [&r](std::optional<PeerTaps>& part) {
          if (!part) {
            part = PeerTaps{r.wall_ms, 1};
          } else {
            part->taps = plus(part->taps, 1);
            part->at_ms = std::max(part->at_ms, r.wall_ms);
          }
        };
        switch (r.author) {
          case Author::OwnDevice:
            own_taps = plus(own_taps, 1);
            last_own = k;
            break;
          case Author::SameOperator:
            add_peer(mark.same_operator);
            break;
          case Author::Other:
            add_peer(mark.others);
            break;
        }
      }
      if (own_taps > 0) {
        // The latest of this device's taps has the last word.
        const RowInfo& r = info[last_own];
        mark.own = OwnTaps{records.id(r.last).owned(), *r.named, mark.subject, r.wall_ms, own_taps};
      }
      if (mine_count > 1) retapped_subjects.push_back(filings[i].subject);
      marks.push_back(std::move(mark));
      i = j;
    }
  };
  mark_runs(issued, [](const Filing& a, const Filing& b) { return a.id == b.id; });
  mark_runs(walk_ups, [](const Filing& a, const Filing& b) { return *a.subject == *b.subject; });

  // Session ends of the job's devices, read from the job's own records.
  const auto all_ends = event::tables::session_ends_of(
      records.of_kind<LogEventKind::Void>(), records.of_kind<LogEventKind::SessionEnd>(),
      [&records](const LogEvent& e) { return records.contested(records.group_of(e)); });
  const auto ends = all_ends.find(event::DeviceKeyView{key.job_id, key.device_id});

  std::optional<LastOwnTap> last_own_tap;
  const auto newest = std::find_if(rows.rbegin(), rows.rend(), [&](const ResolvedTap* r) { return on_own_device(r->group); });
  if (newest != rows.rend()) {
    const ResolvedTap& row = **newest;
    const RowInfo& r = info[static_cast<std::size_t>(rows.rend() - newest) - 1];
    const bool standing = r.named || row.arm == ResolvedTap::Arm::Group;
    const std::uint64_t row_seq = records.key(row.group).seq;
    bool ended_after = false;
    if (ends != all_ends.end()) {
      for (const auto* list : {&ends->second.standing, &ends->second.uncertain, &ends->second.retracted}) {
        for (const auto& pair : *list) ended_after = ended_after || pair.seq > row_seq;
      }
    }
    if (standing && !ended_after && on_own_device(r.last)) {
      bool retapped = false;
      if (r.named) {
        retapped = std::any_of(r.named->begin(), r.named->end(), [&](const SubjectRef& s) {
          return std::any_of(retapped_subjects.begin(), retapped_subjects.end(),
                             [&s](const SubjectRef* x) { return *x == s; });
        });
      }
      last_own_tap = LastOwnTap{records.id(r.last).owned(), resolved.subject(records, row), row.wall_ms, retapped};
    }
  }

  SessionEndReading session_end{SessionEndReading::NotEnded{}};
  if (ends != all_ends.end()) {
    const auto& s = ends->second;
    if (s.standing.size() == 1 && s.uncertain.empty()) {
      session_end.arm = SessionEndReading::Ended{EventId{key.device_id, s.standing.front().seq}};
    } else if (!s.standing.empty() || !s.uncertain.empty()) {
      std::vector<EventId> ids;
      for (const auto* list : {&s.standing, &s.uncertain}) {
        for (const auto& pair : *list) {
          if (ids.empty() || ids.back().seq != pair.seq) ids.push_back(EventId{key.device_id, pair.seq});
        }
      }
      session_end.arm = SessionEndReading::Uncertain{std::move(ids)};
    }
  }

  std::array<std::uint32_t, event::kFindingKinds> counts{};
  for (const auto& f : log.findings) {
    auto& n = counts[static_cast<std::size_t>(f.kind())];
    n = plus(n, 1);
  }
  FindingCounts finding_counts;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] > 0) finding_counts.emplace_back(static_cast<Finding::Kind>(i), counts[i]);
  }

  JobTally out;
  out.device_id = key.device_id;
  out.job_id = key.job_id;
  out.marks = std::move(marks);
  out.finding_counts = std::move(finding_counts);
  out.bindings = event::single_bindings(resolved.bindings);
  out.flags = event::tables::flag_resolutions_of(records.of_kind<LogEventKind::SubjectFlag>(), key.device_id, key.job_id);
  out.own_group_taps = std::move(own_group_taps);
  out.last_own_tap = std::move(last_own_tap);
  out.session_end = std::move(session_end);
  return out;
}

OpenTally tally_for_open(const MergedLog& log, const TallyKey& key, std::optional<std::string_view> actor_id) {
  JobTally t = tally(log, key, actor_id);
  OpenTally out;
  out.device_id = std::move(t.device_id);
  out.job_id = t.job_id;
  for (auto& m : t.marks) {
    if (m.own) out.own_marks.push_back(std::move(*m.own));
  }
  out.finding_counts = std::move(t.finding_counts);
  out.flags = std::move(t.flags);
  out.own_group_taps = std::move(t.own_group_taps);
  out.last_own_tap = std::move(t.last_own_tap);
  out.session_end = std::move(t.session_end);
  return out;
}

}  // namespace pexa_core::tally
