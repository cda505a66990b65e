#include "scan/moves.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <set>

#include "core/clock/saturate.hpp"
#include "scan/sheet.hpp"
#include "store/scan/calibration_inputs.hpp"
#include "store/scan/decisions.hpp"
#include "store/scan/screens.hpp"

namespace pexa_scan::moves {

namespace {

using pexa_core::json::Ordered;
using pexa_store::scan::Decision;
using Why = MoveRefusal::Why;

Moved refused(Why why, std::string text = {}) { return {MoveRefusal{why, std::move(text), {}}}; }

std::optional<pexa_store::scan::GroupAnchor> stored(const assign::GroupAnchor& a) {
  auto field = pexa_core::event::DimensionField::from(a.field);
  if (!field) return std::nullopt;
  return pexa_store::scan::GroupAnchor{a.anchor, std::move(field).value()};
}

// Where a line files the photo, for a group target: the group the matcher already has the photo
// under where that group reads to the key pressed, else the destination found for the key.
Decision::To group_to(const assign::GroupAnchor& destination, const std::string& key,
                      const std::optional<assign::GroupAnchor>& own, const Lookups& lookups) {
  if (own && lookups.names && lookups.names->read_group) {
    const auto reading = lookups.names->read_group(*own);
    const auto* resolved = std::get_if<assign::GroupReadingDto::Resolved>(&reading.arm);
    if (resolved && resolved->key == key)
      if (auto a = stored(*own)) return *a;
  }
  if (auto a = stored(destination)) return *a;
  return std::monostate{};
}

}  // namespace

Moved move_photos_blocking(const Move& move, const MoveInput& in) {
  const auto& dir = in.scan_dir;
  if (!pexa_store::scan::read_scan_file(dir)) return refused(Why::NoFolder);

  const assign::GroupAnchor* destination = nullptr;
  if (const auto* g = std::get_if<GroupKey>(&move.to)) {
    if (!in.groups) return refused(Why::GroupGone);
    const auto found = in.groups->find(g->key);
    if (found == in.groups->end()) return refused(Why::GroupGone);
    destination = &found->second;
  }

  const auto read = read_photo_table(dir);
  if (!read.ok()) return refused(Why::CouldNotBeRead);
  const PhotoTable& table = **read;
  for (const auto& photo : move.photos)
    if (!table.all.contains(photo) || table.hidden.contains(photo)) return refused(Why::NoSuchPhoto, photo);

  auto inputs = pexa_store::scan::read_inputs(dir);
  auto decisions = pexa_store::scan::read_decisions(dir);
  auto screens = pexa_store::scan::read_screens(dir);
  if (!inputs.ok() || !decisions.ok() || !screens.ok()) return refused(Why::CouldNotBeRead);

  const auto placement = placement_inputs(table, *inputs, *screens, in.journals);
  const auto readiness = code_readiness(table.shown, in.roster);
  if (readiness.blocks()) return {MoveRefusal{Why::CodesNotRead, {}, readiness}};

  // Only the named photos' entries are made: the move reads no other.
  const std::set<std::string> named(move.photos.begin(), move.photos.end());
  const auto view = matching_pass(in.job, table, in.journals, placement, in.roster, *decisions, in.lookups, &named);
  const auto filed = [&](const std::string& photo) -> const assign::PhotoDto* {
    const auto f = std::find_if(view.photos.begin(), view.photos.end(), [&](const auto& p) { return p.id == photo; });
    return f == view.photos.end() ? nullptr : &*f;
  };

  if (move.confirmed) {
    const auto* person = std::get_if<SubjectRef>(&move.to);
    const auto* f = move.photos.size() == 1 ? filed(move.photos[0]) : nullptr;
    if (!person || !f || f->subjects->size() != 1 || f->subjects->front().ref != *person) return refused(Why::Changed);
  }

  std::int64_t at = in.now_ms;
  for (const auto& line : *decisions)
    if (named.contains(line.photo)) at = std::max(at, pexa_core::clock::sat_add(line.at_ms, 1));

  std::vector<Decision> lines;
  lines.reserve(move.photos.size());
  for (const auto& photo : move.photos) {
    Decision d;
    d.photo = photo;
    if (const auto* f = filed(photo))
      for (const auto& s : *f->matched) d.from.push_back(s.ref);
    std::optional<assign::GroupAnchor> own;
    if (const auto t = view.matched_targets.find(photo); t != view.matched_targets.end()) {
      own = t->second;
      d.from_group = stored(t->second);
    }
    if (const auto* person = std::get_if<SubjectRef>(&move.to))
      d.to = *person;
    else if (destination)
      d.to = group_to(*destination, std::get<GroupKey>(move.to).key, own, in.lookups);
    d.at_ms = at;
    d.mark = move.confirmed ? Decision::Mark::Confirmed : Decision::Mark::None;
    lines.push_back(std::move(d));
  }
  if (auto kept = pexa_store::scan::append_decisions(dir, lines); !kept)
    return refused(Why::CouldNotBeKept, kept.error().message());
  return {Moved::Done{capped(lines.size()), at}};
}

Undone undo_move_blocking(const std::filesystem::path& scan_dir, const Press& press, std::int64_t now_ms) {
  const auto refuse = [](UndoRefusal why, std::string text = {}) { return Undone{Undone::Refused{why, std::move(text)}}; };
  if (!pexa_store::scan::read_scan_file(scan_dir)) return refuse(UndoRefusal::NoFolder);
  const auto lines = pexa_store::scan::read_decisions(scan_dir);
  if (!lines.ok()) return refuse(UndoRefusal::CouldNotBeRead);

  const auto of_photo = [&](const Decision& d) { return d.photo == press.photo; };
  const auto last = std::find_if(lines->rbegin(), lines->rend(), of_photo);
  if (last == lines->rend() || last->at_ms != press.at_ms) return refuse(UndoRefusal::Superseded);
  // Only a press whose line is the photo's one line is taken back: any earlier line of the photo,
  // whatever it says, makes the withdrawal a line no build could read as undoing just that press.
  if (std::find_if(std::next(last), lines->rend(), of_photo) != lines->rend()) return refuse(UndoRefusal::Superseded);
  const Decision& p = *last;
  if (!p.decides()) return refuse(UndoRefusal::Superseded);
  if (std::holds_alternative<std::monostate>(p.to)) return refuse(UndoRefusal::TookTheNameOff);

  Decision w;
  w.photo = p.photo;
  w.to = p.to;
  if (const auto* person = std::get_if<SubjectRef>(&p.to)) w.from = {*person};
  if (const auto* group = std::get_if<pexa_store::scan::GroupAnchor>(&p.to)) w.from_group = *group;
  w.at_ms = now_ms;
  w.mark = Decision::Mark::Withdrawn;
  if (auto kept = pexa_store::scan::append_decision(scan_dir, w); !kept)
    return refuse(UndoRefusal::CouldNotBeKept, kept.error().message());
  return {Undone::Done{}};
}

std::string_view wire_name(MoveRefusal::Why w) {
  static constexpr std::array<std::string_view, 11> names = {
      "no-login",        "no-folder",         "no-such-photo", "nobody-there", "group-gone", "could-not-be-read",
      "could-not-be-kept", "a-scan-is-running", "no-key",        "codes-not-read", "changed"};
  return names[static_cast<std::size_t>(w)];
}

std::string_view wire_name(UndoRefusal w) {
  static constexpr std::array<std::string_view, 7> names = {"no-login",         "no-folder",         "could-not-be-read",
                                                            "superseded",       "took-the-name-off", "could-not-be-kept",
                                                            "a-scan-is-running"};
  return names[static_cast<std::size_t>(w)];
}

Ordered to_json(const Moved& m) {
  if (const auto* d = std::get_if<Moved::Done>(&m.arm))
    return Ordered{{"outcome", "moved"}, {"detail", Ordered{{"count", d->count}, {"atMs", d->at_ms}}}};
  const auto& r = std::get<MoveRefusal>(m.arm);
  Ordered detail{{"refusal", wire_name(r.why)}};
  if (r.why == Why::NoSuchPhoto) detail["photo"] = r.text;
  if (r.why == Why::CouldNotBeKept) detail["why"] = r.text;
  if (r.why == Why::CodesNotRead)
    detail["codes"] = Ordered{{"notRead", r.codes.not_read},
                              {"unresolved", r.codes.unresolved},
                              {"stale", r.codes.stale},
                              {"unreadable", r.codes.unreadable}};
  return Ordered{{"outcome", "refused"}, {"detail", std::move(detail)}};
}

Ordered to_json(const Undone& u) {
  if (std::holds_alternative<Undone::Done>(u.arm)) return Ordered{{"outcome", "undone"}};
  const auto& r = std::get<Undone::Refused>(u.arm);
  Ordered detail{{"refusal", wire_name(r.why)}};
  if (r.why == UndoRefusal::CouldNotBeKept) detail["why"] = r.text;
  return Ordered{{"outcome", "refused"}, {"detail", std::move(detail)}};
}

}  // namespace pexa_scan::moves
