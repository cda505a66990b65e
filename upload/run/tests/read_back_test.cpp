#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>

#include <chrono>
#include <future>

#include "upload/run/next_batch.hpp"
#include "upload/run/read_back.hpp"
#include "tests/standin/test_ca.hpp"
#include "upload/survey/survey_support.hpp"
#include "upload/tasks/on_executor.hpp"
#include "upload/tests/platform_rig.hpp"
#include "upload/tests/run_fixtures.hpp"
#include "upload/tests/virtual_time.hpp"

namespace {

using namespace pexa_upload::engine;
namespace ul = pexa_store::upload_ledger;
using FW = ul::FailedWhy;
using pexa_provider::FrameKind;
using pexa_provider::PhotoRow;
using pexa_provider::PhotoType;

const std::vector<std::string>& kIds = run_fixtures::kPhotoIds;

// Frames "a" and "b" under password 1, "c" under password 2; each has photo kIds[i] in album 10.
std::shared_ptr<JobRun> run_of(std::map<std::string, std::set<std::int64_t>> filed) {
  auto record = std::make_shared<RunRecord>();
  record->plan.upload.frames = {{"a", {1}, "A", 0, {}, FrameKind::Person},
                                {"b", {1}, "A", 0, {}, FrameKind::Person},
                                {"c", {2}, "A", 0, {}, FrameKind::Person}};
  run_fixtures::index_frames(*record);
  for (std::size_t i = 0; i < record->plan.upload.frames.size(); ++i) {
    const auto& f = record->plan.upload.frames[i];
    ul::FrameState state;
    state.copy = ul::FrameCopy{kIds[i], f.frame + ".jpg", "sha", 10, {}, {}, {}, false};
    state.filed = filed[f.frame];
    record->reading.lock()->frame_states[f.frame] = state;
  }
  record->pacing.current = 2;
  return std::make_shared<JobRun>(record);
}

// One more plan frame under the password, holding the photo.
void add_frame(JobRun& run, const std::string& frame, std::int64_t password, const std::string& photo) {
  auto& frames = run.record->plan.upload.frames;
  frames.push_back({frame, {password}, "A", 0, {}, FrameKind::Person});
  run.record->frames_by_key[frame] = FramePlace{frames.size() - 1, {password}};
  run.record->frames_by_password[password].push_back(frame);
  run.record->reading.lock()->frame_states[frame].copy = ul::FrameCopy{photo, frame + ".jpg", "sha", 10, {}, {}, {}, false};
}

struct Platform : PlatformRig {
  Platform() : PlatformRig({1, 2, 3}) {}
  std::vector<Event> lines;
  std::vector<std::int64_t> listed{1, 2, 3};

