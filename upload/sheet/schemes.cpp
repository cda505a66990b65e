#include "upload/sheet/schemes.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "upload/sheet/album_counts.hpp"
#include "upload/tasks/side_by_side.hpp"
#include "upload/albums/album_making.hpp"

namespace pexa_upload {

namespace {

namespace ps = engine::photo_state;
using sheet::PhotoShown;

std::uint32_t cap(std::uint64_t n) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// The state's album when it sits in another album of the job.
std::optional<std::int64_t> elsewhere_album(const engine::PhotoState* s) {
  if (!s) return std::nullopt;
  if (const auto* e = std::get_if<ps::ElsewhereLeft>(s)) return e->album;
  if (const auto* e = std::get_if<ps::ElsewhereUpdated>(s)) return e->album;
  if (const auto* e = std::get_if<ps::ElsewhereDeleted>(s)) return e->album;
  return std::nullopt;
}

const engine::PhotoState* state_of(const SchemeStanding& s, const std::string& frame) {
  const auto it = s.states.find(frame);
  return it == s.states.end() ? nullptr : &it->second;
}

// The states of a person's or the group's frames, each looked up once: the row draws, counts and
// names the album elsewhere from the same states.
std::vector<const engine::PhotoState*> states_of(const SchemeStanding& s, const std::vector<std::string>& frames) {
  std::vector<const engine::PhotoState*> out;
  out.reserve(frames.size());
  for (const auto& f : frames) out.push_back(state_of(s, f));
  return out;
}

struct RowCounts {
  std::uint64_t fresh = 0, updated = 0;
};
// New and updated over a person's or the group's frames.
RowCounts row_counts(const std::vector<const engine::PhotoState*>& states) {
  RowCounts c;
  for (const auto* state : states) {
    const PhotoShown p = photo_shown(state);
    if (p == PhotoShown::New) ++c.fresh;
    if (p == PhotoShown::Updated || p == PhotoShown::UpdatedElsewhere) ++c.updated;
  }
  return c;
}

std::vector<sheet::FrameShown> frames_shown(const std::vector<std::string>& frames,
                                            const std::vector<const engine::PhotoState*>& states) {
  std::vector<sheet::FrameShown> out;
  out.reserve(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) out.push_back({frames[i], photo_shown(states[i])});
  return out;
}

std::optional<std::string> named(const std::map<std::int64_t, std::string>& names, std::optional<std::int64_t> id) {
  if (!id) return std::nullopt;
  const auto it = names.find(*id);
  return it == names.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// The first of the plan's album counts under each lower-cased album name.
using CountsByKey = std::unordered_map<std::string, const engine::AlbumCount*>;

sheet::AlbumShown album_shown(const engine::AlbumStanding& standing, const CountsByKey& counts, const SchemeStanding& s,
                              const SurveyRead& read) {
  sheet::AlbumShown a;
  a.name = standing.name;
  a.existing = standing.found;
  a.for_everyone = standing.for_everyone;
  const auto found = counts.find(engine::lower_key(standing.name));
  if (found == counts.end()) return a;
  const engine::AlbumCount* count = found->second;
  a.photos = cap(count->frames.size());
  std::uint64_t fresh = 0, updated = 0, here = 0, elsewhere = 0, individual = 0;
  for (const auto& [frame, single] : count->frames) {
    const auto* state = state_of(s, frame);
    switch (photo_shown(state)) {
      case PhotoShown::New: ++fresh; break;
      case PhotoShown::Updated: ++updated; break;
      case PhotoShown::Here: ++here; break;
      case PhotoShown::Elsewhere: ++elsewhere; break;
      case PhotoShown::UpdatedElsewhere: ++elsewhere, ++updated; break;
    }
    if (s.followed.contains(frame)) ++elsewhere;
    if (single && !elsewhere_album(state)) ++individual;
  }
  a.fresh = cap(fresh);
  a.updated = cap(updated);
  a.here = cap(here);
  a.elsewhere = cap(elsewhere);
  a.individual = cap(individual);
  for (const auto& [password, frames] : count->people) {
    sheet::PersonShown p;
    if (const auto it = read.names.find(password); it != read.names.end()) {
      p.key = it->second.first;
      p.name = it->second.second;
    } else {
      p.key = p.name = std::to_string(password);
    }
    const auto states = states_of(s, frames);
    p.frames = frames_shown(frames, states);
    const RowCounts c = row_counts(states);
    p.fresh = cap(c.fresh);
    p.updated = cap(c.updated);
    for (const auto* state : states)
      if ((p.elsewhere = named(read.album_names, elsewhere_album(state)))) break;
    a.people.push_back(std::move(p));
  }
  if (!count->group_frames.empty()) {
    sheet::GroupPhotosShown g;
    const auto& frames = count->group_frames;
    const auto states = states_of(s, frames);
    g.frames = frames_shown(frames, states);
    const RowCounts c = row_counts(states);
    g.fresh = cap(c.fresh);
    g.updated = cap(c.updated);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      std::optional<std::int64_t> id = elsewhere_album(states[i]);
      if (!id)
        if (const auto it = s.followed.find(frames[i]); it != s.followed.end()) id = it->second;
      if ((g.elsewhere = named(read.album_names, id))) break;
    }
    a.group_photos = std::move(g);
  }
  return a;
}

sheet::SchemeShown scheme_shown(const SchemeStanding& s, const SchemeParts& parts, const SurveyRead& read) {
  const auto& counts = parts.counts;
  sheet::SchemeShown out;
  out.fits = read.storage.unlimited || s.bytes <= read.storage.free_bytes;
  CountsByKey by_key;
  by_key.reserve(counts.size());
  for (const auto& count : counts) by_key.try_emplace(engine::lower_key(count.name), &count);
  for (const auto& standing : s.albums) out.albums.push_back(album_shown(standing, by_key, s, read));
  std::vector<std::string> keys;
  for (const auto& a : out.albums) keys.push_back(engine::lower_key(a.name));
  std::vector<std::size_t> order(out.albums.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return keys[x] < keys[y]; });
  std::vector<sheet::AlbumShown> sorted;
  sorted.reserve(order.size());
  for (std::size_t i : order) sorted.push_back(std::move(out.albums[i]));
  out.albums = std::move(sorted);
  out.fields = s.fields;
  out.into_everyone = engine::plan_row(s.albums, read.album_names);
  out.to_send = s.bytes;
  std::uint64_t upload = 0, update = 0, remove = 0, already = 0;
  for (const auto& [frame, state] : s.states) {
    if (std::holds_alternative<ps::New>(state)) ++upload;
    else if (std::holds_alternative<ps::Updated>(state) || std::holds_alternative<ps::ElsewhereUpdated>(state)) ++update;
    else if (std::holds_alternative<ps::ElsewhereDeleted>(state)) ++remove;
    else ++already;
  }
  out.to_upload = cap(upload);
  out.to_update = cap(update);
  out.to_delete = cap(remove);
  out.already = cap(already);
  out.changes = cap(s.changes);
  out.print = engine::sheet_print(parts.digest, read.selling, out.fits, s.states, s.digests);
  return out;
}

// The scheme whose fields all stand among the preferred ones, the most fields winning and the
// later scheme on a tie; the first scheme where none does.
std::uint32_t preferred_scheme(const std::vector<pexa_provider::ConfirmedUpload>& plans, std::size_t schemes,
                               const std::vector<std::string>& preferred) {
  const std::set<std::string> want(preferred.begin(), preferred.end());
  std::optional<std::pair<std::size_t, std::uint32_t>> best;  // size, index
  for (std::size_t i = 0; i < schemes; ++i) {
    const auto& fields = plans[i].scheme;
    if (!std::all_of(fields.begin(), fields.end(), [&](const std::string& f) { return want.contains(f); })) continue;
    if (!best || fields.size() >= best->first) best = {fields.size(), static_cast<std::uint32_t>(i)};
  }
  return best ? best->second : 0;
}

}  // namespace

