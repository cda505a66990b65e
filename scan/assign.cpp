#include "scan/assign.hpp"

#include <limits>
#include <type_traits>
#include <unordered_map>

#include "core/json_text.hpp"

namespace pexa_scan::assign {

namespace {

using pexa_core::json::Ordered;

template <class T>
Ordered opt(const std::optional<T>& v) {
  if (!v) return nullptr;
  if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>)
    return Ordered(*v);
  else
    return to_json(*v);
}

template <class T>
Ordered opt(const Boxed<T>& v) {
  return v ? to_json(*v) : Ordered(nullptr);
}

template <class T>
Ordered list(const std::vector<T>& items) {
  Ordered out = Ordered::array();
  for (const auto& i : items) {
    if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>)
      out.push_back(i);
    else
      out.push_back(to_json(i));
  }
  return out;
}

}  // namespace

std::string image_address(const PhotoDto& p, ImageKind kind) {
  if (!p.image_key) return {};
  const auto suffix = pexa_photo::image_suffix(kind);
  std::string url;
  url.reserve(p.image_prefix->size() + p.image_key->size() + suffix.size());
  url.append(*p.image_prefix).append(p.image_key->data(), p.image_key->size()).append(suffix);
  return url;
}

std::string_view wire_name(FrameStatusDto s) {
  static constexpr std::string_view names[] = {
      "assigned",       "boundary",     "tagged",        "undecided",          "tag-disagrees",
      "unknown-tag",    "before-first-tap", "uncalibrated", "voided-subject",  "unresolved-subject",
      "missing-taps",   "calibration-frame", "awaiting-phone-log"};
  return names[static_cast<std::size_t>(s)];
}

FrameStatusDto to_dto(pexa_core::matching::FrameStatus status) {
  using S = pexa_core::matching::FrameStatus;
  switch (status) {
    case S::Assigned: return FrameStatusDto::Assigned;
    case S::Boundary: return FrameStatusDto::Boundary;
    case S::Tagged: return FrameStatusDto::Tagged;
    case S::Undecided: return FrameStatusDto::Undecided;
    case S::TagDisagrees: return FrameStatusDto::TagDisagrees;
    case S::UnknownTag: return FrameStatusDto::UnknownTag;
    case S::BeforeFirstTap: return FrameStatusDto::BeforeFirstTap;
    case S::Uncalibrated: return FrameStatusDto::Uncalibrated;
    case S::VoidedSubject: return FrameStatusDto::VoidedSubject;
    case S::UnresolvedSubject: return FrameStatusDto::UnresolvedSubject;
    case S::MissingTaps: return FrameStatusDto::MissingTaps;
    case S::CalibrationFrame: return FrameStatusDto::CalibrationFrame;
  }
  __builtin_unreachable();
}

std::string_view wire_name(UnknownCodeDto u) {
  static constexpr std::string_view names[] = {"not-read",           "checking",     "stale",      "no-longer-matches",
                                               "not-on-this-machine", "names-nobody", "unreadable", "no-key"};
  return names[static_cast<std::size_t>(u)];
}

std::string_view wire_name(GroupUnresolvedDto g) {
  static constexpr std::string_view names[] = {"anchor-absent", "field-not-offered", "no-value"};
  return names[static_cast<std::size_t>(g)];
}

std::string_view wire_name(JournalsStateDto j) {
  static constexpr std::string_view names[] = {"nothing-here", "read", "could-not-be-read"};
  return names[static_cast<std::size_t>(j)];
}

Ordered to_json(const SubjectRefDto& r) {
  if (r.ref.is_issued())
    return Ordered{{"ref", "issued"}, {"id", std::get<SubjectRef::Issued>(r.ref.arm).subject_id}, {"key", opt(r.key)}};
  const auto& p = std::get<pexa_core::event::ProvisionalRef>(r.ref.arm);
  const std::uint64_t seq = std::min<std::uint64_t>(p.seq, std::numeric_limits<std::uint32_t>::max());
  return Ordered{{"ref", "provisional"}, {"device", p.device}, {"seq", seq}, {"key", opt(r.key)}};
}