  ReadBackContext context(JobRun& run) {
    ReadBackContext ctx{requests, provider, {}, {}, {}};
    ctx.append_events = [this, &run](std::vector<Event> events) -> asio::awaitable<std::optional<Halt>> {
      auto reading = run.record->ledger_lock();
      for (auto& e : events) {
        reading->fold(pexa_store::upload_ledger::Row{clock->wall_ms(), e});
        lines.push_back(e);
      }
      co_return std::nullopt;
    };
    ctx.list_passwords = [this]() -> asio::awaitable<pexa_core::Result<std::vector<std::int64_t>, Halt>> {
      co_return listed;
    };
    return ctx;
  }
};

Event due(std::string frame, std::string photo, bool mismatch) {
  Event e;
  e.kind = ul::Kind::ReadBackDue;
  e.frame = std::move(frame);
  e.photo = std::move(photo);
  e.mismatch = mismatch;
  return e;
}

read_back::Password read_one(Platform& p, JobRun& run, std::int64_t password) {
  auto ctx = p.context(run);
  return virtual_time::run_task<read_back::Password>([&] { return read_back_password(ctx, run, password); });
}

TEST(ReadBack, OnePasswordWritesADueLineWhereThePlatformAndTheLedgerDisagree) {
  struct Case {
    const char* what;
    std::function<void(JobRun&)> arrange;
    std::vector<Event> lines;
    bool settled;
  };
  // "a" is filed under 1 and listed; "b" is filed under 1 but not listed; "c" (password 2) is
  // listed under 1 though not filed there.
  const std::vector<Case> cases = {
      {"mismatches", [](JobRun&) {}, {due("b", kIds[1], true), due("c", kIds[2], true)}, true},
      {"a photo already to fix carries no mismatch",
       [](JobRun& run) { run.record->reading.lock()->open_fixes.push_back(ul::FixEntry{"b", kIds[1], "b.jpg"}); },
       {due("b", kIds[1], false), due("c", kIds[2], true)},
       true},
      {"a filing given up and now listed carries no mismatch",
       [](JobRun& run) { run.record->failed_filings.with([](auto& f) { f.insert({"c", 1}); }); },
       {due("b", kIds[1], true), due("c", kIds[2], false)},
       true},
      {"a frame in flight is not judged and the password does not settle",
       [](JobRun& run) { run.record->frames_in_flight.with([](auto& f) { f.insert("b"); }); },
       {due("c", kIds[2], true)},
       false},
      {"a frame whose fix is marked done is never judged",
       [](JobRun& run) { run.record->reading.lock()->done_fixes.push_back(ul::FixEntry{"b", kIds[1], "b.jpg"}); },
       {due("c", kIds[2], true)},
       true},
      {"a frame of the password whose listed photo is not filed under it gets one line, not one more as a listed photo's",
       [](JobRun& run) { run.record->reading.lock()->frame_states["a"].filed.clear(); },
       {due("a", kIds[0], true), due("b", kIds[1], true), due("c", kIds[2], true)},
       true},
      {"every frame holding a listed photo is judged; frames of photos not listed and frames outside the plan are not",
       [](JobRun& run) {
         add_frame(run, "d", 2, kIds[2]);
         add_frame(run, "e", 2, kIds[4]);
         run.record->reading.lock()->frame_states["x"].copy = ul::FrameCopy{kIds[2], "x.jpg", "sha", 10, {}, {}, {}, false};
       },
       {due("b", kIds[1], true), due("c", kIds[2], true), due("d", kIds[2], true)},
       true},
  };
  for (const auto& c : cases) {
    Platform p;
    p.passwords.file(1, kIds[0]);
    p.passwords.file(1, kIds[2]);
    auto run = run_of({{"a", {1}}, {"b", {1}}});
    c.arrange(*run);
    const auto answer = read_one(p, *run, 1);
    EXPECT_EQ(p.lines, c.lines) << c.what;
    ASSERT_TRUE(std::holds_alternative<read_back::Read>(answer.outcome)) << c.what;
    std::vector<std::string> frames;
    for (const auto& e : c.lines) frames.push_back(e.frame);
    EXPECT_EQ(std::get<read_back::Read>(answer.outcome).frames, frames) << c.what;
    EXPECT_EQ(run->record->settled_read_backs.copy().contains(1), c.settled) << c.what;
    EXPECT_EQ(run->record->photos_read_back.copy()[1], (std::vector<std::string>{kIds[0], kIds[2]})) << c.what;
  }
}

// The read asks for one row more than the distinct photos of the password's frames.
TEST(ReadBack, AReadAsksForOneRowMoreThanThePasswordsPhotos) {
  struct Case {
    std::map<std::string, std::set<std::int64_t>> filed;
    std::int64_t password;
    bool same_photo;
    std::string limit;
  };
  const std::vector<Case> cases = {
      {{}, 9, false, "1"}, {{}, 1, false, "3"}, {{{"c", {1}}}, 1, false, "4"}, {{}, 1, true, "2"}};
  for (const auto& c : cases) {
    Platform p;
    auto run = run_of(c.filed);
    if (c.same_photo) run->record->reading.lock()->frame_states["b"].copy->photo = kIds[0];
    read_one(p, *run, c.password);
    std::vector<std::string> limits;
    for (const auto& r : p.standin.log("GET", "/v4/passwords/" + std::to_string(c.password) + "/photos"))
      limits.push_back(r.param("limit").value_or("none"));
    EXPECT_EQ(limits, std::vector<std::string>{c.limit}) << c.password << " " << c.limit;
  }
}

TEST(ReadBack, OnePasswordGoneOrUnsettled) {
  {
    // Password 3 is the plan's for no frame: a 404 reads as nothing listed, and it settles.
    Platform p;
    auto run = run_of({});
    const auto answer = read_one(p, *run, 9);
    EXPECT_TRUE(std::holds_alternative<read_back::Read>(answer.outcome));
    EXPECT_TRUE(p.lines.empty());
    EXPECT_TRUE(run->record->settled_read_backs.copy().contains(9));
  }
  {
    // The plan files frames under password 1: a 404 is the password gone, and nothing is written.
    Platform p;
    auto run = run_of({{"a", {1}}});
    run->record->frames_by_password[9] = {"a"};
    const auto answer = read_one(p, *run, 9);
    ASSERT_TRUE(std::holds_alternative<Halt>(answer.outcome));
    EXPECT_EQ(std::get<Halt>(answer.outcome), Halt(Halt::PasswordChanged{9}));
    EXPECT_TRUE(p.lines.empty());
  }
}

std::optional<Halt> read_pairs(Platform& p, JobRun& run, std::set<std::pair<std::string, std::string>> pairs) {
  auto ctx = p.context(run);
  return virtual_time::run_task<std::optional<Halt>>([&] { return read_back_passwords(ctx, run, pairs); });
}

Event read_back_line(std::string frame, std::string photo, std::vector<std::int64_t> passwords) {
  Event e;
  e.kind = ul::Kind::ReadBack;
  e.frame = std::move(frame);
  e.photo = std::move(photo);
  e.passwords = std::move(passwords);
  return e;
}

TEST(ReadBack, NewlyFiledPhotosGetOneLineNamingEveryPasswordTheyAreListedUnder) {
  {
    Platform p;
    p.passwords.file(1, kIds[0]);
    p.passwords.file(2, kIds[0]);
    auto run = run_of({{"a", {1}}});
    // Asked twice for the same pair, and once for a photo listed nowhere.
    EXPECT_FALSE(read_pairs(p, *run, {{"a", kIds[0]}, {"a", kIds[0]}, {"b", kIds[1]}}));
    EXPECT_EQ(p.lines, (std::vector<Event>{read_back_line("a", kIds[0], {1, 2}), read_back_line("b", kIds[1], {})}));
    EXPECT_EQ(run->record->reading.lock()->frame_states["a"].filed, (std::set<std::int64_t>{1, 2}));
  }
  {
    // Kept lists of passwords the pair does not concern are not read again.
    Platform p;
    p.passwords.file(2, kIds[2]);
    auto run = run_of({});
    run->record->photos_read_back.with([](auto& kept) {
      kept[2] = {kIds[2]};
      kept[3] = {kIds[0]};
    });
    EXPECT_FALSE(read_pairs(p, *run, {{"a", kIds[0]}}));
    EXPECT_EQ(p.lines, (std::vector<Event>{read_back_line("a", kIds[0], {3})}));
    EXPECT_EQ(p.standin.log("GET", "/v4/passwords/2/photos").size(), 0u);
    EXPECT_EQ(p.standin.log("GET", "/v4/passwords/1/photos").size(), 1u);
  }
  {
    // A password of the plan gone: the batch stops and writes nothing. One no plan frame uses
    // reads as listing nothing.
    Platform p;
    auto run = run_of({});
    p.listed = {1, 8};
    EXPECT_FALSE(read_pairs(p, *run, {{"a", kIds[0]}}));
    EXPECT_EQ(p.lines, (std::vector<Event>{read_back_line("a", kIds[0], {})}));
    EXPECT_EQ(run->record->photos_read_back.copy().at(8), std::vector<std::string>{}) << "remembered as listing nothing";
    p.lines.clear();
    run->record->photos_read_back.set({});
    run->record->frames_by_password[8] = {"a"};
    run->record->plan.upload.frames[0].passwords.push_back(8);
    EXPECT_EQ(read_pairs(p, *run, {{"a", kIds[0]}}), std::optional<Halt>(Halt::PasswordChanged{8}));
    EXPECT_TRUE(p.lines.empty());
  }
  {
    // One password's list does not settle: no line at all for the batch, and no halt. The lists
    // that did read are kept for the next batch.
    Platform p;
    p.passwords.file(1, kIds[0]);
    p.passwords.file(2, kIds[2]);
    p.standin.script("GET", "/v4/passwords/2/photos",
                     pexa_standin::Step::answer(pexa_standin::Reply::json(409, "{}")));
    auto run = run_of({});
    EXPECT_FALSE(read_pairs(p, *run, {{"a", kIds[0]}, {"c", kIds[2]}}));
    EXPECT_TRUE(p.lines.empty());
    EXPECT_TRUE(run->record->reading.lock()->frame_states["a"].filed.empty());
    run->record->photos_read_back.with([&](const auto& kept) {
      EXPECT_EQ(kept.count(1), 1u);
      EXPECT_EQ(kept.count(2), 0u);
    });
  }
}


// A batch reads again the lists of the passwords its frames are planned or filed under, one read
// at a time in listing order at a concurrency of 1; a failed listing or append is its outcome and
// loses no list; the batch's work items all go back with the outcome.
TEST(ReadBack, ABatchReadsItsFramesPasswordsAfreshAndHandsBackEveryItem) {
  {
    // Forget: a stale list of the frame's plan password and of a password its state is filed
    // under is read again.
    Platform p;
    p.passwords.file(1, kIds[0]);
    p.passwords.file(3, kIds[0]);
    auto run = run_of({{"a", {3}}});
    run->record->photos_read_back.with([](auto& kept) {
      kept[1] = {};
      kept[2] = {};
      kept[3] = {};
    });
    EXPECT_FALSE(read_pairs(p, *run, {{"a", kIds[0]}}));
    EXPECT_EQ(p.lines, (std::vector<Event>{read_back_line("a", kIds[0], {1, 3})}));
    EXPECT_EQ(p.standin.log("GET", "/v4/passwords/2/photos").size(), 0u);
  }
  {
    // The listing fails: its halt, nothing forgotten, nothing written.
    Platform p;
    auto run = run_of({});
    run->record->photos_read_back.with([](auto& kept) { kept[1] = {kIds[1]}; });
    auto ctx = p.context(*run);
    ctx.list_passwords = []() -> asio::awaitable<pexa_core::Result<std::vector<std::int64_t>, Halt>> {
      co_return pexa_core::err(Halt(QueueStop(QueueStop::Unreachable{})));
    };
    const std::set<std::pair<std::string, std::string>> pairs = {{"a", kIds[0]}};
    EXPECT_EQ(virtual_time::run_task<std::optional<Halt>>([&] { return read_back_passwords(ctx, *run, pairs); }),
              std::optional<Halt>(Halt(QueueStop(QueueStop::Unreachable{}))));
    EXPECT_TRUE(p.lines.empty());
    EXPECT_EQ(run->record->photos_read_back.copy().count(1), 1u);
  }
  {
    // The append fails: its halt; the lists read stay remembered.
    Platform p;
    p.passwords.file(1, kIds[0]);
    auto run = run_of({});
    auto ctx = p.context(*run);
    ctx.append_events = [](std::vector<Event>) -> asio::awaitable<std::optional<Halt>> {
      co_return Halt(QueueStop(QueueStop::Unreachable{}));
    };
    const std::set<std::pair<std::string, std::string>> pairs = {{"a", kIds[0]}};
    EXPECT_EQ(virtual_time::run_task<std::optional<Halt>>([&] { return read_back_passwords(ctx, *run, pairs); }),
              std::optional<Halt>(Halt(QueueStop(QueueStop::Unreachable{}))));
    const auto kept = run->record->photos_read_back.copy();
    EXPECT_EQ(kept.count(1), 1u);
    EXPECT_EQ(kept.count(2), 1u);
    EXPECT_EQ(kept.count(3), 1u);
  }
  {
    // Concurrency 1: reads one after another in listing order.
    Platform p;
    p.listed = {3, 1, 2};
    auto run = run_of({});
    run->record->pacing.current = 1;
    EXPECT_FALSE(read_pairs(p, *run, {{"a", kIds[0]}}));
    std::vector<std::string> paths;
    for (const auto& r : p.standin.log())
      if (r.path.find("/photos") != std::string::npos) paths.push_back(r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/v4/passwords/3/photos", "/v4/passwords/1/photos",
                                               "/v4/passwords/2/photos"}));
  }
  {
    // The batch hands back every bookkeeping pair, in request order, with the outcome.
    Platform p;
    auto run = run_of({});
    auto ctx = p.context(*run);
    ReadBackBatch batch{{{"a", kIds[0]}}, {Resume{WorkItem{std::size_t{1}}, 4}, Resume{WorkItem{std::size_t{0}}, 2}, Resume{WorkItem{std::size_t{0}}, 2}}};
    const auto expected = batch.bookkeeping;
    const auto answer = virtual_time::run_task<read_back::Batch>([&] { return start_read_back(ctx, *run, batch); });
    EXPECT_EQ(answer.bookkeeping, expected);
    EXPECT_FALSE(answer.halt);
    EXPECT_EQ(p.lines, (std::vector<Event>{read_back_line("a", kIds[0], {})}));
  }
}

