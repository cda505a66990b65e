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

// Resolves each delivery in `deliveries` that `slot` gives a slot (its photo's position among the
// photos resolved, or none for a delivery left out) to the active password of its person.
template <class Slot, class OnNames>
GateReasons resolve_passwords(const std::vector<Delivery>& deliveries, const std::vector<PasswordEntry>& passwords,
                              const OnNames& on_names, const Slot& slot,
                              std::vector<std::vector<std::int64_t>>& lists) {
  // Each person's distinct active passwords, as (person, password) pairs in order: a person's
  // passwords are a run of neighbours, found by a search instead of through a map of sets.
  std::vector<std::pair<std::int64_t, std::int64_t>> held_by;
  held_by.reserve(passwords.size());
  for (const PasswordEntry& p : passwords) {
    if (p.active && p.subject) held_by.emplace_back(*p.subject, p.id);
  }
  std::sort(held_by.begin(), held_by.end());
  held_by.erase(std::unique(held_by.begin(), held_by.end()), held_by.end());
  GateReasons reasons;
  for (std::size_t i = 0; i < deliveries.size(); ++i) {
    const std::optional<std::size_t> at = slot(i);
    if (!at) continue;
    const Delivery& d = deliveries[i];
    if (!on_names(d.subject)) {
      reasons.not_on_the_names.insert(d.subject);
      continue;
    }
    const auto held = std::lower_bound(held_by.begin(), held_by.end(), d.subject,
                                       [](const auto& entry, std::int64_t person) { return entry.first < person; });
    if (held == held_by.end() || held->first != d.subject) {
      reasons.without.insert(d.subject);
    } else if (std::next(held) != held_by.end() && std::next(held)->first == d.subject) {
      reasons.several.insert(d.subject);
    } else {
      const std::int64_t id = held->second;
      auto& list = lists[*at];
      if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
    }
  }
  return reasons;
}

bool holds(const GateReasons& reasons) {
  return !reasons.without.empty() || !reasons.several.empty() || !reasons.not_on_the_names.empty();
}

}  // namespace

