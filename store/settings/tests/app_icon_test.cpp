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
  std::string reserved = kGood;
  reserved[0] = 1;
  // The 256-wide image's start near the top of 32 bits, so that start plus length wraps.
  std::string wraps = kGood;
  wraps.replace(6 + 32 + 8, 8, std::string("\x20\0\0\0\xf0\xff\xff\xff", 8));
  const std::string signature = kPng.substr(0, 8);
  EXPECT_TRUE(icon_images(ico({{16, "a"}, {32, "b"}, {0, signature}})).has_value());
  const std::string refused[] = {
      "",  std::string("\0\0\1\0", 4), wrong_type, no_count, image_past_end, reserved, wraps,
      ico({{16, kPng}, {32, kPng}, {0, signature.substr(0, 7)}}),  // shorter than the signature
      kGood.substr(0, 6 + 16 * 2),                         // directory cut short
      ico({{16, kPng}, {32, kPng}, {0, "not a png image"}}),  // 256 wide, but not PNG
      ico({{16, kPng}, {0, kPng}}),                          // no 32
      ico({{48, kPng}, {32, kPng}, {0, kPng}}),              // no 16
  };
  for (const std::string& bytes : refused) EXPECT_EQ(icon_images(bytes), std::nullopt) << bytes.size();
}

}  // namespace
}  // namespace pexa_store::settings::app_icon
