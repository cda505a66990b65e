#include "upload/albums/filing_plan.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>

#include "upload/albums/album_making.hpp"
#include "upload/requests/requests.hpp"

namespace pexa_upload::engine {

namespace {

namespace ul = pexa_store::upload_ledger;
using pexa_provider::PhotoRow;
using pexa_provider::PhotoType;

constexpr std::int64_t kHour = 3'600'000;

const ul::Pending* open_sending(const FrameState& s) { return std::get_if<ul::Pending>(&s.pending); }
// A sending that counts as one of the frame's names in the album: present, not replacing.
const ul::Pending* own_sending(const FrameState& s, std::int64_t album) {
  const auto* p = open_sending(s);
  return p && !p->replacing && p->album == album ? p : nullptr;
}

// A listed entry of key K held by a photo other than the frame's own.
bool held_by_another(const ListingIndex& listing, const FrameState& s, const std::string& key) {
  for (const auto* e : listing.with_key(key))
    if (!s.copy || e->photo.id != s.copy->photo) return true;
  return false;
}

struct Plan {
  const Record& record;
  std::int64_t album;
  const ListingIndex& listing;
  std::map<std::string, std::set<std::string>> named_here{};
  std::set<std::string> claimed{};
  std::set<std::string> adopted_photos{};

  bool named_by_other(const std::string& key, const std::string& frame) const {
    auto it = named_here.find(key);
    if (it == named_here.end()) return false;
    for (const auto& f : it->second)
      if (f != frame) return true;
    return false;
  }

  bool name_is_free(const std::string& frame, const FrameState& s, const std::string& key) const {
    if (held_by_another(listing, s, key) || claimed.contains(key) || named_by_other(key, frame)) return false;
    for (const auto& u : s.unconfirmed)
      if (u.album == album && name_key(u.name) == key) return false;
    if (const auto* p = own_sending(s, album); p && name_key(p->name) == key) return false;
    return true;
  }

  bool available_here(const std::string& frame, const bool* group, const ListedEntry& e) const {
    if (record.photos.contains(e.photo.id) || claimed.contains(e.key) || named_by_other(e.key, frame)) return false;
    if (!group || e.photo.type == PhotoType::Other) return false;
    return *group == (e.photo.type == PhotoType::Group);
  }