pexa_core::Result<std::vector<FramePasswords>, GateReasons> frame_passwords(const std::vector<Delivery>& deliveries,
                                                                             const std::vector<PasswordEntry>& passwords,
                                                                             const std::set<std::int64_t>& name_ids) {
  std::vector<FramePasswords> entries;
  std::vector<std::size_t> slots;
  slots.reserve(deliveries.size());
  std::unordered_map<std::string_view, std::size_t> position;
  for (const Delivery& d : deliveries) {
    auto [at, fresh] = position.try_emplace(d.frame, entries.size());
    if (fresh) entries.push_back(FramePasswords{d.frame, {}});
    slots.push_back(at->second);
  }
  std::vector<std::vector<std::int64_t>> lists(entries.size());
  GateReasons reasons = resolve_passwords(
      deliveries, passwords, [&](std::int64_t subject) { return name_ids.contains(subject); },
      [&](std::size_t i) { return std::optional<std::size_t>(slots[i]); }, lists);
  if (holds(reasons)) return pexa_core::err(std::move(reasons));
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].passwords = std::move(lists[i]);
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
  std::unordered_map<std::int64_t, const RosterSubject*> name_of;
  name_of.reserve(names.size());
  for (const RosterSubject& s : names) name_of.try_emplace(s.id, &s);

  // 4: each delivered photo's class, looked up once a photo; a photo's deliveries are found by its
  // position in delivery order.
  struct Photo {
    const Delivery* first = nullptr;  // its ordering
    Container kind = Container::NotIndexed;
    std::int64_t lowest_subject = 0;
  };
  std::vector<Photo> photos;
  std::vector<std::size_t> photo_of;
  photo_of.reserve(deliveries.size());
  {
    // An open table of photo positions keyed by frame name, at most half full: a frame is found by
    // its hash and the name of the photo its slot holds, with no allocation a photo.
    constexpr std::size_t kEmpty = std::numeric_limits<std::size_t>::max();
    std::size_t size = 16;
    while (size < 2 * deliveries.size()) size <<= 1;
    const std::size_t mask = size - 1;
    std::vector<std::size_t> slots(size, kEmpty);
    std::vector<std::size_t> hashes;
    hashes.reserve(deliveries.size());
    const std::hash<std::string_view> hash_of;
    for (const Delivery& d : deliveries) {
      const std::size_t hash = hash_of(d.frame);
      std::size_t at = hash & mask;
      while (slots[at] != kEmpty && (hashes[slots[at]] != hash || photos[slots[at]].first->frame != d.frame))
        at = (at + 1) & mask;
      if (slots[at] == kEmpty) {
        slots[at] = photos.size();
        hashes.push_back(hash);
        photos.push_back(Photo{&d, container(d.frame), d.subject});
      } else if (d.subject < photos[slots[at]].lowest_subject) {
        photos[slots[at]].lowest_subject = d.subject;
      }
      photo_of.push_back(slots[at]);
    }
  }
  std::set<std::string> other_format;
  std::set<std::string> unscanned;
  for (const Photo& p : photos) {
    if (p.kind == Container::Other) other_format.insert(p.first->frame);
    if (p.kind == Container::NotIndexed) unscanned.insert(p.first->frame);
  }

  // 5: group photos whose group is found and whose anchor is on the names, each key once.
  struct GroupPhoto {
    const GroupDelivery* delivery;
    const RosterSubject* anchor;
    PhotoFormat format;
  };
  std::vector<GroupPhoto> group_frames;
  if (group_photos) {
    std::unordered_set<std::string_view> delivered;
    delivered.reserve(photos.size());
    for (const Photo& p : photos) delivered.insert(p.first->frame);
    std::unordered_set<std::string_view> taken;
    for (const GroupDelivery& g : group_photos->deliveries) {
      if (delivered.contains(g.frame)) continue;
      if (!group_photos->context ||
          !pexa_core::roster::group_photo::group_lookup(*group_photos->context, g.group).has_value()) {
        continue;
      }
      auto anchor = name_of.find(g.group.anchor);
      if (anchor == name_of.end()) continue;
      const Container kind = container(g.frame);
      if (kind == Container::Other) other_format.insert(g.frame);
      if (kind == Container::NotIndexed) unscanned.insert(g.frame);
      if (kind != Container::Jpeg && kind != Container::Png) continue;
      if (!taken.insert(g.frame).second) continue;
      group_frames.push_back(
          GroupPhoto{&g, anchor->second, kind == Container::Png ? PhotoFormat::Png : PhotoFormat::Jpeg});
    }
  }

  // 7: raws with no photo of the same stem going: the stems of the photos and group photos of a
  // kind that goes, gathered only where there is a photo of another format to look up.
  std::set<std::string> raws;
  if (!other_format.empty()) {
    std::unordered_set<std::string_view> planned_stems;
    for (const Photo& p : photos)
      if (p.kind == Container::Jpeg || p.kind == Container::Png) planned_stems.insert(stem_of(p.first->frame));
    for (const GroupPhoto& g : group_frames) planned_stems.insert(stem_of(g.delivery->frame));
    for (const std::string& frame : other_format) {
      if (!planned_stems.contains(stem_of(frame))) raws.insert(frame);
    }
  }

  // 6, 8: the deliveries of photos of another format are left out; the rest resolve to passwords in
  // the order their photos were first delivered.
  std::vector<std::size_t> slot_of(photos.size(), 0);
  std::vector<std::size_t> person_photos;  // by slot
  for (std::size_t i = 0; i < photos.size(); ++i) {
    if (photos[i].kind == Container::Other) continue;
    slot_of[i] = person_photos.size();
    person_photos.push_back(i);
  }
  std::vector<std::vector<std::int64_t>> lists(person_photos.size());
  GateReasons reasons = resolve_passwords(
      deliveries, passwords.rows, [&](std::int64_t subject) { return name_of.contains(subject); },
      [&](std::size_t i) -> std::optional<std::size_t> {
        const std::size_t p = photo_of[i];
        if (photos[p].kind == Container::Other) return std::nullopt;
        return slot_of[p];
      },
      lists);
  if (holds(reasons) || !unscanned.empty()) {
    std::optional<GateReasons> held;
    if (holds(reasons)) held = std::move(reasons);
    return pexa_core::err(ConfirmRefusal{Held{std::move(unscanned), std::move(held)}});
  }

  // 9, 10: a person's photo goes into the album of its lowest subject id, and takes the ordering of
  // its first kept delivery; a group photo into its anchor's album. Each person's album and its
  // lower-cased key are worked out once.
  struct AlbumOf {
    std::optional<std::string> album;
    std::size_t key = 0;  // position in `keys`
  };
  std::unordered_map<std::int64_t, AlbumOf> album_of_subject;
  std::map<std::string, std::size_t> key_position;
  const std::string one_album_key = pexa_core::roster::casing::lower_full(one_album);
  bool blank_album = false;
  auto album_for = [&](const RosterSubject& subject) -> const AlbumOf& {
    auto [at, fresh] = album_of_subject.try_emplace(subject.id);
    if (fresh) {
      at->second.album = album_of(subject, scheme, rules);
      if (at->second.album && blank_name(*at->second.album)) blank_album = true;
      const std::string key =
          at->second.album ? pexa_core::roster::casing::lower_full(*at->second.album) : one_album_key;
      at->second.key = key_position.try_emplace(key, key_position.size()).first->second;
    }
    return at->second;
  };

  // 11, 14 (without orders): the plan's frames in plan order.
  UploadPlan plan;
  plan.frames.reserve(person_photos.size() + group_frames.size());
  std::vector<std::size_t> key_of;
  key_of.reserve(person_photos.size() + group_frames.size());
  struct OrderingOf {
    const std::string* text;
    std::int64_t number;
  };
  std::vector<OrderingOf> ordering_of;
  ordering_of.reserve(person_photos.size() + group_frames.size());
  for (std::size_t s = 0; s < person_photos.size(); ++s) {
    const Photo& p = photos[person_photos[s]];
    const AlbumOf& album = album_for(*name_of.at(p.lowest_subject));
    PlannedFrame f;
    f.frame = p.first->frame;
    f.passwords = std::move(lists[s]);
    f.album = album.album;
    f.format = p.kind == Container::Png ? PhotoFormat::Png : PhotoFormat::Jpeg;
    f.kind = FrameKind::Person;
    plan.frames.push_back(std::move(f));
    key_of.push_back(album.key);
    ordering_of.push_back(OrderingOf{&p.first->ordering_text, p.first->ordering_number});
  }
  for (const GroupPhoto& g : group_frames) {
    const AlbumOf& album = album_for(*g.anchor);
    PlannedFrame f;
    f.frame = g.delivery->frame;
    f.album = album.album;
    f.format = g.format;
    f.kind = FrameKind::Group;
    plan.frames.push_back(std::move(f));
    key_of.push_back(album.key);
    ordering_of.push_back(OrderingOf{&g.delivery->ordering_text, g.delivery->ordering_number});
  }
  if (blank_album) return pexa_core::err(ConfirmRefusal{BlankName{}});

  // 12, 13: positions per album, albums compared in lower case, taken in the keys' order.
  std::vector<std::vector<std::size_t>> members_of(key_position.size());
  for (std::size_t i = 0; i < plan.frames.size(); ++i) members_of[key_of[i]].push_back(i);
  for (const auto& [key, at] : key_position) {
    auto& members = members_of[at];
    std::sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
      const OrderingOf& oa = ordering_of[a];
      const OrderingOf& ob = ordering_of[b];
      if (*oa.text != *ob.text) return *oa.text < *ob.text;
      if (oa.number != ob.number) return oa.number < ob.number;
      return plan.frames[a].frame < plan.frames[b].frame;
    });
    const std::uint64_t base = order(key);
    for (std::size_t p = 0; p < members.size(); ++p) {
      const std::uint64_t place = base + p + 1;
      plan.frames[members[p]].order = static_cast<std::uint32_t>(std::min<std::uint64_t>(place, kMaxOrder));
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
