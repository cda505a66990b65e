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
using event::tables::IdView;
using event::tables::id_view;

constexpr std::uint32_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

std::uint32_t plus(std::uint32_t a, std::uint32_t b) { return a > kMaxCount - b ? kMaxCount : a + b; }

enum class Author { OwnDevice, SameOperator, Other };

struct ByRef {
  bool operator()(const SubjectRef* a, const SubjectRef* b) const { return *a < *b; }
};

struct Mark {
  SubjectMark mark;
  std::uint32_t mine = 0;
};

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
  const event::TapIndex index = event::tap_index(log.events, key.job_id);

  // Rows of the job's own taps and group taps, in id order.
  std::vector<const event::IndexedTap*> rows;
  for (const auto& row : index.taps) {
    const auto held = records.events.find(id_view(row.id));
    const bool is_tap = std::any_of(held.begin(), held.end(), [](const auto& r) {
      return r.value->kind.template is<LogEventKind::Tap>() || r.value->kind.template is<LogEventKind::GroupTap>();
    });
    if (is_tap) rows.push_back(&row);
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const event::IndexedTap* a, const event::IndexedTap* b) { return a->id < b->id; });

  // The record with the last word on a row: the walk stops where the chain branches or ends.
  auto final_id = [&records](const event::IndexedTap& row) {
    IdView current = id_view(row.id);
    for (std::uint32_t step = 0; step < row.supersessions; ++step) {
      const auto next = records.superseded_by.find(current);
      if (next.size() != 1) break;
      current = next.front().value;
    }
    return current;
  };
  auto single_actor = [&records](const IdView& id) -> const std::string* {
    const auto held = records.events.find(id);
    return held.size() == 1 ? &held.front().value->actor_id : nullptr;
  };

  std::map<const SubjectRef*, Mark, ByRef> marks;
  std::vector<OwnGroupTap> own_group_taps;
  for (const event::IndexedTap* row : rows) {
    const IdView last = final_id(*row);
    Author author = Author::Other;
    if (last.device == key.device_id) {
      author = Author::OwnDevice;
    } else if (actor_id && !records.events.empty()) {
      const std::string* own = single_actor(id_view(row->id));
      const std::string* fin = single_actor(last);
      if (own && *own == *actor_id && fin && *fin == *actor_id) author = Author::SameOperator;
    }
    bool mine = false;
    if (actor_id) {
      const std::string* own = single_actor(id_view(row->id));
      mine = own && *own == *actor_id;
    } else {
      mine = row->id.device == key.device_id;
    }

    if (const auto* g = row->subject.get<TapSubject::Group>()) {
      if (author == Author::OwnDevice) own_group_taps.push_back(OwnGroupTap{g->field, g->anchor, last.owned(), row->wall_ms});
      continue;
    }
    const SubjectSet* named = row->subject.named();
    if (!named) continue;
    for (const SubjectRef& subject : *named) {
      auto [it, created] = marks.try_emplace(&subject);
      Mark& m = it->second;
      if (created) m.mark.subject = subject;
      if (mine) m.mine = plus(m.mine, 1);
      auto add_peer = [row](std::optional<PeerTaps>& part) {
        if (!part) {
          part = PeerTaps{row->wall_ms, 1};
        } else {
          part->taps = plus(part->taps, 1);
          part->at_ms = std::max(part->at_ms, row->wall_ms);
        }
      };
      switch (author) {
        case Author::OwnDevice: {
          const std::uint32_t taps = m.mark.own ? plus(m.mark.own->taps, 1) : 1;
          m.mark.own = OwnTaps{last.owned(), *named, subject, row->wall_ms, taps};
          break;
        }
        case Author::SameOperator:
          add_peer(m.mark.same_operator);
          break;
        case Author::Other:
          add_peer(m.mark.others);
          break;
      }
    }
  }

  const auto all_ends = event::session_ends(log.events, event::contested_positions(log.events));
  const auto ends = all_ends.find(event::DeviceKeyView{key.job_id, key.device_id});

  std::optional<LastOwnTap> last_own_tap;
  const auto newest = std::find_if(rows.rbegin(), rows.rend(),
                                   [&key](const event::IndexedTap* r) { return r->id.device == key.device_id; });
  if (newest != rows.rend()) {
    const event::IndexedTap& row = **newest;
    const bool standing = row.subject.is<TapSubject::Named>() || row.subject.is<TapSubject::Group>();
    bool ended_after = false;
    if (ends != all_ends.end()) {
      for (const auto* list : {&ends->second.standing, &ends->second.uncertain, &ends->second.retracted}) {
        for (const auto& pair : *list) ended_after = ended_after || pair.seq > row.id.seq;
      }
    }
    const IdView last = final_id(row);
    if (standing && !ended_after && last.device == key.device_id) {
      bool retapped = false;
      if (const SubjectSet* named = row.subject.named()) {
        for (const SubjectRef& s : *named) {
          const auto m = marks.find(&s);
          if (m != marks.end() && m->second.mine > 1) {
            retapped = true;
            break;
          }
        }
      }
      last_own_tap = LastOwnTap{last.owned(), row.subject, row.wall_ms, retapped};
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
  out.marks.reserve(marks.size());
  for (auto& [ref, m] : marks) out.marks.push_back(std::move(m.mark));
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
