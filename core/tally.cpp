#include "core/tally.hpp"

#include <algorithm>
#include <array>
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
  const event::tables::JobTables records(log.events, key.job_id);
  std::vector<std::uint32_t> tap_groups;
  const event::TapIndex index = event::tables::tap_index_from(records, &tap_groups);
  const std::optional<std::uint32_t> own_device = records.devices().find(key.device_id);

  // Rows of the job's own taps and group taps, in id order (group numbers follow it).
  struct Row {
    const event::IndexedTap* tap;
    std::uint32_t group;
  };
  std::vector<Row> rows;
  rows.reserve(index.taps.size());
  for (std::size_t i = 0; i < index.taps.size(); ++i) {
    const auto held = records.events(tap_groups[i]);
    const bool is_tap = std::any_of(held.begin(), held.end(), [](const LogEvent* e) {
      return e->kind.is<LogEventKind::Tap>() || e->kind.is<LogEventKind::GroupTap>();
    });
    if (is_tap) rows.push_back(Row{&index.taps[i], tap_groups[i]});
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.group < b.group; });

  // The record with the last word on a row: the walk stops where the chain branches or ends.
  auto final_group = [&records](const Row& row) {
    std::uint32_t current = row.group;
    for (std::uint32_t step = 0; step < row.tap->supersessions; ++step) {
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

  // Every (subject, row) filing, then each subject's filings in row order.
  struct Filing {
    const SubjectRef* subject;
    std::uint32_t row;
  };
  std::vector<Filing> filings;
  std::vector<Author> authors(rows.size());
  std::vector<std::uint32_t> finals(rows.size());
  std::vector<bool> mine(rows.size());
  std::vector<OwnGroupTap> own_group_taps;
  for (std::uint32_t k = 0; k < rows.size(); ++k) {
    const Row& row = rows[k];
    const std::uint32_t last = finals[k] = final_group(row);
    Author author = Author::Other;
    if (on_own_device(last)) {
      author = Author::OwnDevice;
    } else if (actor_id && records.groups() > 0 && by_actor(row.group) && by_actor(last)) {
      author = Author::SameOperator;
    }
    authors[k] = author;
    mine[k] = actor_id ? by_actor(row.group) : on_own_device(row.group);

    if (const auto* g = row.tap->subject.get<TapSubject::Group>()) {
      if (author == Author::OwnDevice) {
        own_group_taps.push_back(OwnGroupTap{g->field, g->anchor, records.id(last).owned(), row.tap->wall_ms});
      }
      continue;
    }
    if (const SubjectSet* named = row.tap->subject.named()) {
      for (const SubjectRef& subject : *named) filings.push_back(Filing{&subject, k});
    }
  }
  // By subject, then row; issued subjects compare by id without a visit.
  std::sort(filings.begin(), filings.end(), [](const Filing& a, const Filing& b) {
    const auto* x = std::get_if<SubjectRef::Issued>(&a.subject->arm);
    const auto* y = std::get_if<SubjectRef::Issued>(&b.subject->arm);
    if (x && y) {
      if (x->subject_id != y->subject_id) return x->subject_id < y->subject_id;
    } else if (const auto order = *a.subject <=> *b.subject; order != 0) {
      return order < 0;
    }
    return a.row < b.row;
  });

  std::vector<SubjectMark> marks;
  // Subjects named by two or more of the reader's own taps.
  std::vector<const SubjectRef*> retapped_subjects;
  for (std::size_t i = 0; i < filings.size();) {
    std::size_t j = i;
    SubjectMark mark;
    mark.subject = *filings[i].subject;
    std::uint32_t mine_count = 0;
    for (; j < filings.size() && *filings[j].subject == *filings[i].subject; ++j) {
      const std::uint32_t k = filings[j].row;
      const event::IndexedTap& tap = *rows[k].tap;
      if (mine[k]) mine_count = plus(mine_count, 1);
      auto add_peer = [&tap](std::optional<PeerTaps>& part) {
        if (!part) {
          part = PeerTaps{tap.wall_ms, 1};
        } else {
          part->taps = plus(part->taps, 1);
          part->at_ms = std::max(part->at_ms, tap.wall_ms);
        }
      };
      switch (authors[k]) {
        case Author::OwnDevice: {
          const std::uint32_t taps = mark.own ? plus(mark.own->taps, 1) : 1;
          mark.own = OwnTaps{records.id(finals[k]).owned(), *tap.subject.named(), mark.subject, tap.wall_ms, taps};
          break;
        }
        case Author::SameOperator:
          add_peer(mark.same_operator);
          break;
        case Author::Other:
          add_peer(mark.others);
          break;
      }
    }
    if (mine_count > 1) retapped_subjects.push_back(filings[i].subject);
    marks.push_back(std::move(mark));
    i = j;
  }

  const auto all_ends = event::session_ends(log.events, event::contested_positions(log.events));
  const auto ends = all_ends.find(event::DeviceKeyView{key.job_id, key.device_id});

  std::optional<LastOwnTap> last_own_tap;
  const auto newest = std::find_if(rows.rbegin(), rows.rend(), [&](const Row& r) { return on_own_device(r.group); });
  if (newest != rows.rend()) {
    const event::IndexedTap& row = *newest->tap;
    const bool standing = row.subject.is<TapSubject::Named>() || row.subject.is<TapSubject::Group>();
    bool ended_after = false;
    if (ends != all_ends.end()) {
      for (const auto* list : {&ends->second.standing, &ends->second.uncertain, &ends->second.retracted}) {
        for (const auto& pair : *list) ended_after = ended_after || pair.seq > row.id.seq;
      }
    }
    const std::uint32_t last = final_group(*newest);
    if (standing && !ended_after && on_own_device(last)) {
      bool retapped = false;
      if (const SubjectSet* named = row.subject.named()) {
        retapped = std::any_of(named->begin(), named->end(), [&](const SubjectRef& s) {
          return std::any_of(retapped_subjects.begin(), retapped_subjects.end(),
                             [&s](const SubjectRef* r) { return *r == s; });
        });
      }
      last_own_tap = LastOwnTap{records.id(last).owned(), row.subject, row.wall_ms, retapped};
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
  out.bindings = index.bindings;
  out.flags = event::flag_resolutions(log.events, key.device_id, key.job_id);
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
