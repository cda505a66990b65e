#include "upload/board/board_state.hpp"

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.hpp"
#include "store/tests/test_files.hpp"

namespace pexa_upload::board {
namespace {

namespace fs = std::filesystem;
using pexa_platform::testing::TempDir;
using pexa_upload::engine::Uploads;

template <WritesText T>
std::string text(const T& record) {
  std::string out;
  T::write_text(out, record);
  return out;
}

ledger::LedgerRow row_of(ul::Snapshot snapshot, std::uint32_t press = 1, Passwords passwords = nullptr) {
  return ledger::LedgerRow{std::move(snapshot), std::move(passwords), press, false};
}
ul::Snapshot running(std::optional<std::uint64_t> frames = 5, std::uint64_t uploaded = 2) {
  ul::Snapshot s;
  s.common.frames = frames;
  s.common.uploaded = uploaded;
  s.arm = ul::Running{};
  return s;
}
ul::Snapshot ended(std::int64_t at) {
  ul::Snapshot s;
  s.arm = ul::Ended{{}, {}, at};
  return s;
}

void begin(const fs::path& dir) {
  fs::create_directories(dir);
  ul::Event begun;
  begun.kind = ul::Kind::Begun;
  ASSERT_TRUE(ledger::UploadLedger::at(dir)->append_locked({begun}, 1).ok());
}

TEST(BoardRows, JobFoldersAreDecimalNamesOnly) {
  const std::vector<std::pair<std::string, std::optional<engine::JobKey>>> cases = {
      {"42", 42},   {"+42", 42},         {"-7", -7},        {"upload-queue.json", std::nullopt},
      {"4a", {}},   {"+", {}},           {"-", {}},         {"+-5", {}},
      {"1.5", {}},  {"", {}},            {" 1", {}},        {"99999999999999999999", {}},
      {"--1", {}},  {"9223372036854775807", 9223372036854775807LL},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(job_key_of(name), key) << name;
}

TEST(BoardRows, ALaterStartedPassWinsWhicheverFinishesFirst) {
  TempDir scans;
  Uploads uploads(scans.path());
  Board board;
  board.reload(uploads, "me");
  const std::uint64_t seven = board.next_generation();
  const std::uint64_t eight = board.next_generation();
  board.store("me", eight, {{5, ledger::WillNotRead{}}});
  board.store("me", seven, {{5, row_of(running())}});
  auto rows = board.rows_for("me");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ledger::WillNotRead>(*rows.at(5))) << "generation 8 stays";
  board.store("other", board.next_generation(), {{6, ledger::WillNotRead{}}});
  EXPECT_EQ(board.rows_for("me").size(), 1u) << "a store for another login stores nothing";
  EXPECT_TRUE(board.rows_for("other").empty());
}

TEST(BoardRows, AReloadReadsTheLoginsJobFoldersAndForgetsWhatWent) {
  TempDir scans;
  Uploads uploads(scans.path());
  const fs::path me = scans.path() / "me";
  begin(me / "+42");
  begin(me / "abc");
  begin(me / "9");
  fs::create_directories(me / "7");
  pexa_store::testing::put(me / "7" / "upload.jsonl", "garbage\n{}\n");
  pexa_store::testing::put(me / "upload-queue.json", "{}");
  std::set<engine::JobKey> holding = {42, 7, 9};
  Board board([&](const std::string&, engine::JobKey job) { return holding.count(job) != 0; });
  board.reload(uploads, "me");
  auto rows = board.rows_for("me");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<ledger::LedgerRow>(*rows.at(42)));
  EXPECT_TRUE(std::holds_alternative<ledger::WillNotRead>(*rows.at(7)));

  board.put_names("me", 42, 1, std::make_shared<const std::map<std::int64_t, std::string>>());
  EXPECT_EQ(board.names_for("me").size(), 1u);
  fs::remove_all(me / "+42");
  holding.erase(9);  // its names came off the machine
  board.reload(uploads, "me");
  rows = board.rows_for("me");
  EXPECT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.count(42), 0u);
  EXPECT_TRUE(board.names_for("me").empty()) << "names of a job without a row are pruned";

  board.reload(uploads, "you");
  EXPECT_EQ(board.login(), "you");
  EXPECT_TRUE(board.rows_for("me").empty());
  board.put_names("me", 7, 1, nullptr);
  EXPECT_TRUE(board.names_for("you").empty()) << "names for a login the Board left are dropped";
}