Ordered to_json(const GroupReadingDto& g) {
  if (const auto* r = std::get_if<GroupReadingDto::Resolved>(&g.arm))
    return Ordered{{"reading", "resolved"}, {"key", r->key},     {"field", r->field},
                   {"dimension", r->dimension}, {"value", r->value}, {"scope", r->scope},
                   {"scopeField", opt(r->scope_field)}};
  if (const auto* u = std::get_if<GroupReadingDto::Unresolved>(&g.arm))
    return Ordered{{"reading", "unresolved"}, {"why", wire_name(u->why)}};
  return Ordered{{"reading", "not-read"}};
}

Ordered to_json(const TaggedDto& t) {
  if (const auto* s = std::get_if<std::vector<SubjectRefDto>>(&t.arm))
    return Ordered{{"tagged", "subjects"}, {"subjects", list(*s)}};
  return Ordered{{"tagged", "unknown"}, {"why", wire_name(std::get<UnknownCodeDto>(t.arm))}};
}

Ordered to_json(const TapNamesDto& n) {
  if (const auto* s = std::get_if<std::vector<SubjectRefDto>>(&n.arm))
    return Ordered{{"names", "named"}, {"subjects", list(*s)}};
  if (std::holds_alternative<TapNamesDto::Undone>(n.arm)) return Ordered{{"names", "undone"}};
  if (std::holds_alternative<TapNamesDto::Unsettled>(n.arm)) return Ordered{{"names", "unsettled"}};
  return Ordered{{"names", "group"}, {"group", to_json(*std::get<Boxed<GroupReadingDto>>(n.arm))}};
}

Ordered to_json(const MovedDto& m) {
  return Ordered{{"from", list(m.from)},
                 {"fromGroup", opt(m.from_group)},
                 {"atMs", m.at_ms},
                 {"changedSince", m.changed_since},
                 {"confirmed", m.confirmed}};
}

Ordered to_json(const CalibrationPhotoDto& c) {
  return Ordered{{"passAtMs", c.pass_at_ms}, {"shownMs", c.shown_ms}, {"device", c.device}, {"phone", opt(c.phone)}};
}

Ordered to_json(const ForeignScreenDto& f) { return Ordered{{"session", f.session}, {"holding", f.holding}}; }

namespace {

namespace text = pexa_core::json_text;

// One of a photo's image addresses, by the photo and the image's kind: written as a string of the
// shared start, the key and the kind's ending, with no address made first.
struct ImageAt {
  const PhotoDto& photo;
  ImageKind kind;
  // Written null, for the address to be written beside the entry.
  bool apart = false;
};

// A list of people, or null where it is written beside the entry.
struct PeopleAt {
  const SubjectRefList& list;
  bool apart = false;
};

bool images_apart(const PhotoDto& p, const Beside& beside) {
  return beside.images_under && p.image_key && *p.image_prefix == *beside.images_under;
}

// A photo's entry is written as text, member by member, and so are the records most entries
// carry: the people, a tap's names, where the photo falls between taps and the taps nearby. The
// rarer records come from their own small trees. A list of people and a tap's names are shared
// by every entry that shows the same tap: their text is made once for the sheet and copied after
// (the view does not change while it is written, so a shared value's address names it).
class Records {
 public:
  void operator()(std::string& out, const Ordered& tree) const { out += pexa_core::json::compact(tree); }
  template <class T>
  void operator()(std::string& out, const T& record) const {
    (*this)(out, to_json(record));
  }

  void operator()(std::string& out, const SubjectRefDto& r) const {
    if (r.ref.is_issued()) {
      text::open_tagged(out, "ref", "issued");
      text::members(out, *this, "id", std::get<SubjectRef::Issued>(r.ref.arm).subject_id, "key", r.key);
    } else {
      const auto& p = std::get<pexa_core::event::ProvisionalRef>(r.ref.arm);
      const std::uint64_t seq = std::min<std::uint64_t>(p.seq, std::numeric_limits<std::uint32_t>::max());
      text::open_tagged(out, "ref", "provisional");
      text::members(out, *this, "device", p.device, "seq", seq, "key", r.key);
    }
    out += '}';
  }
  void operator()(std::string& out, const SubjectRefList& list) const {
    once(out, &*list, [&](std::string& o) { text::value(o, *list, *this); });
  }
  void operator()(std::string& out, const PeopleAt& at) const {
    if (at.apart)
      out += "null";
    else
      (*this)(out, at.list);
  }
  void operator()(std::string& out, const Shared<TapNamesDto>& names) const {
    once(out, &*names, [&](std::string& o) { tap_names(o, *names); });
  }
  void operator()(std::string& out, const FallsDto& f) const {
    text::open(out, "before");
    edge(out, f.before);
    text::key(out, "tap");
    tap(out, f.tap);
    text::key(out, "after");
    edge(out, f.after);
    text::members(out, *this, "bandMs", f.band_ms, "resumes", f.resumes);
    out += '}';
  }
  // An image address, written straight into the entry as `image_address` would make it.
  void operator()(std::string& out, const ImageAt& at) const {
    if (at.apart) {
      out += "null";
      return;
    }
    if (!at.photo.image_key) {
      out += R"("")";
      return;
    }
    text::string(out, {*at.photo.image_prefix, std::string_view(at.photo.image_key->data(), at.photo.image_key->size()),
                       pexa_photo::image_suffix(at.kind)});
  }
  void operator()(std::string& out, const NearbyTapDto& n) const {
    text::object(out, *this, "atMs", n.at_ms, "names", n.names, "filed", n.filed, "doubtful", n.doubtful);
  }

