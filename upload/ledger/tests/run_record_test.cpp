#include <gtest/gtest.h>

#include "platform/faults.hpp"
#include "platform/tests/temp_dir.hpp"
#include "store/scan/hidden.hpp"
#include "store/tests/test_files.hpp"
#include "upload/ledger/record_files.hpp"
#include "upload/ledger/run_record.hpp"
#include "upload/tests/run_fixtures.hpp"
#include "tests/support/text.hpp"

#include <array>
#include <thread>

namespace pexa_upload::engine {
namespace {

using pexa_platform::testing::TempDir;
using pexa_provider::PlannedFrame;
using pexa_scan::sources::Catalog;
using pexa_scan::sources::SourceEntry;
namespace fs = std::filesystem;

PlannedFrame frame(std::string name, std::vector<std::int64_t> passwords) {
  PlannedFrame f;
  f.frame = std::move(name);
  f.passwords = std::move(passwords);
  return f;
}

SourceEntry source(fs::path path, std::string photo, bool held = false) {
  SourceEntry e;
  e.path = std::move(path);
  e.photo = std::move(photo);
  e.held = held;
  return e;
}

// A commit row's path and the digit its digests are spelled with.
struct PathRow {
  fs::path path;
  char digest;
};

// The digests a row of `digest` carries (`rows_reader`): before, 64 of it; after, 63 of it and an "f".
RecordedDigests digests_of(char digest) { return RecordedDigests{std::string(64, digest), std::string(63, digest) + "f"}; }

// The commit rows of `rows`, in their order, as the record's reader answers them.
RecordedReader rows_reader(std::vector<PathRow> rows) {
  return [rows = std::move(rows)](const fs::path&) -> RecordedRows {
    std::vector<pexa_store::ledger::LedgerRow> made;
    for (const PathRow& r : rows) {
      auto& row = made.emplace_back();
      row.photo = r.path.string();
      row.before.sha256 = std::string(64, r.digest);
      row.after.sha256 = std::string(63, r.digest) + "f";
    }
    return std::make_shared<const std::vector<pexa_store::ledger::LedgerRow>>(std::move(made));
  };
}

class RunRecordTest : public ::testing::Test {
 protected:
  TempDir dir;
  BuildInput input() {
    BuildInput in;
    in.job.id = 1234;
    in.plan = job_key(1234);
    in.handle = ledger::UploadLedger::at(dir.path());
    return in;
  }
};

TEST_F(RunRecordTest, AFreshRecordAndASurveysRecordHoldTheEnginesSettings) {
  auto record = build_frames(input());
  EXPECT_EQ(record->pacing_copy(), (pace::Concurrency{10, 10, 0, 5000}));
  EXPECT_EQ(record->budget_total, 524'288u);
  EXPECT_EQ(record->byte_budget->available(), 524'288u);
  EXPECT_EQ(record->refresh_limit, 1u);
  EXPECT_EQ(record->hashing->total(), 1u);
  EXPECT_FALSE(record->requests);
  EXPECT_FALSE(record->stop_flag);
  EXPECT_FALSE(record->stop_asked());
  EXPECT_FALSE(clone_reading(*record));
  EXPECT_FALSE(record->run_mark.load());
  EXPECT_EQ(record->code_prefix, "CODE=");
  EXPECT_EQ(record->shared_count->load(), 0u);
  EXPECT_EQ(record->scan_dir(), dir.path());
  // No "sources.json", no "hidden.jsonl": no catalog, nothing hidden, no failure.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(record->catalog));
  EXPECT_TRUE(record->copies.empty());
  EXPECT_EQ(record->hidden, Hidden(std::set<std::string>{}));

  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto survey = survey_record(input(), flag);
  EXPECT_EQ(survey->refresh_limit, 3u);
  EXPECT_EQ(survey->hashing->total(), 3u);
  ASSERT_TRUE(survey->requests);
  EXPECT_EQ(survey->requests->total(), 10u);
  EXPECT_FALSE(survey->stop_asked());
  flag->store(true);
  EXPECT_TRUE(survey->stop_asked());

  auto zero = input();
  zero.settings.concurrency = 0;
  auto at_least_one = survey_record(std::move(zero), flag);
  EXPECT_EQ(at_least_one->pacing_copy().current, 1u);
  EXPECT_EQ(at_least_one->requests->total(), 1u);
}

TEST(RunRecordSettings, RateWindowAndByteBudgetAreCountedAndBounded) {
  struct Window {
    std::uint64_t seconds;
    std::uint32_t nanos;
    std::int64_t ms;
  };
  for (const auto& c : std::vector<Window>{{5, 0, 5000},
                                           {0, 999'999, 0},
                                           {1, 2'500'000, 1002},
                                           {~0ULL, 0, std::numeric_limits<std::int64_t>::max()},
                                           {9'223'372'036'854'775ULL, 999'000'000, std::numeric_limits<std::int64_t>::max()}}) {
    EXPECT_EQ(rate_window_ms(Settings{10, c.seconds, c.nanos, 0}), c.ms) << c.seconds << "s " << c.nanos << "ns";
  }
  struct Budget {
    std::uint64_t bytes;
    std::uint32_t permits;
  };
  for (const auto& c : std::vector<Budget>{{536'870'912, 524'288},
                                           {0, 1},
                                           {1, 1},
                                           {1024, 1},
                                           {1025, 2},
                                           {~0ULL, 4'294'967'295u}}) {
    EXPECT_EQ(budget_permits(c.bytes), c.permits) << c.bytes;
  }
}

TEST(RunRecordPlan, TheEmptyPlanOfAJobHasOneAlbumNamedByItsId) {
  const auto plan = job_key(1234);
  EXPECT_EQ(plan.upload.job, 1234);
  EXPECT_EQ(plan.upload.one_album, "1234");
  EXPECT_TRUE(plan.upload.frames.empty());
  EXPECT_TRUE(plan.upload.raws.empty());
  EXPECT_FALSE(plan.press);
  EXPECT_TRUE(plan.paths.empty());
  EXPECT_TRUE(plan.folder.empty());
}

TEST_F(RunRecordTest, FramesAreIndexedByTextAndByPassword) {
  auto in = input();
  in.plan.upload.frames = {frame("a.jpg", {7, 8}), frame("b.jpg", {7, 7}), frame("a.jpg", {9}), frame("g.jpg", {})};
  auto record = build_frames(std::move(in));
  EXPECT_EQ(record->frames_by_key, (std::map<std::string, FramePlace>{
                                       {"a.jpg", {2, {9}}},  // the later of two equal texts
                                       {"b.jpg", {1, {7, 7}}},
                                       {"g.jpg", {3, {}}},
                                   }));
  EXPECT_EQ(record->frames_by_password, (std::map<std::int64_t, std::vector<std::string>>{
                                            {7, {"a.jpg", "b.jpg", "b.jpg"}},
                                            {8, {"a.jpg"}},
                                            {9, {"a.jpg"}},
                                        }));
  auto empty = build_frames(input());
  EXPECT_TRUE(empty->frames_by_key.empty());
  EXPECT_TRUE(empty->frames_by_password.empty());
}

TEST_F(RunRecordTest, CopiesListEachPhotosFilesUnderARootInCatalogOrder) {
  const fs::path root = dir / "shoot";
  const fs::path other = dir / "second";
  Catalog catalog = Catalog::fresh(root);
  catalog.add_root(other);
  catalog.sources["1"] = source(root / "a.jpg", "P1");
  catalog.sources["2"] = source(other / "a.jpg", "P1");
  catalog.sources["3"] = source(root / "held.jpg", "P2", true);
  catalog.sources["4"] = source(dir / "shooting" / "out.jpg", "P3");  // a name that only starts like a root
  catalog.sources["5"] = source(root / "b.jpg", "P4");
  ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, dir.path()).ok());

  auto record = build_frames(input());
  ASSERT_TRUE(std::holds_alternative<CatalogHeld>(record->catalog));
  std::map<std::string, std::vector<fs::path>> paths;
  for (const auto& [photo, entries] : record->copies)
    for (const auto& e : entries) paths[photo].push_back(e.path);
  EXPECT_EQ(paths, (std::map<std::string, std::vector<fs::path>>{
                       {"P1", {root / "a.jpg", other / "a.jpg"}},
                       {"P4", {root / "b.jpg"}},
                   }));
}

// Records read while the catalog stands as it was take the copies the first made from it, one map
// for all; a catalog written again, or another job's, has its own made from what it lists.
TEST_F(RunRecordTest, RecordsReadFromOneCatalogShareItsCopiesAndACatalogWrittenAgainHasItsOwn) {
  const fs::path root = dir / "shoot";
  Catalog catalog = Catalog::fresh(root);
  catalog.sources["1"] = source(root / "a.jpg", "P1");
  catalog.sources["2"] = source(root / "b.jpg", "P2");
  ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, dir.path()).ok());
  TempDir other;
  Catalog elsewhere = Catalog::fresh(other / "shoot");
  elsewhere.sources["1"] = source(other / "shoot" / "c.jpg", "P3");
  ASSERT_TRUE(pexa_scan::sources::write_catalog(elsewhere, other.path()).ok());
  const auto listed = [](const RunRecord& record) {
    std::map<std::string, std::vector<fs::path>> paths;
    for (const auto& [photo, entries] : record.copies)
      for (const auto& e : entries) paths[photo].push_back(e.path);
    return paths;
  };
  const auto other_input = [&] {
    BuildInput in = input();
    in.handle = ledger::UploadLedger::at(other.path());
    return in;
  };

  const auto first = build_frames(input());
  const auto second = build_frames(input());
  EXPECT_EQ(first->copies_held, second->copies_held);
  EXPECT_EQ(listed(*second), (std::map<std::string, std::vector<fs::path>>{{"P1", {root / "a.jpg"}}, {"P2", {root / "b.jpg"}}}));

  const auto another = build_frames(other_input());
  EXPECT_NE(another->copies_held, first->copies_held);
  EXPECT_EQ(listed(*another), (std::map<std::string, std::vector<fs::path>>{{"P3", {other / "shoot" / "c.jpg"}}}));

  catalog.sources["3"] = source(root / "c.jpg", "P2");
  ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, dir.path()).ok());
  const auto again = build_frames(input());
  EXPECT_NE(again->copies_held, first->copies_held);
  EXPECT_EQ(listed(*again), (std::map<std::string, std::vector<fs::path>>{{"P1", {root / "a.jpg"}},
                                                                          {"P2", {root / "b.jpg", root / "c.jpg"}}}));
  // What the earlier records took stays as they read it.
  EXPECT_EQ(listed(*first), (std::map<std::string, std::vector<fs::path>>{{"P1", {root / "a.jpg"}}, {"P2", {root / "b.jpg"}}}));
}

// The commit ledger's rows are taken from the ledger's reader alone: a build opens none of the
// job's source versions (a file as long as the catalog at a large job's size).
TEST_F(RunRecordTest, ABuildLeavesTheSourceVersionsUnread) {
  pexa_store::testing::put(dir / "source-versions.json", "{}");
  auto in = input();
  bool asked = false;
  in.recorded = [&](const fs::path&) -> RecordedRows {
    asked = true;
    return run_fixtures::recorded_rows({}, "", "");
  };
  pexa_platform::faults::arm({});
  build_frames(std::move(in));
  const auto calls = pexa_platform::faults::disarm();
  EXPECT_TRUE(asked);
  EXPECT_FALSE(calls.empty());
  for (const auto& call : calls)
    EXPECT_NE(call.path.filename(), "source-versions.json") << pexa_platform::faults::call_name(call.call);
}

TEST_F(RunRecordTest, UnreadableFilesDegradeWithoutFailingTheBuild) {
  pexa_store::testing::put(dir / "sources.json", "{\"version\":1");
  pexa_store::testing::put(dir / "hidden.jsonl", "not a line\n{\"photo\":\"x\",\"hidden\":true,\"at_ms\":1}\n");
  auto in = input();
  in.recorded = [](const fs::path&) -> RecordedRows { return pexa_core::err(std::string("will not read")); };
  auto record = build_frames(std::move(in));
  EXPECT_TRUE(std::holds_alternative<CatalogUnreadable>(record->catalog));
  EXPECT_TRUE(record->copies.empty());
  EXPECT_TRUE(record->recorded_digests().empty());
  EXPECT_EQ(record->hidden, Hidden(HiddenUnreadable{}));
}

TEST_F(RunRecordTest, HiddenPhotosAreKept) {
  ASSERT_TRUE(pexa_store::scan::append_hidden(dir.path(), {{"p1", true, 1}, {"p2", true, 2}, {"p1", false, 3}}).ok());
  auto record = build_frames(input());
  EXPECT_EQ(record->hidden, Hidden(std::set<std::string>{"p2"}));
}

// The commit ledger's rows are kept only for the catalog's copies, the only files a frame's
// source is chosen among: a row of a held file, of a file outside the catalog, or of any file
// where there is no catalog is not kept. A row is found for its copy however either spells the
// path, and kept under the copy's spelling.
TEST_F(RunRecordTest, RecordedRowsAreKeptForTheCatalogsCopiesOnly) {
  const fs::path root = dir / "shoot";
  struct Case {
    const char* what;
    bool catalog;
    std::vector<fs::path> kept;
  };
  const std::vector<Case> cases = {
      {"with a catalog", true, {root / "a.jpg", root / "b.jpg", root / "./d.jpg"}},
      {"without one", false, {}},
  };
  for (const Case& c : cases) {
    TempDir scan;
    if (c.catalog) {
      Catalog catalog = Catalog::fresh(root);
      catalog.sources["1"] = source(root / "a.jpg", "P1");
      catalog.sources["2"] = source(root / "b.jpg", "P1");
      catalog.sources["3"] = source(root / "held.jpg", "P2", true);
      catalog.sources["4"] = source(root / "c.jpg", "P3");
      catalog.sources["5"] = source(root / "./d.jpg", "P4");
      ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, scan.path()).ok());
    }
    BuildInput in;
    in.plan = job_key(1234);
    in.handle = ledger::UploadLedger::at(scan.path());
    in.recorded = [&](const fs::path&) -> RecordedRows {
      std::vector<fs::path> paths;
      for (const char* name : {"a.jpg", "./b.jpg", "d.jpg", "held.jpg", "elsewhere.jpg"}) paths.push_back(root / name);
      return run_fixtures::recorded_rows(paths, std::string(64, 'a'), std::string(64, 'b'));
    };
    auto record = build_frames(std::move(in));
    std::vector<fs::path> kept;
    for (const auto& [path, digests] : record->recorded_digests()) {
      kept.push_back(path);
      EXPECT_EQ(digests, (RecordedDigests{std::string(64, 'a'), std::string(64, 'b')})) << path;
    }
    EXPECT_EQ(kept, c.kept) << c.what;
  }
}

// A copy's digests are those of its path's latest row, whatever rows of the path come before it
// and however each spells the path; rows of other paths between them, or in no order of the
// paths, change nothing; nor does a copy listed after those whose paths come after its own.
TEST_F(RunRecordTest, ACopysDigestsAreThoseOfItsPathsLatestRow) {
  const fs::path root = dir / "shoot";
  Catalog catalog = Catalog::fresh(root);
  catalog.sources["1"] = source(root / "a.jpg", "P1");
  catalog.sources["2"] = source(root / "b.jpg", "P1");
  catalog.sources["3"] = source(root / "c" / "d.jpg", "P2");
  catalog.sources["4"] = source(root / "c-d.jpg", "P3");
  catalog.sources["5"] = source(root / "0.jpg", "P4");
  ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, dir.path()).ok());
  const std::vector<PathRow> rows = {
      {root / "c-d.jpg", '1'}, {root / "b.jpg", '2'},    {root / "a.jpg", '3'},   {root / "c" / "d.jpg", '4'},
      {root / "./a.jpg", '5'}, {root / "gone.jpg", '6'}, {root / "c//d.jpg", '7'}, {root / "b.jpg", '8'},
      {root / "a.jpg", '9'},   {root / "0.jpg", '0'},
  };
  auto in = input();
  in.recorded = rows_reader(rows);
  const auto record = build_frames(std::move(in));
  const auto digests = digests_of;
  EXPECT_EQ(record->recorded_digests(), (RecordedByPath{{root / "0.jpg", digests('0')},
                                              {root / "a.jpg", digests('9')},
                                              {root / "b.jpg", digests('8')},
                                              {root / "c" / "d.jpg", digests('7')},
                                              {root / "c-d.jpg", digests('1')}}));
}

