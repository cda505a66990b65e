// The standing choices' settings files through their commands: tile size, welcome, tips and
// app icon, with the exact refusals of bad arguments and files left untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop/dispatch.hpp"
#include "desktop/events.hpp"
#include "desktop/learn.hpp"
#include "desktop/icon.hpp"
#include "desktop/menu.hpp"
#include "desktop/tests/fake_shell.hpp"
#include "desktop/tips.hpp"
#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"

namespace pexa_desktop {
namespace {

using testing::Answer;
using testing::FakeShell;
using testing::TestCall;

class Standing : public ::testing::Test {
 protected:
  pexa_platform::testing::TempDir home;
  std::filesystem::path folder = home.path() / "data" / "photo.pexa.Pexa";
  FakeShell shell;
  Runtime runtime{1, 1};
  App app{shell, runtime, folder};

  Answer call(std::string_view name, std::string body = "{}") {
    const Command* c = find_command(name);
    EXPECT_NE(c, nullptr) << name;
    TestCall t = TestCall::make(std::string(name), std::move(body));
    if (c->async) runtime.spawn(c->run_async(app, std::move(t.call)));
    else c->run_now(app, t.call);
    return t.wait().value_or(Answer{});
  }
  void put(std::string_view name, std::string_view bytes) {
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(pexa_platform::replace_file(folder / name, bytes).ok());
  }
  std::optional<std::string> file(std::string_view name) {
    auto r = pexa_platform::read_file(folder / name);
    if (!r) return std::nullopt;
    return *r;
  }
};

Answer ok(std::string json) { return {true, std::move(json)}; }

TEST_F(Standing, ChoosingATileSizeKeepsThreeDigitsOrNoFile) {
  EXPECT_EQ(call("tile_size"), ok("100"));
  EXPECT_EQ(call("choose_tile_size", R"({"percent":301})"), ok("300"));
  EXPECT_EQ(file("TileSize"), "300");
  EXPECT_EQ(call("choose_tile_size", R"({"percent":101})"), ok("101"));
  EXPECT_EQ(file("TileSize"), "101");
  EXPECT_EQ(call("tile_size"), ok("101"));
  for (const char* refused : {R"({"percent":-1})", R"({"percent":150.5})", R"({"percent":"150"})", R"({"percent":65536})"}) {
    Answer a = call("choose_tile_size", refused);
    EXPECT_FALSE(a.ok) << refused;
    EXPECT_NE(a.json.find("`percent` for command `choose_tile_size`"), std::string::npos) << a.json;
    EXPECT_EQ(file("TileSize"), "101") << refused;
  }
  EXPECT_EQ(call("choose_tile_size", R"({"percent":99})"), ok("100"));
  EXPECT_FALSE(file("TileSize"));
  EXPECT_EQ(call("choose_tile_size", R"({"percent":0})"), ok("100"));  // nothing to remove is no failure
}

TEST_F(Standing, ReadsAKeptTileSizeLeniently) {
  const std::pair<std::string, const char*> cases[] = {
      {" 150\n", "150"}, {"+150", "150"}, {"0150", "150"}, {"\u00a0150\u2028", "150"}, {"-5", "100"},
      {"50", "100"},     {"100", "100"},  {"999", "300"},   {"12345678901234567890", "100"}, {"abc", "100"},
      {"1e3", "100"},    {"", "100"},     {"\xff" "150", "100"}, {"+", "100"}, {"+-5", "100"}, {"15 0", "100"},
  };
  for (const auto& [text, size] : cases) {
    put("TileSize", text);
    EXPECT_EQ(call("tile_size"), ok(size)) << text;
  }
}

TEST_F(Standing, TheWelcomeIsOwedUntilContinued) {
  EXPECT_EQ(call("welcome_owed"), ok("true"));
  EXPECT_EQ(call("welcome_continued"), ok("null"));  // makes the missing folder too
  EXPECT_EQ(file("WelcomeSeen"), "");
  EXPECT_EQ(call("welcome_owed"), ok("false"));
  std::filesystem::remove(folder / "WelcomeSeen");
  std::filesystem::create_directory(folder / "WelcomeSeen");
  EXPECT_EQ(call("welcome_owed"), ok("false"));
  EXPECT_EQ(call("welcome_continued"), ok("null"));  // cannot replace a folder: dropped
}

TEST_F(Standing, WithoutADataFolderNothingIsKeptOrOwed) {
  App lost{shell, runtime, std::nullopt};
  auto run = [&](std::string_view name, std::string body) {
    TestCall t = TestCall::make(std::string(name), std::move(body));
    find_command(name)->run_now(lost, t.call);
    return t.wait().value_or(Answer{});
  };
  EXPECT_EQ(run("tile_size", "{}"), ok("100"));
  EXPECT_EQ(run("choose_tile_size", R"({"percent":250})"), ok("250"));
  EXPECT_EQ(run("welcome_owed", "{}"), ok("false"));
  EXPECT_EQ(run("tips", "{}"), ok(R"({"hidden":false,"retired":[]})"));
  EXPECT_EQ(run("retire_tip", R"({"tip":"finish"})"), ok(R"({"hidden":false,"retired":["finish"]})"));
  EXPECT_EQ(run("app_icon", "{}"), ok(R"("warm-reveal")"));
}

TEST_F(Standing, TipsReadLenientlyInArmOrder) {
  EXPECT_EQ(call("tips"), ok(R"({"hidden":false,"retired":[]})"));
  const std::pair<std::string, const char*> cases[] = {
      {R"({"hidden":true,"retired":["finish","folder"]})", R"({"hidden":true,"retired":["folder","finish"]})"},
      {R"( {"retired":["attention","attention"],"hidden":true} )", R"({"hidden":true,"retired":["attention"]})"},
      {R"([true,["matched"]])", R"({"hidden":true,"retired":["matched"]})"},
      {R"({"hidden":true,"retired":[],"note":1})", R"({"hidden":true,"retired":[]})"},
      {R"({"hidden":true,"retired":["folder","sparkle"]})", R"({"hidden":false,"retired":[]})"},
      {R"({"hidden":true})", R"({"hidden":false,"retired":[]})"},
      {R"({})", R"({"hidden":false,"retired":[]})"},
      {R"({"hidden":true,"hidden":true,"retired":[]})", R"({"hidden":false,"retired":[]})"},
      {R"({"hidden":1,"retired":[]})", R"({"hidden":false,"retired":[]})"},
      {R"({"hidden":true,"retired":[]} x)", R"({"hidden":false,"retired":[]})"},
      {"{\"hidden\":tr", R"({"hidden":false,"retired":[]})"},
  };
  for (const auto& [text, read] : cases) {
    put("Tips", text);
    EXPECT_EQ(call("tips"), ok(read)) << text;
  }
}

TEST_F(Standing, RetiringATipWritesTheWholeRecordOnce) {
  put("Tips", R"({"hidden":true,"retired":["finish"]})");
  EXPECT_EQ(call("retire_tip", R"({"tip":"folder"})"), ok(R"({"hidden":true,"retired":["folder","finish"]})"));
  EXPECT_EQ(file("Tips"), R"({"hidden":true,"retired":["folder","finish"]})");
  EXPECT_EQ(call("retire_tip", R"({"tip":"folder"})"), ok(R"({"hidden":true,"retired":["folder","finish"]})"));
  EXPECT_EQ(file("Tips"), R"({"hidden":true,"retired":["folder","finish"]})");
  for (const char* refused : {R"({"tip":"Folder"})", R"({"tip":""})", R"({"tip":3})", R"({})"}) {
    Answer a = call("retire_tip", refused);
    EXPECT_FALSE(a.ok) << refused;
    EXPECT_NE(a.json.find("`tip` for command `retire_tip`"), std::string::npos) << a.json;
  }
  EXPECT_EQ(file("Tips"), R"({"hidden":true,"retired":["folder","finish"]})");
}

TEST_F(Standing, AFailedTipWriteStillRetiresOnScreen) {
  std::filesystem::create_directories(folder / "Tips");  // a folder where the file belongs
  EXPECT_EQ(call("retire_tip", R"({"tip":"correction"})"), ok(R"({"hidden":false,"retired":["correction"]})"));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "Tips"));
}

