// What the ledger says each file carries, against the files as they are now.
#include "commit/carried.hpp"

#include <gtest/gtest.h>

#include "embed/ledger.hpp"
#include "photo/file_stamp.hpp"
#include "platform/tests/temp_dir.hpp"
#include "scan/catalog.hpp"
#include "scan/tests/helpers.hpp"

namespace pexa_commit {
namespace {

namespace fs = std::filesystem;
using pexa_scan::testing::put;
using pexa_store::ledger::LedgerRow;
using pexa_store::ledger::RowKind;

struct Files : ::testing::Test {
  pexa_platform::testing::TempDir dir;
  fs::path scan_dir = dir / "scan";
  fs::path shoot = dir / "shoot";

  void SetUp() override { fs::create_directories(scan_dir); }

  std::string sha(const fs::path& p) {
    auto v = pexa_photo::file_stamp::read_source_versions(dir / "scratch");
    return pexa_photo::file_stamp::stamp_source(v, p).value_or("");
  }
  // A row for the file as it is now.
  void row(const std::string& name, RowKind kind, std::optional<std::vector<std::int64_t>> subjects,
           bool tag_origin = false) {
    LedgerRow r;
    r.photo = (shoot / name).string();
    r.kind = kind;
    r.after.sha256 = sha(shoot / name);
    r.scan_sha256 = std::string(64, 'a');
    r.at_ms = 5;
    r.subjects = std::move(subjects);
    if (tag_origin) r.tag_origin = pexa_store::ledger::TagOrigin{"k", "c", false};
    const pexa_embed::ledger::Ledger handle(scan_dir);
    ASSERT_TRUE(pexa_embed::ledger::append_row(handle, r).ok());
  }
};

TEST_F(Files, EachKindOfLatestRowAgainstTheFileNow) {
  put(shoot / "written.jpg", "w");
  put(shoot / "restored.jpg", "r");
  put(shoot / "edited.jpg", "e");
  put(shoot / "gone.jpg", "g");
  put(shoot / "rebased.jpg", "b");
  put(shoot / "dir/nested.jpg", "n");
  row("written.jpg", RowKind::Committed, std::vector<std::int64_t>{2, 1, 2});
  row("restored.jpg", RowKind::Restored, std::nullopt);
  row("edited.jpg", RowKind::Restored, std::nullopt);
  row("gone.jpg", RowKind::Restored, std::nullopt);
  row("rebased.jpg", RowKind::Rebased, std::nullopt, true);
  row("dir/nested.jpg", RowKind::Committed, std::nullopt);
  put(shoot / "edited.jpg", "edited since it was put back");
  fs::remove(shoot / "gone.jpg");

  EXPECT_EQ(commit_versions(scan_dir), 3u) << "written, edited and nested";
  const Carried carried = versions_walk(scan_dir, shoot, {});
  EXPECT_EQ(carried, (Carried{{"dir/nested.jpg", {std::nullopt, 5}},
                              {"edited.jpg", {std::set<std::int64_t>{}, 5}},
                              {"rebased.jpg", {std::set<std::int64_t>{}, 5}},
                              {"written.jpg", {std::set<std::int64_t>{1, 2}, 5}}}));
  EXPECT_EQ(versions_walk(scan_dir, shoot, {"written.jpg", "dir/nested.jpg"}).size(), 2u) << "hidden photos are left out";
  EXPECT_TRUE(fs::exists(scan_dir / "source-versions.json")) << "the stamps are kept for the next reading";
}

TEST_F(Files, WithACatalogOnlyLiveSourcesCountAndByteCopiesCarryTheWrite) {
  put(shoot / "a.jpg", "written bytes");
  put(dir / "second" / "a.jpg", "written bytes");
  put(dir / "detached" / "x.jpg", "x");
  row("a.jpg", RowKind::Committed, std::vector<std::int64_t>{7});
  LedgerRow detached;
  detached.photo = (dir / "detached" / "x.jpg").string();
  detached.after.sha256 = sha(dir / "detached" / "x.jpg");
  detached.scan_sha256 = std::string(64, 'a');
  ASSERT_TRUE(pexa_embed::ledger::append_row(pexa_embed::ledger::Ledger(scan_dir), detached).ok());

  auto catalog = pexa_scan::sources::Catalog::fresh(shoot);
  catalog.add_root(dir / "second");
  catalog.sources["a.jpg"] = {shoot / "a.jpg", "a.jpg", sha(shoot / "a.jpg"), false, true, std::nullopt};
  catalog.sources["copy"] = {dir / "second" / "a.jpg", "a.jpg", sha(shoot / "a.jpg"), false, true, std::nullopt};
  ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, scan_dir).ok());

  EXPECT_EQ(commit_versions(scan_dir), 1u) << "the file under a folder no longer attached is not counted";
  EXPECT_EQ(versions_walk(scan_dir, shoot, {}),
            (Carried{{"a.jpg", {std::set<std::int64_t>{7}, 5}}, {"copy", {std::set<std::int64_t>{7}, 5}}}));

  put(dir / "second" / "a.jpg", "changed since");
  EXPECT_EQ(versions_walk(scan_dir, shoot, {}).size(), 1u) << "a copy changed since carries nothing";
}

TEST_F(Files, ALedgerThatWillNotReadCountsNothing) {
  put(scan_dir / "commit.jsonl", "not a row\n");
  EXPECT_EQ(commit_versions(scan_dir), 0u);
  EXPECT_TRUE(versions_walk(scan_dir, shoot, {}).empty());
}

}  // namespace
}  // namespace pexa_commit