  std::optional<std::string> counter_name(const std::string& frame, const FrameState& s, const SplitName& split,
                                          std::uint32_t n) const {
    std::string name = upload_name(split, n);
    if (!name_is_free(frame, s, name_key(name))) return std::nullopt;
    return name;
  }
};

// A frame the filing weighs, looked at in place in the record; `at` is its place among the
// album's frames in byte order.
struct Candidate {
  const std::string& frame;
  const FrameState& state;
  FileDigest digest;
  std::size_t at = 0;
};

std::uint64_t attempts(const FrameState& s) {
  const auto* p = open_sending(s);
  return s.unconfirmed.size() + (p && !p->replacing ? 1 : 0);
}

}  // namespace

std::vector<Version> frame_versions(const FileDigest& digest, const FrameState& state) {
  std::vector<Version> out;
  const auto* sent = std::get_if<SizeCrc>(&digest.sent);
  out.push_back({digest.sha256, sent ? *sent : digest.original, digest.original});
  if (const auto* p = open_sending(state)) out.push_back({p->sha256, p->sent, p->original});
  if (state.copy) out.push_back({state.copy->sha256, state.copy->sent, state.copy->original});
  return out;
}

std::vector<ListedEntry> listed_entries(const std::vector<PhotoRow>& listing) {
  std::vector<ListedEntry> out;
  out.reserve(listing.size());
  for (const auto& p : listing) out.push_back({name_key(p.file_name), p});
  return out;
}

ListingIndex::ListingIndex(const std::vector<ListedEntry>& entries) {
  for (const auto& e : entries) {
    by_key_[e.key].push_back(&e);
    by_id_[e.photo.id].push_back(&e);
    if (e.photo.file_size && e.photo.file_crc) by_bytes_[{*e.photo.file_size, *e.photo.file_crc}].push_back(&e);
  }
}

const std::vector<const ListedEntry*>& ListingIndex::find(const Found& in, const std::string& what) {
  static const std::vector<const ListedEntry*> none;
  auto it = in.find(what);
  return it == in.end() ? none : it->second;
}

std::vector<const ListedEntry*> ListingIndex::with_bytes(const std::vector<SizeCrc>& has) const {
  std::vector<const ListedEntry*> out;
  for (const auto& h : has)
    if (auto it = by_bytes_.find({h.size, h.crc}); it != by_bytes_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  // The entries stand in one vector, so their addresses keep the listing's order.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<PhotoMatch> match_photo(const std::vector<Version>& versions, const SplitName& name,
                                      const ListedEntry& entry) {
  if (!entry.photo.file_size || !entry.photo.file_crc) return std::nullopt;
  const SizeCrc has{*entry.photo.file_size, *entry.photo.file_crc};
  for (const auto& v : versions) {
    if (!(v.sent == has) && !(v.original == has)) continue;
    auto rank = match_upload_name(name, entry.key);
    if (!rank) return std::nullopt;
    return PhotoMatch{*rank, v};
  }
  return std::nullopt;
}

bool needs_filing(const FrameState& s, std::int64_t album, const ListingIndex& listing) {
  if (!s.named || s.named->album != album) return true;
  const std::string key = name_key(s.named->name);
  bool listed_under = false;
  if (s.copy)
    for (const auto* e : listing.with_id(s.copy->photo))
      if (e->key == key) listed_under = true;
  bool tried = false;
  for (const auto& u : s.unconfirmed)
    if (u.album == album && name_key(u.name) == key) tried = true;
  if (const auto* p = own_sending(s, album)) {
    const std::string sent_as = name_key(p->name);
    if (sent_as == key) tried = true;
    else if (!s.copy && !listing.with_key(sent_as).empty())
      return true;
  }
  if (tried && !listed_under) return true;
  return held_by_another(listing, s, key);
}

namespace {

// The plan's frames of the album name, in byte order, each once, the unsettled left out, each with
// whether it is a group photo. Album names that lower-case alike are one album on the platform and
// in the run's maps, which hands in only the first spelling: a frame spelt otherwise is one of the
// album's all the same.
struct AlbumFrame {
  const std::string* frame;
  bool group;
};
std::vector<AlbumFrame> album_frames(const std::vector<pexa_provider::PlannedFrame>& plan_frames,
                                      const std::string& one_album, const std::string& album_name,
                                      const std::set<std::string>& unsettled) {
  const std::string wanted = lower_key(album_name);
  std::map<std::string, bool> ours;  // a frame's album name -> whether it is this album's
  std::vector<std::size_t> picked;
  for (std::size_t i = 0; i < plan_frames.size(); ++i) {
    const auto& f = plan_frames[i];
    const std::string& name = f.album ? *f.album : one_album;
    auto it = ours.find(name);
    if (it == ours.end()) {
      const bool here = name == album_name || lower_key(name) == wanted;
      it = ours.emplace(name, here).first;
    }
    if (it->second && !unsettled.contains(f.frame)) picked.push_back(i);
  }
  // Frames already in name order need no sort: a season's album holds some 80,000 frames whose
  // names share long folders.
  const auto by_name = [&](std::size_t a, std::size_t b) { return plan_frames[a].frame < plan_frames[b].frame; };
  if (!std::is_sorted(picked.begin(), picked.end(), by_name)) std::stable_sort(picked.begin(), picked.end(), by_name);
  std::vector<AlbumFrame> out;
  out.reserve(picked.size());
  for (const std::size_t i : picked) {
    const bool group = plan_frames[i].kind == pexa_provider::FrameKind::Group;
    if (!out.empty() && *out.back().frame == plan_frames[i].frame) out.back().group = group;
    else out.push_back({&plan_frames[i].frame, group});
  }
  return out;
}

// The frame's state as the record holds it, or an empty one: looked at in place, not copied (an
// album's pass weighs every one of its frames, tens of thousands at a day's size).
const FrameState& state_in(const Record& record, const std::string& frame) {
  static const FrameState none;
  const auto* s = ul::find_frame(record, frame);
  return s ? *s : none;
}

// Whether the filing weighs the frame's bytes: a frame adopted into another album, or filed here
// as the listing shows, is left as it stands whatever its bytes.
bool weighed(const FrameState& s, std::int64_t album, const ListingIndex& listing) {
  return !(s.copy && s.copy->adopted && s.copy->album != album) && needs_filing(s, album, listing);
}

}  // namespace

std::set<std::string> frames_to_weigh(const Record& record, const std::vector<pexa_provider::PlannedFrame>& plan_frames,
                                      const std::string& one_album, const std::string& album_name, std::int64_t album,
                                      const KeyedListing& listing, const std::set<std::string>& unsettled) {
  std::set<std::string> out;
  for (const auto& f : album_frames(plan_frames, one_album, album_name, unsettled))
    if (weighed(state_in(record, *f.frame), album, listing.index)) out.insert(out.end(), *f.frame);
  return out;
}

std::vector<ul::Event> plan_filings(const Record& record, const std::vector<pexa_provider::PlannedFrame>& plan_frames,
                                    const std::string& one_album, const std::string& album_name, std::int64_t album,
                                    const KeyedListing& listing, const DigestLookup& digests, std::int64_t now_ms,
                                    const std::set<std::string>& unsettled) {
  // Every step below goes over the album's frames in byte order, each known by its place there:
  // a day's album holds tens of thousands, and keying each step's own map by name made and
  // compared as many strings again.
  const std::vector<AlbumFrame> frames = album_frames(plan_frames, one_album, album_name, unsettled);
  std::vector<const FrameState*> states;
  states.reserve(frames.size());
  for (const auto& f : frames) states.push_back(&state_in(record, *f.frame));

  Plan plan{record, album, listing.index};
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const FrameState& s = *states[i];
    if (!weighed(s, album, plan.listing)) continue;
    auto digest = digests ? digests(*frames[i].frame) : std::nullopt;
    if (!digest || std::holds_alternative<Refusal>(digest->sent)) continue;
    candidates.push_back({*frames[i].frame, s, std::move(*digest), i});
  }
  if (auto it = record.album_names.find(album); it != record.album_names.end())
    for (const auto& [frame, name] : it->second) plan.named_here[name_key(name)].insert(frame);

  // Each frame's events, by its place: adoptions, then possible duplicates, then its name.
  std::vector<std::vector<ul::Event>> events(frames.size());
  std::vector<const Candidate*> to_name;
  for (const auto& c : candidates) {
    if (c.state.copy && c.state.copy->album == album && !plan.listing.with_id(c.state.copy->photo).empty()) {
      to_name.push_back(&c);
      continue;
    }
    const auto versions = frame_versions(c.digest, c.state);
    const SplitName split = split_frame_path(c.frame);
    const bool* group = &frames[c.at].group;
    const ListedEntry* best = nullptr;
    std::optional<PhotoMatch> best_match;
    // The bytes first: only the photos of one of the frame's sizes and CRCs can match it.
    std::vector<SizeCrc> has;
    for (const auto& v : versions) {
      has.push_back(v.sent);
      has.push_back(v.original);
    }
    for (const auto* at : plan.listing.with_bytes(has)) {
      const auto& e = *at;
      auto m = match_photo(versions, split, e);
      if (!m || !plan.available_here(c.frame, group, e)) continue;
      if (!best_match || m->rank < best_match->rank) {
        best = &e;
        best_match = m;
      }
    }
    if (!best) {
      to_name.push_back(&c);
      continue;
    }
    plan.adopted_photos.insert(best->photo.id);
    plan.claimed.insert(best->key);
    bool ours = false;
    for (const auto& u : c.state.unconfirmed)
      if (u.album == album && name_key(u.name) == best->key) ours = true;
    if (const auto* p = open_sending(c.state); p && p->album == album && name_key(p->name) == best->key) ours = true;
    ul::Event e;
    e.kind = ul::Kind::Adopted;
    e.frame = c.frame;
    e.album = album;
    e.name = best->photo.file_name;
    e.photo = best->photo.id;
    e.sha256 = best_match->version.sha256;
    e.sent = best_match->version.sent;
    e.original = best_match->version.original;
    e.ours = ours;
    events[c.at].push_back(std::move(e));
  }

  // Possible duplicates: listed photos under names a frame was sent under, nobody's photo.
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::string& frame = *frames[i].frame;
    const FrameState& s = *states[i];
    // Each name once: a frame sent twice under one name has one photo to judge there, not two.
    std::set<std::string> keys;
    for (const auto& u : s.unconfirmed)
      if (u.album == album) keys.insert(name_key(u.name));
    if (const auto* p = own_sending(s, album)) keys.insert(name_key(p->name));
    for (const auto& key : keys) {
      for (const auto* listed : plan.listing.with_key(key)) {
        const auto& entry = *listed;
        if (record.photos.contains(entry.photo.id) || plan.adopted_photos.contains(entry.photo.id)) continue;
        bool open = false;
        for (const auto& f : record.open_fixes)
          if (f.frame == frame && f.photo == entry.photo.id && f.fix.arm == ul::Fix::Arm::MaybeDuplicate &&
              f.about.empty())
            open = true;
        if (open) continue;
        ul::Event e;
        e.kind = ul::Kind::ToFix;
        e.frame = frame;
        e.photo = entry.photo.id;
        e.name = entry.photo.file_name;
        e.fix.arm = ul::Fix::Arm::MaybeDuplicate;
        events[i].push_back(std::move(e));
      }
    }
  }

