#include "upload/run/read_back.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <deque>
#include <iterator>
#include <limits>
#include <map>

#include "upload/requests/closures.hpp"

namespace pexa_upload::engine {

namespace {

namespace ul = pexa_store::upload_ledger;
using FW = ul::FailedWhy;

constexpr int kPasswordReads = 3;

bool in_plan(const JobRun& run, const std::string& frame) { return run.record->frames_by_key.contains(frame); }

FrameIndex index_of(const JobRun& run, const Record& reading) {
  // The index asks in name order: the plan's frames are walked beside it, from where the last
  // answer was found.
  const auto& plan = run.record->frames_by_key;
  auto at = plan.begin();
  return index_frames(reading, [&](const std::string& frame) {
    if (at != plan.begin() && std::prev(at)->first >= frame) at = plan.lower_bound(frame);
    while (at != plan.end() && at->first < frame) ++at;
    return at != plan.end() && at->first == frame;
  });
}

// The index kept of the reading, built again when there is none or the reading has taken lines it
// did not see (a sending's, a re-read); the one it replaces is let go first. Each build is
// numbered, so that a fold taken through one is known for it. The ledger lock held.
const FrameIndex& current_index(std::optional<FrameIndex>& kept, const JobRun& run, const Record& reading) {
  static std::atomic<std::uint64_t> builds{0};
  if (!kept || kept->lines != reading.lines) {
    kept.reset();
    kept = index_of(run, reading);
    kept->build = ++builds;
  }
  return *kept;
}

// The password's fold through an index of the reading, the ledger lock held; the event counts'
// lock is taken inside it. With `places`, where each of its frames was found.
Fold fold_over(const JobRun& run, const Record& reading, const FrameIndex& index, std::int64_t password,
               FoldPlaces* places = nullptr) {
  auto counts = run.record->event_counts.lock();
  return password_fold(run.record->frames_by_password, index, reading, *counts, password, places);
}

// Whether a fix of the frame's recorded photo is among the reading's to-fix records.
bool fix_recorded(const Record& reading, const std::string& frame) {
  const auto* state = ul::find_frame(reading, frame);
  if (!state || !state->copy) return false;
  auto names = [&](const auto& fixes) {
    return std::any_of(fixes.begin(), fixes.end(),
                       [&](const auto& f) { return f.frame == frame && f.photo == state->copy->photo; });
  };
  return names(reading.open_fixes) || names(reading.done_fixes);
}

}  // namespace

asio::awaitable<pexa_core::Result<std::optional<std::vector<std::string>>, Halt>> read_photos_of_password(
    Requests& requests, const pexa_provider::Provider& provider, std::int64_t password, std::uint32_t count) {
  for (int read = 0; read < kPasswordReads; ++read) {
    const Build build = closures::photos_of_password(provider, password, count);
    auto calling = requests.call_provider(build);
    auto reply = co_await std::move(calling);
    if (!reply) co_return pexa_core::err(std::move(reply).error());
    auto listed = provider.parse_code_photos(*reply);
    if (!listed) {
      if (listed.error().kind == pexa_provider::ErrorKind::NotFound)
        co_return pexa_core::err(Halt(Halt::PasswordChanged{static_cast<std::uint64_t>(password)}));
      co_return std::optional<std::vector<std::string>>{};
    }
    if (auto* whole = std::get_if<pexa_provider::CodePhotosComplete>(&*listed))
      co_return std::optional<std::vector<std::string>>{std::move(whole->ids)};
    count = std::get<pexa_provider::CodePhotosIncomplete>(*listed).total;
  }
  co_return std::optional<std::vector<std::string>>{};
}

Fold frames_under_password(const JobRun& run, std::int64_t password) {
  return std::move(frames_under_passwords(run, {password})[password]);
}

std::map<std::int64_t, Fold> frames_under_passwords(const JobRun& run, const std::set<std::int64_t>& passwords,
                                                    std::optional<FrameIndex>* kept) {
  std::map<std::int64_t, Fold> folds;
  auto reading = run.record->ledger_lock();
  std::optional<FrameIndex> own;
  const FrameIndex& index = current_index(kept ? *kept : own, run, *reading);
  for (std::int64_t p : passwords) folds.emplace(p, fold_over(run, *reading, index, p));
  return folds;
}

std::vector<std::int64_t> passwords_to_read_back(const JobRun& run, const std::set<std::int64_t>& candidates,
                                                 const std::set<std::int64_t>& queued,
                                                 const std::set<std::int64_t>& given_up,
                                                 std::optional<FrameIndex>* kept) {
  // A password no read-back has settled differs from its last read-back whatever it folds: whether
  // one of its frames holds a photo on the platform is all that is asked of it. A settled password's
  // fold is looked at where its frames stand and compared there with its last read-back's: no
  // frame's state is copied (a season's step has twenty thousand passwords). The table is held
  // across the comparisons, then the ledger and the event counts, in that order; the step picks
  // while none of its read-backs is out, so none settles meanwhile.
  return run.record->settled_read_backs.with([&](const auto& settled) {
    auto reading = run.record->ledger_lock();
    std::optional<FrameIndex> own;
    const FrameIndex& index = current_index(kept ? *kept : own, run, *reading);
    auto counts = run.record->event_counts.lock();
    return needs_read_back(
        candidates, queued, given_up, [&](std::int64_t p) { return settled.contains(p); },
        [&](std::int64_t p) { return fold_holds_photo(run.record->frames_by_password, index, *reading, p); },
        [&](std::int64_t p) {
          if (index.settled_as_is.contains(p)) return FoldSeen{true, true};
          return look_at_fold(run.record->frames_by_password, index, *reading, *counts, p, &settled.at(p));
        });
  });
}

bool record_frame_failure(TransferState& state, const RunBoard& board, const std::string& frame, const FailedWhy& why) {
  const bool mapped = state.waiting.frames.erase(frame) > 0;
  const auto listed = std::erase(state.waiting.order, frame);
  if (!mapped && listed == 0) return false;
  state.failures.emplace_back(frame, why);
  if (board.failed) board.failed(frame, why);
  return true;
}

std::optional<WorkItem> retry_frame(const JobRun& run, TransferState& state, const RunBoard& board,
                                    const std::string& frame) {
  if (++state.offered[frame] <= 3) return take_up_frame(run, state.waiting, frame, board.left_queue);
  auto reading = run.record->ledger_lock();
  if (!fix_recorded(*reading, frame)) record_frame_failure(state, board, frame, FW{FW::Arm::DidNotSettle, 0, {}});
  return std::nullopt;
}

void fail_frame(const JobRun& run, TransferState& state, const RunBoard& board, const WorkItem& item,
                const std::optional<FailedWhy>& why) {
  std::string frame = item_frame_name(run, item);
  if (!why) {
    if (state.waiting.frames.try_emplace(frame, 0).second) state.waiting.order.push_back(std::move(frame));
    return;
  }
  if (board.failed) board.failed(frame, *why);
  state.failures.emplace_back(std::move(frame), *why);
}

void drain_when_clear(const JobRun& run, ReadBackState& read_backs, const ReadBackStarters& start) {
  if (clone_reading(*run.record)) return;
  if (!read_backs.batch_in_flight && !read_backs.requests.empty()) {
    ReadBackBatch batch;
    for (auto& r : read_backs.requests) {
      batch.pairs.emplace(r.frame, r.photo);
      batch.bookkeeping.push_back(Resume{std::move(r.key), r.number});
    }
    read_backs.requests.clear();
    read_backs.batch_in_flight = true;
    ++read_backs.in_flight;
    start.batch(std::move(batch));
  }
  const std::uint32_t limit = std::max<std::uint32_t>(1, run.record->pacing_copy().current);
  while (read_backs.in_flight < limit && !read_backs.queue.empty()) {
    const std::int64_t password = read_backs.queue.front();
    read_backs.queue.pop_front();
    ++read_backs.in_flight;
    start.password(password);
  }
}

pexa_core::Result<std::vector<Resume>, Halt> list_fold(const JobRun& run, TransferState& state,
                                                       ReadBackState& read_backs, const RunBoard& board,
                                                       ReadBackAnswer answer) {
  if (read_backs.in_flight > 0) --read_backs.in_flight;
  std::vector<Resume> work;
  if (auto* one = std::get_if<read_back::Password>(&answer)) {
    if (auto* halt = std::get_if<Halt>(&one->outcome)) {
      read_backs.queue.push_back(one->password);
      return pexa_core::err(std::move(*halt));
    }
    // Read or not, the password may be picked again once its fold changes.
    read_backs.queued.erase(one->password);
    if (auto* read = std::get_if<read_back::Read>(&one->outcome))
      for (const auto& frame : read->frames)
        if (auto item = retry_frame(run, state, board, frame)) work.push_back(Resume{std::move(*item), 0});
    return work;
  }
  auto& batch = std::get<read_back::Batch>(answer);
  read_backs.batch_in_flight = false;
  if (batch.halt) {
    std::move(batch.bookkeeping.begin(), batch.bookkeeping.end(), std::back_inserter(read_backs.kept));
    return pexa_core::err(std::move(*batch.halt));
  }
  for (auto& pair : batch.bookkeeping) {
    if (!pair.key) continue;
    if (pair.number >= kReadBackRounds)
      fail_frame(run, state, board, *pair.key, FW{FW::Arm::DidNotSettle, 0, {}});
    else
      work.push_back(Resume{std::move(pair.key), pair.number + 1});
  }
  return work;
}


namespace {

namespace ul = pexa_store::upload_ledger;

using PhotoIds = pexa_core::Result<std::optional<std::vector<std::string>>, Halt>;

bool has_photo(const FrameState& state) { return state.copy.has_value(); }

// The photographer marked the fix of this frame's photo done.
bool fix_marked_done(const Record& reading, const std::string& frame, const FrameState& state) {
  return state.copy && std::any_of(reading.done_fixes.begin(), reading.done_fixes.end(), [&](const FixEntry& f) {
           return f.frame == frame && f.photo == state.copy->photo;
         });
}

bool photo_to_fix(const Record& reading, const std::string& photo) {
  auto names = [&](const std::vector<FixEntry>& fixes) {
    return std::any_of(fixes.begin(), fixes.end(), [&](const FixEntry& f) { return f.photo == photo; });
  };
  return names(reading.open_fixes) || names(reading.done_fixes);
}

struct Due {
  std::string frame;
  std::string photo;
  bool mismatch = false;
};

std::uint32_t row_count(const Fold& expected) {
  std::set<std::string> photos;
  for (const auto& [name, entry] : expected)
    if (has_photo(entry.first)) photos.insert(entry.first.copy->photo);
  return photos.size() > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                                     : static_cast<std::uint32_t>(photos.size());
}

// Frame names held elsewhere, in name order.
struct ByName {
  bool operator()(const std::string* a, const std::string* b) const { return *a < *b; }
};

bool is_password_gone(const Halt& halt) { return std::holds_alternative<Halt::PasswordChanged>(halt.arm); }

std::set<std::int64_t> plan_passwords(const JobRun& run) {
  std::set<std::int64_t> out;
  for (const auto& frame : run.frames()) out.insert(frame.passwords.begin(), frame.passwords.end());
  return out;
}

struct ReadDone {
  std::int64_t password = 0;
  PhotoIds ids = PhotoIds(std::optional<std::vector<std::string>>{});
};
using ReadChannel = asio::experimental::concurrent_channel<void(asio::error_code, ReadDone)>;

asio::awaitable<void> read_task(ReadBackContext& ctx, std::int64_t password, ReadChannel& out) {
  auto reading = read_photos_of_password(ctx.requests, ctx.provider, password, kBatchReadRows);
  PhotoIds ids = co_await std::move(reading);
  auto handing = out.async_send(asio::error_code{}, ReadDone{password, std::move(ids)}, asio::use_awaitable);
  co_await std::move(handing);
}

// Appends the lines; when they are the only lines the reading took since the index saw it, the
// frames they name are indexed again as the reading now holds them, else the index is dropped.
asio::awaitable<std::optional<Halt>> append_indexed(ReadBackContext& ctx, JobRun& run, std::vector<Event> lines) {
  std::set<std::string> named;
  for (const Event& line : lines) named.insert(line.frame);
  const std::uint64_t count = lines.size();
  auto appending = ctx.append_events(std::move(lines));
  std::optional<Halt> halt = co_await std::move(appending);
  auto reading = run.record->ledger_lock();
  if (ctx.frames && ctx.frames->lines + count == reading->lines) {
    for (const std::string& frame : named)
      if (in_plan(run, frame)) reindex_frame(*ctx.frames, *reading, frame);
    if (count > 0) ctx.frames->settled_as_is.clear();
    ctx.frames->lines = reading->lines;
  } else {
    ctx.frames.reset();
  }
  co_return halt;
}

}  // namespace

void forget_frames(ReadBackContext& ctx, JobRun& run) {
  auto reading = run.record->ledger_lock();
  ctx.frames.reset();
}

asio::awaitable<read_back::Password> read_back_password(ReadBackContext& ctx, JobRun& run, std::int64_t password) {
  // The reading the fold is taken from: the index's build and the lines it stood at.
  std::pair<std::uint64_t, std::uint64_t> folded_at;
  // Where the fold's frames were found, and the reading they were found in: while it has not
  // been put in place whole since, the comparison below looks at them there.
  FoldPlaces fold_places;
  std::uint64_t found_in = 0;
  Fold expected = [&] {
    auto reading = run.record->ledger_lock();
    const FrameIndex& index = current_index(ctx.frames, run, *reading);
    folded_at = {index.build, index.lines};
    found_in = run.record->readings_put_whole;
    return fold_over(run, *reading, index, password, &fold_places);
  }();
  const std::set<std::string> first_in_flight = copy_in_flight(run).value_or(std::set<std::string>{});

  auto reading_photos = read_photos_of_password(ctx.requests, ctx.provider, password, row_count(expected));
  PhotoIds read = co_await std::move(reading_photos);
  std::vector<std::string> listed_ids;
  if (!read) {
    Halt halt = std::move(read).error();
    if (!is_password_gone(halt) || run.record->frames_by_password.contains(password))
      co_return read_back::Password{password, std::move(halt)};
  } else if (!*read) {
    co_return read_back::Password{password, read_back::NoAnswer{}};
  } else {
    listed_ids = std::move(**read);
  }
  const std::set<std::string> listed(listed_ids.begin(), listed_ids.end());
  run.record->photos_read_back.with([&](auto& kept) { kept[password] = std::move(listed_ids); });

  bool touched = false;
  std::vector<Due> due;
  {
    auto reading = run.record->ledger_lock();
    const std::set<std::string> second_in_flight = copy_in_flight(run).value_or(std::set<std::string>{});
    auto in_flight = [&](const std::string& frame) {
      return first_in_flight.contains(frame) || second_in_flight.contains(frame);
    };
    const bool found_here = run.record->readings_put_whole == found_in;
    {
      // The event counts' lock inside the ledger lock, once for the walk.
      auto counts = run.record->event_counts.lock();
      for (const auto& [name, entry] : expected) {
        const auto& [state, count] = entry;
        if (!has_photo(state)) continue;
        if (in_flight(name)) {
          touched = true;
          continue;
        }
        // A frame and a count found at the fold are where they were; one not found then is
        // looked for now.
        const FoldPlace* place = found_here ? place_of(fold_places, name) : nullptr;
        const FrameState* now = place && place->state ? place->state : ul::find_frame(*reading, name);
        if ((now ? *now : FrameState{}) != state) {
          touched = true;
          continue;
        }
        const std::uint64_t* counting = nullptr;
        if (place && place->count) {
          counting = place->count;
        } else if (auto it = counts->find(name); it != counts->end()) {
          counting = &it->second;
        }
        if ((counting ? *counting : 0) != count) {
          touched = true;
          continue;
        }
        if (fix_marked_done(*reading, name, state)) continue;
        if (listed.contains(state.copy->photo) != state.filed.contains(password))
          due.push_back(Due{name, state.copy->photo});
      }
    }
    // Frames of other passwords holding a listed photo, in the order of their names: the record's
    // copy places, as its lines have folded (the plan's among them are taken below). The
    // password's own frames, compared above, are left out before anything is looked up or copied.
    std::set<const std::string*, ByName> holding;
    const ul::CopyPlaces& places = reading->copy_places();
    for (const std::string& photo : listed)
      if (const auto* frames = places.of_photo(photo))
        for (const std::string& frame : *frames)
          if (!expected.contains(frame)) holding.insert(&frame);
    for (const std::string* held : holding) {
      const std::string& name = *held;
      const FrameState* state = ul::find_frame(*reading, name);
      if (!state || !has_photo(*state) || !in_plan(run, name)) continue;
      if (fix_marked_done(*reading, name, *state) || state->filed.contains(password)) continue;
      if (!listed.contains(state->copy->photo)) continue;
      if (in_flight(name)) touched = true;
      else due.push_back(Due{name, state->copy->photo});
    }
    run.record->failed_filings.with([&](const auto& failed) {
      for (Due& d : due) {
        if (photo_to_fix(*reading, d.photo)) d.mismatch = false;
        else if (failed.contains({d.frame, password})) d.mismatch = !listed.contains(d.photo);
        else d.mismatch = true;
      }
    });
  }

  read_back::Read answer;
  std::vector<Event> lines;
  for (const Due& d : due) {
    answer.frames.push_back(d.frame);
    Event line;
    line.kind = ul::Kind::ReadBackDue;
    line.frame = d.frame;
    line.photo = d.photo;
    line.mismatch = d.mismatch;
    lines.push_back(std::move(line));
  }
  auto appending = append_indexed(ctx, run, std::move(lines));
  if (std::optional<Halt> halt = co_await std::move(appending)) co_return read_back::Password{password, std::move(*halt)};
  if (!touched) {
    run.record->settled_read_backs.with([&](auto& settled) { settled[password] = std::move(expected); });
    // Where the reading still stands as the fold was taken from it, the next look at the password
    // finds the fold just settled without comparing it again.
    auto reading = run.record->ledger_lock();
    if (ctx.frames && std::pair{ctx.frames->build, ctx.frames->lines} == folded_at &&
        reading->lines == folded_at.second)
      ctx.frames->settled_as_is.insert(password);
  }
  co_return read_back::Password{password, std::move(answer)};
}

asio::awaitable<std::optional<Halt>> read_back_passwords(ReadBackContext& ctx, JobRun& run,
                                                         const std::set<std::pair<std::string, std::string>>& pairs) {
  std::set<std::string> photos;
  for (const auto& pair : pairs) photos.insert(pair.second);
  const std::set<std::int64_t> in_plan = plan_passwords(run);

  auto listing = ctx.list_passwords();
  auto listed = co_await std::move(listing);
  if (!listed) co_return std::move(listed).error();

  {
    auto reading = run.record->ledger_lock();
    auto kept = run.record->photos_read_back.lock();
    for (const auto& [frame, photo] : pairs) {
      if (const FrameState* state = ul::find_frame(*reading, frame))
        for (std::int64_t p : state->filed) kept->erase(p);
      if (auto place = run.record->frames_by_key.find(frame); place != run.record->frames_by_key.end())
        for (std::int64_t p : place->second.passwords) kept->erase(p);
    }
  }
  std::deque<std::int64_t> to_read;
  run.record->photos_read_back.with([&](const auto& kept) {
    std::set<std::int64_t> seen;
    for (std::int64_t p : *listed)
      if (!kept.contains(p) && seen.insert(p).second) to_read.push_back(p);
  });

  auto executor = co_await asio::this_coro::executor;
  ReadChannel channel(executor, to_read.size() + 1);
  std::uint32_t running = 0;
  bool settled = true;
  std::optional<Halt> halt;
  auto width = [&] { return std::max<std::uint32_t>(1, run.record->pacing_copy().current); };
  while (true) {
    while (!halt && running < width() && !to_read.empty()) {
      ++running;
      asio::co_spawn(executor, read_task(ctx, to_read.front(), channel), asio::detached);
      to_read.pop_front();
    }
    if (running == 0) break;
    auto receiving = channel.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    auto [ec, done] = co_await std::move(receiving);
    --running;
    if (ec) break;
    if (halt) continue;  // the reads still out are waited for and dropped
    if (!done.ids) {
      Halt stop = std::move(done.ids).error();
      if (is_password_gone(stop) && !in_plan.contains(done.password)) {
        run.record->photos_read_back.with([&](auto& kept) { kept[done.password] = {}; });
      } else {
        halt = std::move(stop);
      }
    } else if (!*done.ids) {
      settled = false;
    } else {
      run.record->photos_read_back.with([&](auto& kept) { kept[done.password] = std::move(**done.ids); });
    }
  }
  if (halt) co_return halt;
  if (!settled) co_return std::nullopt;

  std::map<std::string, std::vector<std::int64_t>> under;  // photo -> passwords, ascending
  run.record->photos_read_back.with([&](const auto& kept) {
    for (const auto& [password, ids] : kept)
      for (const auto& id : ids)
        if (photos.contains(id)) {
          auto& list = under[id];
          if (list.empty() || list.back() != password) list.push_back(password);
        }
  });
  std::vector<Event> lines;
  for (const auto& [frame, photo] : pairs) {
    Event line;
    line.kind = ul::Kind::ReadBack;
    line.frame = frame;
    line.photo = photo;
    if (auto it = under.find(photo); it != under.end()) line.passwords = it->second;
    lines.push_back(std::move(line));
  }
  auto appending = append_indexed(ctx, run, std::move(lines));
  co_return co_await std::move(appending);
}

asio::awaitable<read_back::Batch> start_read_back(ReadBackContext& ctx, JobRun& run, ReadBackBatch batch) {
  auto reading = read_back_passwords(ctx, run, batch.pairs);
  std::optional<Halt> halt = co_await std::move(reading);
  co_return read_back::Batch{std::move(batch.bookkeeping), std::move(halt)};
}

}  // namespace pexa_upload::engine
