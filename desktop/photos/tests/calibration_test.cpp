// The calibration commands through the page's road: who is signed in, the slot looked at, the
// typed time checked before any file, the replies' exact shapes, the lines each keeps and the
// photo files a heavier reading makes on the way, over photos drawn in code.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "desktop/folders.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "photo/image_key.hpp"
#include "photo/tests/synth.hpp"
#include "platform/photo_file.hpp"
#include "scan/tests/helpers.hpp"
#include "scan/tests/placement_fixture.hpp"
#include "store/scan/hidden.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_desktop::photos {
namespace {

namespace fs = std::filesystem;
namespace synth = pexa_photo::synth;
using pexa_scan::testing::kDay;
using pexa_scan::testing::kHour;
using nlohmann::json;

// Version 1, screen instant 1714557600250, session 0042.
const std::string kScreen = "11714557600250004253";

struct Calibration : testing::AppFixture {
  std::shared_ptr<pexa_scan::Scans> scans;
  fs::path shoot = dir.path() / "shoot";
  pexa_store::scan::PhotoIndex rows;

  void SetUp() override {
    AppFixture::SetUp();
    scans = folders::scans_state(app);
    sign_in();
    ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir(), pexa_store::scan::ScanFile::bound(shoot, kDay)));
    // A screen only the heavier reading finds (drawn light on dark), and a photo of nothing.
    auto paint = synth::qr_paint(kScreen, 300, 150, 100);
    photo_file("screen.jpg", synth::picture_jpeg(600, 500, [&](std::uint32_t x, std::uint32_t y) {
                 auto p = paint(x, y);
                 for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(255 - p[i]);
                 return p;
               }));
    photo_file("plain.jpg", synth::picture_jpeg(320, 240, synth::gradient));
    add(pexa_scan::testing::row("a.jpg", "B", kDay + 10 * kHour));
    add(pexa_scan::testing::row("h.jpg", "B", kDay + 10 * kHour + 1'000));
    add(pexa_scan::testing::unreadable("bad.jpg"));
    write_rows();
    ASSERT_TRUE(pexa_store::scan::append_hidden(scan_dir(), {{"h.jpg", true, 1}}));
  }

  std::string file(const char* name) { return pexa_scan::testing::slurp(scan_dir() / name).value_or(""); }
  void add(pexa_store::scan::PhotoRow row) { pexa_scan::testing::add(rows, std::move(row)); }
  void write_rows() { ASSERT_TRUE(pexa_store::scan::write_photos(scan_dir(), rows).ok()); }

  // A photo file in the bound folder and its row, shot by body B at 10:00 of the day.
  void photo_file(const std::string& name, const std::string& bytes) {
    pexa_scan::testing::put(shoot / name, bytes);
    auto row = pexa_scan::testing::row(name, "B", kDay + 10 * kHour);
    row.size = bytes.size();
    row.mtime_ms = *pexa_platform::mtime_ms(shoot / name);
    add(std::move(row));
  }

  json input(const char* command, const std::string& args) { return call(command, R"({"job":11,)" + args + "}"); }

  // Every file under `roots` (by default the job's scan folder and the bound folder) with its bytes.
  std::map<std::string, std::string> files_under(std::vector<fs::path> roots = {}) {
    if (roots.empty()) roots = {scan_dir(), shoot};
    std::map<std::string, std::string> files;
    for (const fs::path& root : roots) {
      if (!fs::exists(root)) continue;
      for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[e.path().string()] = pexa_scan::testing::slurp(e.path()).value_or("");
    }
    return files;
  }
};

TEST_F(Calibration, RefusalsComeInTheirOrderAndKeepNothing) {
  const std::pair<const char*, std::string> commands[] = {
      {"try_photo_as_calibration", R"("photo":"a.jpg")"},
      {"read_calibration_by_eye", R"("photo":"a.jpg","device":"p","hhMmSs":"1:00:00")"},
      {"designate_calibration_photo", R"("photo":"a.jpg")"},
      {"dismiss_screen", R"("session":"0042")"},
      {"set_calibration_photos", R"("body":"B","device":"p","atMs":0,"photos":["a.jpg"])"},
  };
  const auto refusal = [](const json& answer) { return answer.value("detail", json::object()).value("refusal", ""); };
  using P = pexa_scan::Purpose;
  for (const auto& [command, args] : commands) {
    SCOPED_TRACE(command);
    const bool by_eye = std::string_view(command) == "read_calibration_by_eye";
    auto before = files_under();
    {
      auto hold = scans->hold(11, P::Scan);  // this job's scan: refused before the typed time is looked at
      EXPECT_EQ(refusal(input(command, args)), "a-scan-is-running");
    }
    EXPECT_EQ(files_under(), before) << "kept under a running scan";
    for (auto [job, purpose] : {std::pair<std::int64_t, P>{11, P::Upload}, {12, P::Scan}}) {
      auto hold = scans->hold(job, purpose);  // this job's upload or another job's scan: on it goes
      before = files_under();
      const std::string why = refusal(input(command, args));
      EXPECT_NE(why, "a-scan-is-running") << job;
      if (by_eye) {
        EXPECT_EQ(why, "not-a-time") << job;
        EXPECT_EQ(files_under(), before) << "kept for a time that is none";
      }
    }
    const fs::path moved = scan_dir().parent_path() / "moved";
    fs::rename(scan_dir(), moved);
    before = files_under({moved, shoot});
    EXPECT_EQ(refusal(input(command, args)), by_eye ? "not-a-time" : "no-folder");
    EXPECT_EQ(files_under({moved, shoot}), before) << "kept without the folder";
    EXPECT_FALSE(fs::exists(scan_dir())) << "the folder made again";
    fs::rename(moved, scan_dir());
    const std::vector<fs::path> roots{scan_dir(), shoot};  // named while signed in
    app_signing().sign_out();
    before = files_under(roots);
    EXPECT_EQ(input(command, args), json::parse(R"({"outcome":"refused","detail":{"refusal":"no-login"}})"));
    EXPECT_EQ(files_under(roots), before) << "kept without a login";
    sign_in();
    fs::remove(scan_dir() / "calibration.jsonl");
    fs::remove(scan_dir() / "screens.jsonl");
  }
}

TEST_F(Calibration, ATypedTimeIsCheckedBeforeAnyFileIsRead) {
  fs::remove(scan_dir() / "scan.json");
  for (const char* text : {"7:05:00", "07:05", "07:05:00:00", " 07:05:00", "24:00:00", "12:60:00", "12:00:60",
                           "+7:05:00", "12:-5:00", ""}) {
    EXPECT_EQ(input("read_calibration_by_eye", std::string(R"("photo":"a.jpg","device":"p","hhMmSs":")") + text + "\"")
                  ["detail"]["refusal"],
              "not-a-time")
        << text;
  }
  for (const char* text : {"00:00:00", "23:59:59"}) {
    EXPECT_EQ(input("read_calibration_by_eye", std::string(R"("photo":"a.jpg","device":"p","hhMmSs":")") + text + "\"")
                  ["detail"]["refusal"],
              "no-folder")
        << text;
  }
  // A device with no journal here: the photo and the time are fine, and nothing is kept.
  ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir(), pexa_store::scan::ScanFile::bound(shoot, kDay)));
  EXPECT_EQ(input("read_calibration_by_eye", R"("photo":"a.jpg","device":"p","hhMmSs":"10:00:05")")["detail"],
            json::parse(R"({"refusal":"not-a-phone-on-this-job"})"));
  EXPECT_EQ(input("read_calibration_by_eye", R"("photo":"gone.jpg","device":"p","hhMmSs":"10:00:05")")["detail"],
            json::parse(R"({"refusal":"no-such-photo"})"));
  EXPECT_FALSE(fs::exists(scan_dir() / "calibration.jsonl"));
}

