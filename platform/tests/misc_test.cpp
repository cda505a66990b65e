#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/app_data.hpp"
#include "platform/random.hpp"

namespace pexa_platform {
namespace {

TEST(AppDataDir, XdgDataHomeOrHome) {
  ::setenv("HOME", "/home/ann", 1);
  ::setenv("XDG_DATA_HOME", "/data/ann", 1);
  EXPECT_EQ(app_data_dir(), std::filesystem::path("/data/ann/photo.pexa.Pexa"));
  for (const char* ignored : {"", "relative/data"}) {
    ::setenv("XDG_DATA_HOME", ignored, 1);
    EXPECT_EQ(app_data_dir(), std::filesystem::path("/home/ann/.local/share/photo.pexa.Pexa")) << ignored;
  }
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(app_data_dir(), std::filesystem::path("/home/ann/.local/share/photo.pexa.Pexa"));
  // Derived only: nothing is created.
  EXPECT_FALSE(std::filesystem::exists("/home/ann/.local/share/photo.pexa.Pexa"));
  // Without HOME the account's home folder is used.
  ::unsetenv("HOME");
  auto fallback = app_data_dir();
  ASSERT_TRUE(fallback.has_value());
  EXPECT_TRUE(fallback->is_absolute());
  EXPECT_EQ(fallback->filename(), "photo.pexa.Pexa");
}

TEST(AppDataDir, TheFolderHoldingItIsWrittenAsTheUserKnowsIt) {
  using std::filesystem::path;
  struct Case {
    std::optional<path> app_data;
    std::optional<path> home;
    std::string words;
  } cases[] = {
      {path("/home/ann/.local/share/photo.pexa.Pexa"), path("/home/ann"), "~/.local/share"},
      {path("/home/ann/photo.pexa.Pexa"), path("/home/ann"), "~"},
      {path("/data/x/photo.pexa.Pexa"), path("/home/ann"), "/data/x"},
      {path("/home/annex/photo.pexa.Pexa"), path("/home/ann"), "/home/annex"},
      {path("/home/photo.pexa.Pexa"), path("/home/ann"), "/home"},
      {path("/home/ann/.local/share/photo.pexa.Pexa"), std::nullopt, "/home/ann/.local/share"},
      {path("/home/ann/.local/share/photo.pexa.Pexa"), path(""), "/home/ann/.local/share"},
      {std::nullopt, path("/home/ann"), "~/.local/share"},
      {path("photo.pexa.Pexa"), path("/home/ann"), "~/.local/share"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(data_folder_words(c.app_data, c.home), c.words)
        << (c.app_data ? c.app_data->string() : "(none)") << " under " << (c.home ? c.home->string() : "(none)");
  }
}

TEST(RandomBytes, FillsAndDiffers) {
  std::array<std::uint8_t, 32> a{}, b{};
  ASSERT_TRUE(random_bytes(a).ok());
  ASSERT_TRUE(random_bytes(b).ok());
  EXPECT_NE(a, b);
  EXPECT_TRUE(random_bytes(std::span<std::uint8_t>()).ok());
}

}  // namespace
}  // namespace pexa_platform
