// The app icon: choosing (keep first, then draw, and put the earlier
// meaning back when the drawing fails), and what launch and a later window draw.
#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/icon.hpp"
#include "desktop/nouns.hpp"
#include "desktop/tests/fake_shell.hpp"
#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "store/settings/tests/ico_file.hpp"

namespace pexa_desktop::icon {
namespace {

using pexa_store::settings::testing::ico;
using pexa_store::settings::testing::kGood;
using pexa_store::settings::testing::kPng;

// A shell with windows that records the icon lists given to them.
class IconShell : public testing::FakeShell {
 public:
  std::vector<std::string> labels{"main", "settings"};
  std::vector<std::pair<std::vector<std::string>, std::size_t>> drawn;  // labels, images
  bool decodes = true;
  std::size_t defaults = 0;
  bool set_default_icons(const std::vector<std::string>& images) override {
    defaults = images.size();
    return true;
  }
  std::vector<std::string> window_labels() const override { return labels; }
  bool set_window_icons(const std::vector<std::string>& to, const std::vector<std::string>& images) override {
    if (!decodes) return false;
    drawn.emplace_back(to, images.size());
    return true;
  }
};

class Choosing : public ::testing::Test {
 protected:
  pexa_platform::testing::TempDir home;
  std::filesystem::path data = home.path() / "data";
  std::filesystem::path resources = home.path() / "bin";
  IconShell shell;

  void SetUp() override {
    std::filesystem::create_directories(resources / "icons/alternates");
    for (const char* name : {"warm-reveal", "inside-out", "plum-anchor"}) ship(name, kGood);
  }
  void ship(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(pexa_platform::replace_file(resources / "icons/alternates" / (name + ".ico"), bytes).ok());
  }
  void keep(std::string_view text) {
    std::filesystem::create_directories(data);
    ASSERT_TRUE(pexa_platform::replace_file(data / "AppIcon", text).ok());
  }
  std::optional<std::string> kept() {
    auto r = pexa_platform::read_file(data / "AppIcon");
    return r ? std::optional<std::string>(*r) : std::nullopt;
  }
  std::string chosen(AppIconChoice c) { return json::compact(AppIconChosen::write(choose(shell, data, resources, c))); }
};

TEST_F(Choosing, KeepsThenDrawsOnEveryWindow) {
  EXPECT_EQ(chosen(AppIconChoice::PlumAnchor), R"({"outcome":"applied","detail":"plum-anchor"})");
  EXPECT_EQ(kept(), "plum-anchor");
  ASSERT_EQ(shell.drawn.size(), 1u);
  EXPECT_EQ(shell.drawn[0].first, (std::vector<std::string>{"main", "settings"}));
  EXPECT_EQ(shell.drawn[0].second, 2u);
  EXPECT_EQ(chosen(AppIconChoice::WarmReveal), R"({"outcome":"applied","detail":"warm-reveal"})");
  EXPECT_EQ(kept(), std::nullopt);
  EXPECT_EQ(shell.drawn.size(), 2u);
}

TEST_F(Choosing, AFailedDrawingPutsTheEarlierMeaningBack) {
  ship("plum-anchor", ico({{16, kPng}, {32, kPng}}));  // no 256 PNG
  keep(" inside-out\n");
  EXPECT_EQ(chosen(AppIconChoice::PlumAnchor), R"({"outcome":"refused","detail":"not-shipped"})");
  EXPECT_EQ(kept(), "inside-out");
  keep("Inside-Out");  // reads as no choice: put back as no file
  EXPECT_EQ(chosen(AppIconChoice::PlumAnchor), R"({"outcome":"refused","detail":"not-shipped"})");
  EXPECT_EQ(kept(), std::nullopt);
  shell.labels.clear();
  EXPECT_EQ(chosen(AppIconChoice::InsideOut), R"({"outcome":"refused","detail":"could-not-draw"})");
  EXPECT_EQ(kept(), std::nullopt);
  shell.labels = {"main"};
  shell.decodes = false;
  EXPECT_EQ(chosen(AppIconChoice::InsideOut), R"({"outcome":"refused","detail":"not-shipped"})");
  EXPECT_TRUE(shell.drawn.empty());
}

// The chooser is not offered even with every choice's icon file shipped whole: the dock draws
// the desktop entry's icon, which no choice changes.
TEST_F(Choosing, TheChooserIsNotOfferedThoughEveryChoiceIsShipped) {
  ASSERT_TRUE(pexa_store::settings::app_icon::shipped_images(AppIconChoice::PlumAnchor, resources).has_value());
  EXPECT_FALSE(nouns::platform_nouns(data, home.path()).app_icon_can_change);
}

TEST_F(Choosing, RefusesWhatCannotBeKeptOrFound) {
  EXPECT_EQ(json::compact(AppIconChosen::write(choose(shell, data, std::nullopt, AppIconChoice::InsideOut))),
            R"({"outcome":"refused","detail":"not-shipped"})");
  EXPECT_EQ(json::compact(AppIconChosen::write(choose(shell, std::nullopt, resources, AppIconChoice::InsideOut))),
            R"({"outcome":"refused","detail":"could-not-draw"})");
  ASSERT_TRUE(pexa_platform::replace_file(home.path() / "file", "x").ok());
  EXPECT_EQ(json::compact(AppIconChosen::write(choose(shell, home.path() / "file", resources, AppIconChoice::InsideOut))),
            R"({"outcome":"refused","detail":"could-not-keep"})");
  EXPECT_TRUE(shell.drawn.empty());
}

TEST_F(Choosing, LaunchAndLaterWindowsDrawOnlyTheAlternates) {
  EXPECT_FALSE(apply_at_start(shell, std::nullopt, resources));
  EXPECT_TRUE(apply_at_start(shell, data, resources));  // no file: the default design
  EXPECT_EQ(shell.defaults, 2u);
  keep("warm-reveal");
  EXPECT_TRUE(apply_at_start(shell, data, resources));
  EXPECT_TRUE(shell.drawn.empty());
  keep("plum-anchor\n");
  EXPECT_TRUE(apply_at_start(shell, data, resources));
  apply_to_window(shell, data, resources, "practice");
  apply_to_window(shell, data, std::nullopt, "practice");
  ASSERT_EQ(shell.drawn.size(), 2u);
  EXPECT_EQ(shell.drawn[0].first, (std::vector<std::string>{"main", "settings"}));
  EXPECT_EQ(shell.drawn[1].first, std::vector<std::string>{"practice"});
}

}  // namespace
}  // namespace pexa_desktop::icon
