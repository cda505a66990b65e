#include "upload/survey/compare.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <span>
#include <string_view>
#include <tuple>

#include "upload/albums/album_making.hpp"
#include "upload/albums/listing_checks.hpp"
#include "upload/albums/names.hpp"
#include "upload/survey/survey_files.hpp"

namespace pexa_upload::engine {

namespace {

namespace ul = pexa_store::upload_ledger;
namespace ps = photo_state;
using pexa_provider::FrameKind;
using pexa_provider::PhotoRow;
using pexa_provider::PhotoType;
using pexa_provider::PlannedFrame;
using Listings = std::map<std::int64_t, std::vector<PhotoRow>>;

bool kind_matches(const PlannedFrame& frame, PhotoType type) {
  return frame.kind == FrameKind::Group ? type == PhotoType::Group : type == PhotoType::Individual;
}

// Where each photo id is listed, in album order, then row order: a frame's recorded photo is
// looked up here, not by a walk over every album's rows (a day's album lists tens of thousands).
// The places are kept in one list sorted by id, each id's places left in the order they were met,
// so that a season's listings (some 80,000 rows) make one list rather than a map entry and a list
// of its own for every photo.
class ListedIds {
 public:
  explicit ListedIds(const Listings& photos) {
    std::size_t rows = 0;
    for (const auto& [album, listed] : photos) rows += listed.size();
    places_.reserve(rows);
    for (const auto& [album, listed] : photos)
      for (const auto& r : listed) places_.push_back(Place{r.id, album, &r});
    std::stable_sort(places_.begin(), places_.end(), [](const Place& a, const Place& b) { return a.id < b.id; });
  }

  bool anywhere(const std::string& id) const { return !places_of(id).empty(); }

  // The photo in album `first` when it lists it, else in the lowest other album that does.
  std::optional<std::pair<std::int64_t, const PhotoRow*>> find(std::int64_t first, const std::string& id) const {
    const auto listed = places_of(id);
    if (listed.empty()) return std::nullopt;
    for (const auto& place : listed)
      if (place.album == first) return std::pair{place.album, place.row};
    return std::pair{listed.front().album, listed.front().row};
  }

 private:
  struct Place {
    std::string_view id;
    std::int64_t album = 0;
    const PhotoRow* row = nullptr;
  };
  std::span<const Place> places_of(std::string_view id) const {
    const auto from = std::lower_bound(places_.begin(), places_.end(), id,
                                       [](const Place& p, std::string_view key) { return p.id < key; });
    auto to = from;
    while (to != places_.end() && to->id == id) ++to;
    return {from, to};
  }
  std::vector<Place> places_;
};

void claim(Claims& claims, std::int64_t album, const PhotoRow& photo) {
  claims.photos.insert(photo.id);
  claims.names.emplace(album, name_key(photo.file_name));
}

std::uint64_t sent_size(const FileDigest& d) { return std::get<SizeCrc>(d.sent).size; }

// 0 when the listed photo already holds the digest's bytes, else the bytes sent.
std::uint64_t bytes_for(const FileDigest& d, const PhotoRow& photo) {
  const SizeCrc listed{*photo.file_size, *photo.file_crc};
  return listed == std::get<SizeCrc>(d.sent) || listed == d.original ? 0 : sent_size(d);
}

bool stray_photo(const ul::Record& record, const std::string& frame, const std::string& held, const ListedIds& listed) {
  for (const auto& [photo, gone] : record.gone) {
    if (gone.first != frame || photo == held || !listed.anywhere(photo)) continue;
    const auto same = [&](const ul::FixEntry& f) { return f.frame == frame && f.photo == photo; };
    const bool reported = std::any_of(record.open_fixes.begin(), record.open_fixes.end(), [&](const ul::FixEntry& f) {
      return same(f) && f.fix.arm == ul::Fix::Arm::MaybeDuplicate && f.about.empty();
    });
    const bool done = std::any_of(record.done_fixes.begin(), record.done_fixes.end(), same);
    if (!reported && !done) return true;
  }
  return false;
}

struct Best {
  std::uint32_t rank = 0;
  std::int64_t album = 0;
  std::size_t position = 0;
  const PhotoRow* photo = nullptr;
};

void best_in(std::optional<Best>& best, const std::vector<SizeCrc>& pairs, const ul::Record& record,
             const PlannedFrame& frame, std::int64_t album, const std::vector<PhotoRow>& rows, const Claims& claims) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto rank = can_adopt(pairs, record, frame, album, rows[i], claims);
    if (!rank) continue;
    if (!best || std::tie(*rank, album, i) < std::tie(best->rank, best->album, best->position))
      best = Best{*rank, album, i, &rows[i]};
  }
}

