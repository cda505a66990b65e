// The tips setting's file as the menu's Show Tips and Reset Tips change it.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "store/settings/tips.hpp"

namespace pexa_store::settings {
namespace {

class Tips : public ::testing::Test {
 protected:
  pexa_platform::testing::TempDir home;
  std::filesystem::path folder = home.path() / "data" / "photo.pexa.Pexa";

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

TEST_F(Tips, TheMenuFlipsAndResetsTips) {
  EXPECT_EQ(tips::reset(folder), tips::Kept{});  // no folder, no file: no failure
  put("Tips", R"({"hidden":true,"retired":["matched"]})");
  EXPECT_EQ(tips::set_shown(folder, true), (tips::Kept{false, {tips::Tip::Matched}}));
  EXPECT_EQ(file("Tips"), R"({"hidden":false,"retired":["matched"]})");
  EXPECT_EQ(tips::set_shown(folder, false), (tips::Kept{true, {tips::Tip::Matched}}));
  EXPECT_EQ(tips::reset(folder), tips::Kept{});
  EXPECT_FALSE(file("Tips"));
  EXPECT_EQ(tips::kept(folder), tips::Kept{});
  std::filesystem::create_directories(folder / "Tips" / "inside");  // cannot be removed
  EXPECT_EQ(tips::reset(folder), std::nullopt);
  EXPECT_EQ(tips::set_shown(folder, true), std::nullopt);
}

}  // namespace
}  // namespace pexa_store::settings