 private:
  template <class Write>
  void once(std::string& out, const void* at, const Write& write) const {
    auto [made, fresh] = made_.try_emplace(at);
    if (fresh) {
      // Room for a few people's references at once, the text not moved as it grows.
      made->second.reserve(kSharedRoom);
      write(made->second);
    }
    out += made->second;
  }
  void tap_names(std::string& out, const TapNamesDto& n) const {
    if (const auto* s = std::get_if<std::vector<SubjectRefDto>>(&n.arm)) {
      text::open_tagged(out, "names", "named");
      text::members(out, *this, "subjects", *s);
      out += '}';
    } else if (std::holds_alternative<TapNamesDto::Undone>(n.arm)) {
      out += R"({"names":"undone"})";
    } else if (std::holds_alternative<TapNamesDto::Unsettled>(n.arm)) {
      out += R"({"names":"unsettled"})";
    } else {
      (*this)(out, to_json(n));
    }
  }
  void tap(std::string& out, const FallsTapDto& t) const { text::object(out, *this, "atMs", t.at_ms, "names", t.names); }
  void edge(std::string& out, const FallsEdgeDto& e) const {
    if (const auto* t = std::get_if<FallsTapDto>(&e.arm)) {
      text::open_tagged(out, "edge", "tap");
      text::members(out, *this, "atMs", t->at_ms, "names", t->names);
    } else {
      text::open_tagged(out, "edge", "session");
      text::members(out, *this, "atMs", std::get<FallsEdgeDto::Session>(e.arm).at_ms);
    }
    out += '}';
  }

  static constexpr std::size_t kSharedRoom = 160;
  mutable std::unordered_map<const void*, std::string> made_;
};

void write_entry(std::string& out, const PhotoDto& p, const Records& records, Falls falls, const Beside& beside, Entries as) {
  static const Boxed<FallsDto> kApart{};
  const auto status = p.status ? std::optional(wire_name(*p.status)) : std::nullopt;
  const bool images = images_apart(p, beside);
  const auto members = [&](const auto& write) {
    write(out, records, "sourcePaths", p.source_paths, "id", p.id, "tile", ImageAt{p, ImageKind::Tile, images}, "thumbnail",
          ImageAt{p, ImageKind::Thumbnail, images}, "large", ImageAt{p, ImageKind::Large, images}, "body", p.body, "model",
          p.model, "shotAtMs", p.shot_at_ms, "correctedAtMs", p.corrected_at_ms, "offsetMs", p.offset_ms, "orientation",
          p.orientation, "width", p.width, "height", p.height, "status", status, "subjects", PeopleAt{p.subjects, beside.people},
          "matched", PeopleAt{p.matched, beside.people}, "group", p.group, "matchedGroup", p.matched_group, "tagged", p.tagged, "tapped", p.tapped, "moved",
          p.moved, "tapAtMs", p.tap_at_ms, "gapBeforeMs", p.gap_before_ms, "gapAfterMs", p.gap_after_ms, "device", p.device,
          "phone", p.phone, "calibration", p.calibration, "foreignScreen", p.foreign_screen, "falls", falls == Falls::InEach ? p.falls : kApart, "nearby",
          p.nearby);
  };
  if (as == Entries::Rows)
    members([](std::string& o, const auto&... a) { text::row(o, a...); });
  else
    members([](std::string& o, const auto&... a) { text::object(o, a...); });
}

}  // namespace