// The digests by their paths' keys, as the copy choices look them up, are the ordered map's, key
// for key: each copy's path's latest row, a copy spelled otherwise than its key (".", "//") found
// under its key, the rows of other paths and the copies no row names left out.
TEST_F(RunRecordTest, TheDigestsByKeyAreTheOrderedDigestsKeyForKey) {
  const fs::path root = dir / "shoot";
  Catalog catalog = Catalog::fresh(root);
  // Each source's key, its path under the root and its photo.
  const std::vector<std::array<std::string, 3>> sources = {
      {"1", "a.jpg", "P1"}, {"2", "b.jpg", "P1"}, {"3", "c/d.jpg", "P2"},
      {"4", "./e.jpg", "P3"}, {"5", "f//g.jpg", "P4"}, {"6", "none.jpg", "P5"},
  };
  for (const auto& [key, path, photo] : sources) catalog.sources[key] = source(root / path, photo);
  ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, dir.path()).ok());
  const std::vector<PathRow> rows = {
      {root / "b.jpg", '1'},   {root / "e.jpg", '2'},     {root / "a.jpg", '3'}, {root / "gone.jpg", '4'},
      {root / "c/./d.jpg", '5'}, {root / "f" / "g.jpg", '6'}, {root / "a.jpg", '7'}, {root / "./e.jpg", '8'},
  };
  auto in = input();
  in.recorded = rows_reader(rows);
  const auto record = build_frames(std::move(in));
  ASSERT_TRUE(record->recorded_from);
  RecordedByKey by_key;
  recorded_by_key_of_copies(record->copies, *record->recorded_from, by_key);
  std::map<std::string, RecordedDigests> keyed(by_key.digests.begin(), by_key.digests.end());
  std::map<std::string, RecordedDigests> ordered;
  for (const auto& [path, digests] : record->recorded_digests())
    ordered.emplace(pexa_photo::file_stamp::path_key(path), digests);
  const auto digests = digests_of;
  const std::map<std::string, RecordedDigests> expected = {
      {(root / "a.jpg").string(), digests('7')},     {(root / "b.jpg").string(), digests('1')},
      {(root / "c" / "d.jpg").string(), digests('5')}, {(root / "e.jpg").string(), digests('8')},
      {(root / "f" / "g.jpg").string(), digests('6')},
  };
  EXPECT_EQ(ordered, expected);
  EXPECT_EQ(keyed, expected);
}

