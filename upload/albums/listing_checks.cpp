#include "upload/albums/listing_checks.hpp"

#include <algorithm>
#include <tuple>

namespace pexa_upload::engine {

namespace {

namespace ul = pexa_store::upload_ledger;
using pexa_provider::PhotoRow;
using pexa_provider::PhotoType;

bool is_group(const pexa_provider::PlannedFrame& f) { return f.kind == pexa_provider::FrameKind::Group; }

bool plain_duplicate(const FixEntry& f, const std::string& frame, const std::string& photo) {
  return f.frame == frame && f.photo == photo && f.fix.arm == ul::Fix::Arm::MaybeDuplicate && f.about.empty();
}

bool plain_duplicate_open(const Record& record, const std::string& frame, const std::string& photo) {
  return std::any_of(record.open_fixes.begin(), record.open_fixes.end(),
                     [&](const FixEntry& f) { return plain_duplicate(f, frame, photo); });
}

bool listed(const std::vector<PhotoRow>& rows, const std::string& photo) {
  return std::any_of(rows.begin(), rows.end(), [&](const PhotoRow& r) { return r.id == photo; });
}

bool listed_anywhere(const std::vector<AlbumListing>& albums, const std::string& photo) {
  return std::any_of(albums.begin(), albums.end(), [&](const AlbumListing& a) { return listed(a.photos, photo); });
}

auto row_fields(const PhotoRow& r) { return std::tie(r.id, r.file_name, r.file_size, r.file_crc); }

std::vector<const PhotoRow*> distinct_rows(const std::vector<PhotoRow>& rows) {
  std::vector<const PhotoRow*> out;
  for (const auto& r : rows) out.push_back(&r);
  auto less = [](const PhotoRow* a, const PhotoRow* b) { return row_fields(*a) < row_fields(*b); };
  auto same = [](const PhotoRow* a, const PhotoRow* b) { return row_fields(*a) == row_fields(*b); };
  std::sort(out.begin(), out.end(), less);
  out.erase(std::unique(out.begin(), out.end(), same), out.end());
  return out;
}

}  // namespace

Event frame_event(pexa_store::upload_ledger::Kind kind, const std::string& frame, const std::string& photo) {
  Event e;
  e.kind = kind;
  e.frame = frame;
  e.photo = photo;
  return e;
}

// ---- Adoptions from other albums ----

bool available_elsewhere(const ElsewhereSearch& search, const std::string& frame, bool group, std::int64_t album,
                         const ListedEntry& photo) {
  if (search.record.photos.contains(photo.photo.id) || search.adopted.contains(photo.photo.id)) return false;
  if (photo.photo.type == PhotoType::Other || group != (photo.photo.type == PhotoType::Group)) return false;
  if (search.claimed.contains({album, photo.key})) return false;
  if (auto it = search.record.album_names.find(album); it != search.record.album_names.end())
    for (const auto& [other, name] : it->second)
      if (other != frame && name_key(name) == photo.key) return false;
  return true;
}

std::optional<Contender> best_in_album(const ElsewhereSearch& search, std::optional<Contender> best,
                                       const std::string& frame, bool group, const std::vector<Version>& versions,
                                       const SplitName& split, std::int64_t album,
                                       const std::vector<ListedEntry>& listing, const std::vector<std::size_t>& places) {
  for (std::size_t i : places) {
    if (!available_elsewhere(search, frame, group, album, listing[i])) continue;
    auto m = match_photo(versions, split, listing[i]);
    if (!m) continue;
    if (best && std::tie(best->match.rank, best->album, best->position) <= std::tie(m->rank, album, i)) continue;
    best = Contender{*m, album, i, listing[i]};
  }
  return best;
}

bool open_to_adopt(const Record& record, const pexa_provider::PhotoRow& photo) {
  return !record.photos.contains(photo.id) && photo.type != PhotoType::Other;
}

bool any_open_to_adopt(const Record& record, const std::vector<AlbumListing>& albums) {
  return std::any_of(albums.begin(), albums.end(), [&](const AlbumListing& album) {
    return std::any_of(album.photos.begin(), album.photos.end(),
                       [&](const pexa_provider::PhotoRow& photo) { return open_to_adopt(record, photo); });
  });
}

std::vector<Event> plan_adoptions_elsewhere(const Record& record, const std::vector<pexa_provider::PlannedFrame>& plan,
                                            const AlbumSelector& select, const std::vector<AlbumListing>& albums,
                                            const DigestLookup& digests) {
  std::vector<std::vector<ListedEntry>> entries;
  for (const auto& a : albums) entries.push_back(listed_entries(a.photos));
  // The photos any frame could take, gathered once: a photo the record owns, or of no known kind,
  // is nobody's to adopt, and the run's own albums list mostly its own photos.
  std::vector<std::vector<std::size_t>> open(entries.size());
  for (std::size_t a = 0; a < entries.size(); ++a)
    for (std::size_t i = 0; i < entries[a].size(); ++i)
      if (open_to_adopt(record, entries[a][i].photo)) open[a].push_back(i);
  // With no photo to take, no frame of the plan needs looking at.
  if (std::all_of(open.begin(), open.end(), [](const auto& photos) { return photos.empty(); })) return {};
  std::vector<const pexa_provider::PlannedFrame*> frames;
  for (const auto& f : plan) frames.push_back(&f);
  std::stable_sort(frames.begin(), frames.end(), [](const auto* a, const auto* b) { return a->frame < b->frame; });

  ElsewhereSearch search{record, {}, {}};
  std::vector<Event> out;
  for (const auto* f : frames) {
    const auto* found = ul::find_frame(record, f->frame);
    const FrameState state = found ? *found : FrameState{};
    if (state.copy || std::holds_alternative<ul::Pending>(state.pending)) continue;
    const AlbumSelection where = select ? select(*f) : AlbumSelection{AllAlbums{}};
    if (std::holds_alternative<SkipFrame>(where)) continue;
    const auto* but = std::get_if<AllAlbumsBut>(&where);
    auto digest = digests ? digests(f->frame) : std::nullopt;
    if (!digest || std::holds_alternative<Refusal>(digest->sent)) continue;
    const SplitName split = split_frame_path(f->frame);
    const auto versions = frame_versions(*digest, state);
    std::optional<Contender> best;
    for (std::size_t a = 0; a < albums.size(); ++a) {
      if (but && albums[a].album == but->album) continue;
      if (open[a].empty()) continue;
      best = best_in_album(search, std::move(best), f->frame, is_group(*f), versions, split, albums[a].album,
                           entries[a], open[a]);
    }
    if (!best) continue;
    search.adopted.insert(best->photo.photo.id);
    search.claimed.insert({best->album, best->photo.key});
    Event e = frame_event(ul::Kind::Adopted, f->frame, best->photo.photo.id);
    e.album = best->album;
    e.name = best->photo.photo.file_name;
    e.sha256 = best->match.version.sha256;
    e.sent = best->match.version.sent;
    e.original = best->match.version.original;
    e.ours = false;
    out.push_back(std::move(e));
  }
  return out;
}

// ---- Possible duplicates ----

std::vector<std::pair<std::int64_t, std::string>> frame_names(const FrameState& state) {
  std::vector<std::pair<std::int64_t, std::string>> out;
  for (const auto& u : state.unconfirmed) out.emplace_back(u.album, u.name);
  if (const auto* p = std::get_if<ul::Pending>(&state.pending); p && !p->replacing) out.emplace_back(p->album, p->name);
  return out;
}

UnownedByName unowned_by_name(std::int64_t album, const std::vector<PhotoRow>& listing, const Record& record) {
  UnownedByName out{album, {}};
  for (const auto& row : listing)
    if (!record.photos.contains(row.id)) out.photos.emplace(name_key(row.file_name), row.id);
  return out;
}

bool has_unreported_duplicate(const UnownedByName& unowned, const Record& record, const std::string& frame,
                              const std::pair<std::int64_t, std::string>& name) {
  if (name.first != unowned.album) return false;
  const auto [from, to] = unowned.photos.equal_range(name_key(name.second));
  return std::any_of(from, to, [&](const auto& listed) { return !plain_duplicate_open(record, frame, listed.second); });
}

std::optional<Event> fix_seen_event(const Record& record, std::int64_t album, const std::vector<PhotoRow>& listing,
                                    std::vector<Vanished>& vanished, const std::set<FramePhoto>& seen,
                                    const FixEntry& fix) {
  if (fix.fix.arm != ul::Fix::Arm::MaybeDuplicate) return std::nullopt;
  const auto* state = ul::find_frame(record, fix.frame);
  if (!state) return std::nullopt;
  const auto names = frame_names(*state);
  if (std::none_of(names.begin(), names.end(), [&](const auto& n) { return n.first == album; })) return std::nullopt;
  if (listed(listing, fix.photo)) {
    if (!seen.contains({fix.frame, fix.photo})) return std::nullopt;
    return frame_event(ul::Kind::FixSeen, fix.frame, fix.photo);
  }
  if (std::none_of(vanished.begin(), vanished.end(), [&](const Vanished& v) { return v.photo == fix.photo; }))
    vanished.push_back({fix.frame, fix.photo, album});
  return std::nullopt;
}

// ---- The listing against the record ----

bool fix_unsettled(const Record& record, const FixEntry& fix) { return !record.seen.contains({fix.frame, fix.photo}); }

std::vector<Event> reconcile_listing(const Record& record, const std::vector<AlbumListing>& listing, bool complete) {
  std::vector<Event> out;
  std::set<std::string> adopted;
  for (const auto& album : listing) {
    for (const auto& row : album.photos) {
      auto gone = record.gone.find(row.id);
      if (gone == record.gone.end()) continue;
      const auto& [frame, copy] = gone->second;
      const auto* state = ul::find_frame(record, frame);
      if (!(state && state->copy) && adopted.insert(frame).second) {
        Event e = frame_event(ul::Kind::Adopted, frame, row.id);
        e.album = album.album;
        e.name = row.file_name;
        e.sha256 = copy.sha256;
        e.sent = copy.sent;
        e.original = copy.original;
        e.ours = !copy.adopted;
        out.push_back(std::move(e));
        continue;
      }
      const bool marked_done = std::any_of(record.done_fixes.begin(), record.done_fixes.end(), [&](const FixEntry& f) {
        return f.frame == frame && f.photo == row.id;
      });
      if (plain_duplicate_open(record, frame, row.id) || marked_done) continue;
      Event e = frame_event(ul::Kind::ToFix, frame, row.id);
      e.name = row.file_name;
      e.fix.arm = ul::Fix::Arm::MaybeDuplicate;
      out.push_back(std::move(e));
    }
  }

  std::vector<const FixEntry*> fixes;
  for (const auto& f : record.open_fixes) fixes.push_back(&f);
  for (const auto& f : record.done_fixes)
    if (fix_unsettled(record, f)) fixes.push_back(&f);
  std::set<FramePhoto> judged;
  for (const auto* f : fixes) {
    if (f->fix.arm != ul::Fix::Arm::MaybeDuplicate || !record.gone.contains(f->photo)) continue;
    if (!judged.insert({f->frame, f->photo}).second) continue;
    if (listed_anywhere(listing, f->photo)) {
      const bool done_unsettled =
          std::any_of(record.done_fixes.begin(), record.done_fixes.end(), [&](const FixEntry& d) {
            return d.frame == f->frame && d.photo == f->photo && fix_unsettled(record, d);
          });
      if (done_unsettled) out.push_back(frame_event(ul::Kind::FixSeen, f->frame, f->photo));
    } else if (complete) {
      out.push_back(frame_event(ul::Kind::Gone, f->frame, f->photo));
    }
  }
  return out;
}

SettledNames settle_album_names(const pexa_provider::ConfirmedUpload& plan,
                                const std::map<std::string, std::int64_t>& holding) {
  struct Tally {
    std::uint64_t counted = 0;
    std::map<std::int64_t, std::uint64_t> per_album;
    bool all_have_albums = true;
  };
  std::map<std::string, Tally> tallies;
  for (const auto& f : plan.frames) {
    Tally& t = tallies[f.album.value_or(plan.one_album)];
    auto held = holding.find(f.frame);
    if (held == holding.end()) t.all_have_albums = false;
    if (is_group(f)) continue;
    ++t.counted;
    if (held != holding.end()) ++t.per_album[held->second];
  }
  SettledNames out;
  for (const auto& [name, t] : tallies) {
    std::uint64_t with_album = 0;
    const std::pair<const std::int64_t, std::uint64_t>* most = nullptr;
    for (const auto& entry : t.per_album) {
      with_album += entry.second;
      if (!most || entry.second > most->second) most = &entry;
    }
    if (t.counted != 0 && t.counted == with_album) {
      out.people[name] = most->first;
      out.settled.insert(name);
    } else if (t.counted == 0 && t.all_have_albums) {
      out.settled.insert(name);
    }
  }
  return out;
}

// ---- Listing agreement and frame selections ----

bool listings_agree(const std::vector<PhotoRow>& a, const std::vector<PhotoRow>& b) {
  const auto x = distinct_rows(a);
  const auto y = distinct_rows(b);
  return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                    [](const PhotoRow* p, const PhotoRow* q) { return row_fields(*p) == row_fields(*q); });
}