  std::vector<std::optional<std::string>> chosen(frames.size());
  std::vector<const Candidate*> fresh;
  for (const auto* c : to_name) {
    const std::uint64_t count = attempts(c->state);
    if (count > 2 && !c->state.unconfirmed.empty()) {
      const ul::Unconfirmed* oldest = nullptr;
      for (const auto& u : c->state.unconfirmed)
        if (u.album == album && since_ms(now_ms, u.at_ms) >= kHour && (!oldest || u.at_ms < oldest->at_ms)) oldest = &u;
      if (!oldest) continue;
      const std::string key = name_key(oldest->name);
      if (held_by_another(plan.listing, c->state, key) || plan.claimed.contains(key) ||
          plan.named_by_other(key, c->frame))
        continue;
      plan.claimed.insert(key);
      chosen[c->at] = oldest->name;
      continue;
    }
    if (count > 2) continue;
    fresh.push_back(c);
  }
  for (const auto* c : fresh) {
    if (!c->state.copy || c->state.copy->album != album) continue;
    for (const auto* e : plan.listing.with_id(c->state.copy->photo)) {
      if (!plan.name_is_free(c->frame, c->state, e->key)) continue;
      plan.claimed.insert(e->key);
      chosen[c->at] = e->photo.file_name;
      break;
    }
  }
  // Each fresh frame's file name and its key, worked out once for the two passes below.
  std::vector<SplitName> splits;
  std::vector<std::string> file_key_of;
  splits.reserve(fresh.size());
  file_key_of.reserve(fresh.size());
  for (const auto* c : fresh) {
    splits.push_back(split_frame_path(c->frame));
    file_key_of.push_back(name_key(splits.back().file));
  }
  std::unordered_map<std::string_view, std::uint32_t> file_keys;
  file_keys.reserve(fresh.size());
  for (const auto& key : file_key_of) ++file_keys[key];
  for (std::size_t k = 0; k < fresh.size(); ++k) {
    const auto* c = fresh[k];
    if (chosen[c->at]) continue;
    const std::string& key = file_key_of[k];
    if (file_keys[key] == 1 && plan.name_is_free(c->frame, c->state, key)) {
      plan.claimed.insert(key);
      chosen[c->at] = splits[k].file;
    }
  }
  for (std::size_t k = 0; k < fresh.size(); ++k) {
    const auto* c = fresh[k];
    if (chosen[c->at]) continue;
    const SplitName& split = splits[k];
    std::string name = upload_name(split, 1);
    if (!plan.name_is_free(c->frame, c->state, name_key(name))) {
      for (std::uint64_t n = 2; n <= 0xFFFFFFFFull; ++n)
        if (auto counted = plan.counter_name(c->frame, c->state, split, static_cast<std::uint32_t>(n))) {
          name = std::move(*counted);
          break;
        }
    }
    plan.claimed.insert(name_key(name));
    chosen[c->at] = std::move(name);
  }
  // Each frame's name goes last among its events, made in its place in the answer: at a first
  // upload nearly every frame of the album is named and nothing else, and an event is large.
  std::size_t total = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) total += events[i].size() + (chosen[i] ? 1 : 0);
  std::vector<ul::Event> out;
  out.reserve(total);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    for (auto& e : events[i]) out.push_back(std::move(e));
    if (!chosen[i]) continue;
    std::string& name = *chosen[i];
    const FrameState& s = *states[i];
    if (s.named && s.named->album == album && s.named->name == name) continue;
    ul::Event& e = out.emplace_back();
    e.kind = ul::Kind::Named;
    e.frame = *frames[i].frame;
    e.album = album;
    e.name = std::move(name);
  }
  return out;
}

}  // namespace pexa_upload::engine
