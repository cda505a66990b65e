#include "upload/run/transfer.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>

#include "upload/albums/album_making.hpp"

namespace pexa_upload::engine {

namespace {

namespace ul = pexa_store::upload_ledger;
using FW = ul::FailedWhy;

const PlannedFrame* plan_frame(const JobRun& run, const WorkItem& item) {
  if (const auto* position = std::get_if<std::size_t>(&item))
    return *position < run.frames().size() ? &run.frames()[*position] : nullptr;
  auto found = run.record->frames_by_key.find(std::get<std::string>(item));
  return found == run.record->frames_by_key.end() ? nullptr : &run.frames()[found->second.position];
}

bool held_back(const LoopSets& sets, std::int64_t album) {
  return sets.watched.contains(album) && !sets.released.contains(album);
}

// Where a plan frame's album answers are kept in a walk: its album name's place, twice over, its
// group photos apart.
std::size_t answer_slot(const JobRun& run, std::size_t position) {
  return run.album_at(position) * 2 + (run.frames()[position].kind == pexa_provider::FrameKind::Group ? 1 : 0);
}

struct Waiter {
  WorkItem item;
  std::uint32_t used = 0;  // attempts spent
  // A plan frame's answer slot, set as it joins the line: a walk passing a frame whose album is
  // under a pass then looks at nothing but the line's own entry. Unused for a frame waiting by name.
  std::size_t answer_slot = 0;
};

// The frames waiting to start, in the order they go, with what the loop asks of them all at
// every turn kept beside them: how many wait under each name, and how many of each album name
// and kind (a frame's planned album follows from those two alone). Those questions are then
// answered from the counts, not by walking every waiting frame. A frame leaves the line from
// wherever the walk meets it, most often behind frames whose albums are still being filed: the
// line is made of lists, so that taking one out moves none of the others.
//
// The line is kept in stretches: plan frames one after another with one answer slot share a
// stretch, and a frame waiting by name has one of its own. A walk meeting a frame whose album is
// under a pass passes the rest of its stretch at once, since each of them would wait for the same
// reason: a season's line of eighty thousand frames is walked again at each of a hundred album
// passes' answers, nearly all of it behind a pass.
class WaitingLine {
  struct Stretch {
    std::list<Waiter> waiters;  // never empty; all plan frames of one answer slot, or one by name
  };
  using Stretches = std::list<Stretch>;

 public:
  class Iterator {
   public:
    Waiter& operator*() const { return *at_; }
    Waiter* operator->() const { return &*at_; }
    Iterator& operator++() {
      if (++at_ == stretch_->waiters.end()) *this = first_of(*line_, std::next(stretch_));
      return *this;
    }
    bool operator==(const Iterator& other) const {
      return stretch_ == other.stretch_ && (stretch_ == line_->end() || at_ == other.at_);
    }

   private:
    friend class WaitingLine;
    Iterator(Stretches& line, Stretches::iterator stretch, std::list<Waiter>::iterator at)
        : line_(&line), stretch_(stretch), at_(at) {}
    static Iterator first_of(Stretches& line, Stretches::iterator stretch) {
      return Iterator(line, stretch, stretch == line.end() ? std::list<Waiter>::iterator{} : stretch->waiters.begin());
    }
    Stretches* line_;
    Stretches::iterator stretch_;
    std::list<Waiter>::iterator at_;
  };

  explicit WaitingLine(const JobRun& run)
      : run_(run),
        at_position_(run.frames().size(), 0),
        waiting_(run.album_names().size(), 0),
        waiting_group_(run.album_names().size(), 0) {
    by_key_.resize(run.album_names().size());
    for (std::size_t place = 0; place < by_key_.size(); ++place) by_key_[place] = place;
    std::sort(by_key_.begin(), by_key_.end(),
              [&run](std::size_t a, std::size_t b) { return run.key_at(a) < run.key_at(b); });
  }

  bool empty() const { return line_.empty(); }
  Iterator begin() { return Iterator::first_of(line_, line_.begin()); }
  Iterator end() { return Iterator::first_of(line_, line_.end()); }

