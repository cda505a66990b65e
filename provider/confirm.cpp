#include "provider/confirm.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "core/roster/casing.hpp"
#include "core/text.hpp"

namespace pexa_provider {

std::string sanitize_name(std::string_view name, const Upload& rules) {
  std::u32string chars;
  for (std::size_t i = 0; i < name.size();) chars.push_back(pexa_core::text::next_code_point(name, i));
  for (const auto& [from, to] : rules.name_replaced) std::replace(chars.begin(), chars.end(), from, to);
  if (chars.size() > rules.name_limit) chars.resize(rules.name_limit);
  std::string out;
  out.reserve(name.size());
  for (char32_t c : chars) pexa_core::text::append_utf8(out, c);
  return out;
}

bool blank_name(std::string_view name) { return pexa_core::text::is_blank(name); }

namespace confirm {

namespace {

constexpr std::uint32_t kMaxOrder = std::numeric_limits<std::uint32_t>::max();

// The album a person's photo goes into under the scheme: the person's first non-blank value of each
// of the scheme's fields, joined and sanitized; none under the one album or with no such value.
std::optional<std::string> album_of(const RosterSubject& subject, const AlbumScheme& scheme, const Upload& rules) {
  const auto* fields = std::get_if<pexa_core::album::FieldScheme>(&scheme);
  if (!fields) return std::nullopt;
  std::vector<std::string_view> parts;
  for (const std::string& key : fields->fields) {
    for (const auto& group : subject.groups) {
      if (group.field == key && !blank_name(group.value)) {
        parts.push_back(group.value);
        break;
      }
    }
  }
  if (parts.empty()) return std::nullopt;
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) joined += rules.separator;
    joined += parts[i];
  }
  return sanitize_name(joined, rules);
}

// Up to the last "."; a key without one is its own stem.
std::string_view stem_of(std::string_view key) {
  const std::size_t dot = key.rfind('.');
  return dot == std::string_view::npos ? key : key.substr(0, dot);
}

struct Ordering {
  std::string text;
  std::int64_t number = 0;
};

}  // namespace

pexa_core::Result<std::vector<FramePasswords>, GateReasons> frame_passwords(const std::vector<Delivery>& deliveries,
                                                                             const std::vector<PasswordEntry>& passwords,
                                                                             const std::set<std::int64_t>& name_ids) {
  std::map<std::int64_t, std::set<std::int64_t>> by_person;
  for (const PasswordEntry& p : passwords) {
    if (p.active && p.subject) by_person[*p.subject].insert(p.id);
  }
  std::vector<FramePasswords> entries;
  std::unordered_map<std::string, std::size_t> position;
  GateReasons reasons;
  for (const Delivery& d : deliveries) {
    auto [at, fresh] = position.try_emplace(d.frame, entries.size());
    if (fresh) entries.push_back(FramePasswords{d.frame, {}});
    if (!name_ids.contains(d.subject)) {
      reasons.not_on_the_names.insert(d.subject);
      continue;
    }
    auto held = by_person.find(d.subject);
    if (held == by_person.end()) {
      reasons.without.insert(d.subject);
    } else if (held->second.size() > 1) {
      reasons.several.insert(d.subject);
    } else {
      const std::int64_t id = *held->second.begin();
      auto& list = entries[at->second].passwords;
      if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
    }
  }
  if (!reasons.without.empty() || !reasons.several.empty() || !reasons.not_on_the_names.empty()) {
    return pexa_core::err(std::move(reasons));
  }
  return entries;
}

