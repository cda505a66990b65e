#include "scan/names/group_by.hpp"

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"

namespace pexa_scan::names {
namespace {

namespace fs = std::filesystem;
using pexa_platform::testing::TempDir;

TEST(GroupBy, FileHoldsOnlyTheChoicesInByteOrder) {
  TempDir dir;
  const fs::path folder = dir / "app";
  EXPECT_EQ(group_by::stored(folder, "a", 9), std::nullopt);
  ASSERT_FALSE(group_by::write(folder, "a", 9, "Y"));
  ASSERT_FALSE(group_by::write(folder, "a", 10, "X"));
  EXPECT_EQ(pexa_platform::read_file(folder / "GroupBy.json").value(), R"({"a":{"10":"X","9":"Y"}})");
  EXPECT_EQ(group_by::stored(folder, "a", 10), "X");
  EXPECT_EQ(group_by::stored(folder, "b", 10), std::nullopt);
  ASSERT_FALSE(group_by::write(folder, "b", 10, "Z"));
  ASSERT_FALSE(group_by::write(folder, "a", 10, std::nullopt));
  ASSERT_FALSE(group_by::write(folder, "a", 9, std::nullopt));
  EXPECT_EQ(pexa_platform::read_file(folder / "GroupBy.json").value(), R"({"b":{"10":"Z"}})");
  ASSERT_FALSE(group_by::write(folder, "b", 10, std::nullopt));
  EXPECT_FALSE(fs::exists(folder / "GroupBy.json"));
  ASSERT_FALSE(group_by::write(folder, "b", 10, std::nullopt));  // no file, nothing to remove

  for (const char* damaged : {"[]", R"({"a":{"9":5}})", R"({"a":{"9":"Y"}} x)", "nope"}) {
    ASSERT_TRUE(pexa_platform::replace_file(folder / "GroupBy.json", damaged).ok());
    EXPECT_TRUE(group_by::read(folder).empty()) << damaged;
    ASSERT_FALSE(group_by::write(folder, "c", 1, "G"));
    EXPECT_EQ(pexa_platform::read_file(folder / "GroupBy.json").value(), R"({"c":{"1":"G"}})") << damaged;
  }

  // A login written twice keeps its last value, not the two merged.
  ASSERT_TRUE(pexa_platform::replace_file(folder / "GroupBy.json", R"({"a":{"9":"X"},"a":{"10":"Y"}})").ok());
  EXPECT_EQ(group_by::stored(folder, "a", 9), std::nullopt);
  EXPECT_EQ(group_by::stored(folder, "a", 10), "Y");
}

}  // namespace
}  // namespace pexa_scan::names
