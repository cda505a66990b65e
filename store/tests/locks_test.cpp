#include "store/locks.hpp"

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.hpp"
#include "tests/support/forked.hpp"

namespace pexa_store {
namespace {

TEST(StoreLocks, JournalLockRefusesASecondWriterHereAndInAnotherProcess) {
  pexa_platform::testing::TempDir dir;
  const auto journal = dir / "journal.jsonl";
  auto first = try_lock_journal(journal);
  ASSERT_TRUE(first.ok() && first->has_value());
  EXPECT_TRUE(std::filesystem::exists(dir / "journal.jsonl.lock"));
  EXPECT_FALSE(std::filesystem::exists(journal));

  auto second = try_lock_journal(journal);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->has_value());
  auto in_child = [&] {
    auto r = try_lock_journal(journal);
    return !r.ok() ? 2 : r->has_value() ? 0 : 1;
  };
  EXPECT_EQ(pexa_test::run_in_child(in_child), 1);

  first->reset();
  EXPECT_EQ(pexa_test::run_in_child(in_child), 0);
  auto blocking = lock_file(journal);
  EXPECT_TRUE(blocking.ok());
}

TEST(StoreLocks, WritingPaths) {
  EXPECT_EQ(writing_path("/d/1234.roster.codes", 0), std::filesystem::path("/d/1234.roster.codes.writing"));
  EXPECT_EQ(writing_path("/d/jobs.json", 1), std::filesystem::path("/d/jobs.json.writing.1"));
  EXPECT_EQ(writing_path("x", 63), std::filesystem::path("x.writing.63"));
}

}  // namespace
}  // namespace pexa_store