pexa_core::Result<UploadPlan, ConfirmRefusal> survey(std::int64_t job, const std::vector<Delivery>& deliveries,
                                                     const std::optional<GroupPhotos>& group_photos,
                                                     const PasswordsRead& passwords,
                                                     const std::vector<RosterSubject>& names, const Upload& rules,
                                                     const AlbumScheme& scheme, std::string_view folder_name,
                                                     const ContainerLookup& container, const OrderLookup& order) {
  // 1, 2: the password list's job, then the one album's name.
  if (passwords.job != job) return pexa_core::err(ConfirmRefusal{OtherJob{job, passwords.job}});
  std::string one_album = sanitize_name(folder_name, rules);
  if (blank_name(one_album)) return pexa_core::err(ConfirmRefusal{BlankName{}});

  // 3
  std::set<std::int64_t> name_ids;
  std::unordered_map<std::int64_t, const RosterSubject*> name_of;
  for (const RosterSubject& s : names) {
    name_ids.insert(s.id);
    name_of.try_emplace(s.id, &s);
  }

  // 4: each delivered photo's class.
  std::map<std::string, PhotoFormat> formats;
  std::set<std::string> other_format;
  std::set<std::string> unscanned;
  std::unordered_set<std::string> delivered;
  auto classify = [&](const std::string& frame) -> std::optional<PhotoFormat> {
    switch (container(frame)) {
      case Container::Jpeg:
        formats[frame] = PhotoFormat::Jpeg;
        return PhotoFormat::Jpeg;
      case Container::Png:
        formats[frame] = PhotoFormat::Png;
        return PhotoFormat::Png;
      case Container::Other:
        other_format.insert(frame);
        return std::nullopt;
      case Container::NotIndexed:
        unscanned.insert(frame);
        return std::nullopt;
    }
    return std::nullopt;
  };
  for (const Delivery& d : deliveries) {
    classify(d.frame);
    delivered.insert(d.frame);
  }

  // 5: group photos whose group is found and whose anchor is on the names, each key once.
  struct GroupPhoto {
    const GroupDelivery* delivery;
    std::optional<std::string> album;
  };
  std::vector<GroupPhoto> group_frames;
  if (group_photos) {
    std::unordered_set<std::string> taken;
    for (const GroupDelivery& g : group_photos->deliveries) {
      if (delivered.contains(g.frame)) continue;
      if (!group_photos->context ||
          !pexa_core::roster::group_photo::group_lookup(*group_photos->context, g.group).has_value()) {
        continue;
      }
      auto anchor = name_of.find(g.group.anchor);
      if (anchor == name_of.end()) continue;
      if (!classify(g.frame)) continue;
      if (!taken.insert(g.frame).second) continue;
      group_frames.push_back(GroupPhoto{&g, album_of(*anchor->second, scheme, rules)});
    }
  }

  // 6
  std::vector<Delivery> kept;
  for (const Delivery& d : deliveries) {
    if (!other_format.contains(d.frame)) kept.push_back(d);
  }

  // 7: raws with no photo of the same stem going.
  std::set<std::string_view> planned_stems;
  for (const auto& [frame, format] : formats) planned_stems.insert(stem_of(frame));
  std::set<std::string> raws;
  for (const std::string& frame : other_format) {
    if (!planned_stems.contains(stem_of(frame))) raws.insert(frame);
  }

  // 8
  auto gate = frame_passwords(kept, passwords.rows, name_ids);
  if (!gate.ok() || !unscanned.empty()) {
    std::optional<GateReasons> reasons;
    if (!gate.ok()) reasons = gate.error();
    return pexa_core::err(ConfirmRefusal{Held{std::move(unscanned), std::move(reasons)}});
  }

  // 9, 10: a person's photo goes into the album of its lowest subject id, and takes the ordering of
  // its first kept delivery.
  std::map<std::string, std::int64_t> lowest_subject;
  std::map<std::string, Ordering> ordering;
  for (const Delivery& d : kept) {
    auto [at, fresh] = lowest_subject.try_emplace(d.frame, d.subject);
    if (!fresh && d.subject < at->second) at->second = d.subject;
    ordering.try_emplace(d.frame, Ordering{d.ordering_text, d.ordering_number});
  }
  std::map<std::string, std::optional<std::string>> albums;
  for (const auto& [frame, subject] : lowest_subject) {
    albums[frame] = album_of(*name_of.at(subject), scheme, rules);
  }
  for (const GroupPhoto& g : group_frames) {
    albums.try_emplace(g.delivery->frame, g.album);
    ordering.try_emplace(g.delivery->frame, Ordering{g.delivery->ordering_text, g.delivery->ordering_number});
  }
  for (const auto& [frame, album] : albums) {
    if (album && blank_name(*album)) return pexa_core::err(ConfirmRefusal{BlankName{}});
  }

  // 11, 14 (without orders): the plan's frames in plan order.
  UploadPlan plan;
  for (FramePasswords& fp : *gate) {
    PlannedFrame f;
    f.frame = std::move(fp.frame);
    f.passwords = std::move(fp.passwords);
    f.album = albums[f.frame];
    f.format = formats.at(f.frame);
    f.kind = FrameKind::Person;
    plan.frames.push_back(std::move(f));
  }
  for (const GroupPhoto& g : group_frames) {
    PlannedFrame f;
    f.frame = g.delivery->frame;
    f.album = albums[f.frame];
    f.format = formats.at(f.frame);
    f.kind = FrameKind::Group;
    plan.frames.push_back(std::move(f));
  }

  // 12, 13: positions per album, albums compared in lower case.
  std::map<std::string, std::vector<std::size_t>> by_album;
  const std::string one_album_key = pexa_core::roster::casing::lower_full(one_album);
  for (std::size_t i = 0; i < plan.frames.size(); ++i) {
    const auto& album = plan.frames[i].album;
    by_album[album ? pexa_core::roster::casing::lower_full(*album) : one_album_key].push_back(i);
  }
  // Each frame's ordering is looked up once, not at every comparison of the sort.
  std::vector<const Ordering*> ordering_of(plan.frames.size(), nullptr);
  for (auto& [key, members] : by_album) {
    if (members.size() > 1)
      for (std::size_t i : members) ordering_of[i] = &ordering.at(plan.frames[i].frame);
    std::sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
      const Ordering& oa = *ordering_of[a];
      const Ordering& ob = *ordering_of[b];
      if (oa.text != ob.text) return oa.text < ob.text;
      if (oa.number != ob.number) return oa.number < ob.number;
      return plan.frames[a].frame < plan.frames[b].frame;
    });
    const std::uint64_t base = order(key);
    for (std::size_t p = 0; p < members.size(); ++p) {
      const std::uint64_t at = base + p + 1;
      plan.frames[members[p]].order = static_cast<std::uint32_t>(std::min<std::uint64_t>(at, kMaxOrder));
    }
  }

  // 15
  plan.one_album = std::move(one_album);
  plan.scheme = scheme;
  plan.job = job;
  plan.raws = std::move(raws);
  return plan;
}