// A build takes the digests of the copies' rows from the commit ledger's rows where the job's
// commit reading keeps them, and from no copy of them: every survey and every run builds a record,
// and a day's ledger holds a row for each of tens of thousands of photos.
TEST_F(RunRecordTest, ABuildReadsTheCommitRowsWhereTheCommitReadingKeepsThem) {
  const fs::path root = dir / "shoot";
  Catalog catalog = Catalog::fresh(root);
  catalog.sources["1"] = source(root / "a.jpg", "P1");
  ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, dir.path()).ok());
  std::string lines;
  for (const char* name : {"a.jpg", "elsewhere.jpg"}) {
    pexa_store::ledger::LedgerRow row;
    row.photo = (root / name).string();
    row.before.sha256 = std::string(64, 'a');
    row.after.sha256 = std::string(64, 'b');
    lines += pexa_store::ledger::row_line(row);
  }
  pexa_store::testing::put(dir / "commit.jsonl", lines);
  const auto kept = pexa_embed::ledger::read_indexed(dir.path());
  ASSERT_TRUE(kept.ok());
  const RecordedReader reader = commit_rows_reader();
  const auto read = reader(dir.path());
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->get(), (*kept)->rows.get());
  auto in = input();
  in.recorded = reader;
  const auto record = build_frames(std::move(in));
  EXPECT_EQ(record->recorded_digests(), (RecordedByPath{{root / "a.jpg", RecordedDigests{std::string(64, 'a'), std::string(64, 'b')}}}));
}

}  // namespace
}  // namespace pexa_upload::engine