Ordered to_json(const HeldScreenDto& h) {
  return Ordered{{"session", h.session}, {"body", h.body}, {"shotAtMs", opt(h.shot_at_ms)}};
}

Ordered to_json(const BodyCountDto& b) { return Ordered{{"body", b.body}, {"model", b.model}, {"photos", b.photos}}; }

namespace {

// The view's tree with an empty list for its photos.
Ordered without_photos(const PhotosView& v) {
  return Ordered{{"photos", Ordered::array()},
                 {"journals", Ordered{{"journals", wire_name(v.journals)}}},
                 {"uncalibrated", list(v.uncalibrated)},
                 {"heldScreens", list(v.held_screens)},
                 {"namesPulledAtMs", opt(v.names_pulled_at_ms)},
                 {"checking", v.checking}};
}

}  // namespace

void write_text_without_photos(std::string& out, const PhotosView& v) { out += pexa_core::json::compact(without_photos(v)); }

void write_entries(std::string& out, std::span<const PhotoDto> photos, Falls falls, const Beside& beside, Entries as) {
  // An entry runs to some 1.3 KB (a day's and a season's sheets alike): room for more than that
  // is asked for at once, so that the text is not moved to room twice its size near its end. What
  // is not written into costs no memory.
  out.reserve(out.size() + photos.size() * 2'048);
  out += '[';
  const Records records;
  for (std::size_t i = 0; i < photos.size(); ++i) {
    if (i > 0) out += ',';
    write_entry(out, photos[i], records, falls, beside, as);
  }
  out += ']';
}

const std::string* images_prefix(std::span<const PhotoDto> photos) {
  for (const auto& p : photos)
    if (p.image_key) return &*p.image_prefix;
  return nullptr;
}

BesideTexts write_beside(std::span<const PhotoDto> photos, const Beside& beside) {
  BesideTexts out;
  if (beside.images_under) {
    std::string& t = out.images.emplace();
    t.reserve(96 + photos.size() * 35);
    text::open(t, "prefix");
    text::string(t, *beside.images_under);
    text::key(t, "tile");
    text::string(t, pexa_photo::image_suffix(ImageKind::Tile));
    text::key(t, "thumbnail");
    text::string(t, pexa_photo::image_suffix(ImageKind::Thumbnail));
    text::key(t, "large");
    text::string(t, pexa_photo::image_suffix(ImageKind::Large));
    text::key(t, "keys");
    t += '[';
    for (std::size_t i = 0; i < photos.size(); ++i) {
      if (i > 0) t += ',';
      if (images_apart(photos[i], beside))
        text::string(t, std::string_view(photos[i].image_key->data(), photos[i].image_key->size()));
      else
        t += "null";
    }
    t += "]}";
  }
  if (beside.people) {
    // Lists alike by their text: most photos of a person share one list, and a photo's matched
    // list is mostly its subjects'.
    const Records records;
    std::unordered_map<std::string, std::size_t> place;
    std::string lists = "[";
    std::string subjects = "[";
    std::string matched = "[";
    std::string one;
    const auto put = [&](std::string& to, const SubjectRefList& list) {
      one.clear();
      records(one, list);
      auto [at, fresh] = place.try_emplace(one, place.size());
      if (fresh) {
        if (lists.size() > 1) lists += ',';
        lists += one;
      }
      if (to.size() > 1) to += ',';
      text::integer(to, at->second);
    };
    for (const auto& p : photos) {
      put(subjects, p.subjects);
      put(matched, p.matched);
    }
    std::string& t = out.people.emplace();
    t.reserve(lists.size() + subjects.size() + matched.size() + 48);
    text::open(t, "lists");
    t += lists;
    t += ']';
    text::key(t, "subjectsOf");
    t += subjects;
    t += ']';
    text::key(t, "matchedOf");
    t += matched;
    t += "]}";
  }
  return out;
}

void write_falls(std::string& out, const FallsDto& falls) {
  const Records records;
  records(out, falls);
}

std::vector<std::size_t> part_ends(const std::vector<PhotoDto>& photos) {
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < photos.size(); ++i) {
    // FNV-1a of the id: the same photo ends a part wherever it stands.
    std::uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : photos[i].id) h = (h ^ c) * 1099511628211ull;
    if (h % kPhotosAPart == 0) ends.push_back(i + 1);
  }
  if (ends.empty() ? !photos.empty() : ends.back() != photos.size()) ends.push_back(photos.size());
  return ends;
}

}  // namespace pexa_scan::assign
