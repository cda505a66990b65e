#include "upload/run/next_batch.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "upload/albums/listing_checks.hpp"

namespace pexa_upload::engine {

namespace {

namespace ul = pexa_store::upload_ledger;
using FW = ul::FailedWhy;
using pexa_provider::PhotoType;

// The read-backs' answers in the order they came, for the step that waits on them. An answer that
// finds the step waiting wakes it where the answer is, on the step's own executor: the step goes
// on at once rather than being posted back to that executor (a hand-off that, for each of a
// season's twenty thousand read-backs, woke another of its threads).
class Answers {
 public:
  // Whoever puts the step's last answer may find the step ended, and this with it, once the call
  // returns: nothing of this is touched after the step is woken.
  void put(ReadBackAnswer answer) {
    std::unique_ptr<Waiter> woken;
    {
      std::lock_guard hold(lock_);
      if (!waiter_) {
        ready_.push_back(std::move(answer));
        return;
      }
      woken = std::move(waiter_);
    }
    woken->wake(std::move(answer));
  }

  // A read-back taken down unanswered (its executor going away) lets the step's wait go with it:
  // the step's frames are held by nothing else.
  void drop() {
    std::unique_ptr<Waiter> gone;
    std::lock_guard hold(lock_);
    gone = std::move(waiter_);
  }

  // The next answer: at once where one is in, else when one comes.
  asio::awaitable<ReadBackAnswer> next() {
    {
      std::lock_guard hold(lock_);
      if (!ready_.empty()) {
        ReadBackAnswer answer = std::move(ready_.front());
        ready_.pop_front();
        co_return answer;
      }
    }
    auto waiting = asio::async_initiate<const asio::use_awaitable_t<>&, void(ReadBackAnswer)>(
        [this](auto handler) { wait(std::move(handler)); }, asio::use_awaitable);
    co_return co_await std::move(waiting);
  }

 private:
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void wake(ReadBackAnswer answer) = 0;
  };
  template <class Handler>
  struct WaiterOf final : Waiter {
    explicit WaiterOf(Handler h) : handler(std::move(h)) {}
    void wake(ReadBackAnswer answer) override {
      auto ex = asio::get_associated_executor(handler);
      asio::dispatch(ex, [h = std::move(handler), a = std::move(answer)]() mutable { std::move(h)(std::move(a)); });
    }
    Handler handler;
  };

  template <class Handler>
  void wait(Handler handler) {
    std::optional<ReadBackAnswer> came;
    {
      std::lock_guard hold(lock_);
      if (ready_.empty()) {
        waiter_ = std::make_unique<WaiterOf<Handler>>(std::move(handler));
        return;
      }
      // Put from another thread between the look above and this wait.
      came.emplace(std::move(ready_.front()));
      ready_.pop_front();
    }
    auto ex = asio::get_associated_executor(handler);
    asio::post(ex, [h = std::move(handler), a = std::move(*came)]() mutable { std::move(h)(std::move(a)); });
  }