  void push_back(Waiter waiter) {
    count(waiter.item, true);
    const auto* position = std::get_if<std::size_t>(&waiter.item);
    if (position) waiter.answer_slot = answer_slot(run_, *position);
    if (position && !line_.empty()) {
      const Waiter& last = line_.back().waiters.back();
      if (std::holds_alternative<std::size_t>(last.item) && last.answer_slot == waiter.answer_slot) {
        line_.back().waiters.push_back(std::move(waiter));
        return;
      }
    }
    line_.emplace_back().waiters.push_back(std::move(waiter));
  }
  Iterator erase(Iterator at) {
    count(at->item, false);
    auto stretch = at.stretch_;
    auto next = stretch->waiters.erase(at.at_);
    if (next != stretch->waiters.end()) return Iterator(line_, stretch, next);
    if (stretch->waiters.empty()) stretch = line_.erase(stretch);
    else ++stretch;
    return Iterator::first_of(line_, stretch);
  }
  // To the first frame after the stretch `at` is in.
  void pass_stretch(Iterator& at) { at = Iterator::first_of(line_, std::next(at.stretch_)); }

  bool holds(const std::string& frame) const {
    if (names_.contains(frame)) return true;
    const auto place = run_.record->frames_by_key.find(frame);
    return place != run_.record->frames_by_key.end() && place->second.position < at_position_.size() &&
           at_position_[place->second.position] != 0;
  }