TEST_F(Standing, TheKeptAppIconReadsExactNames) {
  EXPECT_EQ(call("app_icon"), ok(R"("warm-reveal")"));
  const std::pair<std::string, const char*> cases[] = {
      {"plum-anchor\n", R"("plum-anchor")"}, {"  inside-out ", R"("inside-out")"}, {"warm-reveal", R"("warm-reveal")"},
      {"Plum-Anchor", "null"},                {"plum anchor", "null"},              {"", "null"},
      {"plum-anchor\xff", "null"},
  };
  for (const auto& [text, read] : cases) {
    put("AppIcon", text);
    EXPECT_EQ(call("app_icon"), ok(read)) << text;
  }
  Answer a = call("choose_app_icon", R"({"choice":"Plum-Anchor"})");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(file("AppIcon"), "plum-anchor\xff");
  EXPECT_EQ(call("app_icons"),
            ok(R"([{"choice":"warm-reveal","name":"Warm Reveal"},{"choice":"inside-out","name":"Inside Out"},)"
               R"({"choice":"plum-anchor","name":"Plum Anchor"}])"));
}

}  // namespace
}  // namespace pexa_desktop

namespace pexa_desktop {
namespace {

TEST_F(Standing, LearnPressesFlipAndResetTipsAndShowTheWelcome) {
  mount_events(app);
  put("Tips", R"({"hidden":true,"retired":["finish"]})");
  EXPECT_EQ(learn::press(app, learn::kShowTips), (tips::Kept{false, {tips::Tip::Finish}}));
  EXPECT_EQ(file("Tips"), R"({"hidden":false,"retired":["finish"]})");
  EXPECT_EQ(learn::press(app, learn::kShowTips), (tips::Kept{true, {tips::Tip::Finish}}));
  EXPECT_EQ(learn::press(app, learn::kResetTips), tips::Kept{});
  EXPECT_EQ(learn::press(app, learn::kResetTips), tips::Kept{});  // no file: no failure
  std::filesystem::create_directories(folder / "Tips" / "inside");  // neither written nor removed
  EXPECT_EQ(learn::press(app, learn::kShowTips), tips::Kept{});
  EXPECT_EQ(learn::press(app, learn::kShowWelcomeAgain), std::nullopt);
  EXPECT_EQ(learn::press(app, "open-job"), std::nullopt);
  std::lock_guard lock(shell.mutex);
  using Event = std::pair<std::string, std::string>;
  EXPECT_EQ(shell.events, (std::vector<Event>{
                              {"tips-changed", R"({"kept":{"hidden":false,"retired":["finish"]}})"},
                              {"tips-changed", R"({"kept":{"hidden":true,"retired":["finish"]}})"},
                              {"tips-changed", R"({"kept":{"hidden":false,"retired":[]}})"},
                              {"tips-changed", R"({"kept":{"hidden":false,"retired":[]}})"},
                              {"tips-changed", R"({"kept":{"hidden":false,"retired":[]}})"},
                              {"show-welcome", "null"},
                          }));
}

}  // namespace
}  // namespace pexa_desktop