TEST_F(Calibration, ADesignationIsKeptForAnyIndexedPhotoHiddenOrUnread) {
  EXPECT_EQ(raw("designate_calibration_photo", R"({"job":11,"photo":"h.jpg"})"), R"({"outcome":"kept"})");
  EXPECT_EQ(input("designate_calibration_photo", R"("photo":"bad.jpg")"), json::parse(R"({"outcome":"kept"})"));
  EXPECT_EQ(input("designate_calibration_photo", R"("photo":"gone.jpg")")["detail"]["refusal"], "no-such-photo");
  const std::string lines = file("calibration.jsonl");
  EXPECT_NE(lines.find(R"({"input":"designated","photo":"h.jpg","at_ms":)"), std::string::npos) << lines;
  EXPECT_NE(lines.find(R"({"input":"designated","photo":"bad.jpg","at_ms":)"), std::string::npos) << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
}

TEST_F(Calibration, TheHeavierReadingKeepsWhatTheScreenShowedAndMakesTheLargeImage) {
  const std::string text = raw("try_photo_as_calibration", R"({"job":11,"photo":"screen.jpg"})");
  EXPECT_EQ(text, R"({"outcome":"decoded","detail":{"epochMs":1714557600250,"session":"0042","offsetMs":null}})");
  EXPECT_EQ(pexa_scan::testing::slurp(scan_dir() / "thumbs" /
                                      (pexa_photo::image_key(rows.at("screen.jpg")) + ".large.jpg"))
                .value_or("")
                .substr(0, 2),
            "\xFF\xD8");
  EXPECT_EQ(input("try_photo_as_calibration", R"("photo":"plain.jpg")"), json::parse(R"({"outcome":"still-undecoded"})"));
  // A row without a file behind it gives no large source.
  EXPECT_EQ(input("try_photo_as_calibration", R"("photo":"a.jpg")")["detail"]["refusal"], "could-not-be-read");

  const std::string picked = file("calibration.jsonl");
  EXPECT_NE(picked.find(R"({"input":"picked","photo":"screen.jpg","decoded":[1714557600250,"0042"],"at_ms":)"),
            std::string::npos)
      << picked;
  EXPECT_NE(picked.find(R"({"input":"picked","photo":"plain.jpg","decoded":null,"at_ms":)"), std::string::npos) << picked;
  EXPECT_EQ(std::count(picked.begin(), picked.end(), '\n'), 2);
  const std::string seen = file("screens.jsonl");
  EXPECT_NE(seen.find(R"({"line":"seen","session":"0042","body":"B","shot_at_ms":)" + std::to_string(kDay + 10 * kHour) +
                      R"(,"at_ms":)"),
            std::string::npos)
      << seen;

  // The screen of a phone whose journal is not here holds body B: dismissed once, then nothing.
  EXPECT_EQ(raw("dismiss_screen", R"({"job":11,"session":"0042"})"), R"({"outcome":"kept"})");
  EXPECT_EQ(raw("dismiss_screen", R"({"job":11,"session":"0042"})"), R"({"outcome":"holds-nothing"})");
  EXPECT_EQ(raw("dismiss_screen", R"({"job":11,"session":"0043"})"), R"({"outcome":"holds-nothing"})");
  const std::string screens = file("screens.jsonl");
  EXPECT_EQ(std::count(screens.begin(), screens.end(), '\n'), 2) << screens;
  EXPECT_NE(screens.find(R"({"line":"dismissed","session":"0042","at_ms":)"), std::string::npos) << screens;
}

