#include <gtest/gtest.h>

#include <deque>

#include "upload/run/rounds.hpp"
#include "upload/tests/virtual_time.hpp"

namespace {

using namespace pexa_upload::engine;
namespace ul = pexa_store::upload_ledger;
namespace ledger = pexa_upload::ledger;
using FW = ul::FailedWhy;
using pexa_provider::FrameKind;
using Done = pexa_core::Result<TransfersDone, Halt>;

// A run of frames "a" (password 1, album "A" id 10) and "g" (a group photo of "A").
struct Fake {
  std::shared_ptr<JobRun> run;
  Rounds rounds;
  RunBoard board;
  RoundOps ops;
  std::vector<std::int64_t> sleeps;
  std::vector<std::vector<WorkItem>> rounds_seen;
  std::vector<std::map<std::int64_t, bool>> marks_seen;  // the album marks each round began with
  std::deque<RoundEnd> round_ends;  // answered in order; an empty deque settles every item
  std::deque<BatchAnswer> batches;  // then nothing left
  std::deque<ledger::Ending> endings;  // then appended
  std::vector<std::vector<ul::FailedFrame>> ended;
  int spent = 0, refreshes = 0;
  bool stop_on_sleep = false;

  Fake() {
    auto record = std::make_shared<RunRecord>();
    record->plan.upload.frames = {{"a", {1}, "A", 0, {}, FrameKind::Person}, {"g", {}, "A", 0, {}, FrameKind::Group}};
    for (std::size_t i = 0; i < 2; ++i)
      record->frames_by_key[record->plan.upload.frames[i].frame] = {i, record->plan.upload.frames[i].passwords};
    run = std::make_shared<JobRun>(record);
    run->album_ids["a"] = 10;
    ops.sleep = [this](std::int64_t ms) -> asio::awaitable<std::optional<Halt>> {
      sleeps.push_back(ms);
      if (stop_on_sleep) co_return Halt(Halt::StopAsked{});
      co_return std::nullopt;
    };
    ops.before_round = []() -> asio::awaitable<std::optional<Halt>> { co_return std::nullopt; };
    ops.round = [this](std::vector<WorkItem> work, AlbumMarks marks) -> asio::awaitable<RoundEnd> {
      rounds_seen.push_back(work);
      marks_seen.push_back(std::move(marks));
      if (round_ends.empty()) {
        RoundEnd end;
        for (auto& item : work) end.handed_back.emplace_back(item, step_end::Settled{});
        co_return end;
      }
      RoundEnd end = round_ends.front();
      round_ends.pop_front();
      co_return end;
    };
    ops.next_batch = [this]() -> asio::awaitable<BatchAnswer> {
      if (batches.empty()) co_return batch_answer::NothingLeft{};
      BatchAnswer next = batches.front();
      batches.pop_front();
      co_return next;
    };
    ops.refresh_albums = [this]() -> asio::awaitable<std::optional<Halt>> {
      ++refreshes;
      co_return std::nullopt;
    };
    ops.password_active = [](std::int64_t) -> asio::awaitable<pexa_core::Result<bool, Halt>> { co_return true; };
    ops.append_end = [this]() -> asio::awaitable<std::optional<Halt>> {
      ++spent;
      co_return std::nullopt;
    };
    ops.end_upload = [this](std::vector<ul::FailedFrame> failures)
        -> asio::awaitable<pexa_core::Result<ledger::Ending, Halt>> {
      ended.push_back(std::move(failures));
      if (endings.empty()) co_return ledger::Ending::Appended;
      auto e = endings.front();
      endings.pop_front();
      co_return e;
    };
  }
  Done go() {
    return virtual_time::run_task<Done>([&] { return run_transfers(*run, Timing{}, ops, rounds, board); });
  }
};

RoundEnd asking_pass(std::int64_t album) {
  RoundEnd end;
  end.handed_back.emplace_back(WorkItem{std::size_t{0}}, step_end::PassAlbum{album});
  return end;
}

// The first work: every frame of the plan by its position, then by name each frame the ledger
// holds a platform photo of that the plan no longer names, unless the operator hid it; none of
// those at all while the hidden photos will not read.
TEST(Rounds, TheFirstWorkIsThePlanThenThePhotosThatLeftItUnlessHidden) {
  const std::vector<WorkItem> plan{WorkItem{std::size_t{0}}, WorkItem{std::size_t{1}}};
  auto with = [&](std::vector<std::string> names) {
    std::vector<WorkItem> out = plan;
    for (auto& n : names) out.emplace_back(std::move(n));
    return out;
  };
  struct Case {
    const char* what;
    Hidden hidden;
    std::vector<WorkItem> work;
  };
  const std::vector<Case> cases{
      {"nothing hidden", std::set<std::string>{}, with({"b/hid.jpg", "b/left.jpg", "c/left.jpg"})},
      {"one hidden", std::set<std::string>{"b/hid.jpg", "g"}, with({"b/left.jpg", "c/left.jpg"})},
      {"hidden photos that will not read", HiddenUnreadable{}, plan},
  };
  for (const auto& c : cases) {
    Fake f;
    f.run->record->hidden = c.hidden;
    {
      auto reading = f.run->record->ledger_lock();
      const ul::FrameCopy copy{"p", "n", "s", 10, {}, {}, {}, false};
      for (const char* name : {"c/left.jpg", "a", "g", "b/hid.jpg", "b/left.jpg"})
        reading->frame_states[name].copy = copy;
      reading->frame_states["b/no-photo.jpg"];  // tried, never stored
    }
    EXPECT_EQ(first_work(*f.run), c.work) << c.what;
  }
}

TEST(Rounds, NothingLeftGoesStraightToTheEnding) {
  Fake f;
  f.run->record->plan.upload.frames.clear();
  f.run->record->frames_by_key.clear();
  auto done = f.go();
  ASSERT_TRUE(done.ok());
  EXPECT_TRUE(f.rounds_seen.empty());
  EXPECT_EQ(f.spent, 1);
  EXPECT_EQ(f.ended.size(), 1u);
}

TEST(Rounds, RetriedRoundsWaitLongerEachTimeAndTheNinthStopsTheQueueAsUnreachable) {
  Fake f;
  for (int i = 0; i < 9; ++i) f.round_ends.push_back(asking_pass(10));
  auto done = f.go();
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), Halt(QueueStop(QueueStop::Unreachable{})));
  EXPECT_EQ(f.rounds_seen.size(), 9u);
  EXPECT_EQ(f.sleeps, (std::vector<std::int64_t>{2'000, 4'000, 8'000, 16'000, 32'000, 60'000, 60'000, 60'000}));
  EXPECT_EQ(f.spent, 0);
}

