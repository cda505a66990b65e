#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <deque>
#include <set>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "session/transport.hpp"
#include "tests/standin/uploads.hpp"
#include "upload/run/send_photo.hpp"
#include "upload/tests/virtual_time.hpp"
#include "upload/run/transfer.hpp"
#include "upload/run/upload_item.hpp"

namespace {

using namespace pexa_upload::engine;
namespace ul = pexa_store::upload_ledger;
namespace mp = pexa_upload::multipart;
using pexa_provider::FrameKind;
using virtual_time::VirtualClock;
using FW = ul::FailedWhy;

std::shared_ptr<JobRun> run_of(std::vector<PlannedFrame> frames) {
  auto record = std::make_shared<RunRecord>();
  record->plan.upload.frames = std::move(frames);
  for (std::size_t i = 0; i < record->plan.upload.frames.size(); ++i)
    record->frames_by_key[record->plan.upload.frames[i].frame] = {i, record->plan.upload.frames[i].passwords};
  return std::make_shared<JobRun>(record);
}

PlannedFrame frame_in(std::string name, std::string album, FrameKind kind = FrameKind::Person) {
  return {std::move(name), kind == FrameKind::Group ? std::vector<std::int64_t>{} : std::vector<std::int64_t>{1},
          std::move(album), 0, {}, kind};
}

// A round of frames that settle at once: the albums it settled over (each pass stamps its album
// settled), and how it ended.
struct SettlingRound {
  std::multiset<std::int64_t> settled;
  RoundEnd end;
};
SettlingRound settling_round(JobRun& run, std::vector<WorkItem> work) {
  run.record->pacing.current = 8;
  auto clock = std::make_shared<VirtualClock>();
  Requests requests{clock, Timing{}, std::make_shared<EngineLogin>("a", "t"),
                    std::make_shared<virtual_time::SignedIn>(), {}, nullptr, run.record};
  SettlingRound out;
  TransferOps ops;
  ops.step = [&](const PlannedFrame&) -> asio::awaitable<StepEnd> { co_return step_end::Settled{}; };
  ops.settle_album = [&](std::int64_t album, bool, bool) -> asio::awaitable<PassAnswer> {
    out.settled.insert(album);
    std::lock_guard hold(run.albums.lock);
    run.albums.settled_at[album] = clock->now;
    co_return PassAnswer{};
  };
  ops.pass_album = [&](std::int64_t, bool, bool) -> asio::awaitable<PassAnswer> {
    ADD_FAILURE() << "no album was marked";
    co_return PassAnswer{};
  };
  ops.check_album = [](std::int64_t, std::optional<std::int64_t>) -> asio::awaitable<AlbumCheck> {
    co_return AlbumCheck::Settled;
  };
  out.end = virtual_time::run_task<RoundEnd>([&] { return transfer_loop(requests, run, work, {}, ops, 10); });
  return out;
}

// Frames of album "A" (id 10), "B" (still to make), "C" (the platform lacks it) and "D" (no id,
// not to make); "gone/1" is no plan frame, its photo recorded in album 10.
TEST(Transfer, MayStart) {
  auto run = run_of({frame_in("a/1", "A"), frame_in("b/1", "B"), frame_in("c/1", "C"), frame_in("d/1", "D")});
  run->album_ids["a"] = 10;
  run->albums_to_make = {"b"};
  run->albums_unfound = {{"c", "C"}};
  run->record->reading.lock()->frame_states["gone/1"].copy = ul::FrameCopy{"p", "n", "s", 10, {}, {}, {}, false};
  run->record->reading.lock()->frame_states["d/1"].copy = ul::FrameCopy{"q", "n", "s", 20, {}, {}, {}, false};
  struct Case {
    const char* what;
    WorkItem item;
    LoopSets sets;
    bool may;
  };
  const std::vector<Case> cases = {
      {"nothing holds it", std::size_t{0}, {}, true},
      {"its album under a pass", std::size_t{0}, {{10}, {}, {}, {}, false}, false},
      {"its album under a pass, start all", std::size_t{0}, {{10}, {}, {}, {}, true}, false},
      {"held", std::size_t{0}, {{}, {}, {}, {"a/1"}, false}, false},
      {"held, start all", std::size_t{0}, {{}, {}, {}, {"a/1"}, true}, true},
      {"album watched", std::size_t{0}, {{}, {10}, {}, {}, false}, false},
      {"album watched and released", std::size_t{0}, {{}, {10}, {10}, {}, false}, true},
      {"album still to make", std::size_t{1}, {}, false},
      {"album still to make, start all", std::size_t{1}, {{}, {}, {}, {}, true}, true},
      {"album the platform lacks", std::size_t{2}, {}, false},
      {"no album id and none to make: the driver halts on it", std::size_t{3}, {}, true},
      {"by name, recorded album watched", std::string("gone/1"), {{}, {10}, {}, {}, false}, false},
      {"by name, recorded album under a pass", std::string("gone/1"), {{10}, {}, {}, {}, false}, false},
      {"by name, nothing holds it", std::string("gone/1"), {}, true},
      {"recorded album watched", std::size_t{3}, {{}, {20}, {}, {}, false}, false},
      {"recorded album watched and released", std::size_t{3}, {{}, {20}, {20}, {}, false}, true},
      {"recorded album under a pass", std::size_t{3}, {{20}, {}, {}, {}, true}, false},
      {"its album to list, nothing recorded, start all", std::size_t{0}, {{}, {}, {}, {}, true, {10}}, false},
      {"another album to list", std::size_t{0}, {{}, {}, {}, {}, true, {20}}, true},
      {"by name, its recorded album to list", std::string("gone/1"), {{}, {}, {}, {}, true, {10}}, true},
      {"its album being made by an album step", std::size_t{0}, {{}, {}, {}, {}, false, {}, {"a"}}, false},
      {"another album being made", std::size_t{0}, {{}, {}, {}, {}, false, {}, {"b"}}, true},
      {"by name, an album being made", std::string("gone/1"), {{}, {}, {}, {}, false, {}, {"a"}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(may_start(*run, c.item, c.sets), c.may) << c.what;
}

TEST(Transfer, DriveItemStepsUntilAnAnswer) {
  struct Case {
    const char* what;
    std::vector<StepEnd> steps;
    std::uint32_t budget;
    Driven driven;
  };
  const StepEnd again = step_end::Again{};
  const std::vector<Case> cases = {
      {"settles on the third", {again, again, step_end::Settled{}}, 5, {step_end::Settled{}, 3}},
      {"budget spent", {again, again, again, again}, 3, {step_end::Settled{FW{FW::Arm::DidNotSettle, 0, {}}}, 3}},
      {"an album pass asked", {step_end::PassAlbum{7}}, 5, {step_end::PassAlbum{7}, 1}},
      {"the run's graver halt answers", {again, Halt(Halt::AlbumMissing{})}, 5, {Halt(QueueStop(QueueStop::Unreachable{})), 2}},
  };
  for (const auto& c : cases) {
    auto run = run_of({frame_in("a/1", "A")});
    halt_state(*run->record, Halt(QueueStop(QueueStop::Unreachable{})));
    if (!std::holds_alternative<Halt>(c.steps.back())) run = run_of({frame_in("a/1", "A")});
    std::deque<StepEnd> steps(c.steps.begin(), c.steps.end());
    ItemStep step = [&](const PlannedFrame&) -> asio::awaitable<StepEnd> {
      StepEnd next = steps.front();
      steps.pop_front();
      co_return next;
    };
    EXPECT_EQ(virtual_time::run_task<Driven>([&] { return drive_item(*run, std::size_t{0}, c.budget, step); }),
              c.driven)
        << c.what;
  }
  auto run = run_of({frame_in("a/1", "A")});
  ItemStep never = [](const PlannedFrame&) -> asio::awaitable<StepEnd> {
    ADD_FAILURE() << "a frame the plan does not hold is never stepped";
    co_return step_end::Again{};
  };
  EXPECT_EQ(virtual_time::run_task<Driven>([&] { return drive_item(*run, std::string("x/9"), 5, never); }),
            (Driven{step_end::Settled{FW{FW::Arm::Unplaced, 0, {}}}, 0}));
}

// ---- The album check ----

PhotoRow row(std::string id, std::string name, std::uint64_t size = 5, std::uint32_t crc = 9) {
  return {std::move(id), std::move(name), size, crc, pexa_provider::PhotoType::Individual};
}

struct CheckRig {
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<JobRun> run = run_of({frame_in("a/1", "A"), frame_in("a/2", "A")});
  Requests requests{clock, Timing{}, nullptr, nullptr, nullptr, nullptr, nullptr};
  std::deque<std::vector<PhotoRow>> listings;
  std::size_t listed = 0;
  std::vector<Event> appended;
  CheckOps ops;

  // Frame "a/1" holds photo "p1" in album 10, sent as 5 bytes with CRC 9.
  CheckRig() {
    run->record->reading.lock()->frame_states["a/1"].copy = ul::FrameCopy{"p1", "A_1.jpg", "s", 10, {5, 9}, {5, 9}, {}, false};
    ops.list_album_photos = [this](std::int64_t) -> asio::awaitable<pexa_core::Result<std::optional<std::vector<PhotoRow>>, Halt>> {
      ++listed;
      std::vector<PhotoRow> rows = listings.size() > 1 ? listings.front() : listings.back();
      if (listings.size() > 1) listings.pop_front();
      co_return std::optional(std::move(rows));
    };
    ops.append_events = [this](std::vector<Event> events) -> asio::awaitable<std::optional<Halt>> {
      for (auto& e : events) appended.push_back(std::move(e));
      co_return std::nullopt;
    };
  }
  AlbumCheck check(std::optional<std::int64_t> started) {
    return virtual_time::run_task<AlbumCheck>([&] { return photo_pass(requests, *run, ops, 10, started); });
  }
};

TEST(Transfer, AlbumCheck) {
  const PhotoRow ours = row("p1", "A_1.jpg");
  const PhotoRow theirs = row("o1", "other.jpg");
  const PhotoRow added = row("o2", "added.jpg");
  const PhotoRow sending = row("p2", "A_2.jpg", 7, 7);
  struct Case {
    const char* what;
    std::vector<std::vector<PhotoRow>> listings;  // the last one repeats
    AlbumCheck code;
    std::size_t listed;
    std::vector<std::int64_t> sleeps;
    std::function<void(CheckRig&)> arrange = {};
  };
  auto awaiting = [](CheckRig& rig) { rig.run->record->awaiting_stored_check.set({"p1"}); };
  const PhotoRow restored = row("p1", "A_1.jpg", 6, 3);
  const std::vector<Case> cases = {
      {"unchanged", {{ours, theirs}}, AlbumCheck::Settled, 2, {}},
      {"ours gone from the second listing", {{ours, theirs}, {theirs}}, AlbumCheck::OursMissing, 2, {}},
      {"someone added a photo", {{ours, theirs, added}}, AlbumCheck::OthersChanged, 2, {}},
      {"a photo being sent shows in the second only", {{ours, theirs}, {ours, theirs, sending}}, AlbumCheck::Settled, 2, {}},
      {"others keep changing", {{ours}, {ours, theirs}, {ours}, {ours, theirs}, {ours}}, AlbumCheck::StillChanging, 5,
       {2'000, 4'000, 8'000}},
      {"settles after a wait", {{ours}, {ours, theirs}, {ours, theirs}}, AlbumCheck::Settled, 3, {2'000}},
      {"ours listed with other bytes, its stored check done", {{restored, theirs}}, AlbumCheck::OursMissing, 2, {}},
      {"ours listed with other bytes, awaiting its stored check", {{restored, theirs}}, AlbumCheck::Settled, 2, {},
       awaiting},
      {"ours listed with the bytes it is stored as", {{restored, theirs}}, AlbumCheck::Settled, 2, {},
       [](CheckRig& rig) { rig.run->record->reading.lock()->frame_states["a/1"].copy->stored = SizeCrc{6, 3}; }},
      {"ours changes between two listings", {{ours, theirs}, {restored, theirs}, {restored, theirs}},
       AlbumCheck::Settled, 3, {2'000}, awaiting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CheckRig rig;
    keep_agreed_listing(rig.run->held, 10, {ours, theirs});
    rig.run->record->frames_in_flight.set({"a/2"});
    rig.run->record->reading.lock()->frame_states["a/2"].pending = ul::Pending{"A_2.jpg", "s", 10, {7, 7}, {7, 7}, false};
    rig.listings.assign(c.listings.begin(), c.listings.end());
    rig.run->albums.settled_at[10] = 1;
    if (c.arrange) c.arrange(rig);
    EXPECT_EQ(rig.check(1), c.code);
    EXPECT_EQ(rig.listed, c.listed);
    EXPECT_EQ(rig.clock->sleeps, c.sleeps);
    EXPECT_EQ(rig.run->albums.settled_at[10], c.code == AlbumCheck::Settled ? rig.clock->now : 1);
  }

  CheckRig unsettled;
  keep_listing(unsettled.run->held, 10, {ours});
  EXPECT_EQ(unsettled.check(std::nullopt), AlbumCheck::NoSettledListing);
  EXPECT_EQ(unsettled.listed, 0u) << "no request without a settled listing";

  // No such album, or a listing that fails: the check failed, the run's halt slot untouched.
  for (const bool fails : {false, true}) {
    CheckRig gone;
    keep_agreed_listing(gone.run->held, 10, {ours});
    gone.ops.list_album_photos = [fails](std::int64_t) -> asio::awaitable<pexa_core::Result<std::optional<std::vector<PhotoRow>>, Halt>> {
      if (fails) co_return pexa_core::err(Halt(JobStop(JobStop::Faulted{503})));
      co_return std::optional<std::vector<PhotoRow>>{};
    };
    EXPECT_EQ(gone.check(1), AlbumCheck::CheckFailed) << fails;
    EXPECT_FALSE(clone_reading(*gone.run->record)) << fails;
  }

  // The platform stores the photo with other bytes: one "stored" line, the stored check done; an
  // album re-stamped meanwhile by another check is left as it is.
  CheckRig stored;
  keep_agreed_listing(stored.run->held, 10, {ours});
  stored.run->record->awaiting_stored_check.set({"p1"});
  stored.listings = {{row("p1", "A_1.jpg", 6, 3)}};
  stored.run->albums.settled_at[10] = 7;
  EXPECT_EQ(stored.check(1), AlbumCheck::Settled);
  ASSERT_EQ(stored.appended.size(), 1u);
  EXPECT_EQ(stored.appended[0].kind, ul::Kind::Stored);
  EXPECT_EQ(stored.appended[0].stored, (SizeCrc{6, 3}));
  EXPECT_EQ(stored.appended[0].sent, (SizeCrc{5, 9}));
  EXPECT_TRUE(stored.run->record->awaiting_stored_check.copy().empty());
  EXPECT_EQ(stored.run->albums.settled_at[10], 7);
}

TEST(Transfer, InFlightGuardLeavesWithItsTask) {
  auto run = run_of({frame_in("a/1", "A")});
  {
    InFlight guard(*run, "a/1");
    EXPECT_EQ(run->record->frames_in_flight.copy(), std::set<std::string>{"a/1"});
    guard.release_in_flight();
    EXPECT_TRUE(run->record->frames_in_flight.copy().empty());
    run->record->frames_in_flight.set({"a/1"});
  }
  EXPECT_EQ(run->record->frames_in_flight.copy(), std::set<std::string>{"a/1"}) << "released once only";
  { InFlight dropped(*run, "a/2"); }
  EXPECT_EQ(run->record->frames_in_flight.copy(), std::set<std::string>{"a/1"});

  // A task taken down after its run (the executor's tasks are, at shutdown) still finds the
  // record its guard leaves.
  auto late = std::make_unique<InFlight>(*run, "a/3");
  const std::weak_ptr<RunRecord> record = run->record;
  run.reset();
  ASSERT_FALSE(record.expired());
  EXPECT_TRUE(record.lock()->frames_in_flight.copy().contains("a/3"));
  late.reset();
  EXPECT_TRUE(record.expired());
}

// The albums a round settles over before their frames go are those the waiting frames resolve
// to: two spellings of one album name are one album, a group photo's album may be a group
// album, and a person's photo never goes into a group album; a frame waiting by its name
// counts as its plan frame.
TEST(Transfer, TheAlbumsSettledOverAreThoseTheWaitingFramesResolveTo) {
  auto run = run_of({frame_in("x/1", "Class A"), frame_in("x/2", "class a"), frame_in("g/1", "Groups", FrameKind::Group),
                     frame_in("p/1", "Solo"), frame_in("n/1", "New")});
  run->album_ids["class a"] = 10;
  run->group_album_ids = {{"groups", 20}, {"solo", 30}};
  const std::vector<WorkItem> work = {std::size_t{0}, std::string("x/2"), std::size_t{2}, std::size_t{3}, std::size_t{4}};
  const SettlingRound round = settling_round(*run, work);
  EXPECT_EQ(round.settled, (std::multiset<std::int64_t>{10, 20}));
  EXPECT_EQ(round.end.handed_back.size(), 5u);
  EXPECT_TRUE(round.end.unsent.empty());
}

// The albums settled over do not hang on the order the plan names its albums in, nor on which of
// its albums the frames waiting in the round belong to.
TEST(Transfer, TheAlbumsSettledOverAreThoseOfTheWaitingFramesInAnyOrderOfNames) {
  struct Case {
    const char* what;
    std::vector<PlannedFrame> frames;
    std::vector<std::size_t> work;  // the plan positions waiting
    std::map<std::string, std::int64_t> ids, group_ids;
    std::multiset<std::int64_t> settled;
  };
  const std::vector<Case> cases = {
      {"the plan names its albums against their keys' order",
       {frame_in("z/1", "Zeta"), frame_in("a/1", "alpha"), frame_in("m/1", "Mid"), frame_in("b/1", "Beta")},
       {0, 1, 2, 3},
       {{"alpha", 1}, {"beta", 4}, {"mid", 2}, {"zeta", 3}},
       {},
       {1, 2, 3, 4}},
      {"an album without an id is passed by, its neighbours are not",
       {frame_in("c/1", "Cee"), frame_in("a/1", "Aa"), frame_in("b/1", "Bee")},
       {0, 1, 2},
       {{"aa", 7}, {"cee", 9}},
       {},
       {7, 9}},
      {"a group photo's album without an album id is its group album; a person's never",
       {frame_in("b/1", "B"), frame_in("g/1", "A", FrameKind::Group), frame_in("c/1", "C")},
       {0, 1, 2},
       {{"b", 5}},
       {{"a", 6}, {"c", 7}},
       {5, 6}},
      {"a group photo's album with an album id is that album",
       {frame_in("g/1", "G", FrameKind::Group)},
       {0},
       {{"g", 8}},
       {{"g", 9}},
       {8}},
      {"only the albums of the frames waiting",
       {frame_in("x/1", "X"), frame_in("y/1", "Y"), frame_in("w/1", "W")},
       {1},
       {{"w", 3}, {"x", 1}, {"y", 2}},
       {},
       {2}},
  };
  for (const auto& c : cases) {
    auto run = run_of(c.frames);
    run->album_ids = c.ids;
    run->group_album_ids = c.group_ids;
    std::vector<WorkItem> work;
    for (std::size_t at : c.work) work.emplace_back(at);
    const SettlingRound round = settling_round(*run, work);
    EXPECT_EQ(round.settled, c.settled) << c.what;
    EXPECT_EQ(round.end.handed_back.size(), c.work.size()) << c.what;
  }
}

TEST(Transfer, SettlingPassesAndTheResetFlag) {
  struct Case {
    const char* what;
    bool settles;        // the settling pass stamps the album settled
    bool frames_settle;  // the frames settle well (else they do not settle)
    std::size_t settling, asked;  // settling passes; frames handed back asking for the album's pass
    bool reset;
  };
  const std::vector<Case> cases = {
      {"settled before the frames ask", true, true, 1, 0, true},
      {"a pass that did not settle is not started again; the frames ask and go back to the rounds", false, true, 1, 2,
       false},
      {"no frame settled: the round counts", true, false, 1, 0, false},
  };
  for (const auto& c : cases) {
    auto run = run_of({frame_in("a/1", "A"), frame_in("a/2", "A")});
    run->album_ids["a"] = 10;
    run->record->pacing.current = 4;
    auto clock = std::make_shared<VirtualClock>();
    Requests requests{clock, Timing{}, std::make_shared<EngineLogin>("a", "t"),
                      std::make_shared<virtual_time::SignedIn>(), {}, nullptr, run->record};
    auto stamp = [&](std::int64_t album) {
      std::lock_guard hold(run->albums.lock);
      run->albums.settled_at[album] = clock->now;
    };
    std::size_t settling = 0;
    TransferOps ops;
    ops.step = [&](const PlannedFrame&) -> asio::awaitable<StepEnd> {
      {
        std::lock_guard hold(run->albums.lock);
        if (!run->albums.settled_at.contains(10)) co_return step_end::PassAlbum{10};
      }
      if (!c.frames_settle) co_return step_end::Settled{FW{FW::Arm::DidNotSettle, 0, {}}};
      co_return step_end::Settled{};
    };
    ops.settle_album = [&](std::int64_t album, bool settle, bool own) -> asio::awaitable<PassAnswer> {
      ++settling;
      EXPECT_TRUE(settle && own) << c.what;
      if (c.settles) stamp(album);
      co_return PassAnswer{};
    };
    ops.pass_album = [&](std::int64_t, bool, bool) -> asio::awaitable<PassAnswer> {
      ADD_FAILURE() << "no album was marked: " << c.what;
      co_return PassAnswer{};
    };
    ops.check_album = [](std::int64_t, std::optional<std::int64_t>) -> asio::awaitable<AlbumCheck> {
      co_return AlbumCheck::Settled;
    };
    const RoundEnd end = virtual_time::run_task<RoundEnd>(
        [&] { return transfer_loop(requests, *run, {std::size_t{0}, std::size_t{1}}, {}, ops, 10); });
    EXPECT_EQ(end.handed_back.size(), 2u) << c.what;
    EXPECT_EQ(settling, c.settling) << c.what;
    EXPECT_EQ(std::count_if(end.handed_back.begin(), end.handed_back.end(),
                            [](const auto& back) { return back.second == StepEnd{step_end::PassAlbum{10}}; }),
              static_cast<std::ptrdiff_t>(c.asked))
        << c.what;
    EXPECT_EQ(end.reset, c.reset) << c.what;
  }
}

// The albums the rounds marked are passed over first, in album order and as the concurrency
// allows, each with its mark as the pass's settle flag and as the run's own when the plan sends
// into it; a frame of a marked album waits for the album's pass.
TEST(Transfer, TheMarkedAlbumsArePassedFirstWithTheirFlags) {
  auto run = run_of({frame_in("a/1", "A")});
  run->album_ids["a"] = 10;
  run->record->pacing.current = 1;
  auto clock = std::make_shared<VirtualClock>();
  Requests requests{clock, Timing{}, std::make_shared<EngineLogin>("a", "t"),
                    std::make_shared<virtual_time::SignedIn>(), {}, nullptr, run->record};
  std::vector<std::string> seen;
  TransferOps ops;
  ops.step = [&](const PlannedFrame& frame) -> asio::awaitable<StepEnd> {
    seen.push_back("drive " + frame.frame);
    co_return step_end::Settled{};
  };
  ops.pass_album = [&](std::int64_t album, bool settle, bool own) -> asio::awaitable<PassAnswer> {
    seen.push_back("pass " + std::to_string(album) + (settle ? " settled" : "") + (own ? " own" : ""));
    co_return PassAnswer{};
  };
  ops.check_album = [](std::int64_t, std::optional<std::int64_t>) -> asio::awaitable<AlbumCheck> {
    co_return AlbumCheck::Settled;
  };
  const RoundEnd end = virtual_time::run_task<RoundEnd>(
      [&] { return transfer_loop(requests, *run, {std::size_t{0}}, {{99, false}, {10, true}}, ops, 10); });
  EXPECT_EQ(seen, (std::vector<std::string>{"pass 10 settled own", "pass 99", "drive a/1"}));
  EXPECT_EQ(end.handed_back.size(), 1u);
}

// Waits on the loop's runtime until `ready` holds.
asio::awaitable<void> wait_until(std::function<bool()> ready) {
  asio::steady_timer wait(co_await asio::this_coro::executor);
  while (!ready()) {
    wait.expires_after(std::chrono::milliseconds(2));
    co_await wait.async_wait(asio::use_awaitable);
  }
}

// A pass that finds a frame's photo missing has the frame driven again in the round (its earlier
// answer dropped), not while it waits already, and at most three times before it is given up.
// Frame a/1 (album 20) goes on beside the passes over the marked albums; a/2 waits for album 10's.
TEST(Transfer, FramesAPassFindsMissingAreDrivenAgain) {
  struct Case {
    const char* what;
    AlbumMarks marks;  // each pass reports `missing` once a/1 was driven as often as passes began
    std::string missing;
    std::size_t drives_1;
    StepEnd end_1;
  };
  const StepEnd settled = step_end::Settled{};
  const StepEnd given_up = step_end::Settled{FW{FW::Arm::DidNotSettle, 0, {}}};
  const std::vector<Case> cases = {
      {"missing once: driven again and settled", {{10, true}}, "a/1", 2, settled},
      {"missing after every pass: given up after three more drives", {{10, true}, {30, true}, {40, true}, {50, true}},
       "a/1", 1 + kOfferedAgain, given_up},
      {"a frame that waits already is not added twice", {{10, true}}, "a/2", 1, settled},
      {"nothing missing", {{10, true}}, "", 1, settled},
  };
  for (const auto& c : cases) {
    auto run = run_of({frame_in("a/1", "B"), frame_in("a/2", "A")});
    run->album_ids = {{"a", 10}, {"b", 20}};
    run->record->pacing.current = 5;
    auto clock = std::make_shared<VirtualClock>();
    Requests requests{clock, Timing{}, std::make_shared<EngineLogin>("a", "t"),
                      std::make_shared<virtual_time::SignedIn>(), {}, nullptr, run->record};
    std::map<std::string, std::size_t> drives;
    std::size_t passes = 0;
    TransferOps ops;
    ops.step = [&](const PlannedFrame& frame) -> asio::awaitable<StepEnd> {
      ++drives[frame.frame];
      co_return step_end::Settled{};
    };
    ops.pass_album = [&](std::int64_t, bool, bool) -> asio::awaitable<PassAnswer> {
      const std::size_t nth = ++passes;
      auto waiting = wait_until([&] { return drives["a/1"] >= nth && run->record->frames_in_flight.copy().empty(); });
      co_await std::move(waiting);
      PassAnswer answer;
      if (!c.missing.empty()) answer.missing = {c.missing};
      co_return answer;
    };
    ops.check_album = [](std::int64_t, std::optional<std::int64_t>) -> asio::awaitable<AlbumCheck> {
      co_return AlbumCheck::Settled;
    };
    const RoundEnd end = virtual_time::run_task<RoundEnd>(
        [&] { return transfer_loop(requests, *run, {std::size_t{0}, std::size_t{1}}, c.marks, ops, 10); });
    EXPECT_FALSE(end.halt) << c.what;
    std::map<std::string, std::vector<StepEnd>> back;
    for (const auto& [item, step] : end.handed_back) back[item_frame_name(*run, item)].push_back(step);
    EXPECT_EQ(back["a/1"], std::vector<StepEnd>{c.end_1}) << c.what;
    EXPECT_EQ(back["a/2"], std::vector<StepEnd>{settled}) << c.what;
    EXPECT_EQ(drives["a/1"], c.drives_1) << c.what;
    EXPECT_EQ(drives["a/2"], 1u) << c.what;
    EXPECT_TRUE(end.unsent.empty()) << c.what;
  }
}

// A frame a pass finds missing while its own drive goes on is left to that drive.
TEST(Transfer, AFrameUnderWayIsNotDrivenTwice) {
  auto run = run_of({frame_in("b/1", "B"), frame_in("a/2", "A")});
  run->album_ids = {{"a", 10}, {"b", 20}};
  run->record->pacing.current = 2;
  auto clock = std::make_shared<VirtualClock>();
  Requests requests{clock, Timing{}, std::make_shared<EngineLogin>("a", "t"),
                    std::make_shared<virtual_time::SignedIn>(), {}, nullptr, run->record};
  std::map<std::string, std::size_t> drives;
  bool passed = false;
  TransferOps ops;
  ops.step = [&](const PlannedFrame& frame) -> asio::awaitable<StepEnd> {
    ++drives[frame.frame];
    if (frame.frame == "b/1") {
      // Under way until the pass has answered.
      auto waiting = wait_until([&] { return passed; });
      co_await std::move(waiting);
    }
    co_return step_end::Settled{};
  };
  ops.pass_album = [&](std::int64_t, bool, bool) -> asio::awaitable<PassAnswer> {
    auto waiting = wait_until([&] { return drives["b/1"] > 0; });
    co_await std::move(waiting);
    passed = true;
    co_return PassAnswer{std::nullopt, {"b/1"}};
  };
  ops.check_album = [](std::int64_t, std::optional<std::int64_t>) -> asio::awaitable<AlbumCheck> {
    co_return AlbumCheck::Settled;
  };
  const RoundEnd end = virtual_time::run_task<RoundEnd>(
      [&] { return transfer_loop(requests, *run, {std::size_t{0}, std::size_t{1}}, {{10, true}}, ops, 10); });
  EXPECT_EQ(drives["b/1"], 1u);
  EXPECT_EQ(drives["a/2"], 1u);
  EXPECT_EQ(end.handed_back.size(), 2u);
}

// One walk of the waiting line answers for each album's group photos and for its other frames
// apart: here album "A" is still to make for its people but has an album for everyone that its
// group photos go into, and "B" is still to make. The frames that may start are driven first,
// one at a time, and those behind an album still to make once nothing else is under way.
TEST(Transfer, AWalkAnswersForAnAlbumsGroupPhotosAndItsOthersApart) {
  struct Case {
    const char* what;
    std::vector<PlannedFrame> frames;
    std::vector<std::string> driven;  // in turn
  };
  const std::vector<Case> cases = {
      {"a person first",
       {frame_in("a/1", "A"), frame_in("a/2", "A", FrameKind::Group), frame_in("a/3", "A")},
       {"a/2", "a/1", "a/3"}},
      {"a group photo first",
       {frame_in("a/1", "A", FrameKind::Group), frame_in("a/2", "A"), frame_in("a/3", "A", FrameKind::Group)},
       {"a/1", "a/3", "a/2"}},
      {"another album's people between",
       {frame_in("a/1", "A"), frame_in("b/1", "B"), frame_in("a/2", "A", FrameKind::Group)},
       {"a/2", "a/1", "b/1"}},
  };
  for (const auto& c : cases) {
    auto run = run_of(c.frames);
    run->albums_to_make = {"a", "b"};
    run->group_album_ids = {{"a", 30}};
    run->record->pacing.current = 1;
    auto clock = std::make_shared<VirtualClock>();
    Requests requests{clock, Timing{}, std::make_shared<EngineLogin>("a", "t"),
                      std::make_shared<virtual_time::SignedIn>(), {}, nullptr, run->record};
    std::vector<std::string> driven;
    TransferOps ops;
    ops.step = [&](const PlannedFrame& frame) -> asio::awaitable<StepEnd> {
      driven.push_back(frame.frame);
      co_return step_end::Settled{};
    };
    ops.check_album = [](std::int64_t, std::optional<std::int64_t>) -> asio::awaitable<AlbumCheck> {
      co_return AlbumCheck::Settled;
    };
    std::vector<WorkItem> work;
    for (std::size_t i = 0; i < c.frames.size(); ++i) work.emplace_back(i);
    const RoundEnd end = virtual_time::run_task<RoundEnd>(
        [&] { return transfer_loop(requests, *run, std::move(work), {}, ops, 10); });
    EXPECT_FALSE(end.halt) << c.what;
    EXPECT_TRUE(end.unsent.empty()) << c.what;
    EXPECT_EQ(driven, c.driven) << c.what;
  }
}

// While album 30's pass runs (the group album of album name "A", which has no album of its own),
// a walk passes "A"'s group photos and starts the frames after them in the line's order: a
// person of "A" (no album, none to make), another album's frame, and the first frame after a run
// of group photos, whichever frames stand around them. The group photos go once the pass is
// over, in their order. The pass waits until every frame that may go beside it was driven.
TEST(Transfer, AWalkPassesTheFramesBehindAPassAndStartsThoseAfterThem) {
  struct Case {
    const char* what;
    std::vector<PlannedFrame> frames;
    std::vector<std::string> driven;  // in turn
  };
  const FrameKind group = FrameKind::Group;
  const std::vector<Case> cases = {
      {"a person between group photos of its album",
       {frame_in("a/1", "A", group), frame_in("a/2", "A", group), frame_in("a/3", "A"), frame_in("a/4", "A", group)},
       {"a/3", "a/1", "a/2", "a/4"}},
      {"another album after a run behind the pass",
       {frame_in("a/1", "A", group), frame_in("a/2", "A", group), frame_in("a/3", "A", group), frame_in("b/1", "B"),
        frame_in("b/2", "B")},
       {"b/1", "b/2", "a/1", "a/2", "a/3"}},
      {"albums taking turns",
       {frame_in("b/1", "B"), frame_in("a/1", "A", group), frame_in("b/2", "B"), frame_in("a/2", "A", group),
        frame_in("a/3", "A"), frame_in("a/4", "A", group), frame_in("b/3", "B")},
       {"b/1", "b/2", "a/3", "b/3", "a/1", "a/2", "a/4"}},
      {"the line's last frame alone after the run",
       {frame_in("a/1", "A", group), frame_in("a/2", "A", group), frame_in("b/1", "B")},
       {"b/1", "a/1", "a/2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = run_of(c.frames);
    run->album_ids = {{"b", 20}};
    run->group_album_ids = {{"a", 30}};
    run->record->pacing.current = 2;
    auto clock = std::make_shared<VirtualClock>();
    Requests requests{clock, Timing{}, std::make_shared<EngineLogin>("a", "t"),
                      std::make_shared<virtual_time::SignedIn>(), {}, nullptr, run->record};
    const std::size_t beside = static_cast<std::size_t>(
        std::count_if(c.frames.begin(), c.frames.end(), [](const PlannedFrame& f) {
          return f.album != "A" || f.kind != FrameKind::Group;
        }));
    std::vector<std::string> driven;
    bool waited_out = false;
    TransferOps ops;
    ops.step = [&](const PlannedFrame& frame) -> asio::awaitable<StepEnd> {
      driven.push_back(frame.frame);
      co_return step_end::Settled{};
    };
    ops.pass_album = [&](std::int64_t, bool, bool) -> asio::awaitable<PassAnswer> {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      auto waiting = wait_until([&] {
        if (std::chrono::steady_clock::now() < until) return driven.size() >= beside;
        waited_out = true;
        return true;
      });
      co_await std::move(waiting);
      co_return PassAnswer{};
    };
    ops.check_album = [](std::int64_t, std::optional<std::int64_t>) -> asio::awaitable<AlbumCheck> {
      co_return AlbumCheck::Settled;
    };
    std::vector<WorkItem> work;
    for (std::size_t i = 0; i < c.frames.size(); ++i) work.emplace_back(i);
    const RoundEnd end = virtual_time::run_task<RoundEnd>(
        [&] { return transfer_loop(requests, *run, std::move(work), {{30, false}}, ops, 10); });
    EXPECT_FALSE(end.halt);
    EXPECT_FALSE(waited_out) << "the pass waited in vain for the frames beside it";
    EXPECT_TRUE(end.unsent.empty());
    EXPECT_EQ(driven, c.driven);
  }
}

// ---- The loop against the stand-in ----

// A round against the stand-in: the run's frames each driven through the real item step and
// photo send, the ledger folded in memory, every file read as the same small photo, and an
// album's pass holding an agreed empty listing of it.
struct StandinLoop {
  explicit StandinLoop(std::vector<PlannedFrame> frames, std::uint32_t concurrency) : run(run_of(std::move(frames))) {
    run->record->pacing.current = concurrency;
    requests = std::make_unique<Requests>(clock, Timing{}, std::make_shared<EngineLogin>("a", "t"),
                                          std::make_shared<virtual_time::SignedIn>(), pool.exchange(), nullptr,
                                          run->record);
    const std::function<asio::awaitable<std::optional<Halt>>(std::vector<Event>)> append =
        [this](std::vector<Event> events) -> asio::awaitable<std::optional<Halt>> {
      auto reading = run->record->ledger_lock();
      for (auto& e : events) reading->apply(e, clock->wall_ms());
      co_return std::nullopt;
    };
    sending = std::make_unique<SendContext>(SendContext{*requests, provider, post_on(pool, transport.transfers), {}, append});
    sending->source = [this](const PlannedFrame&, const FileDigest&) -> asio::awaitable<std::optional<mp::PhotoSource>> {
      co_return mp::PhotoSource{bytes};
    };
    item = std::make_unique<ItemContext>(ItemContext{*requests, provider, {}, {}});
    item->ops.refresh_digest = [this](const std::string& frame) -> asio::awaitable<std::optional<FileDigest>> {
      ++looked[frame];
      co_return FileDigest{"sha", SizeCrc{bytes.size(), 0}, SizeCrc{bytes.size(), 0}};
    };
    item->ops.append_events = append;
    item->ops.send_photo = [this](const PlannedFrame& frame, const std::string& name, const FileDigest& digest,
                                  std::int64_t album, std::optional<std::string> replacing) {
      return send_photo(*sending, *run, frame, name, digest, album, std::move(replacing));
    };
    ops.step = [this](const PlannedFrame& frame) { return upload_item(*item, *run, frame); };
    ops.pass_album = [this](std::int64_t album, bool, bool) -> asio::awaitable<PassAnswer> {
      passes.push_back(album);
      {
        std::lock_guard hold(run->held_lock);
        keep_agreed_listing(run->held, album, {});
      }
      std::lock_guard hold(run->albums.lock);
      run->albums.settled_at[album] = clock->now;
      co_return PassAnswer{};
    };
    ops.check_album = [](std::int64_t, std::optional<std::int64_t>) -> asio::awaitable<AlbumCheck> {
      co_return AlbumCheck::Settled;
    };
  }

  RoundEnd round(std::vector<WorkItem> work, AlbumMarks marks) {
    return virtual_time::run_task<RoundEnd>(
        [&] { return transfer_loop(*requests, *run, std::move(work), std::move(marks), ops, 10); });
  }

  pexa_standin::Standin standin;
  pexa_standin::Uploads uploads{standin};
  pexa_session::transport::Transport transport = pexa_session::transport::Transport::make("pexa-test").value();
  NetworkPool pool{transport.api, 8};
  pexa_provider::GotPhoto provider{pexa_provider::gotphoto::endpoints(standin.url("/v4"))};
  std::shared_ptr<JobRun> run;
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::unique_ptr<Requests> requests;
  const std::string bytes = "group photo";
  std::unique_ptr<SendContext> sending;
  std::unique_ptr<ItemContext> item;
  TransferOps ops;
  std::map<std::string, int> looked;  // frame -> its file's looks
  std::vector<std::int64_t> passes;   // the albums passed over, in turn
};

TEST(Transfer, SendsEveryFrameNeverMoreAtOnceThanTheConcurrency) {
  constexpr std::uint32_t kConcurrency = 3;
  constexpr std::size_t kFrames = 12;
  std::vector<PlannedFrame> frames;
  for (std::size_t i = 0; i < kFrames; ++i) frames.push_back(frame_in("g/" + std::to_string(i), "G", FrameKind::Group));
  StandinLoop loop(frames, kConcurrency);
  loop.uploads.hold_each(std::chrono::milliseconds(40));
  auto& run = loop.run;
  run->album_ids["g"] = 10;
  for (const auto& f : frames) run->record->reading.lock()->frame_states[f.frame].named = ul::Named{f.frame.substr(2) + ".jpg", 10, false};

  std::vector<WorkItem> work;
  for (std::size_t i = 0; i < kFrames; ++i) work.emplace_back(i);
  const RoundEnd end = loop.round(std::move(work), {{10, true}});
  EXPECT_FALSE(end.halt);
  EXPECT_TRUE(end.unsent.empty());
  ASSERT_EQ(end.handed_back.size(), kFrames);
  for (const auto& [unused, step] : end.handed_back) EXPECT_EQ(step, (StepEnd{step_end::Settled{}}));
  EXPECT_EQ(loop.uploads.stored().size(), kFrames);
  EXPECT_LE(loop.uploads.gauge().most(), static_cast<int>(kConcurrency));
  EXPECT_EQ(loop.passes.size(), 1u) << "the frames of one album wait for its one pass";
  EXPECT_TRUE(run->record->frames_in_flight.copy().empty());
}

// The marked albums are passed over in their order while the frames of those already passed go:
// each pass but the first waits until the stand-in holds a photo of the first album, so a round
// that kept every frame back until the last pass had started would only end by giving up that
// wait. Passes and frames together never run more at once than the concurrency; with room for
// one task only, every pass goes first.
TEST(Transfer, AFrameOfAPassedAlbumGoesWhileTheOtherAlbumsWaitForTheirPasses) {
  struct Row {
    const char* what;
    std::uint32_t concurrency;
    std::size_t albums;
    std::size_t passes_begun;  // when the first frame takes its step
  };
  const std::vector<Row> rows{
      {"three at a time", 3, 6, 3},
      {"eight at a time", 8, 12, 8},
      {"two at a time", 2, 5, 2},
      {"one at a time: the passes first", 1, 4, 4},
  };
  constexpr std::size_t kFramesEach = 3;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<PlannedFrame> frames;
    for (std::size_t a = 0; a < row.albums; ++a)
      for (std::size_t f = 0; f < kFramesEach; ++f)
        frames.push_back(frame_in("g" + std::to_string(a) + "/" + std::to_string(f), "G" + std::to_string(a),
                                  FrameKind::Group));
    StandinLoop loop(frames, row.concurrency);
    auto& run = loop.run;
    AlbumMarks marks;
    for (std::size_t a = 0; a < row.albums; ++a) {
      const auto album = static_cast<std::int64_t>(10 * (a + 1));
      run->album_ids["g" + std::to_string(a)] = album;
      marks[album] = false;
    }
    for (const auto& f : frames) {
      std::string name = f.frame;
      std::replace(name.begin(), name.end(), '/', '-');
      run->record->reading.lock()->frame_states[f.frame].named =
          ul::Named{name + ".jpg", run->album_ids.at(f.frame.substr(0, f.frame.find('/'))), false};
    }

    std::atomic<int> busy = 0, most = 0;
    auto enter = [&] {
      const int now = ++busy;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
    };
    const TransferOps passing = loop.ops;
    std::vector<std::int64_t> begun;  // the passes, as they began
    std::optional<std::size_t> begun_at_first_step;
    bool waited_out = false;
    loop.ops.pass_album = [&](std::int64_t album, bool settle, bool own) -> asio::awaitable<PassAnswer> {
      enter();
      begun.push_back(album);
      if (album != 10 && row.concurrency > 1) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        auto waiting = wait_until([&] {
          if (std::chrono::steady_clock::now() < until) return !loop.uploads.stored().empty();
          waited_out = true;
          return true;
        });
        co_await std::move(waiting);
      }
      auto filing = passing.pass_album(album, settle, own);
      PassAnswer answer = co_await std::move(filing);
      --busy;
      co_return answer;
    };
    loop.ops.step = [&](const PlannedFrame& frame) -> asio::awaitable<StepEnd> {
      enter();
      if (!begun_at_first_step) begun_at_first_step = begun.size();
      auto stepping = passing.step(frame);
      StepEnd end = co_await std::move(stepping);
      --busy;
      co_return end;
    };

    std::vector<WorkItem> work;
    for (std::size_t i = 0; i < frames.size(); ++i) work.emplace_back(i);
    const RoundEnd end = loop.round(std::move(work), marks);
    EXPECT_FALSE(end.halt);
    EXPECT_FALSE(waited_out) << "a pass waited in vain for a photo of the first album";
    EXPECT_EQ(begun_at_first_step, row.passes_begun);
    std::vector<std::int64_t> in_order;
    for (const auto& [album, unused] : marks) in_order.push_back(album);
    EXPECT_EQ(begun, in_order) << "every album passed over once, in the queue's order";
    EXPECT_EQ(loop.passes.size(), in_order.size());
    EXPECT_LE(most.load(), static_cast<int>(row.concurrency));
    EXPECT_TRUE(end.unsent.empty());
    ASSERT_EQ(end.handed_back.size(), frames.size());
    for (const auto& [unused, step] : end.handed_back) EXPECT_EQ(step, (StepEnd{step_end::Settled{}}));
    EXPECT_EQ(loop.uploads.stored().size(), frames.size()) << "each frame sent once";
  }
}

// A new album's frames each learn at their first step that the album is to be listed before
// anything goes in: once one has, the others of that album with no photo and no sending under way
// wait for the next round, which passes over the album first, instead of each being driven to the
// same answer. A frame with a photo in the album is driven as before. Then the next round, its
// work as the rounds make it (what was left unsent, then what came back), sends each new frame
// once, the album passed over once.
TEST(Transfer, AnAlbumToListHoldsItsNewFramesToTheRoundThatListsIt) {
  constexpr std::uint32_t kConcurrency = 3;
  constexpr std::size_t kFrames = 40;
  std::vector<PlannedFrame> frames;
  for (std::size_t i = 0; i < kFrames; ++i) frames.push_back(frame_in("g/" + std::to_string(i), "G", FrameKind::Group));
  frames.push_back(frame_in("h/0", "H", FrameKind::Group));
  StandinLoop loop(frames, kConcurrency);
  auto& run = loop.run;
  run->album_ids["g"] = 10;
  run->album_ids["h"] = 20;
  {
    auto reading = run->record->reading.lock();
    for (std::size_t i = 0; i < kFrames; ++i)
      reading->frame_states[frames[i].frame].named = ul::Named{std::to_string(i) + ".jpg", 10, false};
    // Already sent into its album: its step needs no listing.
    reading->frame_states["h/0"].copy = ul::FrameCopy{"p", "h0.jpg", "sha", 20, {}, {}, {}, false};
  }
  std::vector<WorkItem> work;
  for (std::size_t i = 0; i <= kFrames; ++i) work.emplace_back(i);
  RoundEnd first = loop.round(std::move(work), {});
  EXPECT_FALSE(first.halt);
  EXPECT_TRUE(loop.passes.empty());
  std::size_t asked = 0;
  for (const auto& [back, step] : first.handed_back) {
    const std::string frame = item_frame_name(*run, back);
    if (frame == "h/0") continue;
    EXPECT_EQ(step, (StepEnd{step_end::ListAlbum{10, false, false}})) << frame;
    ++asked;
  }
  EXPECT_GE(asked, 1u);
  EXPECT_LE(asked, kConcurrency) << "only the frames under way when the first was told wait no longer";
  EXPECT_EQ(asked + first.unsent.size(), kFrames);
  EXPECT_EQ(loop.looked["h/0"], 1) << "a frame with its photo in the album is driven as before";
  for (std::size_t i = 1; i < first.unsent.size(); ++i)
    EXPECT_LT(std::get<std::size_t>(first.unsent[i - 1]), std::get<std::size_t>(first.unsent[i])) << "in plan order";
  EXPECT_TRUE(loop.uploads.stored().empty());

  std::vector<WorkItem> next = std::move(first.unsent);
  for (auto& [back, step] : first.handed_back)
    if (item_frame_name(*run, back) != "h/0") next.push_back(std::move(back));
  const RoundEnd second = loop.round(std::move(next), {{10, false}});
  EXPECT_FALSE(second.halt);
  EXPECT_TRUE(second.unsent.empty());
  EXPECT_EQ(second.handed_back.size(), kFrames);
  for (const auto& [unused, step] : second.handed_back) EXPECT_EQ(step, (StepEnd{step_end::Settled{}}));
  EXPECT_EQ(loop.uploads.stored().size(), kFrames) << "each new frame sent once";
  EXPECT_EQ(loop.passes, std::vector<std::int64_t>{10});
}

// A first round whose albums are all still to be made, each album of two frames: the loop's album
// steps make them through the real album step against the stand-in (job 12), the stand-in holding
// the first makes until as many as should go at once have come. Then the frames of a made album
// wait for the next round, which lists it first.
struct AlbumSteps : StandinLoop {
  AlbumSteps(const std::vector<std::string>& albums, std::uint32_t concurrency, std::size_t wave)
      : StandinLoop(frames_of(albums), concurrency), wave(wave) {
    for (const auto& name : albums) run->albums_to_make.insert(lower_key(name));
    item->job.id = 12;
    ops.make_album = [this](std::string name) { return find_or_make_album(*item, *run, std::move(name)); };
    galleries.on_create([this](std::int64_t) {
      pexa_standin::Gauge::Held held(makes);
      std::unique_lock hold(lock);
      if (++arrived > this->wave) return;
      came.notify_all();
      came.wait_for(hold, std::chrono::seconds(5), [this] { return arrived >= this->wave; });
    });
  }
  static std::vector<PlannedFrame> frames_of(const std::vector<std::string>& albums) {
    std::vector<PlannedFrame> frames;
    for (std::size_t i = 0; i < albums.size(); ++i)
      for (const char* n : {"/0", "/1"}) frames.push_back(frame_in("f" + std::to_string(i) + n, albums[i]));
    return frames;
  }
  RoundEnd round() {
    std::vector<WorkItem> work;
    for (std::size_t i = 0; i < run->frames().size(); ++i) work.emplace_back(i);
    return StandinLoop::round(std::move(work), {});
  }

  pexa_standin::Galleries galleries{standin, 12};
  pexa_standin::Gauge makes;  // the makes being answered at once
  std::mutex lock;
  std::condition_variable came;
  std::size_t arrived = 0;
  const std::size_t wave;  // the first makes held until this many have come
};

std::vector<std::string> albums_named(std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back("Album " + std::to_string(i));
  return out;
}

// The albums still to be made are made by the loop's own album steps, as many at once as the
// concurrency allows (a limit of 0 runs one), each once, a listing of the job's albums taken by
// one step and reused by those that waited for it; names alike but for letter case, or but for
// what the platform cleans, make one album. A refused make halts the round: no album step starts
// after it, and no frame.
TEST(Transfer, TheAlbumsToMakeAreMadeSideBySideUpToTheConcurrencyEachOnce) {
  struct Row {
    const char* what;
    std::vector<std::string> albums;
    std::uint32_t concurrency;
    std::size_t made;      // albums on the platform after the round
    int most;              // makes answered at once, at most (and at least, but where a make is refused)
    std::size_t listings;  // listings of the job's albums, at most
    std::size_t driven;    // frames driven in the round: those of a name the album steps leave to them
    bool refused = false;  // every make is refused
  };
  const std::vector<Row> rows{
      {"twelve albums, three at a time", albums_named(12), 3, 12, 3, 10, 0},
      {"twelve albums, eight at a time", albums_named(12), 8, 12, 8, 5, 0},
      {"a limit of 0 makes one at a time", albums_named(4), 0, 4, 1, 4, 0},
      {"names alike but for letter case", {"Class 1", "CLASS 1", "class 2"}, 3, 2, 2, 1, 0},
      {"names alike but for what the platform cleans", {"3A/3B", "3A-3B"}, 3, 1, 1, 2, 2},
      {"every make refused", albums_named(6), 3, 0, 3, 0, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::size_t wave = row.refused ? 0 : static_cast<std::size_t>(row.most);
    AlbumSteps steps(row.albums, row.concurrency, wave);
    if (row.refused)
      for (std::size_t i = 0; i < row.albums.size(); ++i)
        steps.standin.script("POST", "/v4/jobs/12/galleries",
                             pexa_standin::Step::answer(pexa_standin::Reply::json(422, "{}")));
    const RoundEnd end = steps.round();
    const std::size_t makes = steps.standin.count("POST", "/v4/jobs/12/galleries");
    if (row.refused) {
      ASSERT_TRUE(end.halt);
      ASSERT_TRUE(std::holds_alternative<JobStop>(end.halt->arm));
      EXPECT_TRUE(std::holds_alternative<JobStop::AlbumNotMade>(std::get<JobStop>(end.halt->arm).arm));
      EXPECT_EQ(makes, static_cast<std::size_t>(row.most)) << "those under way when the first refusal came, no more";
      EXPECT_EQ(steps.galleries.albums().size(), row.made);
      EXPECT_TRUE(steps.looked.empty()) << "no frame is driven";
      continue;
    }
    EXPECT_FALSE(end.halt);
    EXPECT_TRUE(steps.passes.empty());
    EXPECT_EQ(makes, row.made) << "each album made once";
    EXPECT_EQ(steps.galleries.albums().size(), row.made);
    EXPECT_EQ(steps.makes.most(), row.most);
    EXPECT_LE(steps.standin.count("GET", "/v4/jobs/12/galleries") / 2, row.listings) << "a listing has two pages";
    std::vector<std::int64_t> made;
    for (const auto& [id, name] : steps.galleries.albums()) made.push_back(id);
    std::vector<std::int64_t> to_list = end.to_list;
    std::sort(to_list.begin(), to_list.end());
    EXPECT_EQ(to_list, made) << "each made album's new frames wait to have it listed";
    std::set<std::string> asked;
    for (const auto& [item, step] : end.handed_back) {
      const auto* list = std::get_if<step_end::ListAlbum>(&step);
      EXPECT_TRUE(list && !list->fresh) << item_frame_name(*steps.run, item);
      asked.insert(item_frame_name(*steps.run, item));
    }
    for (const auto& [frame, looks] : steps.looked)
      EXPECT_TRUE(asked.contains(frame)) << frame << ": only a frame that made its own album steps";
    EXPECT_EQ(end.handed_back.size(), row.driven) << "a frame of an album being made waits for its album step";
    EXPECT_EQ(end.unsent.size() + end.handed_back.size(), steps.run->frames().size());
  }
}

}  // namespace

// A round's turns look at what waits through counts kept beside it, not by walking every waiting
// frame: a round of 12,000 frames into two albums, each settling at its first step, ends in a
// small part of what a walk per turn takes (several minutes on this build, where the whole round
// takes about a second).
TEST(Transfer, ARoundOfManyFramesEndsWithoutAWalkOfTheWaitingPerTurn) {
  constexpr std::size_t kFrames = 12'000;
  std::vector<PlannedFrame> frames;
  for (std::size_t i = 0; i < kFrames; ++i)
    frames.push_back(frame_in((i % 2 ? "a/" : "b/") + std::to_string(i), i % 2 ? "A" : "B"));
  auto run = run_of(std::move(frames));
  run->album_ids["a"] = 10;
  run->album_ids["b"] = 20;
  run->record->pacing.current = 10;
  auto clock = std::make_shared<VirtualClock>();
  Requests requests{clock, Timing{}, std::make_shared<EngineLogin>("a", "t"),
                    std::make_shared<virtual_time::SignedIn>(), {}, nullptr, run->record};
  std::size_t steps = 0, settling = 0;
  TransferOps ops;
  ops.step = [&](const PlannedFrame&) -> asio::awaitable<StepEnd> {
    ++steps;
    co_return step_end::Settled{};
  };
  ops.settle_album = [&](std::int64_t album, bool, bool) -> asio::awaitable<PassAnswer> {
    ++settling;
    std::lock_guard hold(run->albums.lock);
    run->albums.settled_at[album] = clock->now;
    co_return PassAnswer{};
  };
  ops.pass_album = [](std::int64_t, bool, bool) -> asio::awaitable<PassAnswer> { co_return PassAnswer{}; };
  ops.check_album = [](std::int64_t, std::optional<std::int64_t>) -> asio::awaitable<AlbumCheck> {
    co_return AlbumCheck::Settled;
  };
  std::vector<WorkItem> work;
  for (std::size_t i = 0; i < kFrames; ++i) work.emplace_back(i);
  const auto began = std::chrono::steady_clock::now();
  const RoundEnd end =
      virtual_time::run_task<RoundEnd>([&] { return transfer_loop(requests, *run, std::move(work), {}, ops, 10); });
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(end.handed_back.size(), kFrames);
  EXPECT_TRUE(end.unsent.empty());
  EXPECT_EQ(steps, kFrames);
  EXPECT_EQ(settling, 2u) << "each album is settled once before its frames go";
  EXPECT_LT(took, std::chrono::seconds(30));
}

// A round's frames "a/0", "a/1", ... of album "A" (id 10) at a concurrency of 10, with the request
// layer on a virtual clock.
struct AlbumRound {
  explicit AlbumRound(std::size_t count) {
    std::vector<PlannedFrame> frames;
    for (std::size_t i = 0; i < count; ++i) frames.push_back(frame_in("a/" + std::to_string(i), "A"));
    run = run_of(std::move(frames));
    run->album_ids["a"] = 10;
    run->record->pacing.current = 10;
    requests = std::make_unique<Requests>(clock, Timing{}, std::make_shared<EngineLogin>("a", "t"),
                                          std::make_shared<virtual_time::SignedIn>(), Exchange{}, nullptr, run->record);
  }
  // A read ahead that logs "read N" into `log`, notes each frame read in `read` (none twice) and
  // answers `digest` for each but `unread`.
  auto reads(std::vector<std::string>& log, std::set<std::string>& read, FileDigest digest,
             std::string unread = {}) const {
    return [&log, &read, digest, unread](std::vector<std::string> batch)
               -> asio::awaitable<std::map<std::string, std::optional<FileDigest>>> {
      log.push_back("read " + std::to_string(batch.size()));
      std::map<std::string, std::optional<FileDigest>> out;
      for (const auto& frame : batch) {
        EXPECT_TRUE(read.insert(frame).second) << frame << " read ahead twice";
        out.emplace(frame, frame == unread ? std::nullopt : std::optional(digest));
      }
      co_return out;
    };
  }
  std::shared_ptr<JobRun> run;
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::unique_ptr<Requests> requests;
};

// The frames about to start have their digests read together, a few hundred at a time, once they
// may start (here once their album's pass is over): each frame's first step takes what was read
// for it; a later step of the same frame, and a frame read with no digest, read their own.
TEST(Transfer, TheFramesAboutToStartHaveTheirDigestsReadTogether) {
  constexpr std::size_t kFrames = 600;
  const AlbumRound round(kFrames);
  auto& [run, clock, requests] = round;
  const FileDigest digest{"sha", SizeCrc{1, 0}, SizeCrc{1, 0}};
  const std::string unread = "a/7", twice = "a/3";
  std::vector<std::string> log;  // "pass", "read N", "step FRAME ahead|own", in turn
  std::set<std::string> read;
  TransferOps ops;
  ops.ahead = std::make_shared<DigestsAhead>();
  ops.read_ahead = round.reads(log, read, digest, unread);
  std::map<std::string, int> steps;
  ops.step = [&](const PlannedFrame& frame) -> asio::awaitable<StepEnd> {
    const bool ahead = ops.ahead->take(frame.frame).has_value();
    log.push_back("step " + frame.frame + (ahead ? " ahead" : " own"));
    if (frame.frame == twice && ++steps[frame.frame] == 1) co_return step_end::Again{};
    co_return step_end::Settled{};
  };
  ops.pass_album = [&](std::int64_t album, bool, bool) -> asio::awaitable<PassAnswer> {
    log.push_back("pass");
    std::lock_guard hold(run->albums.lock);
    run->albums.settled_at[album] = clock->now;
    co_return PassAnswer{};
  };
  ops.check_album = [](std::int64_t, std::optional<std::int64_t>) -> asio::awaitable<AlbumCheck> {
    co_return AlbumCheck::Settled;
  };
  std::vector<WorkItem> work;
  for (std::size_t i = 0; i < kFrames; ++i) work.emplace_back(i);
  const RoundEnd end =
      virtual_time::run_task<RoundEnd>([&] { return transfer_loop(*requests, *run, std::move(work), {{10, true}}, ops, 10); });
  EXPECT_FALSE(end.halt);
  EXPECT_TRUE(end.unsent.empty());
  EXPECT_EQ(end.handed_back.size(), kFrames);

  std::vector<std::string> reads;
  std::map<std::string, std::vector<std::string>> stepped;  // frame -> how each step had its digest
  for (const auto& line : log) {
    if (line.starts_with("read ")) reads.push_back(line);
    if (line.starts_with("step ")) stepped[line.substr(5, line.find(' ', 5) - 5)].push_back(line.substr(line.rfind(' ') + 1));
  }
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "pass") << "nothing is read for frames that wait for their album's pass";
  EXPECT_EQ(reads, (std::vector<std::string>{"read 256", "read 256", "read 88"}));
  EXPECT_EQ(read.size(), kFrames);
  ASSERT_EQ(stepped.size(), kFrames);
  for (const auto& [frame, how] : stepped) {
    const std::vector<std::string> want = frame == twice    ? std::vector<std::string>{"ahead", "own"}
                                          : frame == unread ? std::vector<std::string>{"own"}
                                                            : std::vector<std::string>{"ahead"};
    EXPECT_EQ(how, want) << frame;
  }
  // A read is made before the first step of each frame it names.
  std::set<std::string> seen;
  std::size_t at = 0;
  for (const auto& line : log) {
    if (line.starts_with("read ")) at += std::stoul(line.substr(5));
    if (line.starts_with("step ")) seen.insert(line.substr(5, line.find(' ', 5) - 5));
    EXPECT_LE(seen.size(), at) << line;
  }
}

// The next frames' digests are read while the frames before them take their steps: the reads
// after the first are out before the first frame's step, several at once, not each asked once the
// walk reaches its frames (a day's round of settled frames would otherwise stand still at every
// read). A plan frame the work gives by its name is read ahead as one given by its place.
TEST(Transfer, TheNextFramesDigestsAreReadWhileTheFramesBeforeThemTakeTheirSteps) {
  struct Case {
    std::size_t frames;
    std::vector<std::string> reads;
    std::size_t out_before_a_step;  // how many reads are made before any frame's step
    std::size_t by_name_every = 0;  // every so many frames given by name (0: none)
  };
  const std::vector<std::string> five(5, "read 256");
  std::vector<std::string> many = five;
  many.push_back("read 20");
  const Case cases[] = {
      {300, {"read 256", "read 44"}, 2},
      {1'300, many, 5},  // the first, then four out beside the walk
      {1'300, many, 5, 7},
  };
  for (const Case& c : cases) {
    const AlbumRound round(c.frames);
    auto& [run, clock, requests] = round;
    const FileDigest digest{"sha", SizeCrc{1, 0}, SizeCrc{1, 0}};
    std::vector<std::string> log;  // "read N", "step FRAME ahead|own", in turn
    std::set<std::string> read;
    TransferOps ops;
    ops.ahead = std::make_shared<DigestsAhead>();
    ops.read_ahead = round.reads(log, read, digest);
    ops.step = [&](const PlannedFrame& frame) -> asio::awaitable<StepEnd> {
      log.push_back("step " + frame.frame + (ops.ahead->take(frame.frame) ? " ahead" : " own"));
      co_return step_end::Settled{};
    };
    ops.pass_album = [](std::int64_t, bool, bool) -> asio::awaitable<PassAnswer> { co_return PassAnswer{}; };
    ops.check_album = [](std::int64_t, std::optional<std::int64_t>) -> asio::awaitable<AlbumCheck> {
      co_return AlbumCheck::Settled;
    };
    std::vector<WorkItem> work;
    for (std::size_t i = 0; i < c.frames; ++i)
      if (c.by_name_every != 0 && i % c.by_name_every == 0) work.emplace_back("a/" + std::to_string(i));
      else work.emplace_back(i);
    const RoundEnd end =
        virtual_time::run_task<RoundEnd>([&] { return transfer_loop(*requests, *run, std::move(work), {}, ops, 10); });
    EXPECT_FALSE(end.halt) << c.frames;
    EXPECT_EQ(end.handed_back.size(), c.frames);

    std::vector<std::string> reads;
    std::size_t ahead = 0;
    for (const auto& line : log) {
      if (line.starts_with("read ")) reads.push_back(line);
      if (line.ends_with(" ahead")) ++ahead;
    }
    EXPECT_EQ(reads, c.reads) << c.frames;
    EXPECT_EQ(ahead, c.frames) << "every frame's step takes the digest read for it";
    const auto first_step = std::find_if(log.begin(), log.end(), [](const auto& line) { return line.starts_with("step "); });
    EXPECT_EQ(static_cast<std::size_t>(first_step - log.begin()), c.out_before_a_step)
        << c.frames << ": the reads after the first go out before the first frame takes its step";
  }
}

// A frame whose step would settle it with nothing to do, its digest read ahead, is answered by
// the loop without a step: handed back settled, as its step would have been, and the round counts
// as headway. A frame that has something to do, or no digest read for it, takes its step; none is
// answered before its album's pass, nor before its digest is read.
TEST(Transfer, AFrameWithNothingToDoIsAnsweredWithoutAStep) {
  constexpr std::size_t kFrames = 600;
  const AlbumRound round(kFrames);
  auto& [run, clock, requests] = round;
  const FileDigest digest{"sha", SizeCrc{1, 0}, SizeCrc{1, 0}};
  const std::string unread = "a/7", busy = "a/300";
  std::vector<std::string> log;  // "pass", "read N", "at once FRAME", "step FRAME ahead|own"
  std::set<std::string> read;
  TransferOps ops;
  ops.ahead = std::make_shared<DigestsAhead>();
  ops.read_ahead = round.reads(log, read, digest, unread);
  ops.settles_at_once = [&](const PlannedFrame& frame) {
    EXPECT_TRUE(read.contains(frame.frame)) << frame.frame << " asked before its digest was read";
    if (frame.frame == busy || !ops.ahead->peek(frame.frame)) return false;
    ops.ahead->take(frame.frame);
    log.push_back("at once " + frame.frame);
    return true;
  };
  ops.step = [&](const PlannedFrame& frame) -> asio::awaitable<StepEnd> {
    log.push_back("step " + frame.frame + (ops.ahead->take(frame.frame) ? " ahead" : " own"));
    co_return step_end::Settled{};
  };
  ops.pass_album = [&](std::int64_t album, bool, bool) -> asio::awaitable<PassAnswer> {
    log.push_back("pass");
    std::lock_guard hold(run->albums.lock);
    run->albums.settled_at[album] = clock->now;
    co_return PassAnswer{};
  };
  ops.check_album = [](std::int64_t, std::optional<std::int64_t>) -> asio::awaitable<AlbumCheck> {
    co_return AlbumCheck::Settled;
  };
  std::vector<WorkItem> work;
  for (std::size_t i = 0; i < kFrames; ++i) work.emplace_back(i);
  const RoundEnd end =
      virtual_time::run_task<RoundEnd>([&] { return transfer_loop(*requests, *run, std::move(work), {{10, true}}, ops, 10); });
  EXPECT_FALSE(end.halt);
  EXPECT_TRUE(end.unsent.empty());
  EXPECT_TRUE(end.reset);
  ASSERT_EQ(end.handed_back.size(), kFrames);
  std::set<std::string> handed;
  for (const auto& [item, step] : end.handed_back) {
    handed.insert(item_frame_name(*run, item));
    EXPECT_EQ(step, (StepEnd{step_end::Settled{}})) << item_frame_name(*run, item);
  }
  EXPECT_EQ(handed.size(), kFrames);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "pass");
  std::vector<std::string> steps;
  std::size_t at_once = 0;
  for (const auto& line : log) {
    if (line.starts_with("step ")) steps.push_back(line);
    if (line.starts_with("at once ")) ++at_once;
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"step " + unread + " own", "step " + busy + " ahead"}));
  EXPECT_EQ(at_once, kFrames - 2);
  EXPECT_TRUE(run->record->frames_in_flight.copy().empty());
}