// One context reads back a batch, then a password: the password is judged by the reading as the
// batch's lines left it, and a reading changed otherwise is judged afresh once the context forgets
// its index of it.
TEST(ReadBack, APasswordAfterABatchSeesTheReadingAsTheLinesLeftIt) {
  Platform p;
  p.passwords.file(1, kIds[0]);
  p.passwords.file(1, kIds[2]);
  p.passwords.file(2, kIds[2]);
  auto run = run_of({{"a", {1}}, {"b", {1}}, {"c", {2}}});
  auto ctx = p.context(*run);
  auto read = [&](std::int64_t password) {
    p.lines.clear();
    return virtual_time::run_task<read_back::Password>([&] { return read_back_password(ctx, *run, password); });
  };
  read(1);
  EXPECT_EQ(p.lines, (std::vector<Event>{due("b", kIds[1], true), due("c", kIds[2], true)}));
  const std::set<std::pair<std::string, std::string>> pairs = {{"c", kIds[2]}};
  ASSERT_FALSE(virtual_time::run_task<std::optional<Halt>>([&] { return read_back_passwords(ctx, *run, pairs); }));
  EXPECT_EQ(run->record->reading.lock()->frame_states["c"].filed, (std::set<std::int64_t>{1, 2}));
  read(1);
  EXPECT_EQ(p.lines, (std::vector<Event>{due("b", kIds[1], true)}));
  const auto folds = run->record->settled_read_backs.copy();
  std::vector<std::string> settled;
  for (const auto& entry : folds.at(1)) settled.push_back(entry.first);
  EXPECT_EQ(settled, (std::vector<std::string>{"a", "b", "c"})) << "c is filed under 1 now";

  // A frame's copy now of another photo, as the lines of its sending leave it: the reading's copy
  // places follow its frame states.
  auto copy_of = [](ul::Record& reading, const std::string& frame, const std::string& photo) {
    ul::FrameCopy& copy = *reading.frame_states[frame].copy;
    const ul::FrameCopy before = copy;
    copy.photo = photo;
    reading.places.change(frame, &before, &copy);
  };
  // "a" sent again and answered as another photo, the one listed under 2.
  copy_of(*run->record->reading.lock(), "a", kIds[2]);
  run->record->reading.lock()->frame_states["a"].filed.clear();
  forget_frames(ctx, *run);
  read(2);
  EXPECT_EQ(p.lines, (std::vector<Event>{due("a", kIds[2], true)}));

  // A line the reading took from elsewhere (a sending's) is seen without being told: "b" now
  // holds the photo listed under 2 too.
  {
    auto reading = run->record->reading.lock();
    copy_of(*reading, "b", kIds[2]);
    reading->frame_states["b"].filed.clear();
    ++reading->lines;
  }
  read(2);
  EXPECT_EQ(p.lines, (std::vector<Event>{due("a", kIds[2], true), due("b", kIds[2], true)}));
}