struct Kept {
  const PlannedFrame* frame;
  std::vector<SizeCrc> pairs;
  const FileDigest* digest;  // the input's own
  std::optional<std::int64_t> plan_album;
};

// An album name's keys, worked out once for each name the frames spell: a plan has a few hundred
// albums and tens of thousands of frames, and each key folds the name's letter case.
class AlbumKeys {
 public:
  const std::string& lower(const std::string& name) { return keys(name).first; }
  const std::string& album(const std::string& name) { return keys(name).second; }

 private:
  const std::pair<std::string, std::string>& keys(const std::string& name) {
    auto at = keys_.find(name);
    if (at == keys_.end()) at = keys_.emplace(name, std::pair{lower_key(name), album_key(name)}).first;
    return at->second;
  }
  std::map<std::string, std::pair<std::string, std::string>, std::less<>> keys_;
};

}  // namespace

std::uint64_t bytes_of(const PhotoState& state) {
  if (const auto* s = std::get_if<ps::New>(&state)) return s->bytes;
  if (const auto* s = std::get_if<ps::Updated>(&state)) return s->bytes;
  if (const auto* s = std::get_if<ps::ElsewhereUpdated>(&state)) return s->bytes;
  return 0;
}

bool name_taken(const ul::AlbumNames& names, const std::string& frame,
                const std::string& key) {
  return std::any_of(names.begin(), names.end(),
                     [&](const auto& named) { return named.first != frame && name_key(named.second) == key; });
}

std::optional<std::uint32_t> can_adopt(const std::vector<SizeCrc>& pairs, const ul::Record& record,
                                       const PlannedFrame& frame, std::int64_t album, const PhotoRow& photo,
                                       const Claims& claims) {
  if (!photo.file_size || !photo.file_crc) return std::nullopt;
  if (std::find(pairs.begin(), pairs.end(), SizeCrc{*photo.file_size, *photo.file_crc}) == pairs.end())
    return std::nullopt;
  if (claims.photos.contains(photo.id)) return std::nullopt;
  if (photo.type == PhotoType::Other || !kind_matches(frame, photo.type)) return std::nullopt;
  const auto rank = album_name_matches(frame.frame, photo.file_name);
  if (!rank) return std::nullopt;
  const std::string key = name_key(photo.file_name);
  if (record.photos.contains(photo.id) || claims.names.contains({album, key})) return std::nullopt;
  if (auto names = record.album_names.find(album);
      names != record.album_names.end() && name_taken(names->second, frame.frame, key))
    return std::nullopt;
  return rank;
}

