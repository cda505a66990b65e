#include <gtest/gtest.h>

#include <functional>

#include "upload/run/read_back.hpp"
#include "upload/tests/platform_rig.hpp"
#include "upload/tests/run_fixtures.hpp"
#include "upload/tests/virtual_time.hpp"

namespace {

using namespace pexa_upload::engine;
namespace ul = pexa_store::upload_ledger;
using FW = ul::FailedWhy;
using pexa_provider::FrameKind;
using pexa_standin::Reply;
using pexa_standin::Step;

const std::vector<std::string>& kIds = run_fixtures::kPhotoIds;

// The platform stand-in with passwords 1 and 2; password 1 lists the first `n` of kIds.
struct Platform : PlatformRig {
  explicit Platform(std::size_t n) : PlatformRig({1, 2}) {
    for (std::size_t i = 0; i < n; ++i) passwords.file(1, kIds[i]);
  }
  pexa_core::Result<std::optional<std::vector<std::string>>, Halt> read(std::int64_t password, std::uint32_t count) {
    return virtual_time::run_task<pexa_core::Result<std::optional<std::vector<std::string>>, Halt>>(
        [&] { return read_photos_of_password(requests, provider, password, count); });
  }
  std::vector<std::string> limits(std::int64_t password) const {
    std::vector<std::string> out;
    for (const auto& r : standin.log("GET", "/v4/passwords/" + std::to_string(password) + "/photos"))
      out.push_back(r.param("limit").value_or("none"));
    return out;
  }
};

TEST(ReadBacks, PhotosOfAPassword) {
  {
    Platform p(3);
    auto listed = p.read(1, 3);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(*listed, std::optional(std::vector<std::string>(kIds.begin(), kIds.begin() + 3)));
    EXPECT_EQ(p.limits(1), (std::vector<std::string>{"4"})) << "one row more than expected";
  }
  {
    // A short answer is asked again with the platform's total.
    Platform p(5);
    auto listed = p.read(1, 1);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(*listed, std::optional(kIds));
    EXPECT_EQ(p.limits(1), (std::vector<std::string>{"2", "6"}));
  }
  {
    // Nothing filed yet: an empty list is an answer.
    Platform p(0);
    auto listed = p.read(2, 0);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(*listed, std::optional(std::vector<std::string>{}));
  }
  {
    // A password the platform does not know is gone.
    Platform p(0);
    auto listed = p.read(9, 2);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error(), Halt(Halt::PasswordChanged{9}));
  }
  {
    // Still short after three requests, or a reply that will not read: no settled answer.
    Platform p(1);
    const std::string path = "/v4/passwords/1/photos";
    for (int i = 0; i < 3; ++i)
      p.standin.script("GET", path, Step::answer(Reply::json(200, R"([{"id":")" + kIds[0] + R"("}])")
                                                     .header("x-total-count", std::to_string(5 + i))));
    auto growing = p.read(1, 0);
    ASSERT_TRUE(growing.ok());
    EXPECT_FALSE(*growing);
    EXPECT_EQ(p.limits(1), (std::vector<std::string>{"1", "6", "7"}));
    p.standin.clear_log();
    p.standin.script("GET", path, Step::answer(Reply::json(200, "[]")));  // no count header
    auto unreadable = p.read(1, 0);
    ASSERT_TRUE(unreadable.ok());
    EXPECT_FALSE(*unreadable);
    p.standin.script("GET", path, Step::answer(Reply::json(409, "{}")));
    auto refused = p.read(1, 0);
    ASSERT_TRUE(refused.ok());
    EXPECT_FALSE(*refused);
  }
}

// A run over frames "a" and "b" (person, passwords 1 and 2) and "c" (password 3).
std::shared_ptr<JobRun> make_run() {
  auto record = std::make_shared<RunRecord>();
  record->plan.upload.one_album = "Class";
  record->plan.upload.frames = {{"a", {1, 2}, std::nullopt, 0, {}, FrameKind::Person},
                                {"b", {1, 2}, std::nullopt, 0, {}, FrameKind::Person},
                                {"c", {3}, std::nullopt, 0, {}, FrameKind::Person}};
  run_fixtures::index_frames(*record);
  record->pacing.current = 2;
  return std::make_shared<JobRun>(record);
}

void holds(JobRun& run, const std::string& frame, std::string photo) {
  run.record->reading.lock()->frame_states[frame].copy = ul::FrameCopy{std::move(photo), frame, "s", 40, {}, {}, {}, false};
}