namespace pexa_desktop {
namespace {

TEST_F(Standing, TheTipsPressesOfTheBarSetTheCheckMarkFromWhatTheFileHolds) {
  mount_events(app);
  ASSERT_EQ(menu::build_menu_bar(app), std::nullopt);
  auto checked = [&] { return shell.menu().node(*shell.menu().find("show-tips"))->checked; };
  put("Tips", R"({"hidden":true,"retired":["finish"]})");
  menu::menu_pressed(app, "show-tips");
  EXPECT_TRUE(checked());
  EXPECT_EQ(file("Tips"), R"({"hidden":false,"retired":["finish"]})");
  menu::menu_pressed(app, "show-tips");
  EXPECT_FALSE(checked());
  menu::menu_pressed(app, "reset-tips");
  EXPECT_TRUE(checked());
  EXPECT_EQ(file("Tips"), std::nullopt);
  // A folder where the file belongs: the press cannot hide tips, and the mark stays as the file reads.
  std::filesystem::create_directories(folder / "Tips" / "inside");
  menu::menu_pressed(app, "show-tips");
  EXPECT_TRUE(checked());
  std::lock_guard lock(shell.mutex);
  EXPECT_TRUE(shell.forwarded.empty());  // the tips presses leave the windows where they are
  ASSERT_EQ(shell.events.size(), 4u);
  EXPECT_EQ(shell.events[3].second, R"({"kept":{"hidden":false,"retired":[]}})");
}

}  // namespace
}  // namespace pexa_desktop