TEST(BoardRows, AJobNamedByItsIdIsReadAgainOnceTheJobListHoldsIt) {
  TempDir scans;
  Uploads uploads(scans.path());
  Board board;
  board.reload(uploads, "me");
  std::set<engine::JobKey> listed;
  const auto in_list = [&](engine::JobKey job) { return listed.count(job) != 0; };
  board.note_unlisted("me", {101, 102});
  EXPECT_FALSE(board.listed_now(in_list)) << "the list holds neither yet";
  listed = {102};
  EXPECT_TRUE(board.listed_now(in_list));
  EXPECT_FALSE(board.listed_now(in_list)) << "told once, until a reading notes unlisted jobs again";

  board.note_unlisted("you", {102});
  EXPECT_FALSE(board.listed_now(in_list)) << "a login the Board is not drawn for notes nothing";
  board.note_unlisted("me", {102});
  board.reload(uploads, "you");
  EXPECT_FALSE(board.listed_now(in_list)) << "a new login forgets the old login's jobs";
}

TEST(BoardRows, PutRowsReadsOnlyTheBoardsLoginsJobFolders) {
  TempDir scans;
  Uploads uploads(scans.path());
  const fs::path me = scans.path() / "me";
  Board board;
  board.put_rows(uploads, {me / "3"});
  EXPECT_EQ(board.login(), std::nullopt);
  board.reload(uploads, "me");
  begin(me / "3");
  begin(scans.path() / "you" / "4");
  begin(me / "x");
  board.put_rows(uploads, {me / "3", scans.path() / "you" / "4", me / "x"});
  auto rows = board.rows_for("me");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows.count(3));
  fs::remove_all(me / "3");
  board.put_rows(uploads, {me / "3"});
  EXPECT_TRUE(board.rows_for("me").empty()) << "a vanished ledger drops the row";
}

TEST(BoardRows, NamesAreWantedOncePerPress) {
  TempDir scans;
  Uploads uploads(scans.path());
  Board board;
  board.reload(uploads, "me");
  auto passwords = std::make_shared<const std::map<std::int64_t, std::int64_t>>(
      std::map<std::int64_t, std::int64_t>{{100, 7}, {101, 8}, {102, 7}});
  board.store("me", board.next_generation(),
              {{1, row_of(running(), 1, passwords)}, {2, row_of(running(), 1)}, {3, ledger::WillNotRead{}}});
  EXPECT_EQ(board.names_wanted("me"), (std::vector<Board::Wanted>{{1, 1, {7, 8}}}));
  EXPECT_TRUE(board.names_wanted("you").empty());
  board.put_names("me", 1, 1, std::make_shared<const std::map<std::int64_t, std::string>>());
  EXPECT_TRUE(board.names_wanted("me").empty()) << "empty names count as the press's names";
  board.store("me", board.next_generation(), {{1, row_of(running(), 2, passwords)}});
  EXPECT_EQ(board.names_wanted("me"), (std::vector<Board::Wanted>{{1, 2, {7, 8}}})) << "a new press is wanted again";
}

