#include <gtest/gtest.h>

#include "platform/tests/temp_dir.hpp"
#include "store/ledger/upload_file.hpp"
#include "store/tests/test_files.hpp"

namespace pexa_store::upload_ledger {
namespace {

using pexa_platform::testing::TempDir;
using pexa_store::testing::put;
using pexa_store::testing::slurp;

const std::string kLine1 = R"({"at_ms":1,"kind":"begun"})";
const std::string kLine2 = R"({"at_ms":2,"kind":"planned","bytes":3})";
const std::string kNew = R"({"at_ms":7,"kind":"cleared"})";

std::vector<Event> cleared() {
  Event e;
  e.kind = Kind::Cleared;
  return {e};
}

TEST(UploadFile, AppendsRepairATornTailByTheLineReader) {
  struct Case {
    std::string before;
    std::string after;
    std::uint64_t lines_read_before;
  };
  const std::vector<Case> cases = {
      {"", kNew + "\n", 0},
      {kLine1 + "\n", kLine1 + "\n" + kNew + "\n", 1},
      {kLine1 + "\n" + kLine2, kLine1 + "\n" + kLine2 + "\n" + kNew + "\n", 2},     // whole: kept
      {kLine1 + "\n" + R"({"at_ms":2,"kin)", kLine1 + "\n" + kNew + "\n", 1},          // torn: cut
      {kLine1 + "\n" + R"({"at_ms":2,"kind":"nope"})", kLine1 + "\n" + kNew + "\n", 1},  // JSON, not a line: cut
      {R"({"at_ms":2,"ki)", kNew + "\n", 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (!c.before.empty()) put(dir / "upload.jsonl", c.before);
    auto before = read_record(dir.path());
    ASSERT_TRUE(before.ok()) << c.before;
    EXPECT_EQ(before->lines, c.lines_read_before) << c.before;
    ASSERT_TRUE(append_events(dir.path(), cleared(), 7).ok());
    EXPECT_EQ(slurp(dir / "upload.jsonl"), c.after) << c.before;
  }
}

TEST(UploadFile, ABadLineBeforeTheLastMakesTheLedgerUnreadableButTakesAppends) {
  for (const std::string& bad : {std::string("garbage\n") + kLine1 + "\n", kLine1 + "\n\n" + kLine2 + "\n"}) {
    TempDir dir;
    put(dir / "upload.jsonl", bad);
    auto r = read_record(dir.path());
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().invalid_data());
    ASSERT_TRUE(append_events(dir.path(), cleared(), 7).ok());
    EXPECT_EQ(slurp(dir / "upload.jsonl"), bad + kNew + "\n");
  }
}

TEST(UploadFile, MissingFilesAndFolders) {
  TempDir dir;
  EXPECT_EQ(read_record(dir.path())->lines, 0u);
  EXPECT_EQ(read_record(dir / "absent")->lines, 0u);
  put(dir / "upload.jsonl", "");
  EXPECT_EQ(read_record(dir.path())->lines, 0u);
  EXPECT_FALSE(append_events(dir / "absent", cleared(), 1).ok());
  // All lines of one append carry its instant; a line that cannot be written writes nothing.
  Event bad;
  bad.kind = Kind::Failed;
  bad.frame = "\xff";
  auto refused = append_events(dir.path(), {cleared()[0], bad}, 3);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().invalid_data());
  EXPECT_EQ(slurp(dir / "upload.jsonl"), "");
}

TEST(UploadFile, SetAsideNames) {
  EXPECT_EQ(set_aside_name(1718000000000), "upload.unreadable-1718000000000.jsonl");
  EXPECT_EQ(set_aside_name(-5), "upload.unreadable--5.jsonl");
}

}  // namespace
}  // namespace pexa_store::upload_ledger