TEST(Rounds, ARoundThatMadeHeadwayResetsTheCount) {
  Fake f;
  for (int i = 0; i < 8; ++i) f.round_ends.push_back(asking_pass(10));
  RoundEnd headway = asking_pass(10);
  headway.reset = true;
  f.round_ends.push_back(headway);
  for (int i = 0; i < 3; ++i) f.round_ends.push_back(asking_pass(10));
  auto done = f.go();
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(f.sleeps.size(), 8u + 3u) << "no wait after the round that made headway";
  EXPECT_EQ(f.sleeps[8], 2'000);
}

TEST(Rounds, AStopDuringABackOffEndsTheRunWithoutAnotherRound) {
  Fake f;
  f.stop_on_sleep = true;
  f.round_ends.push_back(asking_pass(10));
  auto done = f.go();
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), Halt(Halt::StopAsked{}));
  EXPECT_EQ(f.rounds_seen.size(), 1u);
}

TEST(Rounds, AlbumGoneTwiceIsRefreshedAndAThirdTimeEndsTheJob) {
  Fake f;
  for (int i = 0; i < 3; ++i) {
    RoundEnd gone;
    gone.unsent = {WorkItem{std::size_t{0}}};
    gone.halt = Halt(Halt::AlbumMissing{});
    f.round_ends.push_back(gone);
  }
  auto done = f.go();
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), Halt(JobStop(JobStop::AlbumNotFound{})));
  EXPECT_EQ(f.refreshes, 2);
}