  std::mutex lock_;
  std::deque<ReadBackAnswer> ready_;
  std::unique_ptr<Waiter> waiter_;
};

template <class Op>
asio::awaitable<void> hand_over(Op op, std::shared_ptr<Answers> out) {
  struct Handing {
    std::shared_ptr<Answers> to;
    bool put = false;
    ~Handing() {
      if (!put) to->drop();
    }
  } handing{std::move(out)};
  ReadBackAnswer answer = co_await std::move(op);
  handing.put = true;
  handing.to->put(std::move(answer));
}

// The waiting frames whose photo's fix the photographer marked done, in name order.
std::vector<std::string> fixed_waiting(JobRun& run, const Waiting& waiting) {
  std::vector<std::string> out;
  auto reading = run.record->ledger_lock();
  for (const auto& [frame, unused] : waiting.frames) {
    const auto* state = ul::find_frame(*reading, frame);
    if (!state || !state->copy) continue;
    const bool done = std::any_of(reading->done_fixes.begin(), reading->done_fixes.end(), [&](const FixEntry& f) {
      return f.frame == frame && f.photo == state->copy->photo;
    });
    if (done) out.push_back(frame);
  }
  return out;
}

// The albums to look over when nothing else is left: the plan's, then those the job's group
// photos went into, each once.
std::vector<std::int64_t> albums_to_look_over(JobRun& run) {
  std::vector<std::int64_t> out = album_list(run);
  auto reading = run.record->ledger_lock();
  for (const auto& frame : run.frames()) {
    if (frame.kind != pexa_provider::FrameKind::Group) continue;
    const auto* state = ul::find_frame(*reading, frame.frame);
    if (state && state->copy && std::find(out.begin(), out.end(), state->copy->album) == out.end())
      out.push_back(state->copy->album);
  }
  return out;
}

// The first entry of the map at or after `key`, looked for from `from`, an entry at or before
// where it stands: a few steps on, then a search from the root when it lies further. The frames of
// one album come in runs of neighbours in name order, so most are found a step or two on.
template <class Map>
typename Map::const_iterator step_on_to(const Map& map, typename Map::const_iterator from, const std::string& key) {
  constexpr int kSteps = 4;
  for (int step = 0; step < kSteps && from != map.end(); ++step, ++from)
    if (!(from->first < key)) return from;
  return from == map.end() ? from : map.lower_bound(key);
}

// The plan's frames whose photo the album's listing does not show as the run expects: its group
// mark is not the plan's, a waiting frame's photo is not listed, or the album lists a photo that
// nobody accounts for under a name the frame was sent under into it.
std::set<std::string> not_shown_as_expected(JobRun& run, const Waiting& waiting, std::int64_t album,
                                            const std::vector<PhotoRow>& rows) {
  std::set<std::string> out;
  std::unordered_map<std::string_view, const PhotoRow*> by_id;
  for (const auto& row : rows) by_id.emplace(row.id, &row);
  auto reading = run.record->ledger_lock();
  const UnownedByName unowned = unowned_by_name(album, rows, *reading);
  // Where the listing shows no photo the ledger does not know, no frame has a duplicate in it
  // unreported: only the frames with a copy in the album are looked at (a season's look over
  // goes through a thousand albums, each a hundredth of the job's frames). Either way the frames
  // come in name order, so the plan and the frame states are stepped through beside them.
  const auto& plan = run.record->frames_by_key;
  std::vector<std::pair<const std::string*, const FramePlace*>> frames;
  if (unowned.photos.empty()) {
    if (const auto* here = reading->copy_places().in_album(album)) {
      auto place = plan.begin();
      for (const std::string& frame : *here) {
        place = step_on_to(plan, place, frame);
        if (place != plan.end() && place->first == frame) frames.emplace_back(&place->first, &place->second);
      }
    }
  } else {
    for (const auto& [frame, place] : plan) frames.emplace_back(&frame, &place);
  }
  const auto& states = reading->frame_states;
  auto at = states.begin();
  for (const auto& [named, placed] : frames) {
    const std::string& frame = *named;
    const FramePlace& place = *placed;
    at = step_on_to(states, at, frame);
    if (at == states.end() || at->first != frame) continue;
    const auto* state = &at->second;
    if (state->copy && state->copy->album == album) {
      const auto row = by_id.find(state->copy->photo);
      const bool group = run.frames()[place.position].kind == pexa_provider::FrameKind::Group;
      const bool off = row == by_id.end()
                           ? waiting.frames.contains(frame)
                           : row->second->type != PhotoType::Other && (row->second->type == PhotoType::Group) != group;
      if (off) {
        out.insert(frame);
        continue;
      }
    }
    const auto sent = frame_names(*state);
    if (std::any_of(sent.begin(), sent.end(), [&](const auto& name) {
          return has_unreported_duplicate(unowned, *reading, frame, name);
        }))
      out.insert(frame);
  }
  return out;
}

// Looks over each album not yet noted in the run: keeps what it lists and which of its photos
// the platform marks as group photos, and offers again the frames it does not show as expected
// (their albums go into the answer's albums).
asio::awaitable<std::optional<Halt>> look_over_albums(JobRun& run, TransferState& state, const RunBoard& board,
                                                     const BatchOps& ops, batch_answer::Work& work) {
  std::set<std::string> again;
  for (std::int64_t album : albums_to_look_over(run)) {
    if (state.waiting.albums.contains(album)) continue;
    bool exists = true;
    if (!run.albums.lookup_by_id(album)) {
      auto reading = ops.read_album(album);
      auto read = co_await std::move(reading);
      if (!read) co_return std::move(read).error();
      exists = !std::holds_alternative<AlbumGone>(*read);
    }
    std::vector<PhotoRow> rows;
    if (exists) {
      auto listing = ops.list_album_photos(album, true);
      auto listed = co_await std::move(listing);
      if (!listed) co_return std::move(listed).error();
      if (*listed) rows = std::move(**listed);
    }
    state.waiting.albums.insert(album);

    std::set<std::string> ids;
    for (const auto& row : rows) ids.insert(row.id);
    {
      std::lock_guard hold(run.group_album_photos_lock);
      run.group_album_photos.insert_or_assign(album, std::move(ids));
    }
    {
      std::lock_guard hold(run.group_photos_lock);
      for (const auto& row : rows) {
        if (row.type == PhotoType::Group) run.group_photos.insert(row.id);
        else run.group_photos.erase(row.id);
      }
    }
    const std::set<std::string> off = not_shown_as_expected(run, state.waiting, album, rows);
    if (off.empty()) continue;
    again.insert(off.begin(), off.end());
    work.albums.insert(album);
  }
  for (const std::string& frame : again)
    if (auto item = retry_frame(run, state, board, frame)) work.items.push_back(Resume{std::move(*item), 0});
  co_return std::nullopt;
}

}  // namespace