SchemeParts scheme_parts(const pexa_provider::ConfirmedUpload& plan, const engine::PasswordNames& names) {
  return SchemeParts{engine::album_counts(plan), engine::plan_digest(plan, names)};
}

PhotoShown photo_shown(const engine::PhotoState* state) {
  if (!state) return PhotoShown::New;
  return std::visit(
      [](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, ps::New>) return PhotoShown::New;
        else if constexpr (std::is_same_v<S, ps::Updated>) return PhotoShown::Updated;
        else if constexpr (std::is_same_v<S, ps::Here>) return PhotoShown::Here;
        else if constexpr (std::is_same_v<S, ps::ElsewhereUpdated>) return PhotoShown::UpdatedElsewhere;
        else return PhotoShown::Elsewhere;
      },
      *state);
}

sheet::SurveyShown print_schemes(const SurveyRead& read, const std::optional<QueueAhead>& ahead) {
  sheet::SurveyShown out;
  std::uint64_t photos = 0;
  std::set<std::int64_t> passwords;
  if (!read.plans.empty()) {
    photos = read.plans.front().frames.size();
    for (const auto& f : read.plans.front().frames) passwords.insert(f.passwords.begin(), f.passwords.end());
  }
  out.photos = cap(photos);
  out.names = cap(passwords.size());
  const std::size_t schemes = std::min(read.plans.size(), read.standings.size());
  std::optional<std::pair<std::uint64_t, std::uint32_t>> fewest;  // changes, index
  // Each scheme drawn on a thread of its own (the first on the calling one): they read the survey
  // alone, and each has as many photos as the job.
  out.schemes.resize(schemes);
  const bool made = read.parts.size() == read.plans.size();
  side_by_side(schemes, [&](std::size_t i) {
    if (made) {
      out.schemes[i] = scheme_shown(read.standings[i], read.parts[i], read);
      return;
    }
    out.schemes[i] = scheme_shown(read.standings[i], scheme_parts(read.plans[i], read.names), read);
  });
  for (std::size_t i = 0; i < schemes; ++i) {
    const std::uint64_t changes = read.standings[i].changes;
    if (changes < photos && (!fewest || changes < fewest->first)) fewest = {changes, static_cast<std::uint32_t>(i)};
  }
  if (fewest) out.uploaded_under = fewest->second;
  out.opens_on = out.uploaded_under ? *out.uploaded_under : preferred_scheme(read.plans, schemes, read.preferred);
  out.raws = read.raws;
  out.storage = sheet::RoomShown{read.storage.used_bytes, read.storage.allowed_bytes, read.storage.free_bytes,
                                 read.storage.unlimited};
  for (const auto& [frame, tile] : read.tiles) out.tiles.push_back({frame, tile});
  out.selling = read.selling;
  if (ahead) out.ahead = sheet::AheadShown{cap(ahead->jobs), ahead->bytes};
  return out;
}

}  // namespace pexa_upload