// The ledger read again while a password is read, into a reading put in place whole that holds
// none of the frames the password's fold was taken from: each of them is looked for in the
// reading as it now stands, found moved, and the password is not settled.
TEST(ReadBack, AReadingPutInPlaceWholeWhileThePasswordIsReadIsComparedAsItNowStands) {
  Platform p;
  p.passwords.file(1, kIds[0]);
  p.passwords.file(1, kIds[2]);
  auto run = run_of({{"a", {1}}, {"b", {1}}});
  pexa_standin::TempDir dir;  // its ledger holds no line yet
  run->record->handle = pexa_upload::ledger::UploadLedger::at(dir.path());
  asio::thread_pool blocking(1);
  bool read_again = false;
  Exchange inner = p.pool.exchange();
  Exchange exchange = [&, inner](pexa_provider::ProviderRequest request) -> asio::awaitable<pexa_provider::ProviderReply> {
    auto reading = read_ledger(blocking.get_executor(), run->record);
    read_again = (co_await std::move(reading)).ok();
    auto sending = inner(std::move(request));
    co_return co_await std::move(sending);
  };
  Requests requests{p.clock, Timing{}, std::make_shared<EngineLogin>("a", "t"),
                    std::make_shared<virtual_time::SignedIn>(), exchange, nullptr, nullptr};
  auto own = p.context(*run);
  ReadBackContext ctx{requests, p.provider, own.append_events, own.list_passwords, {}};
  const auto answer = virtual_time::run_task<read_back::Password>([&] { return read_back_password(ctx, *run, 1); });
  ASSERT_TRUE(read_again);
  EXPECT_TRUE(run->record->reading.lock()->frame_states.empty());
  ASSERT_TRUE(std::holds_alternative<read_back::Read>(answer.outcome));
  EXPECT_TRUE(p.lines.empty());
  EXPECT_FALSE(run->record->settled_read_backs.copy().contains(1));
}