TEST(BoardRows, RowsComeInQueueOrderThenUnreadableThenNewestFinished) {
  EngineReading engine;
  engine.running = engine::Progressing{};
  engine.running->job = 3;
  engine.running->frames = 10;
  engine.stopping = {{4, 1}};
  const std::map<engine::JobKey, RowReading> readings = {
      {1, row_of(ended(500))},         {2, row_of(ended(500))},          {3, row_of(running())},
      {4, row_of(running(std::nullopt))}, {5, row_of(running(6'000'000'000ull, 9))}, {6, ledger::WillNotRead{}},
      {7, row_of(ended(900))},         {8, row_of(running())},
  };
  // 6 is queued but unreadable; 7 queued but ended; 4 queued twice; 8 runs off the queue.
  const std::vector<engine::JobKey> queue = {6, 3, 4, 7, 4, 5, 99};
  const auto shown = read_rows(engine, queue, readings, {{3, "Spring"}}, {});
  std::vector<std::pair<engine::JobKey, std::size_t>> order;
  for (const auto& row : shown.rows) order.emplace_back(row.job, row.standing.arm.index());
  EXPECT_EQ(order, (std::vector<std::pair<engine::JobKey, std::size_t>>{
                       {3, 1}, {4, 0}, {5, 0}, {6, 6}, {8, 5}, {7, 2}, {1, 2}, {2, 2}}));
  const auto& w4 = std::get<RowShown::Waiting>(shown.rows[1].standing.arm);
  const auto& w5 = std::get<RowShown::Waiting>(shown.rows[2].standing.arm);
  EXPECT_EQ(w4.place, 0u);
  EXPECT_EQ(w4.photos, std::nullopt);
  EXPECT_EQ(w5.place, 1u);
  EXPECT_EQ(w5.photos, 4'294'967'295u);
  EXPECT_EQ(w5.uploaded, 9u);
  EXPECT_TRUE(shown.rows[1].stopping);
  EXPECT_EQ(shown.rows[0].name, "Spring");
  EXPECT_TRUE(shown.rows[0].listed);
  EXPECT_EQ(shown.rows[1].name, "4");
  EXPECT_FALSE(shown.rows[1].listed);
  EXPECT_EQ(shown.rows[3].press, 0u) << "an unreadable row's press is 0";
  EXPECT_EQ(std::get<RowShown::Uploading>(shown.rows[0].standing.arm).uploading.photos, 10u);
}

// The running job's photos in flight and failures are named through the run's naming and the
// job's ledger: a photo whose people cannot all be named names nobody, a group photo says so.
TEST(BoardRows, TheRunningJobsPhotosAreNamedThroughTheRunsNaming) {
  EngineReading engine;
  engine.running = engine::Progressing{};
  auto& p = *engine.running;
  p.job = 3;
  p.frames = 4;
  p.taken = 1;
  p.going = {engine::Going{"a", 5, 10}, engine::Going{"b", 1, 2}, engine::Going{"g", 0, 3}};
  p.failed = {engine::FrameFailed{"c", ul::FailedWhy{ul::FailedWhy::Arm::DidNotSettle, 0, {}}},
              engine::FrameFailed{"a", ul::FailedWhy{ul::FailedWhy::Arm::Refused, 503, {}}}};
  p.people = std::make_shared<const engine::People>(engine::People{{"a", {100, 101}}, {"b", {102}}, {"c", {}}});
  p.group = std::make_shared<const std::set<std::string>>(std::set<std::string>{"g", "c"});
  p.sent_bytes = 6;
  p.rate = 9;
  p.steadiness = engine::Steadiness::Steady;
  p.before = engine::BeforeStart{100, std::nullopt};
  engine.bar = engine::PhotoBar{7, 250'000};
  auto passwords = std::make_shared<const std::map<std::int64_t, std::int64_t>>(
      std::map<std::int64_t, std::int64_t>{{100, 7}, {101, 8}});
  auto names =
      std::make_shared<const std::map<std::int64_t, std::string>>(std::map<std::int64_t, std::string>{{7, "Ann"}, {8, "Bo"}});
  const auto shown = read_rows(engine, {3}, {{3, row_of(running(), 4, passwords)}}, {}, {{3, names}});
  ASSERT_EQ(shown.rows.size(), 1u);
  EXPECT_EQ(text(shown.rows[0].standing),
            R"({"standing":"uploading","photos":4,"finished":1,)"
            R"("failed":[{"frame":"c","why":{"failure":"did-not-settle"},"people":[],"group":true},{"frame":"a","why":)"
            R"({"failure":"refused","status":503},"people":["Ann","Bo"],"group":false}],"flying":[{"frame":"a","sent":5,)"
            R"("size":10,"people":["Ann","Bo"],"group":false},{"frame":"b","sent":1,"size":2,"people":[],"group":false},)"
            R"({"frame":"g","sent":0,"size":3,"people":[],"group":true}],"sentBytes":6,"photoBytes":7,"filled":250000,)"
            R"("rate":9,"steadiness":"steady","toSend":100,"storage":null,"toFix":[],"fixed":[]})");
}

TEST(BoardRows, PeopleAreNamedOrNullNeverAnId) {
  auto passwords = std::make_shared<const std::map<std::int64_t, std::int64_t>>(
      std::map<std::int64_t, std::int64_t>{{100, 7}, {101, 8}});
  auto names = std::make_shared<const std::map<std::int64_t, std::string>>(std::map<std::int64_t, std::string>{{7, "Ann"}});
  EXPECT_EQ(people_of(passwords, names, {100, 100}), (std::vector<std::string>{"Ann", "Ann"}));
  EXPECT_EQ(people_of(passwords, names, {100, 101}), std::nullopt) << "one unnamed makes the list null";
  EXPECT_EQ(people_of(passwords, names, {102}), std::nullopt);
  EXPECT_EQ(people_of(passwords, nullptr, {100}), std::nullopt);
  EXPECT_EQ(people_of(passwords, names, {}), std::vector<std::string>{});

  ul::FixEntry move{"f", "p", "n", ul::Fix{ul::Fix::Arm::Move, 101, 100, {}}, {}, 5'000'000'000ull};
  ul::FixEntry wrong{"g", "q", "m", ul::Fix{ul::Fix::Arm::Delete, 0, 0, ul::Wrong::FiledUnderSomebodyElse}, {}, 2};
  wrong.about.filed = {100, 101};
  wrong.about.wanted = {100};
  const auto fixes = frame_people(passwords, names, {move, wrong});
  ASSERT_EQ(fixes.size(), 2u);
  EXPECT_EQ(text(fixes[0]),
            R"({"frame":"f","photo":"p","name":"n","fix":{"fix":"move","from":null,"to":"Ann"},"group":false,)"
            R"("listed":4294967295})");
  EXPECT_EQ(text(fixes[1].fix),
            R"({"fix":"delete","why":{"wrong":"filed-under-somebody-else","filed":null,"wanted":["Ann"]}})");
  EXPECT_EQ(name_of({}, -12), "-12");
}

TEST(BoardElsewhere, TheFirstOtherLoginsQueueIsReadOnceUntilItChanges) {
  TempDir scans;
  Uploads uploads(scans.path());
  auto queue = [&](const std::string& login, std::vector<std::int64_t> jobs) {
    std::vector<pexa_upload::engine::QueueEntry> entries;
    for (auto job : jobs) entries.push_back({job, 1, 1, 1});
    fs::create_directories(scans.path() / login);
    ASSERT_TRUE(pexa_upload::engine::write_queue_file(scans.path() / login, entries).ok());
  };
  queue("b7", {1});
  queue("a9", {2, 3});
  queue("me", {4});
  queue("empty", {});
  queue("a.b", {5});
  begin(scans.path() / "a9" / "2");
  Elsewhere elsewhere;

  auto nobody = read_elsewhere_blocking(uploads, elsewhere, std::nullopt);
  ASSERT_TRUE(nobody);
  EXPECT_EQ(nobody->login, "a9");
  EXPECT_EQ(nobody->jobs, (std::vector<engine::JobKey>{2, 3}));
  EXPECT_TRUE(nobody->readings.empty()) << "no ledger is read while nobody is signed in";

  auto first = read_elsewhere_blocking(uploads, elsewhere, std::string("me"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->readings.size(), 1u);
  begin(scans.path() / "a9" / "3");
  auto second = read_elsewhere_blocking(uploads, elsewhere, std::string("me"));
  EXPECT_EQ(second->readings.size(), 1u) << "the same queue is answered from the cache";
  elsewhere.note_changed(scans.path(), {scans.path() / "b7" / "1"});
  EXPECT_EQ(read_elsewhere_blocking(uploads, elsewhere, std::string("me"))->readings.size(), 1u);
  elsewhere.note_changed(scans.path(), {scans.path() / "a9" / "3"});
  EXPECT_EQ(read_elsewhere_blocking(uploads, elsewhere, std::string("me"))->readings.size(), 2u);

  EXPECT_EQ(read_elsewhere_blocking(uploads, elsewhere, std::string("a9"))->login, "b7");
  const auto shown = elsewhere_shown(*first, std::nullopt, {});
  EXPECT_TRUE(text(shown).starts_with(R"({"login":null,"jobs":2,"rows":[{"job":2,)"));
  EXPECT_EQ(shown.rows.size(), 1u) << "a queued job without a ledger has no row";
}

TEST(BoardElsewhere, ALoginsLabelIsLookedUpOncePerSignIn) {
  Logins logins;
  int looked = 0;
  auto lookup = [&](const std::string&) -> std::optional<std::string> {
    ++looked;
    return std::nullopt;
  };
  EXPECT_EQ(logins.label("a9", lookup), std::nullopt);
  EXPECT_EQ(logins.label("a9", lookup), std::nullopt);
  EXPECT_EQ(looked, 1);
  logins.reset();
  logins.label("a9", [&](const std::string&) -> std::optional<std::string> { ++looked; return "ann@studio"; });
  EXPECT_EQ(logins.label("a9", lookup), "ann@studio");
  EXPECT_EQ(looked, 2);
}

}  // namespace
}  // namespace pexa_upload::board