TEST_F(Calibration, SettingTheSameSetTwiceChangesNothingTheSecondTime) {
  const std::string args = R"("body":"B","device":"p","atMs":0,"photos":["plain.jpg","gone.jpg","plain.jpg"])";
  EXPECT_EQ(input("set_calibration_photos", args), json::parse(R"({"outcome":"set","detail":{"outcomes":[
      {"photo":"plain.jpg","outcome":{"outcome":"designated"}},
      {"photo":"gone.jpg","outcome":{"outcome":"refused","detail":{"refusal":"no-such-photo"}}}]}})"));
  // plain.jpg stands as chosen now; gone.jpg is asked for again.
  EXPECT_EQ(input("set_calibration_photos", args), json::parse(R"({"outcome":"set","detail":{"outcomes":[
      {"photo":"gone.jpg","outcome":{"outcome":"refused","detail":{"refusal":"no-such-photo"}}}]}})"));
  EXPECT_EQ(input("set_calibration_photos", R"("body":"B","device":"p","atMs":0,"photos":[])"),
            json::parse(R"({"outcome":"set","detail":{"outcomes":[{"photo":"plain.jpg","outcome":{"outcome":"excluded"}}]}})"));
  EXPECT_EQ(input("set_calibration_photos", R"("body":"B","device":"p","atMs":0,"photos":[])"),
            json::parse(R"({"outcome":"set","detail":{"outcomes":[]}})"));
}