bool differs_only_by_landings(const std::vector<PhotoRow>& older, const std::vector<PhotoRow>& newer,
                              const OwnLandings& landings) {
  const auto x = distinct_rows(older);
  const auto y = distinct_rows(newer);
  // Both are sorted by their fields, the id first: each look-up is a binary search.
  auto listed_in = [](const std::vector<const PhotoRow*>& rows, const PhotoRow& row) {
    return std::binary_search(rows.begin(), rows.end(), &row,
                              [](const PhotoRow* a, const PhotoRow* b) { return row_fields(*a) < row_fields(*b); });
  };
  auto has_id = [](const std::vector<const PhotoRow*>& rows, const std::string& id) {
    const auto it = std::lower_bound(rows.begin(), rows.end(), id, [](const PhotoRow* r, const std::string& id) { return r->id < id; });
    return it != rows.end() && (*it)->id == id;
  };
  for (const PhotoRow* row : y) {
    if (listed_in(x, *row) || landings.photos.contains(row->id)) continue;
    if (!landings.names.contains(row->file_name) || has_id(x, row->id)) return false;
  }
  for (const PhotoRow* row : x)
    if (!listed_in(y, *row) && !(landings.photos.contains(row->id) && has_id(y, row->id))) return false;
  return true;
}

std::optional<std::pair<std::vector<PhotoRow>, std::uint64_t>> match_listed(std::uint64_t value,
                                                                          std::vector<PhotoRow> fresh,
                                                                          const std::vector<PhotoRow>& earlier) {
  if (!listings_agree(fresh, earlier)) return std::nullopt;
  return std::make_pair(std::move(fresh), value);
}

}  // namespace pexa_upload::engine
