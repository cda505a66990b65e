#include "upload/run/job_run.hpp"

#include <algorithm>
#include <functional>
#include <limits>

#include "platform/clock.hpp"

namespace pexa_upload::engine {

namespace {

namespace ul = pexa_store::upload_ledger;

bool is_group(const PlannedFrame& f) { return f.kind == pexa_provider::FrameKind::Group; }

const PlannedFrame* plan_frame(const JobRun& run, const std::string& frame) {
  auto it = run.record->frames_by_key.find(frame);
  return it == run.record->frames_by_key.end() ? nullptr : &run.frames()[it->second.position];
}

std::optional<FrameState> state_copy(const JobRun& run, const std::string& frame) {
  return clone_frame(*run.record, frame);
}

const ul::Pending* open_sending(const FrameState& s) { return std::get_if<ul::Pending>(&s.pending); }

std::optional<bool> group_mark(const HeldRows& rows, const std::string& photo) {
  if (const PhotoRow* r = rows.find(photo)) return r->type == pexa_provider::PhotoType::Group;
  return std::nullopt;
}

std::vector<std::int64_t> sorted(const std::set<std::int64_t>& ids) { return {ids.begin(), ids.end()}; }

}  // namespace

const std::string& album_name_of(const JobRun& run, const PlannedFrame& frame) {
  return frame.album ? *frame.album : run.one_album();
}

std::string album_key_of(const JobRun& run, const PlannedFrame& frame) { return run.key_of(album_name_of(run, frame)); }

const JobRun::AlbumKeys& JobRun::album_keys() const {
  std::call_once(keys_made_, [this] {
    std::map<std::string, std::size_t, std::less<>> places;  // album key -> its place in names
    keys_.name_at.reserve(frames().size());
    for (std::size_t i = 0; i < frames().size(); ++i) {
      const std::string& name = album_name_of(*this, frames()[i]);
      auto [at, made] = keys_.by_name.try_emplace(name);
      if (made) at->second = lower_key(name);
      auto& positions = keys_.positions[at->second];
      if (positions.empty()) {
        places.emplace(at->second, keys_.names.size());
        keys_.names.push_back(name);
        keys_.keys.push_back(at->second);
      }
      keys_.name_at.push_back(places.find(at->second)->second);
      positions.push_back(i);
    }
    keys_.by_name.try_emplace(one_album(), lower_key(one_album()));
  });
  return keys_;
}

std::string JobRun::key_of(const std::string& name) const {
  const auto& keys = album_keys();
  if (auto it = keys.by_name.find(name); it != keys.by_name.end()) return it->second;
  return lower_key(name);
}

const std::vector<std::string>& JobRun::album_names() const { return album_keys().names; }

std::size_t JobRun::album_at(std::size_t position) const { return album_keys().name_at.at(position); }

const std::string& JobRun::key_at(std::size_t place) const { return album_keys().keys.at(place); }

const std::vector<std::size_t>& JobRun::frames_keyed(const std::string& key) const {
  static const std::vector<std::size_t> none;
  const auto& keys = album_keys();
  const auto it = keys.positions.find(key);
  return it == keys.positions.end() ? none : it->second;
}

// ---- Lookups ----

namespace {

// The album key of a frame: a plan frame's is the key of its album name's place, looked up once
// for the plan; any other frame's is made from its album name.
const std::string& frame_key(const JobRun& run, const PlannedFrame& frame, std::string& made) {
  const auto& frames = run.frames();
  const std::less<const PlannedFrame*> before;
  if (!frames.empty() && !before(&frame, frames.data()) && before(&frame, frames.data() + frames.size()))
    return run.key_at(run.album_at(static_cast<std::size_t>(&frame - frames.data())));
  made = album_key_of(run, frame);
  return made;
}

}  // namespace

std::optional<std::int64_t> planned_album(const JobRun& run, const PlannedFrame& frame) {
  std::string made;
  const std::string& key = frame_key(run, frame, made);
  std::lock_guard hold(run.album_ids_lock);
  if (auto it = run.album_ids.find(key); it != run.album_ids.end()) return it->second;
  if (!is_group(frame)) return std::nullopt;
  if (auto it = run.group_album_ids.find(key); it != run.group_album_ids.end()) return it->second;
  return std::nullopt;
}

std::vector<std::int64_t> album_list(const JobRun& run) {
  std::vector<std::int64_t> out;
  std::set<std::int64_t> seen;
  auto add = [&](std::int64_t id) {
    if (seen.insert(id).second) out.push_back(id);
  };
  // The plan's album names, once each by key in plan order, give the frames' albums in the order
  // their first frames come: the frames themselves need no walk.
  const std::size_t names = run.album_names().size();
  std::lock_guard hold(run.album_ids_lock);
  for (std::size_t place = 0; place < names; ++place)
    if (auto it = run.album_ids.find(run.key_at(place)); it != run.album_ids.end()) add(it->second);
  for (const auto& [key, id] : run.group_album_ids) add(id);
  return out;
}

std::optional<std::int64_t> planned_album_by_name(const JobRun& run, const std::string& frame) {
  const auto* f = plan_frame(run, frame);
  return f ? planned_album(run, *f) : std::nullopt;
}

bool album_to_make(const JobRun& run, const PlannedFrame& frame) {
  std::string made;
  const std::string& key = frame_key(run, frame, made);
  std::lock_guard hold(run.album_ids_lock);
  return run.albums_to_make.contains(key);
}

bool belongs_in_album(const JobRun& run, const std::string& frame, std::int64_t album) {
  if (planned_album_by_name(run, frame) == album) return true;
  auto state = state_copy(run, frame);
  if (!state) return false;
  if (state->copy && state->copy->album == album) return true;
  const auto* p = open_sending(*state);
  return p && p->album == album;
}

std::vector<std::int64_t> albums_of_frame(const JobRun& run, const std::string& frame) {
  std::vector<std::int64_t> out;
  if (auto planned = planned_album_by_name(run, frame)) out.push_back(*planned);
  auto reading = run.record->ledger_lock();
  if (const auto* state = ul::find_frame(*reading, frame)) {
    if (state->copy) out.push_back(state->copy->album);
    if (const auto* p = open_sending(*state)) out.push_back(p->album);
  }
  return out;
}

std::string item_frame_name(const JobRun& run, const WorkItem& item) {
  if (const auto* position = std::get_if<std::size_t>(&item)) return run.frames()[*position].frame;
  return std::get<std::string>(item);
}

std::uint16_t last_status(const JobRun& run, const std::string& frame) {
  return run.record->last_status.with([&](const std::map<std::string, std::uint16_t>& statuses) -> std::uint16_t {
    auto it = statuses.find(frame);
    return it == statuses.end() ? 0 : it->second;
  });
}

std::uint64_t attempts_since(const FrameState& state, std::int64_t t_ms) {
  std::uint64_t n = 0;
  for (const auto& u : state.unconfirmed)
    if (u.at_ms > t_ms) ++n;
  if (open_sending(state) && state.since_ms.value_or(0) > t_ms) ++n;
  return n;
}

std::int64_t now_ms() { return pexa_platform::wall_clock_ms().value_or(std::numeric_limits<std::int64_t>::min()); }

ul::FixAbout fix_about(const JobRun& run, const std::string& frame, const ul::Fix& fix, const PlannedFrame* planned) {
  const auto state = state_copy(run, frame);
  ul::FixAbout about;
  if (state && state->copy) {
    std::lock_guard hold(run.held_lock);
    std::optional<bool> mark;
    if (auto it = run.held.kept.find(state->copy->album); it != run.held.kept.end())
      mark = group_mark(it->second.rows, state->copy->photo);
    for (auto it = run.held.kept.begin(); !mark && it != run.held.kept.end(); ++it)
      mark = group_mark(it->second.rows, state->copy->photo);
    for (auto it = run.held.read.begin(); !mark && it != run.held.read.end(); ++it)
      mark = group_mark(it->second, state->copy->photo);
    about.group = mark.value_or(false);
  }
  if (fix.arm != ul::Fix::Arm::Delete) return about;
  const std::vector<std::int64_t> filed = state ? sorted(state->filed) : std::vector<std::int64_t>{};
  const std::vector<std::int64_t> wanted = planned ? planned->passwords : std::vector<std::int64_t>{};
  switch (fix.why) {
    case ul::Wrong::FiledUnderSomebodyElse:
      about.filed = filed;
      about.wanted = wanted;
      break;
    case ul::Wrong::InAnotherAlbum:
      if (state && state->copy) {
        std::lock_guard hold(run.albums.lock);
        if (auto it = run.albums.names.find(state->copy->album); it != run.albums.names.end()) about.album = it->second;
      }
      if (planned) about.belongs_in = album_name_of(run, *planned);
      break;
    case ul::Wrong::NoLongerDelivered: about.filed = filed; break;
    case ul::Wrong::KindChanged:
      about.filed = filed;
      about.wanted = wanted;
      break;
  }
  return about;
}

std::optional<std::set<std::string>> copy_in_flight(const JobRun& run) {
  auto frames = run.record->frames_in_flight.copy();
  if (frames.empty()) return std::nullopt;
  return frames;
}

void sending_opens(JobRun& run, const std::string& frame, std::int64_t album, const std::string& name,
                   const std::optional<std::string>& replacing) {
  {
    std::lock_guard hold(run.held_lock);
    run.held.read.erase(album);
  }
  std::lock_guard hold(run.sendings_lock);
  run.sendings[frame] = OwnSending{0, album, name, replacing};
}

void sending_ends(JobRun& run, const std::string& frame, const std::optional<std::string>& photo) {
  std::lock_guard hold(run.sendings_lock);
  auto it = run.sendings.find(frame);
  if (it == run.sendings.end() || it->second.ended != 0) return;
  it->second.ended = ++run.sendings_clock;
  if (photo) it->second.photo = photo;
}

std::uint64_t listing_begins(JobRun& run) {
  std::lock_guard hold(run.sendings_lock);
  return ++run.sendings_clock;
}

std::set<std::string> sent_since(const JobRun& run, std::uint64_t began) {
  std::set<std::string> out;
  std::lock_guard hold(run.sendings_lock);
  for (const auto& [frame, sending] : run.sendings)
    if (sending.ended == 0 || sending.ended > began) out.insert(frame);
  return out;
}

OwnLandings landing_since(const JobRun& run, std::int64_t album, std::uint64_t began) {
  OwnLandings out;
  std::lock_guard hold(run.sendings_lock);
  for (const auto& [frame, sending] : run.sendings) {
    if (sending.album != album || (sending.ended != 0 && sending.ended <= began)) continue;
    out.names.insert(sending.name);
    if (sending.photo) out.photos.insert(*sending.photo);
  }
  return out;
}

WalkMarks walk_marks(JobRun& run, std::int64_t album) {
  return WalkMarks{[&run] { return listing_begins(run); },
                   [&run, album](std::uint64_t mark) {
                     std::lock_guard hold(run.sendings_lock);
                     return std::any_of(run.sendings.begin(), run.sendings.end(), [&](const auto& entry) {
                       return entry.second.album == album && entry.second.ended > mark;
                     });
                   }};
}

std::optional<WorkItem> take_up_frame(const JobRun& run, Waiting& waiting, const std::string& frame,
                                      const std::function<void(const std::string&)>& left_queue) {
  const bool mapped = waiting.frames.erase(frame) > 0;
  const auto listed = std::erase(waiting.order, frame);
  if (!mapped && listed == 0) return std::nullopt;
  if (auto album = planned_album_by_name(run, frame)) waiting.albums.insert(*album);
  if (left_queue) left_queue(frame);
  if (auto it = run.record->frames_by_key.find(frame); it != run.record->frames_by_key.end())
    return WorkItem{it->second.position};
  return WorkItem{frame};
}

void flight_begins(JobRun& run, std::chrono::steady_clock::time_point now) {
  auto flight = run.record->flight.lock();
  if (flight->in_flight == 0) flight->since = now;
  ++flight->in_flight;
}

void flight_ends(JobRun& run, std::chrono::steady_clock::time_point now) {
  auto flight = run.record->flight.lock();
  if (flight->in_flight == 0) return;
  if (--flight->in_flight == 0) {
    flight->kept = flight->active(now);
    flight->since.reset();
  }
}

Tally tally_run(const JobRun& run, const std::vector<std::pair<std::string, ul::FailedWhy>>& handed_back) {
  std::set<std::int64_t> read_back;
  run.record->settled_read_backs.with([&](const auto& settled) {
    for (const auto& entry : settled) read_back.insert(entry.first);
  });
  std::set<std::string> back;
  for (const auto& entry : handed_back) back.insert(entry.first);
  auto reading = run.record->ledger_lock();
  std::lock_guard hold(run.group_photos_lock);
  Tally tally;
  for (const auto& [frame, place] : run.record->frames_by_key) {
    if (back.contains(frame)) continue;
    const auto* state = ul::find_frame(*reading, frame);
    if (!state || !state->copy) continue;
    const PlannedFrame& f = run.frames()[place.position];
    bool done = false;
    if (is_group(f)) {
      done = run.group_photos.contains(state->copy->photo);
    } else {
      const std::set<std::int64_t> wanted(place.passwords.begin(), place.passwords.end());
      done = std::all_of(wanted.begin(), wanted.end(), [&](std::int64_t p) { return read_back.contains(p); }) &&
             state->filed == wanted;
    }
    if (done) ++tally.done;
  }
  tally.to_fix = reading->open_fixes.size();
  tally.read_back_due = reading->mismatched.size();
  return tally;
}

// ---- Album guards ----

std::shared_ptr<Semaphore> album_lock(JobRun& run, const std::string& key) {
  std::lock_guard hold(run.album_locks_lock);
  auto& entry = run.album_locks[key];
  if (!entry) entry = std::make_shared<Semaphore>(1);
  return entry;
}

std::optional<JobStop> check_album_for_everyone(const JobRun& run, const std::string& key, std::int64_t album) {
  return check_album_for_everyone(run.albums, run.frames(), run.one_album(), key, album);
}

// ---- Predicates ----

HaltCheck stop_after_wait(const JobRun& run, std::function<bool()> discarded) {
  return [&run, discarded = std::move(discarded)]() -> std::optional<Halt> {
    if (run.record->stop_asked()) return Halt(Halt::StopAsked{});
    // The run's own press (the ledger's, set before its tasks start), not the one the plan recorded:
    // a plan written without a press still runs under one, and its discard ends the run here.
    if (run.record->run_mark.load() && run.record->press.load() != 0 && discarded && discarded())
      return Halt(JobStop(JobStop::Discarded{}));
    // A stop one of the run's requests met ends the others at their next request; an album found
    // missing or a password found changed does not, as the run reads the platform to get over them.
    std::optional<Halt> held = clone_reading(*run.record);
    if (held && (std::holds_alternative<Halt::AlbumMissing>(held->arm) ||
                 std::holds_alternative<Halt::PasswordChanged>(held->arm)))
      return std::nullopt;
    return held;
  };
}

// ---- Held listings ----

HeldRows::HeldRows(std::vector<PhotoRow> rows) {
  slots_.reserve(rows.size());
  for (auto& row : rows) {
    slots_.emplace_back(std::move(row));
    index(slots_.size() - 1);
  }
}

void HeldRows::index(std::size_t slot) {
  auto [it, added] = places_.try_emplace(slots_[slot]->id, Place{slot, 0});
  ++it->second.rows;
}

const PhotoRow* HeldRows::find(std::string_view photo) const {
  auto it = places_.find(photo);
  return it == places_.end() ? nullptr : &*slots_[it->second.first];
}

void HeldRows::put(PhotoRow row) {
  if (auto it = places_.find(row.id); it != places_.end()) {
    // Rows of one id past the first are rare (a listing that shows a photo twice): only then
    // are the later slots looked through.
    std::size_t left = it->second.rows;
    for (std::size_t slot = it->second.first; left > 0 && slot < slots_.size(); ++slot) {
      if (!slots_[slot] || slots_[slot]->id != row.id) continue;
      slots_[slot].reset();
      ++dropped_;
      --left;
    }
    places_.erase(it);
  }
  slots_.emplace_back(std::move(row));
  index(slots_.size() - 1);
  if (dropped_ > 16 && dropped_ > slots_.size() / 2) compact();
}

void HeldRows::compact() {
  std::erase_if(slots_, [](const std::optional<PhotoRow>& slot) { return !slot; });
  dropped_ = 0;
  places_.clear();
  for (std::size_t slot = 0; slot < slots_.size(); ++slot) index(slot);
}

std::vector<PhotoRow> HeldRows::list() const {
  std::vector<PhotoRow> out;
  out.reserve(size());
  for (const auto& slot : slots_)
    if (slot) out.push_back(*slot);
  return out;
}

const PhotoRow* held_row(const HeldListings& held, std::int64_t album, const std::string& photo) {
  if (auto it = held.kept.find(album); it != held.kept.end()) return it->second.rows.find(photo);
  if (auto it = held.read.find(album); it != held.read.end()) return it->second.find(photo);
  return nullptr;
}

int listing_has_photo(const HeldListings& held, std::int64_t album, const std::string& photo) {
  if (!held.kept.contains(album) && !held.read.contains(album)) return 2;
  return held_row(held, album, photo) ? 1 : 0;
}

std::optional<std::int64_t> album_holding_photo(const HeldListings& held, const std::string& photo,
                                                std::int64_t leave_out) {
  for (const auto& [album, listing] : held.kept)
    if (album != leave_out && group_mark(listing.rows, photo)) return album;
  for (const auto& [album, rows] : held.read)
    if (album != leave_out && group_mark(rows, photo)) return album;
  return std::nullopt;
}

void keep_listing(HeldListings& held, std::int64_t album, std::vector<PhotoRow> rows) {
  held.kept[album] = HeldListing{HeldRows(std::move(rows)), false};
}

bool held_listing_has(const HeldListings& held, std::int64_t album, std::string_view photo) {
  auto it = held.kept.find(album);
  return it != held.kept.end() && it->second.rows.find(photo);
}

void put_held_row(HeldListings& held, std::int64_t album, PhotoRow row) {
  auto it = held.kept.find(album);
  if (it == held.kept.end()) return;
  it->second.rows.put(std::move(row));
}

void keep_agreed_listing(HeldListings& held, std::int64_t album, std::vector<PhotoRow> rows) {
  held.kept[album] = HeldListing{HeldRows(std::move(rows)), true};
}

}  // namespace pexa_upload::engine