// The step's look at passwords just read back through the context's index answers as a look
// through an index made afresh: whether the reading stood still since, took a line a later
// read-back wrote about a frame under an earlier password, took a sending's line, or was read
// again into the same number of lines.
TEST(ReadBack, TheLookAfterReadBacksAnswersAsAFreshLook) {
  struct Case {
    const char* what;
    std::function<void(Platform&, JobRun&, ReadBackContext&)> after;  // once 1 and 2 are settled
    std::vector<std::int64_t> picked;
  };
  const auto read = [](ReadBackContext& ctx, JobRun& run, std::int64_t password) {
    return virtual_time::run_task<read_back::Password>([&] { return read_back_password(ctx, run, password); });
  };
  const std::vector<Case> cases = {
      {"nothing since", [](Platform&, JobRun&, ReadBackContext&) {}, {}},
      {"2 read again lists a's photo: a due line about a, under 1",
       [&](Platform& p, JobRun& run, ReadBackContext& ctx) {
         p.passwords.file(2, kIds[0]);
         read(ctx, run, 2);
         ASSERT_EQ(p.lines, (std::vector<Event>{due("a", kIds[0], true)}));
       },
       {1}},
      {"a sending's line about b",
       [](Platform&, JobRun& run, ReadBackContext&) {
         auto reading = run.record->reading.lock();
         reading->frame_states["b"].copy->photo = kIds[3];
         ++reading->lines;
       },
       {1}},
      {"read again, as many lines, b filed elsewhere",
       [](Platform&, JobRun& run, ReadBackContext& ctx) {
         forget_frames(ctx, run);
         run.record->reading.lock()->frame_states["b"].filed = {3};
       },
       {1}},
  };
  for (const Case& c : cases) {
    Platform p;
    p.passwords.file(1, kIds[0]);
    p.passwords.file(1, kIds[1]);
    p.passwords.file(2, kIds[2]);
    auto run = run_of({{"a", {1}}, {"b", {1}}, {"c", {2}}});
    auto ctx = p.context(*run);
    read(ctx, *run, 1);
    read(ctx, *run, 2);
    ASSERT_TRUE(p.lines.empty()) << c.what;
    ASSERT_EQ(run->record->settled_read_backs.copy().size(), 2u) << c.what;
    c.after(p, *run, ctx);
    EXPECT_EQ(passwords_to_read_back(*run, {1, 2}, {}, {}, &ctx.frames), c.picked) << c.what;
    EXPECT_EQ(passwords_to_read_back(*run, {1, 2}, {}, {}), c.picked) << c.what << ", afresh";
  }
}

// ---- The step between batches ----

struct Batches {
  std::shared_ptr<JobRun> run = run_of({{"a", {1}}, {"b", {1}}, {"c", {2}}});
  TransferState state;
  ReadBackState read_backs;
  std::vector<std::pair<std::string, FW>> failed;
  RunBoard board{{}, [this](const std::string& frame, const FW& why) { failed.emplace_back(frame, why); }};
  std::map<std::int64_t, int> reads;
  std::function<read_back::Password(std::int64_t)> answer_password = [](std::int64_t p) {
    return read_back::Password{p, read_back::NoAnswer{}};
  };
  // The platform's albums by id with their photos; the reads and listings asked of it.
  std::map<std::int64_t, std::vector<PhotoRow>> albums;
  std::vector<std::int64_t> album_reads, listings;
  BatchOps ops() {
    BatchOps ops;
    ops.read_album = [this](std::int64_t album) -> asio::awaitable<pexa_core::Result<AlbumRead, Halt>> {
      album_reads.push_back(album);
      if (!albums.contains(album)) co_return AlbumRead{AlbumGone{}};
      co_return AlbumRead{pexa_provider::AlbumRow{album, "A", false}};
    };
    ops.list_album_photos = [this](std::int64_t album, bool own)
        -> asio::awaitable<pexa_core::Result<std::optional<std::vector<PhotoRow>>, Halt>> {
      listings.push_back(album);
      auto it = albums.find(album);
      if (it != albums.end()) co_return std::optional(it->second);
      if (own) co_return pexa_core::err(Halt(Halt::AlbumMissing{}));
      co_return std::optional<std::vector<PhotoRow>>{};
    };
    ops.read_password = [this](std::int64_t p) -> asio::awaitable<read_back::Password> {
      ++reads[p];
      co_return answer_password(p);
    };
    ops.read_batch = [](ReadBackBatch batch) -> asio::awaitable<read_back::Batch> {
      co_return read_back::Batch{std::move(batch.bookkeeping), std::nullopt};
    };
    return ops;
  }
  BatchAnswer next() {
    auto o = ops();
    return virtual_time::run_task<BatchAnswer>([&] { return next_batch(*run, state, read_backs, board, o); });
  }
  void wait(const std::string& frame) {
    state.waiting.frames[frame] = 0;
    state.waiting.order.push_back(frame);
  }
};

// Frames the reading holds that are not the plan's, named before, between and after its frames,
// give the step no password to read back and fold under none.
TEST(NextBatch, OnlyThePlansFramesGiveCandidatesAndFolds) {
  auto run = run_of({{"a", {6}}, {"c", {5}}});
  {
    auto reading = run->record->reading.lock();
    reading->frame_states.erase("b");  // a plan frame the reading holds nothing of
    for (const auto& [frame, password] : std::vector<std::pair<std::string, std::int64_t>>{
             {"0", 7}, {"a0", 8}, {"bb", 10}, {"d", 9}}) {
      ul::FrameState& state = reading->frame_states[frame];
      state.copy = ul::FrameCopy{kIds[3], frame + ".jpg", "sha", 10, {}, {}, {}, false};
      state.filed = {password};
    }
  }
  EXPECT_EQ(read_back_candidates(*run), (std::set<std::int64_t>{1, 2, 5, 6}));
  for (const auto& [password, frames] : std::vector<std::pair<std::int64_t, std::vector<std::string>>>{
           {1, {"a", "b"}}, {5, {"c"}}, {6, {"a"}}, {7, {}}, {8, {}}, {9, {}}, {10, {}}}) {
    std::vector<std::string> folded;
    for (const auto& [frame, entry] : frames_under_password(*run, password)) folded.push_back(frame);
    EXPECT_EQ(folded, frames) << "password " << password;
  }
}

