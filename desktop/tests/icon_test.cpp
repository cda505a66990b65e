// The app icon: the icon-file check, choosing (keep first, then draw, and put the earlier
// meaning back when the drawing fails), and what launch and a later window draw.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "desktop/icon.hpp"
#include "desktop/nouns.hpp"
#include "desktop/tests/fake_shell.hpp"
#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"

namespace pexa_desktop::icon {
namespace {

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "image";

struct Entry {
  std::uint8_t width;
  std::string image;
};

void put16(std::string& out, std::uint32_t v) { out += char(v & 0xff), out += char((v >> 8) & 0xff); }
void put32(std::string& out, std::uint32_t v) { put16(out, v & 0xffff), put16(out, v >> 16); }

std::string ico(const std::vector<Entry>& entries) {
  std::string out;
  put16(out, 0), put16(out, 1), put16(out, static_cast<std::uint32_t>(entries.size()));
  std::uint32_t at = static_cast<std::uint32_t>(6 + 16 * entries.size());
  for (const Entry& e : entries) {
    out += char(e.width), out += char(e.width), out += std::string(6, '\0');
    put32(out, static_cast<std::uint32_t>(e.image.size())), put32(out, at);
    at += static_cast<std::uint32_t>(e.image.size());
  }
  for (const Entry& e : entries) out += e.image;
  return out;
}

const std::string kGood = ico({{16, kPng}, {32, "BMP-ish"}, {0, kPng}});

TEST(IconFile, TheCheckWantsSixteenThirtyTwoAndAPngOf256) {
  EXPECT_EQ(icon_images(kGood), (std::vector<std::string>{kPng, kPng}));
  std::string wrong_type = kGood;
  wrong_type[2] = 2;
  std::string no_count = kGood;
  no_count[4] = 0;
  std::string image_past_end = kGood.substr(0, kGood.size() - 1);
  const std::string refused[] = {
      "",  std::string("\0\0\1\0", 4), wrong_type, no_count, image_past_end,
      kGood.substr(0, 6 + 16 * 2),                         // directory cut short
      ico({{16, kPng}, {32, kPng}, {0, "not a png image"}}),  // 256 wide, but not PNG
      ico({{16, kPng}, {0, kPng}}),                          // no 32
      ico({{48, kPng}, {32, kPng}, {0, kPng}}),              // no 16
  };
  for (const std::string& bytes : refused) EXPECT_EQ(icon_images(bytes), std::nullopt) << bytes.size();
}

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

// The chooser is offered only while every choice's icon file is shipped whole.
TEST_F(Choosing, TheIconCanChangeWhileEveryChoiceIsShipped) {
  EXPECT_TRUE(nouns::platform_nouns(data, home.path(), resources).app_icon_can_change);
  EXPECT_FALSE(nouns::platform_nouns(data, home.path(), std::nullopt).app_icon_can_change);
  ship("plum-anchor", kGood.substr(0, kGood.size() / 2));
  EXPECT_FALSE(nouns::platform_nouns(data, home.path(), resources).app_icon_can_change);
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
