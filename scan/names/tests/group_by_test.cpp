#include "scan/names/group_by.hpp"

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"
#include <thread>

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

TEST(GroupBy, EveryEmptyAccountGoesAndChoicesMadeTogetherAreAllKept) {
  TempDir dir;
  const fs::path folder = dir / "app";
  fs::create_directories(folder);
  // White space around the object reads; an account left with no job goes at the next write, and
  // a name is escaped as JSON asks.
  ASSERT_TRUE(pexa_platform::replace_file(folder / "GroupBy.json", " \n{\"a\":{},\"b\":{\"1\":\"G\"}}\r\n\t").ok());
  EXPECT_EQ(group_by::stored(folder, "b", 1), "G");
  ASSERT_FALSE(group_by::write(folder, "b", 2, "H\"\u00e9\\"));
  EXPECT_EQ(pexa_platform::read_file(folder / "GroupBy.json").value(), "{\"b\":{\"1\":\"G\",\"2\":\"H\\\"\u00e9\\\\\"}}");
  EXPECT_EQ(group_by::stored(folder, "b", 2), "H\"\u00e9\\");
  EXPECT_FALSE(fs::exists(folder / "GroupBy.json.writing"));
  // Eight writers at once, each with its own account: no choice is lost to another's rewrite.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) (void)group_by::write(folder, "acct" + std::to_string(t), 100 + i, "D");
    });
  for (auto& th : threads) th.join();
  const auto all = group_by::read(folder);
  for (int t = 0; t < 8; ++t) EXPECT_EQ(all.at("acct" + std::to_string(t)).size(), 10u);
}

}  // namespace
}  // namespace pexa_scan::names