TEST(NextBatch, ReadsBackInAtMostFourPassesThenGivesUpOncePerFrame) {
  Batches b;
  b.wait("a");
  b.wait("c");
  auto answer = b.next();
  EXPECT_TRUE(std::holds_alternative<batch_answer::NothingLeft>(answer));
  EXPECT_EQ(b.reads, (std::map<std::int64_t, int>{{1, 4}, {2, 4}}));
  EXPECT_EQ(b.read_backs.given_up, (std::set<std::int64_t>{1, 2}));
  const std::vector<std::pair<std::string, FW>> once = {{"a", FW{FW::Arm::FilingsWillNotRead, 0, {}}},
                                                       {"c", FW{FW::Arm::FilingsWillNotRead, 0, {}}}};
  EXPECT_EQ(b.failed, once) << "b was not waiting";
  b.next();
  EXPECT_EQ(b.failed, once) << "a later call records nothing more";
  EXPECT_EQ(b.reads, (std::map<std::int64_t, int>{{1, 4}, {2, 4}})) << "given up passwords are not read again";
}

TEST(NextBatch, APasswordWithoutAPhotoOnThePlatformIsNeverRead) {
  Batches b;
  {
    auto reading = b.run->record->reading.lock();
    reading->frame_states["c"].copy.reset();
    reading->frame_states["c"].filed.clear();
  }
  b.wait("c");
  EXPECT_TRUE(std::holds_alternative<batch_answer::NothingLeft>(b.next()));
  EXPECT_EQ(b.reads, (std::map<std::int64_t, int>{{1, 4}}));
  EXPECT_TRUE(b.failed.empty()) << "c is filed under no password given up";
}

TEST(NextBatch, SettledReadBacksEndInOnePassAndDueFramesComeBackAsWork) {
  Batches b;
  b.wait("b");
  b.answer_password = [&](std::int64_t p) {
    b.run->record->settled_read_backs.with([&](auto& s) { s[p] = frames_under_password(*b.run, p); });
    return read_back::Password{p, read_back::Read{p == 1 ? std::vector<std::string>{"b"} : std::vector<std::string>{}}};
  };
  auto answer = b.next();
  ASSERT_TRUE(std::holds_alternative<batch_answer::Work>(answer));
  const auto& work = std::get<batch_answer::Work>(answer);
  ASSERT_EQ(work.items.size(), 1u);
  EXPECT_EQ(work.items[0].key, std::optional<WorkItem>(WorkItem{std::size_t{1}}));
  EXPECT_EQ(b.reads, (std::map<std::int64_t, int>{{1, 1}, {2, 1}}));
  EXPECT_TRUE(b.failed.empty());
  EXPECT_TRUE(std::holds_alternative<batch_answer::NothingLeft>(b.next())) << "nothing changed since";
}

TEST(NextBatch, AFixMarkedDoneIsOfferedThreeTimes) {
  Batches b;
  b.run->record->frames_by_password.clear();
  for (auto& [frame, state] : b.run->record->reading.lock()->frame_states) state.filed.clear();
  b.run->record->reading.lock()->done_fixes.push_back(ul::FixEntry{"a", kIds[0], "a.jpg"});
  for (int offer = 1; offer <= 3; ++offer) {
    b.wait("a");
    auto answer = b.next();
    ASSERT_TRUE(std::holds_alternative<batch_answer::Work>(answer)) << offer;
  }
  b.wait("a");
  EXPECT_TRUE(std::holds_alternative<batch_answer::NothingLeft>(b.next())) << "no fourth offer";
  EXPECT_TRUE(b.failed.empty()) << "the fix marked done still covers its photo";
}

// ---- The albums looked over when nothing else is left ----

// No read-backs to do; frames "a", "b", "c" resolve to album 10 ("A"), which lists each frame's
// photo under its name, marked as a person's photo.
void album_set_up(Batches& b) {
  b.run->record->frames_by_password.clear();
  {
    auto reading = b.run->record->reading.lock();
    for (auto& [frame, state] : reading->frame_states) {
      state.filed.clear();
      reading->photos.insert(state.copy->photo);
    }
  }
  b.run->album_ids["a"] = 10;
  for (std::size_t i = 0; i < 3; ++i)
    b.albums[10].push_back(PhotoRow{kIds[i], std::string(1, char('a' + i)) + ".jpg", {}, {}, PhotoType::Individual});
}

// Frame "b" a group photo whose photo went into the group album 20.
void group_b_in_20(Batches& b) {
  b.run->record->plan.upload.frames[1].kind = FrameKind::Group;
  b.run->record->reading.lock()->frame_states["b"].copy->album = 20;
  b.albums[20] = {b.albums[10][1]};
  b.albums[20][0].type = PhotoType::Group;
  b.albums[10].erase(b.albums[10].begin() + 1);
}

std::vector<std::string> frames_of(const JobRun& run, const BatchAnswer& answer) {
  std::vector<std::string> out;
  if (const auto* work = std::get_if<batch_answer::Work>(&answer))
    for (const auto& item : work->items) out.push_back(item.key ? item_frame_name(run, *item.key) : "?");
  return out;
}

// Read-backs answered from another thread, as the network pool's are, the step already waiting
// when each answer comes: the later read's answer comes first, and each is taken once, in the
// order they came.
TEST(NextBatch, ReadBacksAnsweredFromAnotherThreadAreEachTakenOnceAsTheyCome) {
  Batches b;
  b.wait("b");
  b.wait("c");
  asio::thread_pool away(2);
  std::promise<void> second_answered;
  std::shared_future<void> second = second_answered.get_future().share();
  std::vector<std::int64_t> came;
  auto ops = b.ops();
  ops.read_password = [&](std::int64_t p) -> asio::awaitable<read_back::Password> {
    ++b.reads[p];
    auto reading = pexa_upload::on_executor(away.get_executor(), [p, second] {
      if (p == 1) second.wait();
    });
    co_await std::move(reading);
    b.run->record->settled_read_backs.with([&](auto& s) { s[p] = frames_under_password(*b.run, p); });
    came.push_back(p);
    if (p == 2) second_answered.set_value();
    co_return read_back::Password{p, read_back::Read{{p == 1 ? "b" : "c"}}};
  };
  auto answer = virtual_time::run_task<BatchAnswer>(
      [&] { return next_batch(*b.run, b.state, b.read_backs, b.board, ops); });
  EXPECT_EQ(came, (std::vector<std::int64_t>{2, 1}));
  EXPECT_EQ(frames_of(*b.run, answer), (std::vector<std::string>{"c", "b"}));
  EXPECT_EQ(b.reads, (std::map<std::int64_t, int>{{1, 1}, {2, 1}}));
  EXPECT_EQ(b.read_backs.in_flight, 0u);
}