TEST(ReadBacks, PasswordsWhoseFoldChanged) {
  auto run = make_run();
  EXPECT_TRUE(passwords_to_read_back(*run, {1, 2, 3, 4}, {}, {}).empty()) << "nothing on the platform yet";
  holds(*run, "a", "pa");
  run->record->reading.lock()->frame_states["gone"].filed = {4};  // filed, but no longer planned
  EXPECT_EQ(passwords_to_read_back(*run, {1, 2, 3, 4}, {}, {}), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(passwords_to_read_back(*run, {1, 2, 3, 4}, {1}, {2}), (std::vector<std::int64_t>{}));

  const Fold fold = frames_under_password(*run, 1);
  ASSERT_EQ(fold.size(), 2u);
  EXPECT_EQ(fold.at("b"), (std::pair{ul::FrameState{}, std::uint64_t{0}})) << "planned, nothing recorded";
  run->record->settled_read_backs.set({{1, fold}, {2, frames_under_password(*run, 2)}});
  EXPECT_TRUE(passwords_to_read_back(*run, {1, 2}, {}, {}).empty()) << "read back whole, unchanged";
  run->record->event_counts.with([](auto& counts) { ++counts["b"]; });
  EXPECT_EQ(passwords_to_read_back(*run, {1, 2}, {}, {}), (std::vector<std::int64_t>{1, 2}))
      << "one more event about a frame under both";
}

// One step picks among passwords a read-back settled and passwords none has: one never settled is
// picked on a photo of its frames alone (also one the record files under it), one settled on a
// change of its fold since.
TEST(ReadBacks, PasswordsSettledOrNotArePickedInOneStep) {
  struct Row {
    const char* what;
    std::function<void(JobRun&)> before;  // the ledger as the step finds it, settled read-backs set
    std::set<std::int64_t> candidates;
    std::vector<std::int64_t> picked;
  };
  const auto settle = [](JobRun& run, std::set<std::int64_t> passwords) {
    const auto folds = frames_under_passwords(run, passwords);
    run.record->settled_read_backs.with([&](auto& settled) {
      for (const auto& [p, fold] : folds) settled[p] = fold;
    });
  };
  const auto state = [](JobRun& run, const std::string& frame) -> ul::FrameState& {
    return run.record->reading.lock()->frame_states[frame];
  };
  const std::vector<Row> rows = {
      {"never settled, photos under the plan's password and one the record files under another",
       [&](JobRun& run) {
         holds(run, "c", "pc");
         state(run, "c").filed = {4};
       },
       {3, 4}, {3, 4}},
      {"never settled, a frame recorded with no photo",
       [&](JobRun& run) { state(run, "a").filed = {1}; },
       {1, 2, 3}, {}},
      {"settled and unchanged beside one never settled",
       [&](JobRun& run) {
         holds(run, "a", "pa");
         settle(run, {1});
       },
       {1, 2}, {2}},
      {"settled and changed since, beside one never settled",
       [&](JobRun& run) {
         holds(run, "a", "pa");
         holds(run, "c", "pc");
         settle(run, {1, 2});
         state(run, "a").filed.insert(9);
       },
       {1, 2, 3}, {1, 2, 3}},
      {"settled, its photo gone since",
       [&](JobRun& run) {
         holds(run, "a", "pa");
         settle(run, {1});
         state(run, "a").copy.reset();
       },
       {1, 2}, {}},
  };
  for (const Row& row : rows) {
    auto run = make_run();
    row.before(*run);
    std::optional<FrameIndex> kept;
    EXPECT_EQ(passwords_to_read_back(*run, row.candidates, {}, {}), row.picked) << row.what;
    EXPECT_EQ(passwords_to_read_back(*run, row.candidates, {}, {}, &kept), row.picked) << row.what << ", kept index";
  }
}

// Folds through an index kept between calls answer as folds indexed afresh: the kept index is
// taken while it saw every line of the reading, and made again once the reading took more.
TEST(ReadBacks, FoldsThroughAKeptIndexAnswerAsFreshOnes) {
  auto run = make_run();
  std::optional<FrameIndex> kept;
  const auto both = [&](const char* when) {
    EXPECT_EQ(frames_under_passwords(*run, {1, 2, 3}, &kept), frames_under_passwords(*run, {1, 2, 3})) << when;
    EXPECT_EQ(passwords_to_read_back(*run, {1, 2, 3}, {}, {}, &kept), passwords_to_read_back(*run, {1, 2, 3}, {}, {}))
        << when;
  };
  both("nothing recorded");
  ASSERT_TRUE(kept);
  const auto took_line = [&](const std::string& frame, std::string photo, std::set<std::int64_t> filed) {
    auto reading = run->record->reading.lock();
    reading->frame_states[frame].copy = ul::FrameCopy{std::move(photo), frame, "s", 40, {}, {}, {}, false};
    reading->frame_states[frame].filed = std::move(filed);
    ++reading->lines;
  };
  took_line("a", "pa", {1});
  both("a sent and filed");
  EXPECT_EQ(kept->lines, 1u);
  took_line("c", "pc", {3, 1});
  both("c filed under another password too");
  EXPECT_EQ(kept->filed.at(1), (std::set<std::string>{"a", "c"}));
}

struct Loop {
  std::shared_ptr<JobRun> run = make_run();
  TransferState state;
  ReadBackState read_backs;
  std::vector<std::string> left, failed;
  RunBoard board{[this](const std::string& f) { left.push_back(f); },
                 [this](const std::string& f, const FW& why) {
                   failed.push_back(f + (why.arm == FW::Arm::DidNotSettle ? " did-not-settle" : " other"));
                 }};
  std::vector<ReadBackBatch> batches;
  std::vector<std::int64_t> reads;
  ReadBackStarters start{[this](ReadBackBatch b) { batches.push_back(std::move(b)); },
                         [this](std::int64_t p) { reads.push_back(p); }};

  void waiting(const std::string& frame) {
    state.waiting.frames[frame] = 0;
    state.waiting.order.push_back(frame);
  }
};

TEST(ReadBacks, FramesOfferedAgainAndFailed) {
  Loop loop;
  // Offered three times, taken up each time it waits; the fourth offer fails it, once.
  for (int i = 0; i < 3; ++i) {
    loop.waiting("a");
    EXPECT_EQ(retry_frame(*loop.run, loop.state, loop.board, "a"), std::optional<WorkItem>(std::size_t{0}));
  }
  EXPECT_FALSE(retry_frame(*loop.run, loop.state, loop.board, "b")) << "not waiting";
  EXPECT_EQ(loop.left, (std::vector<std::string>{"a", "a", "a"}));
  loop.waiting("a");
  EXPECT_FALSE(retry_frame(*loop.run, loop.state, loop.board, "a"));
  EXPECT_FALSE(retry_frame(*loop.run, loop.state, loop.board, "a"));
  EXPECT_EQ(loop.failed, (std::vector<std::string>{"a did-not-settle"}));
  EXPECT_TRUE(loop.state.waiting.order.empty());
  ASSERT_EQ(loop.state.failures.size(), 1u);

  // A frame whose photo has a fix open waits for the fix instead.
  holds(*loop.run, "c", "pc");
  loop.run->record->reading.lock()->open_fixes.push_back(ul::FixEntry{"c", "pc", "c", {}, {}, 0});
  loop.state.offered["c"] = 3;
  loop.waiting("c");
  EXPECT_FALSE(retry_frame(*loop.run, loop.state, loop.board, "c"));
  EXPECT_EQ(loop.state.waiting.order, (std::vector<std::string>{"c"}));

  // Handed back without a reason it waits again (once); with one it fails.
  fail_frame(*loop.run, loop.state, loop.board, WorkItem{std::size_t{1}}, std::nullopt);
  fail_frame(*loop.run, loop.state, loop.board, WorkItem{std::size_t{1}}, std::nullopt);
  EXPECT_EQ(loop.state.waiting.order, (std::vector<std::string>{"c", "b"}));
  fail_frame(*loop.run, loop.state, loop.board, WorkItem{std::string("stray")}, FW{FW::Arm::Unplaced, 0, {}});
  EXPECT_EQ(loop.failed.back(), "stray other");
  EXPECT_EQ(loop.state.failures.back().first, "stray");
}

TEST(ReadBacks, DrainStartsOneBatchAndPasswordsUpToTheConcurrency) {
  Loop loop;
  loop.read_backs.requests = {{"b", WorkItem{std::size_t{1}}, 2, "pb"},
                              {"a", WorkItem{std::size_t{0}}, 0, "pa"},
                              {"b", WorkItem{std::size_t{1}}, 3, "pb"}};
  loop.read_backs.queue = {5, 6, 7};
  loop.read_backs.queued = {5, 6, 7};

  // A halt holds everything back.
  halt_state(*loop.run->record, Halt(Halt::StopAsked{}));
  drain_when_clear(*loop.run, loop.read_backs, loop.start);
  EXPECT_TRUE(loop.batches.empty());
  EXPECT_TRUE(loop.reads.empty());

  Loop clear;
  clear.read_backs = std::move(loop.read_backs);
  drain_when_clear(*clear.run, clear.read_backs, clear.start);
  ASSERT_EQ(clear.batches.size(), 1u);
  EXPECT_EQ(clear.batches[0].pairs, (std::set<std::pair<std::string, std::string>>{{"a", "pa"}, {"b", "pb"}}));
  EXPECT_EQ(clear.batches[0].bookkeeping,
            (std::vector<Resume>{{std::size_t{1}, 2}, {std::size_t{0}, 0}, {std::size_t{1}, 3}}));
  EXPECT_EQ(clear.reads, (std::vector<std::int64_t>{5})) << "the batch and one password: the concurrency of 2";

  // A new request waits while a batch is in flight; a finished read lets the next password go.
  clear.read_backs.requests.push_back({"c", WorkItem{std::size_t{2}}, 0, "pc"});
  auto work = list_fold(*clear.run, clear.state, clear.read_backs, clear.board,
                        read_back::Password{5, read_back::NoAnswer{}});
  ASSERT_TRUE(work.ok());
  EXPECT_TRUE(work->empty());
  EXPECT_EQ(clear.read_backs.queued, (std::set<std::int64_t>{6, 7}));
  drain_when_clear(*clear.run, clear.read_backs, clear.start);
  EXPECT_EQ(clear.batches.size(), 1u);
  EXPECT_EQ(clear.reads, (std::vector<std::int64_t>{5, 6}));
}

TEST(ReadBacks, AnswersFoldIntoWork) {
  Loop loop;
  loop.read_backs.in_flight = 4;
  loop.read_backs.batch_in_flight = true;
  loop.read_backs.queued = {1, 2};

  // A password's read that halted goes to the back of the queue.
  auto halted = list_fold(*loop.run, loop.state, loop.read_backs, loop.board,
                          read_back::Password{1, Halt(QueueStop(QueueStop::Unreachable{}))});
  ASSERT_FALSE(halted.ok());
  EXPECT_EQ(loop.read_backs.queue, (std::deque<std::int64_t>{1}));
  EXPECT_TRUE(loop.read_backs.queued.contains(1));

  // Read: each frame due is offered again.
  loop.waiting("a");
  auto read = list_fold(*loop.run, loop.state, loop.read_backs, loop.board,
                        read_back::Password{2, read_back::Read{{"a", "b"}}});
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, (std::vector<Resume>{{std::size_t{0}, 0}})) << "b was not waiting";
  EXPECT_FALSE(loop.read_backs.queued.contains(2));

  // A batch: each item resumed one attempt on; the tenth round fails its frame instead.
  loop.waiting("c");
  auto batch = list_fold(*loop.run, loop.state, loop.read_backs, loop.board,
                         read_back::Batch{{{std::size_t{0}, 0}, {std::nullopt, 3}, {std::size_t{2}, 10}}, std::nullopt});
  ASSERT_TRUE(batch.ok());
  EXPECT_EQ(*batch, (std::vector<Resume>{{std::size_t{0}, 1}}));
  EXPECT_FALSE(loop.read_backs.batch_in_flight);
  EXPECT_EQ(loop.failed, (std::vector<std::string>{"c did-not-settle"}));

  // A batch that halted keeps its items.
  loop.read_backs.batch_in_flight = true;
  auto kept = list_fold(*loop.run, loop.state, loop.read_backs, loop.board,
                        read_back::Batch{{{std::size_t{1}, 4}}, Halt(Halt::StopAsked{})});
  ASSERT_FALSE(kept.ok());
  EXPECT_EQ(loop.read_backs.kept, (std::vector<Resume>{{std::size_t{1}, 4}}));
  EXPECT_FALSE(loop.read_backs.batch_in_flight);
  EXPECT_EQ(loop.read_backs.in_flight, 0u);
}

}  // namespace
