#include "core/decided.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace pexa_core::matching {

namespace {

// Where a photo sits in the plan, to rebuild its row from.
struct Place {
  std::optional<std::int64_t> corrected_ms;
  std::string body;
  std::int64_t shot_at_ms = 0;
  FrameStatus status = FrameStatus::Uncalibrated;
};

std::optional<std::int64_t> bound_subject(const output::MatchPlan& plan, const event::ProvisionalRef& ref) {
  for (const auto& b : plan.bindings)
    if (b.provisional == ref) return b.subject_id;
  return std::nullopt;
}

// The photos naming more people than the ceiling, each once, with how many it names. The
// deliveries come in a few stretches each in photo order: the stretches are merged into one order
// (more than a few are sorted instead), so that each photo's deliveries lie together, and only a
// photo delivered more often than the ceiling has its people counted.
void over_ceiling(const std::vector<output::Delivery>& deliveries, std::uint32_t ceiling,
                  std::vector<output::Blocker>& blockers) {
  if (deliveries.size() <= ceiling) return;
  std::vector<const output::Delivery*> by_photo;
  by_photo.reserve(deliveries.size());
  std::vector<std::size_t> stretches{0};
  for (const auto& d : deliveries) {
    if (!by_photo.empty() && d.photo < by_photo.back()->photo) stretches.push_back(by_photo.size());
    by_photo.push_back(&d);
  }
  const auto before = [](const output::Delivery* a, const output::Delivery* b) { return a->photo < b->photo; };
  constexpr std::size_t kMerged = 8;
  if (stretches.size() > kMerged) {
    std::sort(by_photo.begin(), by_photo.end(), before);
  } else {
    for (std::size_t i = 1; i < stretches.size(); ++i) {
      const auto end = i + 1 < stretches.size() ? by_photo.begin() + static_cast<std::ptrdiff_t>(stretches[i + 1])
                                                : by_photo.end();
      std::inplace_merge(by_photo.begin(), by_photo.begin() + static_cast<std::ptrdiff_t>(stretches[i]), end, before);
    }
  }
  std::vector<std::int64_t> named;
  for (std::size_t i = 0; i < by_photo.size();) {
    std::size_t j = i + 1;
    while (j < by_photo.size() && by_photo[j]->photo == by_photo[i]->photo) ++j;
    if (j - i > ceiling) {
      named.clear();
      for (std::size_t k = i; k < j; ++k) named.push_back(by_photo[k]->subject_id);
      std::sort(named.begin(), named.end());
      const auto people = static_cast<std::size_t>(std::unique(named.begin(), named.end()) - named.begin());
      if (people > ceiling) blockers.emplace_back(output::OverSubjectCeiling{by_photo[i]->photo, people, ceiling});
    }
    i = j;
  }
}

}  // namespace

output::GateOutcome apply_decisions(output::MatchPlan plan, std::span<const DecidedRow> rows, bool check_ceiling,
                                    std::uint32_t ceiling) {
  std::map<std::string, const DecidedRow*> decided;
  for (const auto& r : rows) decided.insert_or_assign(r.photo, &r);

  // Where each decided photo first sits in the plan; the photos nobody decided on are not looked at.
  std::map<std::string, Place> places;
  if (!decided.empty()) {
    const auto place = [&](const std::string& photo, auto&& make) {
      if (decided.contains(photo) && !places.contains(photo)) places.emplace(photo, make());
    };
    for (const auto& d : plan.deliveries)
      place(d.photo, [&] { return Place{d.corrected_ms, d.body, d.shot_at_ms, FrameStatus::Assigned}; });
    for (const auto& g : plan.group_frames) place(g.photo, [&] { return Place{g.corrected_ms, g.body, g.shot_at_ms, g.status}; });
    for (const auto& u : plan.undelivered) place(u.photo, [&] { return Place{u.corrected_ms, u.body, u.shot_at_ms, u.status}; });
  }

  std::vector<output::Blocker> blockers;
  // The decided delivery of each photo the operator filed under somebody, or none.
  std::map<std::string, std::optional<output::Delivery>> replacement;
  for (const auto& [photo, row] : decided) {
    const auto place = places.find(photo);
    if (place == places.end()) continue;
    std::optional<std::int64_t> subject;
    if (const auto* who = std::get_if<event::SubjectRef>(&row->to)) {
      if (const auto* p = who->provisional_ref()) {
        subject = bound_subject(plan, *p);
        if (!subject) blockers.emplace_back(output::UnboundWalkUp{p->device, p->seq});
      } else {
        subject = who->subject_id();
      }
    }
    std::optional<output::Delivery> d;
    if (subject) {
      d = output::Delivery{place->second.corrected_ms, photo, place->second.body, output::ByDecision{},
                           place->second.shot_at_ms, *subject};
    }
    replacement.emplace(photo, std::move(d));
  }

  output::MatchPlan out;
  std::set<std::string> placed;
  // With nothing replaced, the plan's rows stand as they are, in their order.
  if (replacement.empty()) {
    out.deliveries = std::move(plan.deliveries);
    out.group_frames = std::move(plan.group_frames);
    out.undelivered = std::move(plan.undelivered);
  } else {
    out.deliveries.reserve(plan.deliveries.size() + replacement.size());
    for (auto& d : plan.deliveries) {
      const auto r = replacement.find(d.photo);
      if (r == replacement.end()) {
        out.deliveries.push_back(std::move(d));
      } else if (r->second && placed.insert(d.photo).second) {
        out.deliveries.push_back(*r->second);
      }
    }
    for (auto& [photo, d] : replacement) {
      if (d && !placed.contains(photo)) out.deliveries.push_back(*d);
    }
    auto keep = [&](const std::string& photo) { return !replacement.contains(photo); };
    for (auto& g : plan.group_frames)
      if (keep(g.photo)) out.group_frames.push_back(std::move(g));
    for (auto& u : plan.undelivered)
      if (keep(u.photo)) out.undelivered.push_back(std::move(u));
    for (auto& [photo, d] : replacement) {
      if (d) continue;
      const Place& p = places.at(photo);
      out.undelivered.push_back(output::UndeliveredFrame{p.corrected_ms, photo, p.body, p.shot_at_ms, p.status});
    }
  }

  if (check_ceiling) over_ceiling(out.deliveries, ceiling, blockers);
  std::sort(blockers.begin(), blockers.end());
  blockers.erase(std::unique(blockers.begin(), blockers.end()), blockers.end());
  if (!blockers.empty())
    return output::GateOutcome{output::Blocked{std::move(blockers), std::move(plan.findings), plan.job_id}};
  out.findings = std::move(plan.findings);
  out.bindings = std::move(plan.bindings);
  out.job_id = plan.job_id;
  return output::GateOutcome{std::move(out)};
}

}  // namespace pexa_core::matching
