#include "upload/board/board_records.hpp"

#include <gtest/gtest.h>

#include "upload/board/engine_reading.hpp"
#include "upload/board/tests/fixes.hpp"

namespace pexa_upload::board {
namespace {

using fixtures::move_fix;
using S = engine::QueueState;

template <WritesText T>
std::string text(const T& record) {
  std::string out;
  T::write_text(out, record);
  return out;
}

TEST(BoardRecords, TheReplyIsWrittenWholeWithEveryKey) {
  struct Case {
    const char* name;
    UploadsShown shown;
    std::string json;
  };
  UploadsShown unreadable;
  unreadable.rows.push_back(UploadRow{12, "12", false, 0, RowShown{RowShown::Unreadable{}}, false, false});
  // Names escaped as the tree escapes them; bytes that are not UTF-8 written as they stand.
  UploadsShown odd_name;
  odd_name.rows.push_back(
      UploadRow{3, "\"a\"\\\t\x1f\xc3\xa9\xff", false, 0, RowShown{RowShown::Unreadable{}}, false, false});
  UploadsShown stopped_queue;
  stopped_queue.queue.state = S::Stopped{engine::QueueStop::NotKept{"disk full"}};
  stopped_queue.started = StartedShown{5, std::nullopt, 1, 0, 2, 3};
  stopped_queue.rereads = {RereadShown{5, "77", 9, engine::Rereading::OthersChanged}};
  UploadsShown elsewhere;
  elsewhere.queue.state = S::Paused{engine::Pause::AskedToWait{3}};
  elsewhere.elsewhere = ElsewhereShown{std::nullopt, 2, {}};
  const std::vector<Case> cases = {
      {"nothing at all", UploadsShown{},
       R"({"queue":{"state":"idle"},"rows":[],"elsewhere":null,"started":null,"rereads":[]})"},
      {"an unreadable row", unreadable,
       R"({"queue":{"state":"idle"},"rows":[{"job":12,"name":"12","listed":false,"press":0,)"
       R"("standing":{"standing":"unreadable"},"stopping":false,"cleared":false}],"elsewhere":null,"started":null,)"
       R"("rereads":[]})"},
      {"a name with escapes", odd_name,
       R"({"queue":{"state":"idle"},"rows":[{"job":3,"name":"\"a\"\\\t\u001f)" "\xc3\xa9\xff"
       R"(","listed":false,"press":0,"standing":{"standing":"unreadable"},"stopping":false,"cleared":false}],)"
       R"("elsewhere":null,"started":null,"rereads":[]})"},
      {"a stopped queue, timing and a reread", stopped_queue,
       R"({"queue":{"state":"stopped","stop":{"stop":"not-kept","why":"disk full"}},"rows":[],"elsewhere":null,)"
       R"("started":{"job":5,"pressMs":null,"beforeMs":1,"makingMs":0,"listingMs":2,"totalMs":3},)"
       R"("rereads":[{"job":5,"album":"77","atMs":9,"how":"others-changed"}]})"},
      {"another login's queue", elsewhere,
       R"({"queue":{"state":"paused","pause":{"pause":"asked-to-wait","seconds":3}},"rows":[],)"
       R"("elsewhere":{"login":null,"jobs":2,"rows":[]},"started":null,"rereads":[]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.shown), c.json) << c.name;
}

TEST(BoardRecords, PhotosIsANumberNullOrAnObjectByArm) {
  struct Case {
    const char* name;
    RowShown row;
    std::string json;
  };
  UploadingShown up;
  up.photos = clamp32(5'000'000'000ull);
  up.finished = 1;
  up.failed = {FailedShown{"f", ul::FailedWhy{ul::FailedWhy::Arm::NotFiled, 0, {}}, {}, true}};
  up.flying = {FlyingShown{"g", 10, 5'000'000'000ull, {"Ann"}, false}};
  up.sent_bytes = 10;
  up.photo_bytes = 10;
  up.filled = 990'000;
  up.storage = engine::Storage{1, 2, true};
  ul::Remedy free_space{ul::Remedy::Arm::FreeSpace, 6'000'000'000ull, 5'000'000'000ull, {}};
  ul::StopCause cause;
  cause.arm = ul::StopCause::Arm::NoRoom;
  cause.needed = 6'000'000'000ull;
  cause.free = 5'000'000'000ull;
  const std::vector<Case> cases = {
      {"waiting, the plan silent", RowShown{RowShown::Waiting{2, std::nullopt, 4, std::nullopt, {}, {}}},
       R"({"standing":"waiting","place":2,"photos":null,"uploaded":4,"bytes":null,"toFix":[],"fixed":[]})"},
      {"waiting, with a fix", RowShown{RowShown::Waiting{0, 9, 4, 5'000'000'000ull, {move_fix()}, {}}},
       R"({"standing":"waiting","place":0,"photos":9,"uploaded":4,"bytes":5000000000,"toFix":[{"frame":"a/1.jpg",)"
       R"("photo":"p1","name":"1.jpg","fix":{"fix":"move","from":null,"to":"Ann"},"group":false,"listed":3}],)"
       R"("fixed":[]})"},
      {"uploading, counts clamped", RowShown{RowShown::Uploading{up}},
       R"({"standing":"uploading","photos":4294967295,"finished":1,"failed":[{"frame":"f","why":{"failure":)"
       R"("not-filed","status":0},"people":[],"group":true}],"flying":[{"frame":"g","sent":10,"size":5000000000,)"
       R"("people":["Ann"],"group":false}],"sentBytes":10,"photoBytes":10,"filled":990000,"rate":0,)"
       R"("steadiness":"unread","toSend":null,"storage":{"used":1,"allowed":2,"unlimited":true},"toFix":[],)"
       R"("fixed":[]})"},
      {"stopped, free space above 2^32",
       RowShown{RowShown::Stopped{7, PhotosShown{3, std::nullopt}, free_space, cause, {}, {}}},
       R"({"standing":"stopped","atMs":7,"photos":{"uploaded":3,"confirmed":null},"remedy":{"remedy":"free-space",)"
       R"("needed":6000000000,"free":5000000000},"cause":{"cause":"no-room","needed":6000000000,"free":5000000000},)"
       R"("toFix":[],"fixed":[]})"},
      {"ended with leftovers",
       RowShown{RowShown::Ended{8,
                                PhotosShown{2, 3},
                                {},
                                {},
                                {LeftShown{"x", std::nullopt, {}, false}},
                                {LeftShown{"y", ul::FailedWhy{ul::FailedWhy::Arm::NotSent, 0, ul::Refusal::CodeRemains},
                                           {"Bo"}, false}}}},
       R"({"standing":"ended","atMs":8,"photos":{"uploaded":2,"confirmed":3},"toFix":[],"fixed":[],)"
       R"("notUploaded":[{"frame":"x","why":null,"people":[],"group":false}],"unconfirmed":[{"frame":"y","why":)"
       R"({"failure":"not-sent","refusal":"code-remains"},"people":["Bo"],"group":false}]})"},
      {"discarded", RowShown{RowShown::Discarded{9, PhotosShown{0, 0}, {}, {}, {}}},
       R"({"standing":"discarded","atMs":9,"photos":{"uploaded":0,"confirmed":0},"toFix":[],"fixed":[],"failed":[]})"},
      {"interrupted", RowShown{RowShown::Interrupted{PhotosShown{1, 2}, {}, {}}},
       R"({"standing":"interrupted","photos":{"uploaded":1,"confirmed":2},"toFix":[],"fixed":[]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.row), c.json) << c.name;
}

TEST(BoardRecords, FixesNameTheirPeopleOrNull) {
  struct Case {
    const char* name;
    FixKindShown fix;
    std::string json;
  };
  auto wrong = [](ul::Wrong arm) {
    WrongShown w;
    w.arm = arm;
    return w;
  };
  WrongShown album = wrong(ul::Wrong::InAnotherAlbum);
  album.belongs_in = "Class 1";
  WrongShown filed = wrong(ul::Wrong::FiledUnderSomebodyElse);
  filed.wanted = std::vector<std::string>{};
  WrongShown gone = wrong(ul::Wrong::NoLongerDelivered);
  gone.filed = std::vector<std::string>{"Ann", "Bo"};
  gone.group = true;
  const std::vector<Case> cases = {
      {"maybe duplicate", FixKindShown{}, R"({"fix":"maybe-duplicate"})"},
      {"replace code, nobody named", FixKindShown{ul::Fix::Arm::ReplaceCode, std::nullopt, std::nullopt, {}},
       R"({"fix":"replace-code","from":null,"to":null})"},
      {"in another album", FixKindShown{ul::Fix::Arm::Delete, {}, {}, album},
       R"({"fix":"delete","why":{"wrong":"in-another-album","album":null,"belongsIn":"Class 1"}})"},
      {"one side unnameable", FixKindShown{ul::Fix::Arm::Delete, {}, {}, filed},
       R"({"fix":"delete","why":{"wrong":"filed-under-somebody-else","filed":null,"wanted":[]}})"},
      {"no longer delivered", FixKindShown{ul::Fix::Arm::Delete, {}, {}, gone},
       R"({"fix":"delete","why":{"wrong":"no-longer-delivered","filed":["Ann","Bo"],"group":true}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.fix), c.json) << c.name;
}

TEST(BoardRecords, TheRunningQueueIsRefinedByRenewalAndTheWaitDeadline) {
  struct Case {
    const char* name;
    bool renewing;
    std::optional<std::int64_t> deadline;
    std::string json;
  };
  const std::int64_t now = 100'000;
  const std::vector<Case> cases = {
      {"no deadline", false, std::nullopt, R"({"state":"running","job":41})"},
      {"2.1 s ahead", false, now + 2'100, R"({"state":"paused","pause":{"pause":"asked-to-wait","seconds":3}})"},
      {"0.3 s ahead", false, now + 300, R"({"state":"paused","pause":{"pause":"asked-to-wait","seconds":1}})"},
      {"exactly 4 s ahead", false, now + 4'000, R"({"state":"paused","pause":{"pause":"asked-to-wait","seconds":4}})"},
      {"passed", false, now - 1, R"({"state":"running","job":41})"},
      {"renewing first", true, now + 2'100, R"({"state":"paused","pause":{"pause":"renewing"}})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text(refine_running(41, c.renewing, c.deadline, now)), c.json) << c.name;
}

TEST(BoardRecords, TheEngineReadingGivesTheLatestRereadFirstAndClampsTimes) {
  engine::Reading reading;
  reading.set_queue(S::Running{41});
  reading.ask_to_wait(1'000 + 2'100);
  for (std::int64_t album = 1; album <= 13; ++album) reading.record_reread({41, album, 0, engine::Rereading::Waited});
  reading.set_start_timing({41, 5'000'000'000ull, 1, 2, 3, 5'000'000'000ull});
  reading.begin_stopping(41, 2);
  const auto r = take_reading(reading, 1'000);
  EXPECT_EQ(text(r.queue), R"({"state":"paused","pause":{"pause":"asked-to-wait","seconds":3}})");
  ASSERT_EQ(r.rereads.size(), 12u);
  EXPECT_EQ(r.rereads.front().album, "13");
  EXPECT_EQ(r.rereads.back().album, "2");
  EXPECT_EQ(r.started->press_ms, 4'294'967'295u);
  EXPECT_EQ(r.started->total_ms, 4'294'967'295u);
  EXPECT_EQ(r.stopping.count({41, 2}), 1u);
  EXPECT_FALSE(r.running) << "no progress while no job started";
  EXPECT_EQ(reading.held_bar(), std::nullopt) << "the held bar is neither read nor written";
}

TEST(BoardRecords, EveryRecordIsDescribedForThePage) {
  TypeCollection types;
  UploadsShown::describe(types);
  std::set<std::string> names;
  for (const auto& t : types.types()) names.insert(t.module + "::" + t.name);
  for (const char* name :
       {"QueueShown", "PauseShown", "QueueStopShown", "UploadRow", "RowShown", "PhotosShown", "ElsewhereShown",
        "UploadingShown", "FlyingShown", "SteadinessShown", "StorageShown", "FailedShown", "LeftShown", "FailureShown",
        "RemedyShown", "FixShown", "FixKindShown", "WrongShown", "StartedShown", "RereadShown", "RereadingShown"})
    EXPECT_EQ(names.count(std::string("pexa_desktop_lib::upload::board::") + name), 1u) << name;
  EXPECT_EQ(names.count("pexa_desktop_lib::upload::engine::StopCause"), 1u);
}

}  // namespace
}  // namespace pexa_upload::board
