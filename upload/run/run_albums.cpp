#include "upload/run/run_albums.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

#include "upload/run/album_check.hpp"
#include "upload/tasks/bounded.hpp"
#include "upload/tasks/free_beside.hpp"
#include "upload/survey/compare.hpp"
#include "upload/albums/filing_plan.hpp"
#include "upload/albums/listing_checks.hpp"
#include "upload/survey/survey_files.hpp"
#include "upload/survey/survey_support.hpp"

namespace pexa_upload::engine {

namespace {

// A lookup into digests kept by frame name (which must outlive it).
DigestLookup lookup_in(const std::map<std::string, FileDigest>& digests) {
  return [&digests](const std::string& frame) -> std::optional<FileDigest> {
    auto it = digests.find(frame);
    return it == digests.end() ? std::nullopt : std::optional(it->second);
  };
}

namespace ul = pexa_store::upload_ledger;

bool job_level(const Halt& halt) { return std::holds_alternative<JobStop>(halt.arm); }

void stamp_settled(JobRun& run, std::int64_t album, std::int64_t now) {
  std::lock_guard hold(run.albums.lock);
  run.albums.settled_at[album] = now;
}

// Whether a listing made at `at` (monotonic ms) is still fresh; one from the future has not aged.
bool still_fresh(const AlbumContext& ctx, std::int64_t at) {
  return since_ms(ctx.requests.clock().monotonic_ms(), at) <= ctx.requests.timing().freshness_ms;
}

// Whether a still fresh listing read before the run started sending holds the same rows.
bool prior_agrees(const AlbumContext& ctx, JobRun& run, std::int64_t album, const std::vector<PhotoRow>& rows) {
  std::lock_guard hold(run.albums.lock);
  const auto prior = run.albums.prior_listings.find(album);
  return prior != run.albums.prior_listings.end() && still_fresh(ctx, prior->second.second) &&
         listings_agree(rows, prior->second.first);
}

// A failure of a read: a queue-level halt always, a job-level one only for the run's own album.
AlbumState failed_read(Halt halt, bool own) {
  if (own || !job_level(halt)) return halt;
  return Nothing{};
}

// The digests of those of one album name's frames that `wanted` names, by frame name: the files
// looked at together, as one refresh of the lot (a day's album holds tens of thousands of frames).
asio::awaitable<std::map<std::string, FileDigest>> digests_of(JobRun& run, asio::any_io_executor blocking,
                                                              std::string key, const std::set<std::string>& wanted) {
  std::vector<std::string> frames;
  for (const std::size_t at : run.frames_keyed(key))
    if (wanted.contains(run.frames()[at].frame)) frames.push_back(run.frames()[at].frame);
  auto refreshing = refresh_frames(blocking, run.record, std::move(frames));
  std::map<std::string, std::optional<FileDigest>> refreshed = co_await std::move(refreshing);
  // Each digest moved over with its frame's name, not a copy of it: an album may hold a whole job.
  std::map<std::string, FileDigest> out;
  while (!refreshed.empty()) {
    auto node = refreshed.extract(refreshed.begin());
    if (node.mapped()) out.emplace_hint(out.end(), std::move(node.key()), std::move(*node.mapped()));
  }
  co_return out;
}

// The album other than `leave_out` whose held rows list the photo, with its row: the kept
// listings first, in album order, then the run's own reads of albums no kept listing is for.
std::optional<std::pair<std::int64_t, const PhotoRow*>> find_elsewhere(const HeldListings& held,
                                                                      const std::string& photo,
                                                                      std::int64_t leave_out) {
  for (const auto& [album, listing] : held.kept)
    if (album != leave_out)
      if (const PhotoRow* row = held_row(held, album, photo)) return std::pair{album, row};
  for (const auto& [album, rows] : held.read)
    if (album != leave_out && !held.kept.contains(album))
      if (const PhotoRow* row = held_row(held, album, photo)) return std::pair{album, row};
  return std::nullopt;
}

}  // namespace

asio::awaitable<AlbumState> album_state(AlbumContext ctx, JobRun& run, std::int64_t album, bool settle, bool own) {
  if (!run.albums.lookup_by_id(album)) {
    auto reading = read_album(ctx, album);
    auto read = co_await std::move(reading);
    if (!read) co_return failed_read(std::move(read).error(), own);
    if (std::holds_alternative<AlbumGone>(*read)) co_return Listed{};
  }
  {
    std::lock_guard hold(run.albums.lock);
    if (auto cached = run.albums.listing_cache.find(album); cached != run.albums.listing_cache.end())
      if (still_fresh(ctx, cached->second.second)) co_return Listed{cached->second.first};
  }
  // Each listing's tick: a later listing that differs from the expected one only by photos the
  // run sent while they were listed is no disagreement (the run's own sendings land meanwhile).
  std::uint64_t expected_began = listing_begins(run);
  const WalkMarks marks = walk_marks(run, album);
  auto first_listing = list_album_photos(ctx, album, own, marks);
  auto first = co_await std::move(first_listing);
  if (!first) co_return failed_read(std::move(first).error(), own);
  if (!*first) co_return Listed{};
  if (!settle) co_return Unsettled{std::move(**first)};

  std::vector<PhotoRow> expected = std::move(**first);
  if (prior_agrees(ctx, run, album, expected)) {
    stamp_settled(run, album, ctx.requests.clock().monotonic_ms());
    co_return Listed{std::move(expected)};
  }
  for (std::uint32_t attempts = 0;;) {
    const std::uint64_t began = listing_begins(run);
    auto listing = list_album_photos(ctx, album, own, marks);
    auto listed = co_await std::move(listing);
    if (!listed) co_return failed_read(std::move(listed).error(), own);
    std::vector<PhotoRow> rows = *listed ? std::move(**listed) : std::vector<PhotoRow>{};
    if (listings_agree(rows, expected) ||
        differs_only_by_landings(expected, rows, landing_since(run, album, expected_began))) {
      stamp_settled(run, album, ctx.requests.clock().monotonic_ms());
      co_return Listed{std::move(rows)};
    }
    if (++attempts > kSettleAttempts) {
      if (own) co_return Halt(JobStop(JobStop::AlbumWillNotList{album}));
      co_return Nothing{};
    }
    auto waiting = ctx.requests.sleep_until(backoff_ms(ctx.requests.timing(), attempts));
    if (std::optional<Halt> halt = co_await std::move(waiting)) co_return std::move(*halt);
    expected = std::move(rows);
    expected_began = began;
  }
}

const std::vector<std::string>& frame_list(const JobRun& run) { return run.album_names(); }

std::set<std::int64_t> ledger_snapshot(const JobRun& run) {
  std::set<std::int64_t> out;
  auto reading = run.record->ledger_lock();
  for (const auto& [frame, state] : reading->frame_states) {
    if (!run.record->frames_by_key.contains(frame)) continue;
    if (state.copy) out.insert(state.copy->album);
    if (const auto* open = std::get_if<ul::Pending>(&state.pending)) out.insert(open->album);
  }
  for (const auto& fix : reading->open_fixes)
    if (const auto* state = ul::find_frame(*reading, fix.frame); state && state->copy) out.insert(state->copy->album);
  return out;
}

asio::awaitable<pexa_core::Result<LeftToSendRead, Halt>> plan_left(AlbumContext ctx, JobRun& run,
                                                                   asio::any_io_executor blocking,
                                                                   AppendRunEvents append,
                                                                   std::map<std::string, std::int64_t> album_ids_by_key,
                                                                   std::optional<SurveyListings> survey) {
  const std::set<std::int64_t> remembered = ledger_snapshot(run);
  LeftToSendRead left;
  left.album_ids_by_key = std::move(album_ids_by_key);

  // Every album the platform lists and every album the ledger remembers, ascending.
  std::set<std::int64_t> own;
  for (const auto& name : frame_list(run))
    if (auto found = left.album_ids_by_key.find(album_key(name)); found != left.album_ids_by_key.end())
      own.insert(found->second);
  std::set<std::int64_t> ids = remembered;
  for (const auto& [key, id] : left.album_ids_by_key) ids.insert(id);
  const std::vector<std::int64_t> to_read(ids.begin(), ids.end());
  if (survey) {
    std::lock_guard hold(run.albums.lock);
    for (std::int64_t album : to_read)
      if (auto rows = survey->rows.find(album); rows != survey->rows.end())
        run.albums.prior_listings.insert_or_assign(album, std::pair{std::move(rows->second), survey->at_ms});
  }

  struct Read {
    std::int64_t album = 0;
    std::optional<std::vector<PhotoRow>> rows;  // none: gone
  };
  std::mutex reads_lock;  // the reads may finish on several threads at once
  std::vector<Read> reads;
  bool complete = true;
  const std::uint32_t width = std::max<std::uint32_t>(1, run.record->pacing_copy().current);
  // The frames' files are looked at (and the changed ones hashed) for the comparison while the
  // albums are read: the one waits on the disk, the other on the platform.
  std::optional<FrameDigests> refreshed;
  auto reading = bounded_each(
      to_read.size() + 1, width + 1,
      [&](std::size_t at) -> asio::awaitable<void> {
        if (at == 0) {
          auto refreshing = refresh_frames(blocking, run.record, planned_frames(*run.record));
          refreshed = co_await std::move(refreshing);
          co_return;
        }
        --at;
        const std::int64_t album = to_read[at];
        auto state = album_state(ctx, run, album, true, own.contains(album));
        AlbumState answered = co_await std::move(state);
        std::lock_guard hold(reads_lock);
        if (auto* rows = std::get_if<Listed>(&answered)) {
          reads.push_back(Read{album, std::move(rows->rows)});
        } else if (std::holds_alternative<Nothing>(answered)) {
          complete = false;
        } else if (auto* halt = std::get_if<Halt>(&answered)) {
          if (std::holds_alternative<Halt::AlbumMissing>(halt->arm)) reads.push_back(Read{album, std::nullopt});
          else halt_state(*run.record, std::move(*halt));
        }
      },
      [&] { return !clone_reading(*run.record); });
  co_await std::move(reading);
  if (auto halt = clone_reading(*run.record)) co_return pexa_core::err(std::move(*halt));

  // The rows read, kept for the album steps and the run's later reads.
  std::map<std::int64_t, std::vector<PhotoRow>> photos;
  std::vector<AlbumListing> listings;
  const std::int64_t now = ctx.requests.clock().monotonic_ms();
  {
    std::lock_guard hold(run.albums.lock);
    for (auto& read : reads) {
      if (!read.rows) {
        photos[read.album];
        continue;
      }
      run.albums.listing_cache[read.album] = {*read.rows, now};
      listings.push_back(AlbumListing{read.album, *read.rows});
      photos[read.album] = std::move(*read.rows);
    }
  }
  if (run.record->run_mark.load()) {
    std::vector<Event> events;
    {
      auto held = run.record->ledger_lock();
      events = reconcile_listing(*held, listings, complete);
    }
    // A digest settles against what the ledger recorded of its frame: where the listing changed
    // that record, the digests are brought up to date again after it.
    if (!events.empty()) refreshed.reset();
    auto appending = append(std::move(events));
    if (std::optional<Halt> halt = co_await std::move(appending)) co_return pexa_core::err(std::move(*halt));
  }
  {
    std::lock_guard hold(run.held_lock);
    run.held.read.clear();
    for (const auto& [album, rows] : photos) run.held.read.emplace(album, rows);
  }

  // What is left to send, and the albums to make.
  std::set<std::int64_t> for_everyone;
  {
    std::lock_guard hold(run.albums.lock);
    for_everyone = run.albums.for_everyone;
  }
  auto comparing =
      compare_digests(blocking, run.record, for_everyone, left.album_ids_by_key, std::move(photos),
                      std::move(refreshed));
  Comparison comparison = co_await std::move(comparing);
  {
    // An album refused is named as the platform names it, else as the plan spells it.
    std::lock_guard hold(run.albums.lock);
    for (const auto& standing : comparison.albums) {
      if (!standing.refuses()) continue;
      const auto listed = standing.album ? run.albums.names.find(*standing.album) : run.albums.names.end();
      left.into_album_for_everyone.push_back(listed != run.albums.names.end() ? listed->second : standing.name);
    }
  }
  // The albums to make, and the albums group photos follow their people into: the survey's rule.
  LeftMerge<std::int64_t> merged = merge_left(run.record->plan, comparison);
  {
    std::lock_guard hold(run.album_ids_lock);
    run.albums_to_make = std::set<std::string>(merged.texts.begin(), merged.texts.end());
    run.group_album_ids = std::move(merged.by_album);
  }
  for (const auto& [frame, state] : comparison.frames) {
    left.to_send += bytes_of(state);
    if (!std::holds_alternative<photo_state::Here>(state)) left.with_work.emplace_hint(left.with_work.end(), frame);
  }
  // A verdict for every frame of the plan: freed where the run's first sends need not wait for it.
  free_beside(blocking, std::move(comparison));
  co_return left;
}

std::optional<Halt> frames_gather(JobRun& run, const std::map<std::string, std::int64_t>& by_key) {
  std::map<std::string, std::int64_t> found;
  std::map<std::string, std::string> unfound;
  for (const auto& name : frame_list(run)) {
    const std::string key = run.key_of(name);
    if (auto id = by_key.find(album_key(name)); id != by_key.end()) {
      {
        std::lock_guard hold(run.album_ids_lock);
        run.albums_to_make.erase(key);
      }
      if (auto refused = check_album_for_everyone(run, key, id->second)) return Halt(std::move(*refused));
      found.emplace(key, id->second);
      continue;
    }
    std::lock_guard hold(run.album_ids_lock);
    if (!run.albums_to_make.contains(key)) unfound.emplace(key, name);
  }
  {
    std::lock_guard hold(run.album_ids_lock);
    run.album_ids = std::move(found);
  }
  std::lock_guard hold(run.unfound_lock);
  run.albums_unfound = std::move(unfound);
  return std::nullopt;
}

asio::awaitable<pexa_core::Result<AlbumPassReport, Halt>> file_photos(AlbumContext ctx, JobRun& run,
                                                                      asio::any_io_executor blocking,
                                                                      AppendRunEvents append,
                                                                      std::int64_t album, bool settle, bool own) {
  AlbumPassReport report;
  // A cached listing was taken before the run sent anything into the album (the run caches an
  // album's listing only then): it tells of none of the run's sendings.
  bool cached = false;
  {
    std::lock_guard hold(run.albums.lock);
    cached = run.albums.listing_cache.contains(album);
  }
  const std::uint64_t began = cached ? 0 : listing_begins(run);
  auto reading = album_state(ctx, run, album, settle, own);
  AlbumState state = co_await std::move(reading);
  if (auto* halt = std::get_if<Halt>(&state)) co_return pexa_core::err(std::move(*halt));

  // The sizes the platform stores sent photos under, and the listing held.
  if (auto* listed = std::get_if<Listed>(&state)) {
    auto storing = append(record_filing(run, album, listed->rows));
    if (std::optional<Halt> halt = co_await std::move(storing)) co_return pexa_core::err(std::move(*halt));
    // An album the platform is known to hold joins the run's reads when none is kept for it: the
    // adoptions below look for the frames' bytes there.
    const bool known = run.albums.lookup_by_id(album);
    std::lock_guard hold(run.held_lock);
    if (known && !run.held.read.contains(album)) run.held.read.emplace(album, listed->rows);
    keep_agreed_listing(run.held, album, listed->rows);
  } else if (auto* first = std::get_if<Unsettled>(&state)) {
    std::lock_guard hold(run.held_lock);
    keep_listing(run.held, album, first->rows);
  } else {
    report.unreadable = true;
  }

  // Photos of the run's frames that sit in another album than the ledger has them in: those this
  // album lists now, and those of this album it no longer holds that another album lists. A
  // frame sent since the listing began is left alone (the listing cannot show its photo yet);
  // so is every frame this run sent when the listing held is an earlier pass's.
  const std::set<std::string> too_new = sent_since(run, report.unreadable ? 0 : began);
  // The album each frame is planned into, as the album ids stand now (taken first: the album-id
  // lock goes before the others), looked up only for the frames that move.
  std::map<std::string, std::int64_t> ids, group_ids;
  {
    std::lock_guard hold(run.album_ids_lock);
    ids = run.album_ids;
    group_ids = run.group_album_ids;
  }
  const auto planned = [&](const std::string& frame) -> std::optional<std::int64_t> {
    const auto place = run.record->frames_by_key.find(frame);
    if (place == run.record->frames_by_key.end()) return std::nullopt;
    const PlannedFrame& f = run.frames()[place->second.position];
    const std::string key = album_key_of(run, f);
    if (auto it = ids.find(key); it != ids.end()) return it->second;
    if (f.kind != pexa_provider::FrameKind::Group) return std::nullopt;
    if (auto it = group_ids.find(key); it != group_ids.end()) return it->second;
    return std::nullopt;
  };
  std::vector<Event> moved;
  {
    auto held_reading = run.record->ledger_lock();
    std::lock_guard hold(run.held_lock);
    std::lock_guard hold_unplaced(run.unplaced_lock);
    const auto kept = run.held.kept.find(album);
    auto move = [&](const std::string& frame, const std::string& photo, std::int64_t into, const PhotoRow& row) {
      Event e = frame_event(ul::Kind::Moved, frame, photo);
      e.album = into;
      e.name = row.file_name;
      e.adopted = planned(frame) != into;
      moved.push_back(std::move(e));
    };
    // The frames with a copy in this album, and those whose photo the album's kept listing
    // shows, in the frame states' order: the rest hold nothing this pass looks at.
    const ul::CopyPlaces& places = held_reading->copy_places();
    std::vector<const std::string*> looked_at;
    if (const auto* here = places.in_album(album))
      for (const std::string& frame : *here) looked_at.push_back(&frame);
    if (kept != run.held.kept.end())
      kept->second.rows.each_photo([&](const std::string& photo) {
        if (const auto* holding = places.of_photo(photo))
          for (const std::string& frame : *holding) looked_at.push_back(&frame);
      });
    const auto by_name = [](const std::string* a, const std::string* b) { return *a < *b; };
    std::sort(looked_at.begin(), looked_at.end(), by_name);
    looked_at.erase(std::unique(looked_at.begin(), looked_at.end(),
                                [](const std::string* a, const std::string* b) { return *a == *b; }),
                    looked_at.end());
    for (const std::string* named : looked_at) {
      const std::string& frame = *named;
      const FrameState* held_state = ul::find_frame(*held_reading, frame);
      if (!held_state || !held_state->copy) continue;
      const FrameState& frame_state = *held_state;
      const std::string& photo = frame_state.copy->photo;
      if (frame_state.copy->album != album) {
        if (kept == run.held.kept.end()) continue;
        if (const PhotoRow* row = held_row(run.held, album, photo)) move(frame, photo, album, *row);
        continue;
      }
      if (too_new.contains(frame)) continue;
      // An album that will not read now shows nothing: an earlier listing of it is no evidence.
      if (!report.unreadable && listing_has_photo(run.held, album, photo) == 1) continue;
      if (auto elsewhere = find_elsewhere(run.held, photo, album)) {
        move(frame, photo, elsewhere->first, *elsewhere->second);
      } else if (report.unreadable) {
        run.unplaced.insert(frame);
      } else if (kept != run.held.kept.end() && kept->second.agreed) {
        report.missing.push_back(frame);
      }
    }
  }
  auto moving = append(std::move(moved));
  if (std::optional<Halt> halt = co_await std::move(moving)) co_return pexa_core::err(std::move(*halt));

  // Only a settled listing names the frames planned into the album: this pass's own, else one
  // an earlier pass left (whose frames sent since it began are left alone all the same).
  std::optional<std::vector<PhotoRow>> settled;
  std::uint64_t listed_from = began;
  if (auto* listed = std::get_if<Listed>(&state)) {
    settled = listed->rows;
  } else {
    listed_from = 0;  // when that listing began is not known
    std::lock_guard hold(run.held_lock);
    if (auto kept = run.held.kept.find(album); kept != run.held.kept.end() && kept->second.agreed)
      settled = kept->second.rows.list();
  }
  if (!settled) co_return report;

  // The possible duplicates this listing shows dealt with: a photo the operator marked done that
  // the album still lists is seen to ("fix-seen"); one the album no longer lists is handed back.
  // A fix the platform has already shown settled is not judged again.
  std::vector<Event> seen_to;
  {
    auto held_reading = run.record->ledger_lock();
    std::vector<const FixEntry*> fixes;
    for (const auto& fix : held_reading->open_fixes) fixes.push_back(&fix);
    std::set<FramePhoto> unseen;
    for (const auto& fix : held_reading->done_fixes)
      if (fix_unsettled(*held_reading, fix)) {
        unseen.insert({fix.frame, fix.photo});
        fixes.push_back(&fix);
      }
    std::set<FramePhoto> told;
    for (const FixEntry* fix : fixes)
      if (auto e = fix_seen_event(*held_reading, album, *settled, report.duplicates_gone, unseen, *fix))
        if (told.insert({e->frame, e->photo}).second) seen_to.push_back(std::move(*e));
  }
  auto seeing = append(std::move(seen_to));
  if (std::optional<Halt> halt = co_await std::move(seeing)) co_return pexa_core::err(std::move(*halt));

  // The plan's album names whose key has this album's id, or, for a key with no album id of its
  // own, whose group album is this one; in the plan's order. Found from the ids that name this
  // album, one walk over each map comparing ids: a season's pass looked each of its thousand names
  // up in both maps by key, and the run passes over each of its thousand albums.
  std::vector<std::string> names;
  {
    std::vector<std::size_t> places;  // in album_names()
    const auto place_of = [&run, &places](const std::string& key) {
      if (const std::vector<std::size_t>& keyed = run.frames_keyed(key); !keyed.empty())
        places.push_back(run.album_at(keyed.front()));
    };
    std::lock_guard hold(run.album_ids_lock);
    for (const auto& [key, id] : run.album_ids)
      if (id == album) place_of(key);
    for (const auto& [key, id] : run.group_album_ids)
      if (id == album && !run.album_ids.contains(key)) place_of(key);
    std::sort(places.begin(), places.end());
    for (const std::size_t place : places) names.push_back(frame_list(run)[place]);
  }
  const auto& plan = run.record->plan.upload;
  const KeyedListing listing(*settled);  // each name's weighing and filing read it alike
  std::map<std::string, FileDigest> refreshed;  // every digest of this step, for the adoptions below
  // The plan's frames of these names, in plan order: a season's plan holds a thousand albums'
  // frames, and each album's pass looks at its own alone.
  std::vector<std::size_t> own_frames;
  for (const auto& name : names) {
    // The name's own frames, as the filing weighs them: a name's key is the album's once.
    const std::vector<std::size_t>& keyed = run.frames_keyed(run.key_of(name));
    own_frames.insert(own_frames.end(), keyed.begin(), keyed.end());
    // A name that holds the whole plan (the one album) weighs the plan's own frames, not a copy.
    bool whole = keyed.size() == run.frames().size();
    for (std::size_t i = 0; whole && i < keyed.size(); ++i) whole = keyed[i] == i;
    std::vector<PlannedFrame> some_frames;
    if (!whole) {
      some_frames.reserve(keyed.size());
      for (const std::size_t at : keyed) some_frames.push_back(run.frames()[at]);
    }
    const std::vector<PlannedFrame>& name_frames = whole ? run.frames() : some_frames;
    // The digests read are those the filing weighs, and those of the frames without a photo,
    // which the adoptions below look for elsewhere: a day's album holds tens of thousands of
    // frames, nearly all filed as its listing shows.
    std::set<std::string> wanted;
    {
      const std::set<std::string> sent = sent_since(run, listed_from);
      auto held_reading = run.record->ledger_lock();
      wanted = frames_to_weigh(*held_reading, name_frames, plan.one_album, name, album, listing, sent);
      for (const std::size_t at : keyed) {
        const auto* state = ul::find_frame(*held_reading, run.frames()[at].frame);
        if (!state || !state->copy) wanted.insert(run.frames()[at].frame);
      }
    }
    auto digesting = digests_of(run, blocking, run.key_of(name), wanted);
    std::map<std::string, FileDigest> digests = co_await std::move(digesting);
    const DigestLookup lookup = lookup_in(digests);
    // A frame whose sending went on or ended after the listing began may have a photo the
    // listing cannot show yet: it is neither named anew nor adopted on this listing.
    const std::set<std::string> unsettled = sent_since(run, listed_from);
    std::vector<Event> filings;
    {
      auto held_reading = run.record->ledger_lock();
      filings = plan_filings(*held_reading, name_frames, plan.one_album, name, album, listing, lookup, now_ms(), unsettled);
    }
    // Handed over whole, not copied: a day's album refreshes tens of thousands. A frame an earlier
    // name already refreshed keeps that digest.
    refreshed.merge(digests);
    auto filing = append(std::move(filings));
    if (std::optional<Halt> halt = co_await std::move(filing)) co_return pexa_core::err(std::move(*halt));
  }

  // Frames of this album still without a photo whose bytes an album the run read already holds.
  const std::set<std::string> unsettled = sent_since(run, listed_from);
  const BelongsHere here = [&run, album, &unsettled](const PlannedFrame& frame) {
    return !unsettled.contains(frame.frame) && planned_album(run, frame) == album ? 1 : 2;
  };
  std::sort(own_frames.begin(), own_frames.end());
  auto adopting = adopt_listed(run, blocking, append, here, std::move(refreshed), &own_frames);
  if (std::optional<Halt> halt = co_await std::move(adopting)) co_return pexa_core::err(std::move(*halt));
  co_return report;
}

asio::awaitable<std::optional<Halt>> adopt_listed(JobRun& run, asio::any_io_executor blocking, AppendRunEvents append,
                                                  BelongsHere belongs_here, std::map<std::string, FileDigest> refreshed,
                                                  const std::vector<std::size_t>* among) {
  {
    std::lock_guard hold(run.held_lock);
    // No album listed, or listings that hold no row, have no photo for any frame to take: a first
    // upload's albums list nothing, and its frames (a day's whole job) need no walk.
    const bool no_row = std::all_of(run.held.kept.begin(), run.held.kept.end(),
                                    [](const auto& kept) { return kept.second.rows.empty(); }) &&
                        std::all_of(run.held.read.begin(), run.held.read.end(),
                                    [](const auto& read) { return read.second.empty(); });
    if (no_row) co_return std::nullopt;
  }
  // The frames looked at, in plan order: those `among` names, else the whole plan. Each is looked
  // at in the plan where it stands; only the adoptions below, if any, take a copy of them.
  const std::vector<PlannedFrame>& plan_frames = run.frames();
  const std::size_t count = among ? among->size() : plan_frames.size();
  const auto frame_at = [&](std::size_t i) -> const PlannedFrame& {
    return among ? plan_frames[(*among)[i]] : plan_frames[i];
  };
  std::vector<bool> with_photo(count, false);
  {
    auto reading = run.record->ledger_lock();
    for (std::size_t i = 0; i < count; ++i)
      if (const auto* state = ul::find_frame(*reading, frame_at(i).frame); state && state->copy) with_photo[i] = true;
  }
  // Only a frame without a photo can adopt one: when every frame looked at has one (an album
  // whose frames are all filed already, as on a second upload), no listing needs copying or a
  // walk. Each album's pass asks this, and the listings of every album the run read hold a
  // day's whole job.
  if (std::all_of(with_photo.begin(), with_photo.end(), [](bool has) { return has; })) co_return std::nullopt;
  // Each album as last listed: a pass's or re-read's listing where one is kept, else the run's read.
  std::vector<AlbumListing> listed;
  {
    std::lock_guard hold(run.held_lock);
    std::set<std::int64_t> albums;
    for (const auto& [album, kept] : run.held.kept) albums.insert(album);
    for (const auto& [album, rows] : run.held.read) albums.insert(album);
    for (std::int64_t album : albums) {
      const auto kept = run.held.kept.find(album);
      listed.push_back(AlbumListing{album, (kept != run.held.kept.end() ? kept->second.rows : run.held.read.at(album)).list()});
    }
  }
  if (listed.empty()) co_return std::nullopt;
  // With no listed photo any frame could take, no frame is adopted: its digest is not refreshed
  // for it (a first upload's albums list nothing, and a day's album has tens of thousands of
  // frames without a photo yet).
  {
    auto reading = run.record->ledger_lock();
    if (!any_open_to_adopt(*reading, listed)) co_return std::nullopt;
  }
  // Asked before the ledger lock is taken: the predicate may take the album-id lock. Each frame's
  // own album (the one its album name resolves to) is left out of its search: the filing of that
  // album judges the frame's photo there, by the album's own names.
  std::map<std::string, std::optional<std::int64_t>> here;  // frame -> its own album
  std::map<std::string, FileDigest> digests;
  for (std::size_t i = 0; i < count; ++i) {
    const PlannedFrame& frame = frame_at(i);
    if (with_photo[i] || belongs_here(frame) != 1) continue;
    here.emplace(frame.frame, planned_album(run, frame));
    if (auto known = refreshed.find(frame.frame); known != refreshed.end()) {
      digests.insert(refreshed.extract(known));
      continue;
    }
    auto refreshing = refresh_digests(blocking, run.record, frame.frame);
    if (std::optional<FileDigest> digest = co_await std::move(refreshing)) digests.emplace(frame.frame, std::move(*digest));
  }
  const DigestLookup lookup = lookup_in(digests);
  const AlbumSelector select = [&here](const PlannedFrame& frame) -> AlbumSelection {
    const auto own = here.find(frame.frame);
    if (own == here.end()) return SkipFrame{};
    if (own->second) return AllAlbumsBut{*own->second};
    return AllAlbums{};
  };
  // A frame is adopted only by its digest: with none to look for (every frame of the album has a
  // photo or none can be read), the listings of every album need no walk.
  std::vector<Event> adopted;
  if (!digests.empty()) {
    std::vector<PlannedFrame> chosen;
    if (among) {
      chosen.reserve(count);
      for (std::size_t i = 0; i < count; ++i) chosen.push_back(frame_at(i));
    }
    auto reading = run.record->ledger_lock();
    adopted = plan_adoptions_elsewhere(*reading, among ? chosen : plan_frames, select, listed, lookup);
  }
  auto appending = append(std::move(adopted));
  co_return co_await std::move(appending);
}

}  // namespace pexa_upload::engine