TEST_F(Calibration, CandidatesAreTheBodysPhotosNearTheMarkOrOnItsDay) {
  const std::int64_t mark = kDay + 12 * kHour;
  add(pexa_scan::testing::row("early-in.jpg", "B", mark - 900'000));
  add(pexa_scan::testing::row("late-in.jpg", "B", mark + 900'000));
  add(pexa_scan::testing::row("early-out.jpg", "B", mark - 900'001));
  add(pexa_scan::testing::row("other-body.jpg", "b", mark));
  add(pexa_scan::testing::row("next-day.jpg", "B", kDay + 24 * kHour));
  write_rows();
  const auto ids = [&](bool whole_day, const char* device = "p") {
    std::vector<std::string> out;
    const auto list = input("calibration_candidates", R"("body":"B","device":")" + std::string(device) + R"(","atMs":)" +
                                                          std::to_string(mark) + R"(,"wholeDay":)" +
                                                          (whole_day ? "true" : "false"));
    for (const auto& p : list) out.push_back(p["id"]);
    return out;
  };
  EXPECT_EQ(ids(false), (std::vector<std::string>{"early-in.jpg", "late-in.jpg"}));
  EXPECT_EQ(ids(false, "another phone"), ids(false));
  EXPECT_EQ(ids(true), (std::vector<std::string>{"a.jpg", "plain.jpg", "screen.jpg", "h.jpg", "early-out.jpg",
                                                 "early-in.jpg", "late-in.jpg"}));
  const auto first = input("calibration_candidates", R"("body":"B","device":"p","atMs":)" + std::to_string(mark) +
                                                         R"(,"wholeDay":false)")[0];
  EXPECT_EQ(first["thumbnail"].get<std::string>().substr(first["thumbnail"].get<std::string>().size() - 4), ".jpg");
  EXPECT_EQ(first["shotAtMs"], mark - 900'000);

  pexa_scan::testing::put(scan_dir() / "photos.jsonl", "{\n");
  EXPECT_EQ(ids(true), std::vector<std::string>{});
  app_signing().sign_out();
  EXPECT_EQ(input("calibration_candidates", R"("body":"B","device":"p","atMs":0,"wholeDay":true)"), json::array());
}

TEST_F(Calibration, AnArgumentOfTheWrongTypeIsTheBridgesError) {
  for (const auto& [command, args] : std::vector<std::pair<const char*, const char*>>{
           {"calibration_candidates", R"({"job":11,"body":"B","device":"p","atMs":1.5,"wholeDay":true})"},
           {"calibration_candidates", R"({"job":11,"body":"B","device":"p","atMs":1,"wholeDay":1})"},
           {"read_calibration_by_eye", R"({"job":11,"photo":"a.jpg","device":"p"})"},
           {"set_calibration_photos", R"({"job":11,"body":"B","device":"p","atMs":1,"photos":"a.jpg"})"},
           {"dismiss_screen", R"({"job":11,"session":42})"}}) {
    auto answer = start(command, args).wait(std::chrono::seconds(60));
    ASSERT_TRUE(answer) << command;
    EXPECT_FALSE(answer->ok) << command << " " << args;
  }
  EXPECT_FALSE(fs::exists(scan_dir() / "calibration.jsonl"));
}

}  // namespace
}  // namespace pexa_desktop::photos