std::set<std::int64_t> read_back_candidates(JobRun& run) {
  std::set<std::int64_t> out;
  for (const auto& entry : run.record->frames_by_password) out.insert(entry.first);
  auto reading = run.record->ledger_lock();
  // The plan's frames and the reading's states are both in name order: walked side by side.
  const auto& states = reading->frame_states;
  auto state = states.begin();
  for (const auto& entry : run.record->frames_by_key) {
    while (state != states.end() && state->first < entry.first) ++state;
    if (state == states.end()) break;
    if (state->first == entry.first) out.insert(state->second.filed.begin(), state->second.filed.end());
  }
  return out;
}

asio::awaitable<BatchAnswer> next_batch(JobRun& run, TransferState& state, ReadBackState& read_backs,
                                        const RunBoard& board, const BatchOps& ops) {
  if (ops.read_ledger) {
    auto reading = ops.read_ledger();
    if (std::optional<Halt> halt = co_await std::move(reading)) co_return std::move(*halt);
  }
  auto executor = co_await asio::this_coro::executor;
  auto answers = std::make_shared<Answers>();
  ReadBackStarters start;
  start.password = [&](std::int64_t password) {
    asio::co_spawn(executor, hand_over(ops.read_password(password), answers), asio::detached);
  };
  start.batch = [&](ReadBackBatch batch) {
    asio::co_spawn(executor, hand_over(ops.read_batch(std::move(batch)), answers), asio::detached);
  };

  batch_answer::Work work;
  std::optional<Halt> halt;
  for (std::uint32_t passes = 0;;) {
    const std::vector<std::int64_t> kept =
        passwords_to_read_back(run, read_back_candidates(run), read_backs.queued, read_backs.given_up, ops.frames);
    const bool busy = !kept.empty() || !read_backs.queue.empty() || read_backs.in_flight > 0 ||
                      !read_backs.requests.empty();
    if (!busy) break;
    if (++passes > kReadBackPasses) {
      read_backs.given_up.insert(kept.begin(), kept.end());
      break;
    }
    for (std::int64_t password : kept)
      if (read_backs.queued.insert(password).second) read_backs.queue.push_back(password);
    drain_when_clear(run, read_backs, start);
    if (read_backs.in_flight == 0) break;  // the run holds a stop: nothing could start
    while (read_backs.in_flight > 0) {
      auto receiving = answers->next();
      ReadBackAnswer answer = co_await std::move(receiving);
      auto folded = list_fold(run, state, read_backs, board, std::move(answer));
      if (!folded) {
        if (!halt) halt = std::move(folded).error();
        continue;  // the others still out are waited for before the step answers
      }
      if (halt) continue;
      for (auto& item : *folded) work.items.push_back(std::move(item));
      drain_when_clear(run, read_backs, start);
    }
    if (halt) co_return std::move(*halt);
  }
  if (std::optional<Halt> held = clone_reading(*run.record)) co_return std::move(*held);

  for (const auto& [password, fold] : frames_under_passwords(run, read_backs.given_up, ops.frames))
    for (const auto& entry : fold) record_frame_failure(state, board, entry.first, FW{FW::Arm::FilingsWillNotRead, 0, {}});

  for (const std::string& frame : fixed_waiting(run, state.waiting))
    if (auto item = retry_frame(run, state, board, frame)) work.items.push_back(Resume{std::move(*item), 0});

  if (!work.items.empty()) co_return work;

  auto looking = look_over_albums(run, state, board, ops, work);
  if (std::optional<Halt> failed = co_await std::move(looking)) co_return std::move(*failed);
  if (work.items.empty()) co_return batch_answer::NothingLeft{};
  co_return work;
}

}  // namespace pexa_upload::engine
