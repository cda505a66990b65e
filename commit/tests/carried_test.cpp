// What the ledger says each file carries, against the files as they are now.
#include "commit/carried.hpp"

#include <gtest/gtest.h>

#include "embed/ledger.hpp"
#include "photo/file_stamp.hpp"
#include "platform/file_identity.hpp"
#include "platform/tests/bytes_read.hpp"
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
           bool tag_origin = false, const std::function<void(LedgerRow&)>& more = {}) {
    LedgerRow r;
    r.photo = (shoot / name).string();
    r.kind = kind;
    r.after.sha256 = sha(shoot / name);
    r.scan_sha256 = std::string(64, 'a');
    r.at_ms = 5;
    r.subjects = std::move(subjects);
    if (tag_origin) r.tag_origin = pexa_store::ledger::TagOrigin{"k", "c", false};
    if (more) more(r);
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
  // Put back, and now a file that is there but cannot be read.
  fs::create_directories(shoot / "unreadable.jpg");
  row("unreadable.jpg", RowKind::Restored, std::nullopt);

  EXPECT_EQ(commit_versions(scan_dir), 4u) << "written, edited, nested and unreadable";
  const Carried carried = versions_walk(scan_dir, shoot, {});
  EXPECT_EQ(carried, (Carried{{"dir/nested.jpg", {std::nullopt, 5}},
                              {"edited.jpg", {std::set<std::int64_t>{}, 5}},
                              {"rebased.jpg", {std::set<std::int64_t>{}, 5}},
                              {"unreadable.jpg", {std::set<std::int64_t>{}, 5}},
                              {"written.jpg", {std::set<std::int64_t>{1, 2}, 5}}}));
  EXPECT_EQ(versions_walk(scan_dir, shoot, {"written.jpg", "dir/nested.jpg"}).size(), 3u) << "hidden photos are left out";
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

// A commit that took every code out of a photo: with its way back on record it carries nothing
// while the file is as written, and a write for nobody once the file changes; without one, at once.
TEST_F(Files, AWriteForNobodyCarriesOnlyOnceTheFileChangedUnlessItHasNoWayBack) {
  put(shoot / "kept.jpg", "k");
  put(shoot / "bare.jpg", "b");
  const auto emptied = [](const char* backup) {
    return [backup](LedgerRow& r) {
      if (*backup) r.backup_key = std::string(64, *backup);
      r.written_codes_sha256 = std::string{};
    };
  };
  row("kept.jpg", RowKind::Committed, std::vector<std::int64_t>{}, false, emptied("b"));
  row("bare.jpg", RowKind::Committed, std::vector<std::int64_t>{}, false, emptied(""));

  EXPECT_EQ(commit_versions(scan_dir), 2u) << "both still hold a write of the commit";
  EXPECT_EQ(versions_walk(scan_dir, shoot, {}), (Carried{{"bare.jpg", {std::set<std::int64_t>{}, 5}}}));
  put(shoot / "kept.jpg", "saved by another program");
  EXPECT_EQ(versions_walk(scan_dir, shoot, {}),
            (Carried{{"bare.jpg", {std::set<std::int64_t>{}, 5}}, {"kept.jpg", {std::set<std::int64_t>{}, 5}}}));
}

// With a catalog that lists sources, a file is hidden by the photo its source files it under.
TEST_F(Files, WithACatalogAFileIsHiddenByItsSourcesPhoto) {
  put(dir / "second" / "b.jpg", "second copy");
  LedgerRow r;
  r.photo = (dir / "second" / "b.jpg").string();
  r.after.sha256 = sha(dir / "second" / "b.jpg");
  r.scan_sha256 = std::string(64, 'a');
  r.subjects = std::vector<std::int64_t>{3};
  ASSERT_TRUE(pexa_embed::ledger::append_row(pexa_embed::ledger::Ledger(scan_dir), r).ok());
  auto catalog = pexa_scan::sources::Catalog::fresh(shoot);
  catalog.add_root(dir / "second");
  catalog.sources["@x/b.jpg"] = {dir / "second" / "b.jpg", "a.jpg", r.after.sha256.text(), false, true, std::nullopt};
  ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, scan_dir).ok());

  EXPECT_EQ(versions_walk(scan_dir, shoot, {}).size(), 1u);
  EXPECT_TRUE(versions_walk(scan_dir, shoot, {"a.jpg"}).empty()) << "the photo it is a copy of is hidden";
  EXPECT_EQ(versions_walk(scan_dir, shoot, {"@x/b.jpg"}).size(), 1u) << "its own key names no photo";
}

// The stamps are kept between readings: a file whose identity is as recorded is not read again.
TEST_F(Files, AFileUnchangedSinceItsStampIsNotReadAgain) {
  put(shoot / "big.jpg", "put back");
  row("big.jpg", RowKind::Restored, std::nullopt);
  put(shoot / "big.jpg", std::string(4u << 20, 'x'));
  using pexa_platform::testing::bytes_read;
  auto before = bytes_read();
  EXPECT_EQ(commit_versions(scan_dir), 1u) << "saved by another program since it was put back";
  EXPECT_GE(bytes_read() - before, 4u << 20);
  // As a reading long after the file settled would have kept it: under the file's identity.
  auto versions = pexa_photo::file_stamp::read_source_versions(scan_dir);
  const auto identity = pexa_platform::identity_stamp(shoot / "big.jpg");
  ASSERT_TRUE(identity);
  versions.record(shoot / "big.jpg", pexa_core::photo::FileStamp{*identity}, sha(shoot / "big.jpg"));
  ASSERT_TRUE(pexa_photo::file_stamp::write_source_versions(versions));
  before = bytes_read();
  EXPECT_EQ(commit_versions(scan_dir), 1u);
  EXPECT_EQ(versions_walk(scan_dir, shoot, {}).size(), 1u);
  EXPECT_LT(bytes_read() - before, 1u << 20);
}

TEST_F(Files, ALedgerThatWillNotReadCountsNothing) {
  put(scan_dir / "commit.jsonl", "not a row\n");
  EXPECT_EQ(commit_versions(scan_dir), 0u);
  EXPECT_TRUE(versions_walk(scan_dir, shoot, {}).empty());
}

}  // namespace
}  // namespace pexa_commit