TEST(NextBatch, EachAlbumIsLookedOverOnceInARunAndItsGroupMarksKept) {
  Batches b;
  album_set_up(b);
  group_b_in_20(b);
  b.run->group_photos = {kIds[0], kIds[4]};  // "a" was marked a group photo once
  EXPECT_TRUE(std::holds_alternative<batch_answer::NothingLeft>(b.next()));
  EXPECT_EQ(b.listings, (std::vector<std::int64_t>{10, 20})) << "the plan's album, then the group photo's";
  EXPECT_EQ(b.album_reads, (std::vector<std::int64_t>{10, 20})) << "neither is known in the listing window";
  EXPECT_EQ(b.state.waiting.albums, (std::set<std::int64_t>{10, 20}));
  EXPECT_EQ(b.run->group_album_photos,
            (std::map<std::int64_t, std::set<std::string>>{{10, {kIds[0], kIds[2]}}, {20, {kIds[1]}}}));
  EXPECT_EQ(b.run->group_photos, (std::set<std::string>{kIds[1], kIds[4]}))
      << "listed photos take the platform's mark; others are left as they were";

  b.albums[10].clear();
  b.wait("a");
  EXPECT_TRUE(std::holds_alternative<batch_answer::NothingLeft>(b.next())) << "every album is noted already";
  EXPECT_EQ(b.listings, (std::vector<std::int64_t>{10, 20}));
}

TEST(NextBatch, AnAlbumKnownInTheListingWindowIsListedWithoutARead) {
  Batches b;
  album_set_up(b);
  b.run->albums.seen.insert(10);
  EXPECT_TRUE(std::holds_alternative<batch_answer::NothingLeft>(b.next()));
  EXPECT_TRUE(b.album_reads.empty());
  EXPECT_EQ(b.listings, (std::vector<std::int64_t>{10}));
}

TEST(NextBatch, FramesTheAlbumDoesNotShowAsExpectedAreOfferedAgain) {
  struct Case {
    const char* what;
    std::function<void(Batches&)> set_up;
    std::vector<std::string> again;
    std::int64_t album = 10;  // the album concerned when a frame is offered again
  };
  auto sent_c_as = [](Batches& b, std::string name, std::int64_t album) {
    b.run->record->reading.lock()->frame_states["c"].unconfirmed.push_back({std::move(name), album, 1});
  };
  const std::vector<Case> cases = {
      {"a waiting frame whose photo the album lacks",
       [](Batches& b) {
         b.albums[10].erase(b.albums[10].begin());
         b.wait("a");
       },
       {"a"}},
      {"a frame not waiting whose photo the album lacks", [](Batches& b) { b.albums[10].erase(b.albums[10].begin()); },
       {}},
      {"a waiting frame whose photo is listed", [](Batches& b) { b.wait("a"); }, {}},
      {"a person's photo marked a group photo",
       [](Batches& b) {
         b.albums[10][0].type = PhotoType::Group;
         b.wait("a");
       },
       {"a"}},
      {"a group photo marked a person's photo",
       [](Batches& b) {
         b.run->record->plan.upload.frames[1].kind = FrameKind::Group;
         b.wait("b");
       },
       {"b"}},
      {"a group photo without a mark",
       [](Batches& b) {
         b.run->record->plan.upload.frames[1].kind = FrameKind::Group;
         b.albums[10][1].type = PhotoType::Other;
         b.wait("b");
       },
       {}},
      {"a photo under a name the frame was sent under that the ledger does not know",
       [&](Batches& b) {
         sent_c_as(b, "c.jpg", 10);
         b.albums[10].push_back(PhotoRow{kIds[3], "C.JPG", {}, {}, PhotoType::Individual});
         b.wait("c");
       },
       {"c"}},
      {"the same, from a sending still open",
       [](Batches& b) {
         b.run->record->reading.lock()->frame_states["c"].pending = ul::Pending{"c2.jpg", "sha", 10, {}, {}, false};
         b.albums[10].push_back(PhotoRow{kIds[3], "c2.jpg", {}, {}, PhotoType::Individual});
         b.wait("c");
       },
       {"c"}},
      {"the only photo under the name is the frame's own",
       [&](Batches& b) {
         sent_c_as(b, "c.jpg", 10);
         b.wait("c");
       },
       {}},
      {"the photo under the name is already to be fixed",
       [&](Batches& b) {
         sent_c_as(b, "c.jpg", 10);
         b.albums[10].push_back(PhotoRow{kIds[3], "c.jpg", {}, {}, PhotoType::Individual});
         b.run->record->reading.lock()->open_fixes.push_back(ul::FixEntry{"c", kIds[3], "c.jpg"});
         b.wait("c");
       },
       {}},
      {"the sending went into another album",
       [&](Batches& b) {
         sent_c_as(b, "c.jpg", 30);
         b.albums[10].push_back(PhotoRow{kIds[3], "c.jpg", {}, {}, PhotoType::Individual});
         b.wait("c");
       },
       {}},
      {"a group photo's album that read as not found holds no photos",
       [](Batches& b) {
         group_b_in_20(b);
         b.albums.erase(20);
         b.wait("b");
       },
       {"b"},
       20},
  };
  for (const auto& c : cases) {
    Batches b;
  album_set_up(b);
    c.set_up(b);
    const BatchAnswer answer = b.next();
    EXPECT_EQ(frames_of(*b.run, answer), c.again) << c.what;
    if (c.again.empty()) {
      EXPECT_TRUE(std::holds_alternative<batch_answer::NothingLeft>(answer)) << c.what;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<batch_answer::Work>(answer)) << c.what;
    EXPECT_EQ(std::get<batch_answer::Work>(answer).albums, std::set<std::int64_t>{c.album}) << c.what;
    EXPECT_TRUE(b.failed.empty()) << c.what;
  }
}