namespace pexa_upload::engine {
namespace {

TEST(RunRecordTallies, AFreshRecordHasNoFramesAndEmptyTallies) {
  pexa_platform::testing::TempDir dir;
  BuildInput in;
  in.plan = job_key(7);
  in.handle = ledger::UploadLedger::at(dir.path());
  auto record = build_frames(std::move(in));
  EXPECT_TRUE(record->reading.with([](const ledger::Record& r) { return r.frame_states.empty() && !r.in_progress; }));
  EXPECT_EQ(record->press.load(), 0u);
  EXPECT_EQ(record->clock.copy(), RunClock{});
  EXPECT_FALSE(record->first_sent.get());
  EXPECT_EQ(record->spent_marks.copy(), SpentMarks{});
  EXPECT_EQ(record->flight.copy().in_flight, 0u);
  EXPECT_TRUE(record->frames_in_flight.copy().empty());
  EXPECT_TRUE(record->did_not_settle.copy().empty());
  EXPECT_TRUE(record->failed_filings.copy().empty());
  EXPECT_TRUE(record->last_status.copy().empty());
  EXPECT_TRUE(record->awaiting_stored_check.copy().empty());
  EXPECT_TRUE(record->photos_read_back.copy().empty());
  EXPECT_TRUE(record->settled_read_backs.copy().empty());
  EXPECT_TRUE(record->event_counts.copy().empty());
  EXPECT_FALSE(clone_frame(*record, "a.jpg"));
  EXPECT_FALSE(recorded_sha256(*record, "a.jpg"));
}

TEST(RunRecordTallies, AFramesRecordedDigestIsTheOneItWasLastSentOrAdoptedUnder) {
  pexa_platform::testing::TempDir dir;
  BuildInput in;
  in.handle = ledger::UploadLedger::at(dir.path());
  auto record = build_frames(std::move(in));
  const std::string photo = "0a0b0c0d-0000-4000-8000-00000000000a";
  {
    auto held = record->ledger_lock();
    ledger::Event sending;
    sending.kind = ledger::Kind::Sending;
    sending.frame = "a.jpg";
    sending.name = "a.jpg";
    sending.sha256 = std::string(64, '1');
    held->apply(sending, 1);
    ledger::Event adopted;
    adopted.kind = ledger::Kind::Adopted;
    adopted.frame = "b.jpg";
    adopted.photo = photo;
    adopted.name = "b.jpg";
    adopted.sha256 = std::string(64, '2');
    held->apply(adopted, 2);
  }
  // A sending without its answer sent nothing yet.
  EXPECT_FALSE(recorded_sha256(*record, "a.jpg"));
  ASSERT_TRUE(clone_frame(*record, "a.jpg"));
  EXPECT_TRUE(std::holds_alternative<ledger::Pending>(clone_frame(*record, "a.jpg")->pending));
  EXPECT_EQ(recorded_sha256(*record, "b.jpg"), std::string(64, '2'));
  EXPECT_FALSE(recorded_sha256(*record, "B.jpg"));  // frames are compared byte for byte
  {
    auto held = record->ledger_lock();
    ledger::Event answered;
    answered.kind = ledger::Kind::Answered;
    answered.frame = "a.jpg";
    answered.photo = photo;
    held->apply(answered, 3);
  }
  EXPECT_EQ(recorded_sha256(*record, "a.jpg"), std::string(64, '1'));
}

TEST(RunRecordTallies, TheFirstSentInstantIsSetOnceAcrossThreads) {
  SetOnce cell;
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  const auto base = std::chrono::steady_clock::time_point{} + std::chrono::seconds(100);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      if (cell.set(base + std::chrono::milliseconds(i))) ++winners;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners.load(), 1);
  ASSERT_TRUE(cell.get());
  EXPECT_FALSE(cell.set(base - std::chrono::seconds(1)));
  EXPECT_GE(*cell.get(), base);
}

TEST(RunRecordTallies, ActiveTimeAddsTheOpenSpellToTheKeptOnes) {
  using std::chrono::milliseconds;
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::seconds(10);
  FlightClock idle{0, std::nullopt, milliseconds(300)};
  EXPECT_EQ(idle.active(t0), milliseconds(300));
  FlightClock busy{2, t0, milliseconds(300)};
  EXPECT_EQ(busy.active(t0 + milliseconds(50)), milliseconds(350));
  EXPECT_EQ(busy.active(t0 - milliseconds(50)), milliseconds(300));  // a clock read before the spell began
}

TEST(RunRecordTallies, TalliesChangedFromManyThreadsLoseNothing) {
  pexa_platform::testing::TempDir dir;
  BuildInput in;
  in.handle = ledger::UploadLedger::at(dir.path());
  auto record = build_frames(std::move(in));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        const std::string frame = pexa_test::cat("f", i % 10);
        record->event_counts.with([&](auto& counts) { ++counts[frame]; });
        record->frames_in_flight.with([&](auto& set) { set.insert(frame + "/" + std::to_string(t)); });
        auto held = record->ledger_lock();
        ledger::Event e;
        e.kind = ledger::Kind::Sending;
        e.frame = frame;
        held->apply(e, i);
      }
    });
  for (auto& th : threads) th.join();
  const auto counts = record->event_counts.copy();
  ASSERT_EQ(counts.size(), 10u);
  for (const auto& [frame, n] : counts) EXPECT_EQ(n, 200u) << frame;
  EXPECT_EQ(record->frames_in_flight.copy().size(), 40u);
  EXPECT_EQ(record->reading.with([](const ledger::Record& r) { return r.frame_states.size(); }), 10u);
}

}  // namespace
}  // namespace pexa_upload::engine

