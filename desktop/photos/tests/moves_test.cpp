// The move commands through the page's road: the refusals the command side decides, the slot, the
// decisions kept, an undo of what was kept, and arguments that do not read.
#include <gtest/gtest.h>

#include <fstream>

#include "desktop/folders.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "scan/tests/helpers.hpp"
#include "scan/tests/placement_fixture.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_desktop::photos {
namespace {

namespace fs = std::filesystem;
using pexa_scan::testing::kDay;

struct MoveCommands : testing::AppFixture {
  std::shared_ptr<pexa_scan::Scans> scans;

  void SetUp() override {
    AppFixture::SetUp();
    scans = folders::scans_state(app);
    ASSERT_NO_FATAL_FAILURE(downloaded_job(11, {{1000, "Zelda", "Quist", "Class 1"}}));
    const fs::path dir = scan_dir();
    ASSERT_TRUE(pexa_store::scan::write_scan_file(dir, pexa_store::scan::ScanFile::bound("/shoot", kDay)));
    pexa_store::scan::PhotoIndex rows;
    pexa_scan::testing::add(rows, pexa_scan::testing::row("a.jpg", "B", kDay));
    ASSERT_TRUE(pexa_store::scan::write_photos(dir, rows).ok());
  }

  std::string decisions() {
    std::ifstream in(scan_dir() / "decisions.jsonl", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  nlohmann::json move(const std::string& to) { return call("move_photos", R"({"job":11,"photos":["a.jpg"],"to":)" + to + "}"); }
};

TEST_F(MoveCommands, TargetsTheCommandCannotResolveWriteNothing) {
  const struct {
    const char* to;
    const char* refusal;
  } cases[] = {
      {R"({"kind":"name","key":"subject:1000"})", "nobody-there"},
      {R"({"kind":"group","key":"\u0000group\u0000x"})", "group-gone"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(move(c.to)["detail"]["refusal"], c.refusal) << c.to;
  }
  EXPECT_EQ(call("confirm_photo", R"({"job":11,"photo":"a.jpg","to":"subject:1000"})")["detail"]["refusal"],
            "nobody-there");
  EXPECT_EQ(decisions(), "");
}

TEST_F(MoveCommands, RemoveNameIsKeptAndItsUndoIsRefused) {
  const auto moved = move("null");
  ASSERT_EQ(moved["outcome"], "moved") << moved;
  EXPECT_EQ(moved["detail"]["count"], 1);
  const auto at = moved["detail"]["atMs"].get<std::int64_t>();
  EXPECT_EQ(decisions(), R"({"photo":"a.jpg","to":null,"from":[],"at_ms":)" + std::to_string(at) + "}\n");
  EXPECT_EQ(call("undo_move", R"({"job":11,"press":{"photo":"a.jpg","atMs":)" + std::to_string(at) + "}}"),
            nlohmann::json::parse(R"({"outcome":"refused","detail":{"refusal":"took-the-name-off"}})"));
}

TEST_F(MoveCommands, OnlyThisJobsOwnWorkButItsUploadHoldsMovesBack) {
  const struct {
    std::int64_t job;
    pexa_scan::Purpose purpose;
    const char* outcome;
  } cases[] = {
      {11, pexa_scan::Purpose::Scan, "refused"},
      {11, pexa_scan::Purpose::Retag, "refused"},
      {12, pexa_scan::Purpose::Scan, "moved"},
      {11, pexa_scan::Purpose::Upload, "moved"},
  };
  for (const auto& c : cases) {
    auto hold = scans->hold(c.job, c.purpose);
    ASSERT_TRUE(hold);
    const auto m = move("null");
    EXPECT_EQ(m["outcome"], c.outcome) << c.job << " " << static_cast<int>(c.purpose);
    if (m["outcome"] == "refused") {
      EXPECT_EQ(m["detail"]["refusal"], "a-scan-is-running");
    }
    const auto u = call("undo_move", R"({"job":11,"press":["a.jpg",1]})");
    EXPECT_EQ(u["detail"]["refusal"], m["outcome"] == "refused" ? "a-scan-is-running" : "superseded");
  }
}

// No target is nobody; one that does not read is the bridge's error; a walk-up row the open names
// do not hold is nobody there; this job's bindings, code writes and changes refuse, the launch
// sweep does not.
TEST_F(MoveCommands, TargetsAndTheSlotsThatRefuse) {
  const auto absent = call("move_photos", R"({"job":11,"photos":["a.jpg"]})");
  EXPECT_EQ(absent["outcome"], "moved") << absent;
  for (const char* to : {R"({"kind":"other","key":"x"})", R"({"key":"x"})", R"({"kind":"name"})", R"({"kind":"name","key":5})", R"("subject:1000")"}) {
    auto answer = start("move_photos", std::string(R"({"job":11,"photos":["a.jpg"],"to":)") + to + "}").wait(std::chrono::seconds(60));
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok) << to;
  }
  EXPECT_EQ(move(R"({"kind":"name","key":"walk-up:zz"})")["detail"]["refusal"], "nobody-there");
  for (auto purpose : {pexa_scan::Purpose::Bind, pexa_scan::Purpose::Codes, pexa_scan::Purpose::Change}) {
    auto hold = scans->hold(11, purpose);
    ASSERT_TRUE(hold);
    EXPECT_EQ(move("null")["detail"]["refusal"], "a-scan-is-running") << static_cast<int>(purpose);
  }
  {
    auto hold = scans->hold(std::nullopt, pexa_scan::Purpose::Sweep);
    ASSERT_TRUE(hold);
    EXPECT_EQ(move("null")["outcome"], "moved");
  }
}

// A codes key that cannot be reached refuses before the slot is looked at, and is kept as the fault.
TEST_F(MoveCommands, AnUnreachableKeyRefusesAndIsKeptAsTheFault) {
  for (const auto& e : fs::recursive_directory_iterator(dir.path() / "secrets"))
    if (e.is_regular_file() && e.path().filename() == "item.roster.key.sealed") {
      std::ofstream(e.path(), std::ios::binary | std::ios::trunc) << "junk";
    }
  auto hold = scans->hold(11, pexa_scan::Purpose::Scan);
  EXPECT_EQ(move("null")["detail"]["refusal"], "no-key");
  EXPECT_EQ(scans->fault().value_or("").rfind("the key a move reads codes with: ", 0), 0u) << scans->fault().value_or("");
}

TEST_F(MoveCommands, APressThatDoesNotReadIsTheBridgesError) {
  for (const char* press : {R"({"photo":"a.jpg"})", R"({"photo":"a.jpg","atMs":1.5})", R"("a.jpg")"}) {
    auto answer = start("undo_move", std::string(R"({"job":11,"press":)") + press + "}").wait(std::chrono::seconds(60));
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok) << press;
  }
  const fs::path dir = scan_dir();
  app_signing().sign_out();
  EXPECT_EQ(move("null")["detail"]["refusal"], "no-login");
  EXPECT_EQ(pexa_scan::testing::slurp(dir / "decisions.jsonl").value_or(""), "");
}

}  // namespace
}  // namespace pexa_desktop::photos