std::optional<UploadPlan> confirmed_plan(const ConfirmedUpload& confirmed, const Upload& rules, std::int64_t job) {
  if (confirmed.job != job) return std::nullopt;
  auto scheme = pexa_core::album::find_scheme(rules, confirmed.scheme);
  if (!scheme) return std::nullopt;
  UploadPlan plan;
  plan.scheme = std::move(*scheme);
  std::unordered_set<std::string> seen;
  for (const PlannedFrame& f : confirmed.frames) {
    if (!seen.insert(f.frame).second) return std::nullopt;
    if ((f.kind == FrameKind::Group) != f.passwords.empty()) return std::nullopt;
    std::unordered_set<std::int64_t> ids(f.passwords.begin(), f.passwords.end());
    if (ids.size() != f.passwords.size()) return std::nullopt;
    PlannedFrame kept = f;
    if (f.album) {
      if (blank_name(*f.album)) return std::nullopt;
      kept.album = sanitize_name(*f.album, rules);
      if (blank_name(*kept.album)) return std::nullopt;
    }
    plan.frames.push_back(std::move(kept));
  }
  plan.one_album = sanitize_name(confirmed.one_album, rules);
  if (blank_name(plan.one_album)) return std::nullopt;
  plan.job = confirmed.job;
  plan.raws = confirmed.raws;
  return plan;
}

}  // namespace confirm
}  // namespace pexa_provider