  // The albums the waiting frames are planned into, as the run's album ids stand now: what
  // `planned_album` answers for a frame of each album name and kind, the ids looked at once.
  // Ascending, each once. The album names are gone through in their keys' order beside the album
  // ids, which are kept in that order: a season's round asks at each of its tens of thousands of
  // answers, with a thousand album names waiting.
  std::vector<std::int64_t> planned_albums() const {
    std::vector<std::int64_t> out;
    {
      std::lock_guard hold(run_.album_ids_lock);
      out.reserve(run_.album_ids.size());
      auto id = run_.album_ids.begin();
      for (std::size_t place : by_key_) {
        if (waiting_[place] == 0 && waiting_group_[place] == 0) continue;
        const std::string& key = run_.key_at(place);
        while (id != run_.album_ids.end() && id->first < key) ++id;
        if (id != run_.album_ids.end() && id->first == key) out.push_back(id->second);
        else if (waiting_group_[place] != 0)
          if (auto group = run_.group_album_ids.find(key); group != run_.group_album_ids.end()) out.push_back(group->second);
      }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

 private:
  void count(const WorkItem& item, bool in) {
    if (const auto* position = std::get_if<std::size_t>(&item); position && *position < at_position_.size()) {
      bump(at_position_[*position], in);
    } else {
      auto named = names_.try_emplace(item_frame_name(run_, item), 0).first;
      bump(named->second, in);
      if (named->second == 0) names_.erase(named);
    }
    if (const PlannedFrame* frame = plan_frame(run_, item)) {
      const std::size_t position = static_cast<std::size_t>(frame - run_.frames().data());
      const std::size_t place = run_.album_at(position);
      bump(frame->kind == pexa_provider::FrameKind::Group ? waiting_group_[place] : waiting_[place], in);
    }
  }
  static void bump(std::size_t& count, bool in) { in ? ++count : --count; }

  const JobRun& run_;
  Stretches line_;
  // How many wait of each plan frame, by its position, and of each frame waiting by name: a
  // season's round puts eighty thousand frames in line at its start, and takes each out as it goes.
  std::vector<std::size_t> at_position_;
  std::map<std::string, std::size_t> names_;
  // By the album name's place in the run's album names: how many of its frames wait, its group
  // photos apart.
  std::vector<std::size_t> waiting_;
  std::vector<std::size_t> waiting_group_;
  // The album names' places in the order of their keys.
  std::vector<std::size_t> by_key_;
};

struct DriveDone {
  Waiter waiter;
  Driven driven;
};
struct PassDone {
  std::int64_t album = 0;
  PassAnswer answer;
  bool queued = false;  // a filing from the queue of albums to file, not a settling pass
};
struct CheckDone {
  std::int64_t album = 0;
  AlbumCheck code = AlbumCheck::CheckFailed;
};
struct AlbumDone {
  std::string name;
  std::optional<Halt> halt;
};
using Outcome = std::variant<DriveDone, PassDone, CheckDone, AlbumDone>;
using Channel = asio::experimental::concurrent_channel<void(asio::error_code, Outcome)>;

asio::awaitable<void> hand_in(Channel& out, Outcome outcome) {
  co_await out.async_send(asio::error_code{}, std::move(outcome), asio::use_awaitable);
}

asio::awaitable<void> drive_task(JobRun& run, const TransferOps& ops, Waiter waiter, std::uint32_t budget,
                                 std::shared_ptr<InFlight> guard, Channel& out) {
  auto driving = drive_item(run, waiter.item, budget - waiter.used, ops.step);
  Driven driven = co_await std::move(driving);
  guard->release_in_flight();
  auto handing = hand_in(out, DriveDone{std::move(waiter), std::move(driven)});
  co_await std::move(handing);
}

asio::awaitable<void> pass_task(const PassOp& pass, std::int64_t album, bool settle, bool own, bool queued,
                                Channel& out) {
  auto passing = pass(album, settle, own);
  PassAnswer answer = co_await std::move(passing);
  auto handing = hand_in(out, PassDone{album, std::move(answer), queued});
  co_await std::move(handing);
}

asio::awaitable<void> album_task(const TransferOps& ops, std::string name, Channel& out) {
  auto making = ops.make_album(name);
  std::optional<Halt> halt = co_await std::move(making);
  auto handing = hand_in(out, AlbumDone{std::move(name), std::move(halt)});
  co_await std::move(handing);
}

// The album names the work's frames would make at their first step (a plan frame with no photo
// and no sending in the ledger, whose album has no id and is still to be made), each once by its
// key and spelled as the first such frame spells it, in the order of their keys. A name the
// platform files under the same album as an earlier one (they differ only where the platform
// cleans names) is left to its frames, after the earlier one is made: a listing taken while the
// earlier one was being made may not show it.
std::deque<std::string> album_queue(const JobRun& run, const std::vector<WorkItem>& work) {
  std::map<std::string, std::string> names;  // album key -> the name as written
  // By the album name's place: whether it is queued; and by its place and the frame's kind,
  // whether such a frame's album is to be made. Every round asks this of all its work.
  std::vector<bool> queued(run.album_names().size(), false);
  constexpr std::int8_t kUnknown = -1, kNo = 0, kYes = 1;
  std::vector<std::int8_t> to_make(run.album_names().size() * 2, kUnknown);
  for (const WorkItem& item : work) {
    const auto* position = std::get_if<std::size_t>(&item);
    if (!position || *position >= run.frames().size()) continue;
    const PlannedFrame& frame = run.frames()[*position];
    const std::size_t place = run.album_at(*position);
    if (queued[place]) continue;
    std::int8_t& answer = to_make[place * 2 + (frame.kind == pexa_provider::FrameKind::Group ? 1 : 0)];
    if (answer == kUnknown) answer = !planned_album(run, frame) && album_to_make(run, frame) ? kYes : kNo;
    if (answer == kNo) continue;
    {
      auto reading = run.record->ledger_lock();
      const FrameState* state = ul::find_frame(*reading, frame.frame);
      if (state && (state->copy || std::holds_alternative<ul::Pending>(state->pending))) continue;
    }
    queued[place] = true;
    names.emplace(run.key_at(place), album_name_of(run, frame));
  }
  std::deque<std::string> out;
  std::set<std::string> platform_keys;
  for (auto& [key, name] : names)
    if (platform_keys.insert(album_key(name)).second) out.push_back(std::move(name));
  return out;
}

// Whether the run holds a listing of the album (kept by a pass, or read).
bool listing_held(const JobRun& run, std::int64_t album) {
  std::lock_guard hold(run.held_lock);
  return run.held.kept.contains(album) || run.held.read.contains(album);
}

// Whether the plan sends into the album (one of the run's albums by name or a group album).
bool own_album(const JobRun& run, std::int64_t album) {
  const std::vector<std::int64_t> own = album_list(run);
  return std::find(own.begin(), own.end(), album) != own.end();
}

bool asks_for_album(const StepEnd& step) {
  return std::holds_alternative<step_end::PassAlbum>(step) || std::holds_alternative<step_end::ListAlbum>(step);
}

asio::awaitable<void> check_task(const TransferOps& ops, std::int64_t album, std::optional<std::int64_t> started,
                                 Channel& out) {
  auto checking = ops.check_album(album, started);
  const AlbumCheck code = co_await std::move(checking);
  auto handing = hand_in(out, CheckDone{album, code});
  co_await std::move(handing);
}

// The albums' settled-at instants, ascending by album, copied under the book's lock into a list
// the loop keeps: a season's round asks at each of its tens of thousands of answers, and a copy
// of the map made as many nodes as it has albums each time.
using SettledList = std::vector<std::pair<std::int64_t, std::int64_t>>;
void copy_settled(const JobRun& run, SettledList& out) {
  std::lock_guard hold(run.albums.lock);
  out.assign(run.albums.settled_at.begin(), run.albums.settled_at.end());
}
std::optional<std::int64_t> settled_of(const SettledList& settled, std::int64_t album) {
  auto at = std::lower_bound(settled.begin(), settled.end(), album,
                             [](const auto& entry, std::int64_t key) { return entry.first < key; });
  if (at == settled.end() || at->first != album) return std::nullopt;
  return at->second;
}

StepEnd did_not_settle() { return step_end::Settled{FW{FW::Arm::DidNotSettle, 0, {}}}; }

// A plan frame the ledger holds no photo and no open sending of, planned into one of the albums
// to list.
bool waits_for_listing(const JobRun& run, const WorkItem& item, const std::string& frame,
                       const std::set<std::int64_t>& to_list) {
  const auto* position = std::get_if<std::size_t>(&item);
  if (!position) return false;
  const std::optional<std::int64_t> album = planned_album(run, run.frames()[*position]);
  if (!album || !to_list.contains(*album)) return false;
  auto reading = run.record->ledger_lock();
  const FrameState* state = ul::find_frame(*reading, frame);
  return !state || (!state->copy && !std::holds_alternative<ul::Pending>(state->pending));
}

// The album a frame with nothing under way asked to have listed before anything goes in, while
// no listing of it is held.
std::optional<std::int64_t> listing_asked(const JobRun& run, const StepEnd& step) {
  const auto* list = std::get_if<step_end::ListAlbum>(&step);
  if (!list || list->fresh || list->in_flight || listing_held(run, list->album)) return std::nullopt;
  return list->album;
}

}  // namespace

void DigestsAhead::put(std::map<std::string, std::optional<FileDigest>> digests) {
  std::lock_guard hold(lock_);
  for (auto& [frame, digest] : digests)
    if (digest) held_.insert_or_assign(frame, std::move(*digest));
}

std::optional<FileDigest> DigestsAhead::take(const std::string& frame) {
  std::lock_guard hold(lock_);
  auto node = held_.extract(frame);
  if (!node) return std::nullopt;
  return std::move(node.mapped());
}

std::optional<FileDigest> DigestsAhead::peek(const std::string& frame) {
  std::lock_guard hold(lock_);
  auto found = held_.find(frame);
  if (found == held_.end()) return std::nullopt;
  return found->second;
}

void DigestsAhead::clear() {
  std::lock_guard hold(lock_);
  held_.clear();
}

bool may_start(const JobRun& run, const WorkItem& item, const LoopSets& sets) {
  const std::string frame = item_frame_name(run, item);
  // The frame's few albums looked up once, not each album under check asked of the frame: a
  // round starts with every album of a day's job under check and tens of thousands of frames
  // waiting, and is asked again at every answer.
  if (!sets.under_check.empty())
    for (std::int64_t album : albums_of_frame(run, frame))
      if (sets.under_check.contains(album)) return false;
  if (!sets.to_list.empty() && waits_for_listing(run, item, frame, sets.to_list)) return false;
  if (sets.start_all) return true;
  if (sets.held_frames.contains(frame)) return false;
  if (const auto* position = std::get_if<std::size_t>(&item)) {
    if (!sets.making.empty() && sets.making.contains(run.key_at(run.album_at(*position)))) return false;
    const PlannedFrame& planned = run.frames()[*position];
    {
      std::lock_guard hold(run.unfound_lock);
      if (run.albums_unfound.contains(album_key_of(run, planned))) return false;
    }
    const std::optional<std::int64_t> album = planned_album(run, planned);
    if (album && held_back(sets, *album)) return false;
    if (!album && album_to_make(run, planned)) return false;
  }
  // Only a watched album holds back a frame by the album its state records.
  if (sets.watched.empty()) return true;
  const std::optional<FrameState> state = clone_frame(*run.record, frame);
  return !(state && state->copy && held_back(sets, state->copy->album));
}

namespace {

// `may_start` over one walk of the waiting line, with no wait in it: a planned frame with nothing
// in the ledger and not held by name may start or not as its album and kind allow, so the answer
// for one such frame stands for the others of its album. A season's round begins with eighty
// thousand frames waiting behind a thousand albums, and the line is walked again at every answer.
class WalkAnswers {
 public:
  bool may_start(const JobRun& run, const Waiter& waiter, const LoopSets& sets) {
    const WorkItem& item = waiter.item;
    const auto* position = std::get_if<std::size_t>(&item);
    if (!position) return engine::may_start(run, item, sets);
    if (behind_pass(run, waiter, sets)) return false;
    // Each album's place in the plan's names, twice: its group photos and its others.
    const std::size_t album = slot(waiter);
    const PlannedFrame& planned = run.frames()[*position];
    if (sets.held_frames.contains(planned.frame) || holds_frame(*run.record, planned.frame))
      return engine::may_start(run, item, sets);
    if (answers_[album] != kUnknown) return answers_[album] == kMay;
    const bool answer = engine::may_start(run, item, sets);
    answers_[album] = answer ? kMay : kMayNot;
    return answer;
  }
  // Whether the plan frame's planned album is under a pass: it then waits whatever the ledger
  // holds of it, as `may_start` asks first, and so does every frame of its answer slot. While a
  // round's albums are filed one by one, most of the line waits so, and is walked past at every
  // answer.
  bool behind_pass(const JobRun& run, const Waiter& waiter, const LoopSets& sets) {
    const auto* position = std::get_if<std::size_t>(&waiter.item);
    if (!position || sets.under_check.empty()) return false;
    const std::size_t album = slot(waiter);
    if (under_pass_[album] == kUnknown) {
      const std::optional<std::int64_t> id = planned_album(run, run.frames()[*position]);
      under_pass_[album] = id && sets.under_check.contains(*id) ? kMayNot : kMay;
    }
    return under_pass_[album] == kMayNot;
  }
  void forget() {
    answers_.assign(answers_.size(), kUnknown);
    under_pass_.assign(under_pass_.size(), kUnknown);
  }

