// The icon-file check the app icons pass before they are drawn.
#include <gtest/gtest.h>

#include "store/settings/app_icon.hpp"
#include "store/settings/tests/ico_file.hpp"

namespace pexa_store::settings::app_icon {
namespace {

using testing::ico;
using testing::kGood;
using testing::kPng;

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

}  // namespace
}  // namespace pexa_store::settings::app_icon