// The first round, and a round after the albums were refreshed, look at every album the plan's
// frames go into: the person's album and the group photos' album alike. A frame waiting for its
// read-back when the album went missing is taken up again, and the board hears that it left the
// queue before the next round drives it.
TEST(Rounds, EveryAlbumOfThePlanIsMarkedFreshForTheFirstRoundAndAfterARefresh) {
  Fake f;
  f.run->group_album_ids["a"] = 20;
  std::vector<std::pair<std::string, std::size_t>> left;  // frame, rounds run when told
  f.board.left_queue = [&](const std::string& frame) { left.emplace_back(frame, f.rounds_seen.size()); };
  RoundEnd gone;
  gone.handed_back.emplace_back(WorkItem{std::size_t{0}}, step_end::Recorded{"a", "p1"});
  gone.unsent = {WorkItem{std::size_t{1}}};
  gone.halt = Halt(Halt::AlbumMissing{});
  f.round_ends.push_back(gone);
  auto done = f.go();
  ASSERT_TRUE(done.ok());
  ASSERT_EQ(f.marks_seen.size(), 2u);
  const std::map<std::int64_t, bool> both{{10, true}, {20, true}};
  EXPECT_EQ(f.marks_seen[0], both);
  EXPECT_EQ(f.marks_seen[1], both);
  EXPECT_EQ(f.rounds_seen[1], (std::vector<WorkItem>{WorkItem{std::size_t{1}}, WorkItem{std::size_t{0}}}));
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(left.front(), (std::pair<std::string, std::size_t>{"a", 1}));
}

TEST(Rounds, APasswordGoneIsReadAgainOnceThenTheJobStops) {
  Fake f;
  int reads = 0;
  f.ops.password_active = [&](std::int64_t) -> asio::awaitable<pexa_core::Result<bool, Halt>> {
    ++reads;
    co_return true;
  };
  for (int i = 0; i < 2; ++i) {
    RoundEnd gone;
    gone.unsent = {WorkItem{std::size_t{0}}};
    gone.halt = Halt(Halt::PasswordChanged{4});
    f.round_ends.push_back(gone);
  }
  auto done = f.go();
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), Halt(JobStop(JobStop::PasswordsChanged{4})));
  EXPECT_EQ(f.rounds_seen.size(), 2u);
  EXPECT_EQ(reads, 1) << "the second stops without reading";

  // Not active on the re-read: the job stops at the first.
  Fake inactive;
  inactive.ops.password_active = [](std::int64_t) -> asio::awaitable<pexa_core::Result<bool, Halt>> { co_return false; };
  RoundEnd gone;
  gone.unsent = {WorkItem{std::size_t{0}}};
  gone.halt = Halt(Halt::PasswordChanged{4});
  inactive.round_ends.push_back(gone);
  EXPECT_EQ(inactive.go().error(), Halt(JobStop(JobStop::PasswordsChanged{4})));
  EXPECT_EQ(inactive.rounds_seen.size(), 1u);
}

// A batch read-back that ends in a password gone keeps its work items; once the password reads
// as active again they are driven in the next round at the attempt they had reached.
TEST(Rounds, TheWorkOfABatchReadBackThatHaltedIsDrivenAgainAfterTheRecovery) {
  Fake f;
  int asked = 0;
  f.ops.next_batch = [&]() -> asio::awaitable<BatchAnswer> {
    if (++asked > 1) co_return batch_answer::NothingLeft{};
    f.rounds.read_backs.kept = {Resume{WorkItem{std::size_t{0}}, 3}, Resume{std::nullopt, 5}};
    co_return Halt(Halt::PasswordChanged{4});
  };
  std::vector<std::uint32_t> attempts_seen;
  f.ops.round = [&](std::vector<WorkItem> work, AlbumMarks) -> asio::awaitable<RoundEnd> {
    f.rounds_seen.push_back(work);
    attempts_seen.push_back(f.rounds.attempts["a"]);
    RoundEnd end;
    for (auto& item : work) end.handed_back.emplace_back(item, step_end::Settled{});
    co_return end;
  };
  auto done = f.go();
  ASSERT_TRUE(done.ok());
  const WorkItem a{std::size_t{0}}, g{std::size_t{1}};
  EXPECT_EQ(f.rounds_seen, (std::vector<std::vector<WorkItem>>{{a, g}, {a}}));
  EXPECT_EQ(attempts_seen, (std::vector<std::uint32_t>{0, 3}));
  EXPECT_TRUE(f.rounds.read_backs.kept.empty());
  EXPECT_EQ(asked, 2);
}