Comparison compare_frames(const CompareInput& in) {
  Comparison out;
  const auto album_of = [&](const PlannedFrame& f) -> const std::string& { return f.album ? *f.album : in.default_album; };
  AlbumKeys keys;

  // The albums the plan sends into, a name in other letter case counted once, and those a
  // person's photo goes to: each frame's album lowered once, not once for every album.
  std::set<std::string, std::less<>> lowered, with_persons;
  std::vector<std::string> lows;
  lows.reserve(in.frames.size());
  std::size_t looked = 0;
  for (const auto& f : in.frames) {
    if (let_go_at(in.let_go, looked++)) return out;
    lows.push_back(keys.lower(album_of(f)));
    if (f.kind == FrameKind::Person) with_persons.insert(lows.back());
  }
  for (std::size_t i = 0; i < in.frames.size(); ++i) {
    const auto& f = in.frames[i];
    const std::string& low = lows[i];
    if (!lowered.insert(low).second) continue;
    AlbumStanding s;
    s.name = album_of(f);
    if (auto found = in.albums_by_name.find(album_key(s.name)); found != in.albums_by_name.end()) {
      s.found = true;
      s.album = found->second;
      if (auto rows = in.photos.find(found->second); rows != in.photos.end()) s.photos = rows->second.size();
      s.for_everyone = in.for_everyone.contains(found->second);
    }
    s.persons_photo = with_persons.contains(low);
    out.albums.push_back(std::move(s));
  }

  std::vector<const PlannedFrame*> order;
  for (const auto& f : in.frames) order.push_back(&f);
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->frame < b->frame; });

  const ListedIds listed(in.photos);
  Claims claims;
  std::vector<Kept> kept;
  looked = 0;
  // The frames come in name order, as the digests and the answer's states are kept: each digest is
  // found walking on from the one before, and each state goes in at the answer's end.
  auto next_digest = in.digests.begin();
  auto next_state = in.record.frame_states.begin();
  // Frames of one album mostly come one after another: the plan's album is looked up again only
  // when a frame's album name differs from the one before.
  const std::string* album_looked = nullptr;
  std::optional<std::int64_t> plan_album;
  const auto put = [&out](const std::string& frame, PhotoState state) {
    out.frames.insert_or_assign(out.frames.end(), frame, std::move(state));
  };
  for (const PlannedFrame* fp : order) {
    if (let_go_at(in.let_go, looked++)) return out;
    const PlannedFrame& frame = *fp;
    while (next_digest != in.digests.end() && next_digest->first < frame.frame) ++next_digest;
    const auto d =
        next_digest != in.digests.end() && next_digest->first == frame.frame ? next_digest : in.digests.end();
    if (d == in.digests.end() || !d->second || std::holds_alternative<Refusal>(d->second->sent)) {
      put(frame.frame, ps::New{0});
      continue;
    }
    const FileDigest& digest = *d->second;
    if (const std::string& name = album_of(frame); !album_looked || *album_looked != name) {
      album_looked = &name;
      plan_album.reset();
      if (auto found = in.albums_by_name.find(keys.album(name)); found != in.albums_by_name.end())
        plan_album = found->second;
    }
    static const ul::FrameState kUnrecorded;
    // The record's frame states are kept in name order too: each is found walking on from the one
    // before.
    while (next_state != in.record.frame_states.end() && next_state->first < frame.frame) ++next_state;
    const ul::FrameState* recorded = next_state != in.record.frame_states.end() && next_state->first == frame.frame
                                         ? &next_state->second
                                         : nullptr;
    const ul::FrameState& entry = recorded ? *recorded : kUnrecorded;

    std::optional<ul::FrameCopy> held = entry.copy;
    if (!held)
      for (const auto& [photo, gone] : in.record.gone)
        if (gone.first == frame.frame && listed.anywhere(photo)) {
          held = gone.second;
          break;
        }
    std::optional<std::pair<std::int64_t, const PhotoRow*>> found;
    if (held) found = listed.find(held->album, held->photo);
    if (found) {
      const auto [album, row] = *found;
      if (album != held->album) claim(claims, album, *row);
      const bool in_plan = plan_album && *plan_album == album;
      if (!in_plan && album == held->album && !held->adopted) {
        put(frame.frame, ps::ElsewhereDeleted{album});
        continue;
      }
      if (row->type != PhotoType::Other && !kind_matches(frame, row->type)) {
        put(frame.frame, in_plan ? PhotoState(ps::Updated{0}) : PhotoState(ps::ElsewhereDeleted{album}));
        continue;
      }
      bool changed = false;
      std::uint64_t bytes = 0;
      if (digest.sha256 != held->sha256) {
        changed = true;
        bytes = sent_size(digest);
      } else {
        const std::set<std::int64_t> passwords(frame.passwords.begin(), frame.passwords.end());
        changed = entry.read_back_due || entry.filed != passwords || stray_photo(in.record, frame.frame, held->photo, listed);
      }
      if (in_plan)
        put(frame.frame, changed ? PhotoState(ps::Updated{bytes}) : PhotoState(ps::Here{}));
      else
        put(frame.frame,
            changed ? PhotoState(ps::ElsewhereUpdated{album, bytes}) : PhotoState(ps::ElsewhereLeft{album}));
      continue;
    }

    std::vector<SizeCrc> pairs{std::get<SizeCrc>(digest.sent), digest.original};
    const auto* pending = std::get_if<ul::Pending>(&entry.pending);
    if (pending) {
      pairs.push_back(pending->sent);
      pairs.push_back(pending->original);
    }
    if (plan_album) {
      std::optional<Best> best;
      if (auto rows = in.photos.find(*plan_album); rows != in.photos.end())
        best_in(best, pairs, in.record, frame, *plan_album, rows->second, claims);
      if (best) {
        claim(claims, *plan_album, *best->photo);
        put(frame.frame, ps::Updated{bytes_for(digest, *best->photo)});
        continue;
      }
    }
    if (pending) {
      put(frame.frame, ps::Updated{sent_size(digest)});
      continue;
    }
    kept.push_back(Kept{&frame, std::move(pairs), &digest, plan_album});
  }

  looked = 0;
  for (const auto& k : kept) {
    if (let_go_at(in.let_go, looked++)) return out;
    std::optional<Best> best;
    for (const auto& [album, rows] : in.photos) {
      if (k.plan_album && *k.plan_album == album) continue;
      best_in(best, k.pairs, in.record, *k.frame, album, rows, claims);
    }
    if (best) {
      claim(claims, best->album, *best->photo);
      out.frames[k.frame->frame] = ps::ElsewhereUpdated{best->album, bytes_for(*k.digest, *best->photo)};
    } else {
      out.frames[k.frame->frame] = ps::New{sent_size(*k.digest)};
    }
  }
  return out;
}