 private:
  // The waiter's answer slot, with room for its answers.
  std::size_t slot(const Waiter& waiter) {
    const std::size_t album = waiter.answer_slot;
    if (album >= answers_.size()) {
      answers_.resize(album + 1, kUnknown);
      under_pass_.resize(album + 1, kUnknown);
    }
    return album;
  }
  // Looked up at every frame of every walk: a day's line is walked again at each of hundreds of
  // album passes' answers, every frame of it behind an album still to make.
  static constexpr std::int8_t kUnknown = -1, kMayNot = 0, kMay = 1;
  std::vector<std::int8_t> answers_;
  std::vector<std::int8_t> under_pass_;  // kMayNot: the planned album is under a pass
};

}  // namespace

asio::awaitable<Driven> drive_item(JobRun& run, WorkItem item, std::uint32_t budget, const ItemStep& step) {
  const PlannedFrame* frame = plan_frame(run, item);
  if (!frame) co_return Driven{step_end::Settled{FW{FW::Arm::Unplaced, 0, {}}}, 0};
  for (std::uint32_t attempt = 1;; ++attempt) {
    auto stepping = step(*frame);
    StepEnd end = co_await std::move(stepping);
    if (std::holds_alternative<step_end::Again>(end)) {
      if (attempt >= budget) co_return Driven{did_not_settle(), attempt};
      continue;
    }
    if (auto* halt = std::get_if<Halt>(&end)) {
      halt_state(*run.record, *halt);
      co_return Driven{clone_reading(*run.record).value_or(*halt), attempt};
    }
    co_return Driven{std::move(end), attempt};
  }
}

asio::awaitable<RoundEnd> transfer_loop(Requests& requests, JobRun& run, std::vector<WorkItem> work, AlbumMarks marks,
                                        const TransferOps& ops, std::uint32_t budget) {
  budget = std::max<std::uint32_t>(budget, 1);
  auto executor = co_await asio::this_coro::executor;
  {
    std::lock_guard hold(run.held_lock);
    run.held.kept.clear();
    run.filings.clear();
  }
  // The albums still to be made go first, each made by an album step of its own.
  std::deque<std::string> to_make = ops.make_album ? album_queue(run, work) : std::deque<std::string>{};
  WaitingLine waiting(run);
  for (auto& item : work) waiting.push_back(Waiter{std::move(item), 0});
  RoundEnd end;
  LoopSets sets;
  std::map<std::int64_t, std::int64_t> checked_at;  // album -> the settled-at instant its last check started from
  std::uint32_t running = 0;
  Channel channel(executor, work.size() + 64);

  auto limit = [&] { return std::max<std::uint32_t>(1, run.record->pacing_copy().current); };

  auto start_albums = [&] {
    while (!to_make.empty() && running < limit()) {
      ++running;
      sets.making.insert(run.key_of(to_make.front()));
      asio::co_spawn(executor, album_task(ops, std::move(to_make.front()), channel), asio::detached);
      to_make.pop_front();
    }
  };

  // The marked albums are passed over before their frames go on.
  std::deque<std::pair<std::int64_t, bool>> queued(marks.begin(), marks.end());
  for (const auto& [album, settle] : marks) sets.under_check.insert(album);
  // Albums a frame asked a pass for: they stay under check to the end of the round.
  std::set<std::int64_t> asked;
  std::uint32_t filing = 0;  // queued passes in flight
  // Queued passes start, in the queue's order, while fewer than `share` of them run and the
  // concurrency has room.
  auto start_queued = [&](std::uint32_t share) {
    if (queued.empty() || running >= limit() || filing >= share) return;
    // The run's own albums as they stand now, asked once for the passes started together.
    const std::vector<std::int64_t> own = album_list(run);
    while (!queued.empty() && running < limit() && filing < share) {
      const auto [album, settle] = queued.front();
      queued.pop_front();
      ++running;
      ++filing;
      const bool owned = std::find(own.begin(), own.end(), album) != own.end();
      asio::co_spawn(executor, pass_task(ops.pass_album, album, settle, owned, true, channel), asio::detached);
    }
  };
  SettledList settled;
  auto start_checks = [&] {
    // With no room for a check, none starts: the albums' instants are not copied (a round answers
    // once per album step and per frame, and most answers leave no room).
    if (running >= limit()) return;
    copy_settled(run, settled);
    const std::int64_t now = requests.clock().monotonic_ms();
    const std::int64_t stale = requests.timing().freshness_ms / 5 * 4;
    std::optional<std::vector<std::int64_t>> wanted;
    for (const auto& [album, at] : settled) {
      if (running >= limit()) return;
      if (since_ms(now, at) <= stale || sets.under_check.contains(album) || sets.to_list.contains(album)) continue;
      if (auto noted = checked_at.find(album); noted != checked_at.end() && noted->second == at) continue;
      if (!wanted) wanted = waiting.planned_albums();
      if (!std::binary_search(wanted->begin(), wanted->end(), album)) continue;
      checked_at[album] = at;
      ++running;
      asio::co_spawn(executor, check_task(ops, album, at, channel), asio::detached);
    }
  };

  // album -> the settled-at instant (none: missing) its settling pass started from.
  std::map<std::int64_t, std::optional<std::int64_t>> settling_from;
  auto start_settling = [&] {
    // With no room for a pass, none starts: the albums are not looked at (a season's round
    // answers tens of thousands of times, each with a thousand albums waiting).
    if (!ops.settle_album || running >= limit()) return;
    const std::vector<std::int64_t> own = waiting.planned_albums();
    if (own.empty()) return;
    copy_settled(run, settled);
    const std::set<std::string> in_flight = copy_in_flight(run).value_or(std::set<std::string>{});
    const std::int64_t now = requests.clock().monotonic_ms();
    for (std::int64_t album : own) {
      if (running >= limit()) return;
      // An album settled lately, as most are, is passed by on the look at the list copied.
      const std::optional<std::int64_t> at = settled_of(settled, album);
      if (at && since_ms(now, *at) <= requests.timing().freshness_ms) continue;
      if (sets.under_check.contains(album) || sets.to_list.contains(album)) continue;
      if (auto tried = settling_from.find(album); tried != settling_from.end() && tried->second == at) continue;
      if (std::any_of(in_flight.begin(), in_flight.end(),
                      [&](const std::string& frame) { return belongs_in_album(run, frame, album); }))
        continue;
      settling_from[album] = at;
      sets.under_check.insert(album);
      ++running;
      asio::co_spawn(executor, pass_task(ops.settle_album, album, true, own_album(run, album), false, channel),
                     asio::detached);
    }
  };

  // The waiting frames whose digests were read ahead (or are being read), until they start: by
  // the frame's place in the plan, the number of the read its digest was asked in (0: none). A
  // day's round asks it of each of its twenty thousand frames several times over, and a set of
  // their names was searched at every ask. Only plan frames are read ahead.
  const bool reads_ahead = ops.read_ahead && ops.ahead;
  std::vector<std::uint64_t> read_in(run.frames().size(), 0);
  std::uint64_t reads_made = 0;
  auto place_of = [&](const WorkItem& item) -> std::optional<std::size_t> {
    const PlannedFrame* frame = plan_frame(run, item);
    if (!frame) return std::nullopt;
    return static_cast<std::size_t>(frame - run.frames().data());
  };
  // The reads of the next frames' digests, made on the blocking pool while the frames before them
  // take their steps: a day's round of settled frames would otherwise stand still at each read.
  // Up to `kReadsOut` reads are out at once, in the walk's order, each with its number.
  using Read = std::map<std::string, std::optional<FileDigest>>;
  using ReadDone = asio::experimental::concurrent_channel<void(asio::error_code, Read)>;
  struct ReadOut {
    std::shared_ptr<ReadDone> done;
    std::uint64_t number = 0;
  };
  std::deque<ReadOut> reads_out;
  auto read_next = [&](std::vector<std::string> frames, std::uint64_t number) {
    ReadOut out{std::make_shared<ReadDone>(executor, 1), number};
    auto read = [reading = ops.read_ahead(std::move(frames)), done = out.done]() mutable -> asio::awaitable<void> {
      Read digests = co_await std::move(reading);
      co_await done->async_send(asio::error_code{}, std::move(digests), asio::use_awaitable);
    };
    asio::co_spawn(executor, std::move(read), asio::detached);
    reads_out.push_back(std::move(out));
  };
  auto being_read = [&](std::size_t place) {
    const std::uint64_t number = read_in[place];
    return number != 0 &&
           std::any_of(reads_out.begin(), reads_out.end(), [&](const ReadOut& out) { return out.number == number; });
  };
  // The oldest read out, waited for and its digests kept for their steps.
  auto take_read = [&]() -> asio::awaitable<void> {
    auto receiving = reads_out.front().done->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    auto [unused, digests] = co_await std::move(receiving);
    ops.ahead->put(std::move(digests));
    reads_out.pop_front();
  };
  // The frames from `from` on that may start and were not looked at yet, at most a read's worth,
  // noted as asked in read `number`; `from` is left past the last of them.
  auto next_frames = [&](WaitingLine::Iterator& from, WalkAnswers& walk, std::uint64_t number) {
    std::vector<std::string> next;
    std::vector<std::size_t> places;
    while (from != waiting.end() && next.size() < kReadAhead) {
      if (walk.behind_pass(run, *from, sets)) {
        waiting.pass_stretch(from);
        continue;
      }
      const std::optional<std::size_t> place = place_of(from->item);
      if (place && read_in[*place] == 0 && walk.may_start(run, *from, sets)) {
        next.push_back(run.frames()[*place].frame);
        places.push_back(*place);
      }
      ++from;
    }
    for (const std::size_t place : places) read_in[place] = number;
    return next;
  };
  // The frames a task of the loop drives.
  std::multiset<std::string> busy;
  auto let_go = [&](const WorkItem& item) {
    if (auto held = busy.find(item_frame_name(run, item)); held != busy.end()) busy.erase(held);
  };
  std::map<std::string, std::uint32_t> offered;  // frame -> times offered again
  // Frames whose photo a pass found missing go round again, unless a task holds them or they
  // wait already; an answer handed back for them is dropped.
  auto offer_again = [&](const std::vector<std::string>& frames) {
    if (frames.empty()) return;
    const std::set<std::string> in_flight = run.record->frames_in_flight.copy();
    for (const auto& frame : frames) {
      if (busy.contains(frame) || in_flight.contains(frame)) continue;
      auto named = [&](const WorkItem& item) { return item_frame_name(run, item) == frame; };
      if (waiting.holds(frame) || std::any_of(end.unsent.begin(), end.unsent.end(), named))
        continue;
      // A frame that asked for its album goes round again with the album's pass (a sending never
      // answered is given the rounds' pause first).
      if (std::any_of(end.handed_back.begin(), end.handed_back.end(),
                      [&](const auto& back) { return named(back.first) && asks_for_album(back.second); }))
        continue;
      const auto place = run.record->frames_by_key.find(frame);
      WorkItem item = place == run.record->frames_by_key.end() ? WorkItem{frame} : WorkItem{place->second.position};
      std::erase_if(end.handed_back, [&](const auto& back) { return named(back.first); });
      if (++offered[frame] > kOfferedAgain) end.handed_back.emplace_back(std::move(item), did_not_settle());
      else waiting.push_back(Waiter{std::move(item), 0});
    }
  };

  while (true) {
    if (!end.halt) end.halt = clone_reading(*run.record);
    if (!end.halt) {
      start_albums();
      // While albums wait to be filed their passes keep all the room but one: a frame whose album
      // is filed goes meanwhile (a season's round files some eight hundred albums before its
      // first frame could otherwise start). The room no frame takes goes to the passes after the walk.
      start_queued(limit() > 1 ? limit() - 1 : 1);
      start_settling();
      WalkAnswers walk;
      // The pacing's width read once a walk and again after each start: a frame that may not
      // start changes nothing the width is weighed against.
      std::uint32_t width = limit();
      for (auto w = waiting.begin(); w != waiting.end() && running < width;) {
        if (walk.behind_pass(run, *w, sets)) {
          waiting.pass_stretch(w);
          continue;
        }
        if (!walk.may_start(run, *w, sets)) {
          ++w;
          continue;
        }
        const std::optional<std::size_t> place = place_of(w->item);
        if (reads_ahead && place && (read_in[*place] == 0 || being_read(*place))) {
          // This frame and the next that may start have their digests read in one go, not each
          // in a blocking step of its own; nothing but the loop touches the waiting line meanwhile.
          // The reads out up to this frame's are waited for first.
          while (being_read(*place)) {
            auto taking = take_read();
            co_await std::move(taking);
          }
          if (read_in[*place] == 0) {
            auto from = w;
            auto reading = ops.read_ahead(next_frames(from, walk, ++reads_made));
            ops.ahead->put(co_await std::move(reading));
          }
          walk.forget();  // the run went on meanwhile
          if (clone_reading(*run.record)) break;  // a halt raised meanwhile: nothing more starts
          // The frames after those read have theirs read while these take their steps.
          for (auto from = w; reads_out.size() < kReadsOut;) {
            const std::uint64_t number = ++reads_made;
            std::vector<std::string> next = next_frames(from, walk, number);
            if (next.empty()) break;
            read_next(std::move(next), number);
          }
          width = limit();
          continue;  // the frame is asked again whether it may start
        }
        if (place) read_in[*place] = 0;
        // A frame with nothing to do is answered here, while the run holds no halt.
        if (const PlannedFrame* planned = place ? &run.frames()[*place] : nullptr;
            reads_ahead && ops.settles_at_once && planned && !clone_reading(*run.record) &&
            ops.settles_at_once(*planned)) {
          end.reset = true;
          end.handed_back.emplace_back(std::move(w->item), step_end::Settled{});
          w = waiting.erase(w);
          continue;
        }
        auto guard = std::make_shared<InFlight>(run, item_frame_name(run, w->item));
        busy.insert(item_frame_name(run, w->item));
        ++running;
        asio::co_spawn(executor, drive_task(run, ops, std::move(*w), budget, std::move(guard), channel), asio::detached);
        w = waiting.erase(w);
        width = limit();
      }
      if (!clone_reading(*run.record)) start_queued(limit());
      start_checks();
    }
    if (running == 0) {
      // Nothing else can go on: the frames whose album is still to be made (one the album steps
      // left to them) start, and the first of them makes it.
      if (!end.halt && !sets.start_all && !waiting.empty()) {
        sets.start_all = true;
        continue;
      }
      break;
    }
    auto receiving = channel.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    auto [ec, outcome] = co_await std::move(receiving);
    --running;
    if (ec) break;
    if (auto* album = std::get_if<AlbumDone>(&outcome)) {
      sets.making.erase(run.key_of(album->name));
      if (album->halt) {
        halt_state(*run.record, *album->halt);
        if (!end.halt) end.halt = clone_reading(*run.record).value_or(*album->halt);
        continue;
      }
      // The album's new frames would each be told to have it listed first: they wait for the next
      // round, whose pass over the album comes first.
      std::optional<std::int64_t> made;
      {
        std::lock_guard hold(run.album_ids_lock);
        if (auto id = run.album_ids.find(run.key_of(album->name)); id != run.album_ids.end()) made = id->second;
      }
      if (made && !listing_held(run, *made) && sets.to_list.insert(*made).second) end.to_list.push_back(*made);
      continue;
    }
    if (auto* pass = std::get_if<PassDone>(&outcome)) {
      if (pass->queued) --filing;
      if (!asked.contains(pass->album)) sets.under_check.erase(pass->album);
      if (pass->answer.halt && !end.halt) end.halt = std::move(pass->answer.halt);
      offer_again(pass->answer.missing);
      continue;
    }
    auto* done = std::get_if<DriveDone>(&outcome);
    if (!done) continue;  // an album check: its code is the album's business
    let_go(done->waiter.item);
    Waiter& waiter = done->waiter;
    waiter.used += done->driven.attempts;
    StepEnd& step = done->driven.end;
    if (auto* halt = std::get_if<Halt>(&step)) {
      if (!end.halt) end.halt = *halt;
      waiting.push_back(std::move(waiter));
    } else if (auto* pass = std::get_if<step_end::PassAlbum>(&step)) {
      // The album's other frames wait for the next round, which passes over it first.
      asked.insert(pass->album);
      sets.under_check.insert(pass->album);
      end.handed_back.emplace_back(std::move(waiter.item), std::move(step));
    } else {
      // The album's other new frames would ask the same: they wait for the next round, whose
      // pass over the album comes first.
      if (auto album = listing_asked(run, step)) sets.to_list.insert(*album);
      if (auto* settled = std::get_if<step_end::Settled>(&step); settled ? !settled->failed
                                                                        : std::holds_alternative<step_end::Recorded>(step))
        end.reset = true;
      end.handed_back.emplace_back(std::move(waiter.item), std::move(step));
    }
  }
  // The reads still out end before the round does: what they bring is no later round's.
  while (!reads_out.empty()) {
    auto taking = take_read();
    co_await std::move(taking);
  }
  for (auto& w : waiting) end.unsent.push_back(std::move(w.item));
  if (reads_ahead) ops.ahead->clear();  // what no step took this round is read again when asked
  co_return end;
}

}  // namespace pexa_upload::engine