TEST(Rounds, AFrameHandedBackPastTenAttemptsFailsAsDidNotSettle) {
  Fake f;
  for (int i = 0; i < 11; ++i) {
    RoundEnd again;
    again.handed_back.emplace_back(WorkItem{std::size_t{0}}, step_end::Again{});
    again.reset = true;
    f.round_ends.push_back(again);
  }
  auto done = f.go();
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(f.rounds_seen.size(), 11u);
  ASSERT_EQ(f.ended.size(), 1u);
  ASSERT_EQ(f.ended[0].size(), 1u);
  EXPECT_EQ(f.ended[0][0].frame, "a");
  EXPECT_EQ(f.ended[0][0].why, std::optional(FW{FW::Arm::DidNotSettle, 0, {}}));
  EXPECT_EQ(f.ended[0][0].passwords, (std::vector<std::int64_t>{1}));
}

TEST(Rounds, AnEndThatFindsTheLedgerMovedGoesRoundAgain) {
  Fake f;
  f.endings = {ledger::Ending::LedgerMoved};
  auto done = f.go();
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(done->end, ledger::Ending::Appended);
  EXPECT_EQ(f.spent, 2);
  EXPECT_EQ(f.ended.size(), 2u);
}

// Through the sending loop itself: a frame that asks for its album (a sending never answered, a
// new photo into an album not settled) is handed back, the rounds wait (the round pause, or the
// retry back-off when the round made no headway), and the next round passes over the album,
// listed afresh, before the frame is driven again. A platform that lists a photo 10 s after it
// was made thus shows it before the frame is looked at again: nothing is sent twice.
TEST(Rounds, AFrameThatAsksForItsAlbumWaitsForTheNextRoundsPassOverIt) {
  struct Case {
    const char* what;
    StepEnd first;
    std::vector<std::int64_t> sleeps;
  };
  const std::vector<Case> cases = {
      {"a sending never answered: the round pause", step_end::ListAlbum{10, true, true}, {15'000}},
      {"a new photo into an album not settled: the retry back-off", step_end::PassAlbum{10}, {2'000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fake f;
    auto clock = std::make_shared<virtual_time::VirtualClock>();
    Requests requests{clock, Timing{}, std::make_shared<EngineLogin>("a", "t"),
                      std::make_shared<virtual_time::SignedIn>(), {}, nullptr, f.run->record};
    f.ops.sleep = [&](std::int64_t ms) -> asio::awaitable<std::optional<Halt>> {
      f.sleeps.push_back(ms);
      clock->now += ms;
      co_return std::nullopt;
    };
    struct Pass {
      std::int64_t album, at;
      bool settle, own;
      bool operator==(const Pass&) const = default;
    };
    std::vector<Pass> passes;
    std::vector<std::int64_t> drives;  // when "a" was driven
    bool listed = false;               // the platform lists a's photo
    TransferOps loop;
    loop.step = [&](const PlannedFrame& frame) -> asio::awaitable<StepEnd> {
      if (frame.frame != "a") co_return step_end::Settled{FW{FW::Arm::DidNotSettle, 0, {}}};
      drives.push_back(clock->now);
      if (drives.size() == 1) co_return c.first;
      const bool lost = std::holds_alternative<step_end::ListAlbum>(c.first);
      if (lost && !listed) co_return step_end::Settled{FW{FW::Arm::NeverAnswered, 0, {}}};  // sent again
      co_return step_end::Settled{};
    };
    loop.pass_album = [&](std::int64_t album, bool settle, bool own) -> asio::awaitable<PassAnswer> {
      passes.push_back({album, clock->now, settle, own});
      listed = !drives.empty() && clock->now - drives.front() >= 10'000;
      co_return PassAnswer{};
    };
    loop.check_album = [](std::int64_t, std::optional<std::int64_t>) -> asio::awaitable<AlbumCheck> {
      co_return AlbumCheck::Settled;
    };
    f.ops.round = [&](std::vector<WorkItem> work, AlbumMarks marks) {
      f.rounds_seen.push_back(work);
      return transfer_loop(requests, *f.run, std::move(work), std::move(marks), loop, kFrameAttempts);
    };
    auto done = f.go();
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(f.sleeps, c.sleeps);
    ASSERT_EQ(drives.size(), 2u);
    const std::int64_t start = 1'000;
    const std::int64_t again = start + c.sleeps.front();
    EXPECT_EQ(drives, (std::vector<std::int64_t>{start, again}));
    EXPECT_EQ(passes, (std::vector<Pass>{{10, start, true, true}, {10, again, true, true}}))
        << "every round begins with the marked album's pass";
    ASSERT_EQ(done->failures.size(), 1u);
    EXPECT_EQ(done->failures[0].first, "g") << "a settled with the photo the platform made";
  }
}

// What a round hands back marks the albums the next one begins with: a listing asked for is or-ed
// with its fresh flag, a pass or an album to look at is marked fresh, an album the round made
// whose frames wait to have it listed is marked (not fresh), and the album of a frame's photo on
// the platform is marked (not fresh) where nothing else marked it; a listing asked for with a
// sending in flight brings the round pause.
TEST(Rounds, TheMarksARoundLeavesForTheNext) {
  Fake f;
  f.run->record->plan.upload.frames.push_back({"b", {1}, "B", 0, {}, FrameKind::Person});
  f.run->record->frames_by_key["b"] = {2, {1}};
  f.run->record->reading.lock()->frame_states["b"].copy = ul::FrameCopy{"pb", "b", "s", 30, {}, {}, {}, false};
  f.run->record->reading.lock()->frame_states["g"].copy = ul::FrameCopy{"pg", "g", "s", 11, {}, {}, {}, false};
  RoundEnd first;
  first.handed_back.emplace_back(WorkItem{std::size_t{0}}, step_end::ListAlbum{11, false, false});
  first.handed_back.emplace_back(WorkItem{std::size_t{1}}, step_end::ListAlbum{12, true, true});
  first.handed_back.emplace_back(WorkItem{std::size_t{2}}, step_end::Again{});
  first.to_list = {13, 12};
  first.reset = true;
  f.round_ends.push_back(first);
  ASSERT_TRUE(f.go().ok());
  ASSERT_GE(f.marks_seen.size(), 2u);
  EXPECT_EQ(f.marks_seen[1], (std::map<std::int64_t, bool>{{11, false}, {12, true}, {13, false}, {30, false}}));
  EXPECT_EQ(f.sleeps, std::vector<std::int64_t>{15'000}) << "the round pause";
}

TEST(Rounds, ADiscardEndsTheRunBeforeTheNextRound) {
  Fake f;
  f.run->record->run_mark.store(true);
  f.run->record->press.store(3);
  bool discarded = false;
  f.ops.discarded = [&] { return discarded; };
  RoundEnd again;
  again.handed_back.emplace_back(WorkItem{std::size_t{0}}, step_end::Again{});
  again.reset = true;
  f.round_ends.push_back(again);
  f.ops.sleep = [&](std::int64_t) -> asio::awaitable<std::optional<Halt>> { co_return std::nullopt; };
  auto round = f.ops.round;
  f.ops.round = [&](std::vector<WorkItem> work, AlbumMarks marks) {
    discarded = true;
    return round(std::move(work), std::move(marks));
  };
  EXPECT_EQ(f.go().error(), Halt(JobStop(JobStop::Discarded{})));
  EXPECT_EQ(f.rounds_seen.size(), 1u);
  EXPECT_EQ(f.spent, 0);
}

TEST(Rounds, RetryWaits) {
  const Timing timing;
  const std::vector<std::int64_t> waits = {2'000, 4'000, 8'000, 16'000, 32'000, 60'000, 60'000};
  for (std::uint32_t n = 1; n <= waits.size(); ++n) EXPECT_EQ(retry_wait_ms(timing, n), waits[n - 1]) << n;
  EXPECT_EQ(retry_wait_ms(Timing{0, 1, INT64_MAX}, 1000), std::int64_t{1} << 16) << "the exponent stops at 16";
}

}  // namespace