namespace pexa_upload::engine {
namespace {

TEST(RunRecordTallies, StartTimings) {
  using std::chrono::milliseconds;
  const RunClock::Instant t0{std::chrono::hours(1)};
  auto at = [&](std::int64_t ms) { return std::optional<RunClock::Instant>(t0 + milliseconds(ms)); };
  const std::optional<RunClock::Instant> none;
  struct Case {
    const char* what;
    RunClock clock;
    std::int64_t first_sent;
    std::optional<StartedShown> shown;
  };
  const std::vector<Case> cases = {
      {"never began", {at(0), none, none, none, none}, 10, std::nullopt},
      {"surveyed, every mark", {at(0), at(100), at(300), at(600), at(1'000)}, 1'500,
       StartedShown{100, 7, 200, 400, 300 + 500, 1'500}},
      {"no survey: the run's beginning is the start", {none, at(100), at(300), at(600), none}, 1'500,
       StartedShown{std::nullopt, 7, 200, 0, 300 + 900, 1'400}},
      {"left not settled: mark 3 is the total", {none, at(0), at(50), none, at(70)}, 100,
       StartedShown{std::nullopt, 7, 50, 0, 50, 100}},
      {"marks out of order are kept between their neighbours", {at(0), at(500), at(100), at(900), at(200)}, 400,
       StartedShown{400, 7, 0, 0, 0, 400}},
      {"an instant before the start counts 0", {at(1'000), at(0), none, none, none}, 1'200,
       StartedShown{0, 7, 0, 0, 200, 200}},
  };
  for (const auto& c : cases) EXPECT_EQ(started_shown(c.clock, *at(c.first_sent), 7), c.shown) << c.what;
  // Each duration from the start is cut to whole milliseconds on its own.
  using std::chrono::microseconds;
  const RunClock probe{t0, t0 + microseconds(600), t0 + microseconds(1'500), std::nullopt, std::nullopt};
  EXPECT_EQ(started_shown(probe, t0 + microseconds(2'900), 7), (StartedShown{0, 7, 1, 0, 1, 2}));
}

}  // namespace
}  // namespace pexa_upload::engine