std::map<std::string, std::int64_t> peoples_albums(const std::vector<PlannedFrame>& frames,
                                                   const std::string& default_album,
                                                   const std::map<std::string, std::int64_t>& albums_by_name,
                                                   const std::map<std::string, PhotoState>& states) {
  // The frames as the settling reads them (their names, albums and kinds), each album spelled as
  // the plan first spells it.
  pexa_provider::ConfirmedUpload spelt;
  spelt.one_album = default_album;
  spelt.frames.reserve(frames.size());
  AlbumKeys keys;
  std::map<std::string, std::string> first;  // album key -> the plan's first spelling
  std::map<std::string, std::int64_t> holding;
  for (const auto& planned : frames) {
    auto& frame = spelt.frames.emplace_back();
    frame.frame = planned.frame;
    frame.order = planned.order;
    frame.format = planned.format;
    frame.kind = planned.kind;
    const std::string& name = planned.album ? *planned.album : default_album;
    frame.album = first.try_emplace(keys.lower(name), name).first->second;
    const auto state = states.find(frame.frame);
    if (state == states.end()) continue;
    std::optional<std::int64_t> album;
    if (std::holds_alternative<ps::Here>(state->second) || std::holds_alternative<ps::Updated>(state->second)) {
      if (auto found = albums_by_name.find(keys.album(name)); found != albums_by_name.end()) album = found->second;
    } else if (const auto* left = std::get_if<ps::ElsewhereLeft>(&state->second)) {
      album = left->album;
    } else if (const auto* updated = std::get_if<ps::ElsewhereUpdated>(&state->second)) {
      album = updated->album;
    }
    if (album) holding.emplace(frame.frame, *album);
  }
  std::map<std::string, std::int64_t> out;
  for (const auto& [name, album] : settle_album_names(spelt, holding).people) out.emplace(lower_key(name), album);
  return out;
}

std::vector<std::string> planned_frames(const RunRecord& record) {
  std::vector<std::string> frames;
  frames.reserve(record.plan.upload.frames.size());
  for (const auto& frame : record.plan.upload.frames) frames.push_back(frame.frame);
  return frames;
}

asio::awaitable<Comparison> compare_digests(asio::any_io_executor blocking, std::shared_ptr<RunRecord> record,
                                            std::set<std::int64_t> for_everyone,
                                            std::map<std::string, std::int64_t> albums_by_name,
                                            std::map<std::int64_t, std::vector<PhotoRow>> photos,
                                            std::optional<FrameDigests> refreshed) {
  if (!refreshed) {
    auto refreshing = refresh_frames(blocking, record, planned_frames(*record));
    refreshed = co_await std::move(refreshing);
  }
  const FrameDigests digests = std::move(*refreshed);
  // The ledger's reading is read where it is, under its lock, rather than copied: the comparison
  // waits for nothing, and a season's reading (some 80,000 frame states) took tens of milliseconds
  // to copy and as many again to free.
  auto reading = record->ledger_lock();
  co_return compare_frames(CompareInput{record->plan.upload.frames, record->plan.upload.one_album, *reading,
                                        for_everyone, albums_by_name, photos, digests});
}

}  // namespace pexa_upload::engine