// Each frame's names are looked up among the album's unowned photos, gathered once, rather than
// matched against every listed row: looking over an album of 6,000 photos, every frame sent into
// it once under its own name, ends in a small part of what matching every pair takes (minutes on
// this build, where the look takes well under a second), and finds the one photo nobody owns.
TEST(NextBatch, LookingOverALargeAlbumDoesNotMatchEveryFrameAgainstEveryRow) {
  constexpr std::size_t kPhotos = 6'000;
  auto record = std::make_shared<RunRecord>();
  for (std::size_t i = 0; i < kPhotos; ++i)
    record->plan.upload.frames.push_back({"f" + std::to_string(i), {1}, "A", 0, {}, FrameKind::Person});
  run_fixtures::index_frames(*record);
  record->frames_by_password.clear();
  Batches b;
  b.run = std::make_shared<JobRun>(record);
  b.run->album_ids["a"] = 10;
  {
    auto reading = record->reading.lock();
    for (std::size_t i = 0; i < kPhotos; ++i) {
      const std::string frame = "f" + std::to_string(i), photo = "p" + std::to_string(i);
      ul::FrameState& state = reading->frame_states[frame];
      state.copy = ul::FrameCopy{photo, frame + ".jpg", "sha", 10, {}, {}, {}, false};
      state.unconfirmed.push_back({frame + ".jpg", 10, 1});
      reading->photos.insert(photo);
      b.albums[10].push_back(PhotoRow{photo, frame + ".jpg", {}, {}, PhotoType::Individual});
    }
  }
  b.albums[10].push_back(PhotoRow{"stray", "F17.JPG", {}, {}, PhotoType::Individual});
  b.wait("f17");
  const auto began = std::chrono::steady_clock::now();
  const BatchAnswer answer = b.next();
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(frames_of(*b.run, answer), std::vector<std::string>{"f17"});
  EXPECT_LT(took, std::chrono::seconds(20));
}

// An album's frames lie in runs among other albums' frames in name order: next to each other, a
// few apart, many apart, at the ends, with frames of the reading outside the plan and of the plan
// without a state between them. Album 10 lists none of its photos and each of its waiting frames
// is offered again, every one and no other, whether only the frames with a copy in it are looked
// at or, with a photo nobody owns in its listing, every frame of the plan.
TEST(NextBatch, EveryFrameOfAnAlbumSpreadAmongOthersIsLookedAt) {
  const std::set<int> in_10 = {0, 1, 2, 4, 9, 10, 11, 12, 13, 14, 15, 16, 22, 40, 46, 47, 59};
  std::vector<std::string> expected;
  for (int i : in_10) expected.push_back("f" + std::to_string(100 + i));
  for (bool stray : {false, true}) {
    auto record = std::make_shared<RunRecord>();
    for (int i = 0; i < 60; ++i)
      record->plan.upload.frames.push_back(
          {"f" + std::to_string(100 + i), {1}, in_10.contains(i) ? "A" : "B", 0, {}, FrameKind::Person});
    run_fixtures::index_frames(*record);
    record->frames_by_password.clear();
    Batches b;
    b.run = std::make_shared<JobRun>(record);
    b.run->album_ids["a"] = 10;
    b.run->album_ids["b"] = 11;
    b.albums[10] = {};
    b.albums[11] = {};
    {
      auto reading = record->reading.lock();
      auto add = [&](const std::string& frame, std::int64_t album) {
        const std::string photo = "p-" + frame;
        reading->frame_states[frame].copy = ul::FrameCopy{photo, frame + ".jpg", "sha", album, {}, {}, {}, false};
        reading->photos.insert(photo);
        if (album == 11) b.albums[11].push_back(PhotoRow{photo, frame + ".jpg", {}, {}, PhotoType::Individual});
      };
      for (int i = 0; i < 60; ++i) {
        const std::string frame = "f" + std::to_string(100 + i);
        if (i == 30 || i == 50) continue;  // plan frames the reading holds nothing of
        add(frame, in_10.contains(i) ? 10 : 11);
        b.wait(frame);
      }
      for (const char* outside : {"f099", "f103x", "f122x", "f150x", "f160"}) add(outside, 10);
    }
    if (stray) b.albums[10].push_back(PhotoRow{"stray", "nobody.jpg", {}, {}, PhotoType::Individual});
    const BatchAnswer answer = b.next();
    EXPECT_EQ(frames_of(*b.run, answer), expected) << (stray ? "every plan frame looked at" : "the album's frames");
    ASSERT_TRUE(std::holds_alternative<batch_answer::Work>(answer));
    EXPECT_EQ(std::get<batch_answer::Work>(answer).albums, std::set<std::int64_t>{10});
  }
}

TEST(NextBatch, AGroupAlbumThePlatformDeletedHaltsTheStep) {
  Batches b;
  album_set_up(b);
  group_b_in_20(b);
  b.albums.erase(20);
  b.run->albums.seen.insert(20);  // known from the listing window: listed without a read
  b.albums[10].erase(b.albums[10].begin());
  b.wait("a");
  const BatchAnswer answer = b.next();
  ASSERT_TRUE(std::holds_alternative<Halt>(answer));
  EXPECT_EQ(std::get<Halt>(answer), Halt(Halt::AlbumMissing{}));
  EXPECT_EQ(b.listings, (std::vector<std::int64_t>{10, 20}));
  EXPECT_FALSE(b.state.waiting.albums.contains(20));
}

}  // namespace
