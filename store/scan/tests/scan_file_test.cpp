#include "store/scan/scan_file.hpp"

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "store/tests/test_files.hpp"

namespace pexa_store::scan {
namespace {

using pexa_platform::testing::TempDir;
using pexa_store::testing::names_in;
using pexa_store::testing::slurp;

TEST(ScanFile, ABindingWritesItsFirstRecord) {
  TempDir root;
  const auto dir = root / "acct" / "7";
  ASSERT_TRUE(write_scan_file(dir, ScanFile::bound("/photos/day 1", 1714557600000)).ok());
  EXPECT_EQ(slurp(dir / "scan.json"), R"({
  "version": 2,
  "folder": "/photos/day 1",
  "bound_at_ms": 1714557600000,
  "state": {
    "state": "bound"
  },
  "counts": {
    "photos": 0,
    "skipped_backups": 0,
    "skipped_other": 0,
    "unreadable_dirs": 0
  },
  "first_scan": true
})");
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"scan.json"}));
  EXPECT_EQ(read_scan_file(dir), ScanFile::bound("/photos/day 1", 1714557600000));
}

// A record an earlier build wrote (version 1) is written back as this build's.
TEST(ScanFile, WritingAScannedRecordDropsTheScanInProgressMarks) {
  TempDir dir;
  ScanFile f = ScanFile::bound("/p", 1);
  f.version = 1;
  f.state = Persisted::Scanned{50};
  f.counts = {800, 2, 3, 1};
  f.first_scanned_at_ms = 40;
  f.held_finished_at_ms = 30;
  ASSERT_TRUE(write_scan_file(dir.path(), f).ok());
  EXPECT_EQ(slurp(dir / "scan.json"), R"({
  "version": 2,
  "folder": "/p",
  "bound_at_ms": 1,
  "state": {
    "state": "scanned",
    "finished_at_ms": 50
  },
  "counts": {
    "photos": 800,
    "skipped_backups": 2,
    "skipped_other": 3,
    "unreadable_dirs": 1
  },
  "first_scanned_at_ms": 40
})");
  // A scanning record keeps them (and reads back as this build wrote it).
  f.version = 2;
  f.state = Persisted::Scanning{60};
  f.first_scanned_at_ms.reset();
  ASSERT_TRUE(write_scan_file(dir.path(), f).ok());
  EXPECT_EQ(read_scan_file(dir.path()), f);
}

TEST(ScanFile, ReadsByItsRules) {
  const std::string counts = R"("counts":{"photos":1,"skipped_backups":2,"skipped_other":3})";
  auto rec = [&](std::string version, std::string state, std::string more = "") {
    return R"({"version":)" + version + R"(,"folder":"/p","bound_at_ms":5,"state":)" + state + "," + counts + more + "}";
  };
  const std::string bound = R"({"state":"bound"})";
  ScanFile base;
  base.version = 2;
  base.folder = "/p";
  base.bound_at_ms = 5;
  base.counts = {1, 2, 3, 0};
  auto with = [&](auto change) {
    ScanFile f = base;
    change(f);
    return f;
  };
  struct Case {
    const char* what;
    std::string text;
    std::optional<ScanFile> read;
  } cases[] = {
      {"no optional members", rec("2", bound), base},
      {"version 1 reads like 2", rec("1", bound), with([](ScanFile& f) { f.version = 1; })},
      {"version 0", rec("0", bound), std::nullopt},
      {"version 3", rec("3", bound), std::nullopt},
      {"version as a string", rec("\"2\"", bound), std::nullopt},
      {"an empty object", "{}", std::nullopt},
      {"only white space", " \n", std::nullopt},
      {"trailing text", rec("2", bound) + "x", std::nullopt},
      {"a member twice", rec("2", bound, R"(,"bound_at_ms":5)"), std::nullopt},
      {"counts without unreadable_dirs reads 0, with it reads it",
       R"({"version":2,"folder":"/p","bound_at_ms":5,"state":{"state":"bound"},"counts":{"photos":1,"skipped_backups":2,"skipped_other":3,"unreadable_dirs":4,"x":1}})",
       with([](ScanFile& f) { f.counts.unreadable_dirs = 4; })},
      {"counts without skipped_other",
       R"({"version":2,"folder":"/p","bound_at_ms":5,"state":{"state":"bound"},"counts":{"photos":1,"skipped_backups":2}})",
       std::nullopt},
      {"bound with another key, unknown members at the top", rec("2", R"({"state":"bound","done":1})", R"(,"z":[1])"),
       base},
      {"paused done above of reads unchanged", rec("2", R"({"state":"paused","done":900,"of":800})"),
       with([](ScanFile& f) { f.state = Persisted::Paused{900, 800}; })},
      {"paused with a negative count", rec("2", R"({"state":"paused","done":-1,"of":800})"), std::nullopt},
      {"paused with a count beyond 32 bits", rec("2", R"({"state":"paused","done":4294967296,"of":800})"),
       std::nullopt},
      {"a state that is none of the four", rec("2", R"({"state":"stopped"})"), std::nullopt},
      {"a state without its field", rec("2", R"({"state":"scanning"})"), std::nullopt},
      {"scanned takes its finish as first scanned and drops first_scan",
       rec("2", R"({"state":"scanned","finished_at_ms":70})", R"(,"first_scan":true,"held_finished_at_ms":3)"),
       with([](ScanFile& f) {
         f.state = Persisted::Scanned{70};
         f.first_scanned_at_ms = 70;
         f.held_finished_at_ms = 3;
       })},
      {"scanned keeps a first-scanned instant of its own",
       rec("2", R"({"state":"scanned","finished_at_ms":70})", R"(,"first_scanned_at_ms":20)"),
       with([](ScanFile& f) {
         f.state = Persisted::Scanned{70};
         f.first_scanned_at_ms = 20;
       })},
      {"the eight fields as an array", R"([2,"/p",5,{"state":"bound"},{"photos":1,"skipped_backups":2,"skipped_other":3},null,null,false])",
       base},
      {"paused first scan stays first", rec("2", R"({"state":"paused","done":1,"of":2})", R"(,"first_scan":true)"),
       with([](ScanFile& f) {
         f.state = Persisted::Paused{1, 2};
         f.first_scan = true;
       })},
      {"first scan with a first-scanned instant reads false",
       rec("2", R"({"state":"paused","done":1,"of":2})", R"(,"first_scan":true,"first_scanned_at_ms":9)"),
       with([](ScanFile& f) {
         f.state = Persisted::Paused{1, 2};
         f.first_scanned_at_ms = 9;
       })},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_scan_file(c.text), c.read) << c.what;
}

TEST(ScanFile, AFolderThatIsNotUtf8LeavesTheFileAsItWas) {
  TempDir dir;
  ASSERT_TRUE(write_scan_file(dir.path(), ScanFile::bound("/p", 1)).ok());
  const std::string before = slurp(dir / "scan.json");
  auto r = write_scan_file(dir.path(), ScanFile::bound(std::filesystem::path("/p/\xff"), 2));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(slurp(dir / "scan.json"), before);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"scan.json"}));
  // Nor is a missing scan directory made for it.
  EXPECT_FALSE(write_scan_file(dir / "new", ScanFile::bound(std::filesystem::path("/\xff"), 2)).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));
}

TEST(ScanFile, AFileThatWillNotReadIsNone) {
  TempDir dir;
  EXPECT_EQ(read_scan_file(dir.path()), std::nullopt);
  std::filesystem::create_directory(dir / "scan.json");
  EXPECT_EQ(read_scan_file(dir.path()), std::nullopt);
}

}  // namespace
}  // namespace pexa_store::scan
