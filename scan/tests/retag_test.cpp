// The re-tag's file work over photo rows written by hand: which rows are read again, where their
// file is looked for, what is rewritten, and the held-aside copy of the last finished scan.
#include "scan/retag.hpp"

#include <gtest/gtest.h>

#include "photo/file_stamp.hpp"
#include "platform/photo_file.hpp"
#include "scan/catalog.hpp"
#include "scan/last_scan.hpp"
#include "scan/tag_read.hpp"
#include "scan/tests/scan_fixture.hpp"

namespace pexa_scan {
namespace {

namespace fs = std::filesystem;
using pexa_core::photo::TagState;
using pexa_store::scan::ScanFile;
using testing::Job;
using testing::put;
using testing::row_on_disk;
using testing::slurp;

const std::vector<std::int64_t> kIds{1, 2};
const pexa_core::CodeIndex kHeld = pexa_core::CodeIndex::build({{1, {"ab12"}}, {2, {"zz99"}}}, 10, kIds, 20);
const pexa_core::photo::Against kOld{1, 2, 5, 20};
const pexa_core::photo::Against kNow = tag::against_of(kHeld.against);
// The held codes as a re-tag reading carries them, owned by the test.
std::shared_ptr<const pexa_core::CodeIndex> unowned(const pexa_core::CodeIndex* held) {
  return std::shared_ptr<const pexa_core::CodeIndex>(std::shared_ptr<const void>{}, held);
}
// What the fake header check answers: the reading as it would be made now.
const TagState kReread = TagState::Subjects{{9}, kNow};

struct Retag {
  Job job;
  std::vector<std::string> checked;  // the ids the header check was asked about
  std::set<std::string> no_reading;   // ids the check answers none for
  HeaderCheck check = [this](const PhotoRow& row, const fs::path& file) -> std::optional<TagState> {
    checked.push_back(row.id + "@" + file.filename().string());
    if (no_reading.contains(row.id)) return std::nullopt;
    return kReread;
  };

  PhotoRow photo(const std::string& id, TagState tag) {
    put(job.folder / id, "bytes of " + id);
    return row_on_disk(id, job.folder / id, std::move(tag));
  }
  void index(const fs::path& dir, const std::vector<PhotoRow>& rows) {
    PhotoIndex i;
    for (const auto& r : rows) i.emplace(r.id, r);
    ASSERT_TRUE(pexa_store::scan::write_photos(dir, i).ok());
  }
  TagState tag(const fs::path& dir, const std::string& id) { return pexa_store::scan::read_photos(dir)->at(id).tag; }
  RetagStep run(const pexa_core::CodeIndex* held = &kHeld) {
    return retag_blocking(job.scan_dir, [this, held] { return RetagReading{unowned(held), check}; });
  }
};

TEST(Retag, ReadsAgainOnlyTheRowsWhoseReadingIsStaleAndWhoseFileIsUnchanged) {
  struct Case {
    const char* what;
    TagState tag;
    bool names_held;
    std::function<void(PhotoRow&, const fs::path&)> change;  // after the row was taken
    bool reread;
  } cases[] = {
      {"subjects read against older codes", TagState::Subjects{{1}, kOld}, true, {}, true},
      {"subjects read against what is held", TagState::Subjects{{1}, kNow}, true, {}, false},
      {"unknown read against older codes", TagState::Unknown{kOld}, true, {}, true},
      {"unresolved once names are held", TagState::Unresolved{}, true, {}, true},
      {"unresolved while none are held", TagState::Unresolved{}, false, {}, false},
      {"subjects while no names are held", TagState::Subjects{{1}, kNow}, false, {}, true},
      {"untagged", TagState::Untagged{}, true, {}, false},
      {"unreadable", TagState::Unreadable{}, true, {}, false},
      {"not read", TagState::NotRead{}, true, {}, false},
      {"the file grew", TagState::Subjects{{1}, kOld}, true, [](PhotoRow&, const fs::path& f) { put(f, "longer bytes of it"); },
       false},
      {"the file's time moved", TagState::Subjects{{1}, kOld}, true,
       [](PhotoRow&, const fs::path& f) { fs::last_write_time(f, fs::last_write_time(f) + std::chrono::seconds(3)); }, false},
      {"same size and time, other content", TagState::Subjects{{1}, kOld}, true,
       [](PhotoRow& r, const fs::path&) { r.stamp = pexa_core::photo::FileStamp::content({}); }, false},
      {"no stamp kept", TagState::Subjects{{1}, kOld}, true, [](PhotoRow& r, const fs::path&) { r.stamp.reset(); }, false},
      {"the file is gone", TagState::Subjects{{1}, kOld}, true, [](PhotoRow&, const fs::path& f) { fs::remove(f); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Retag t;
    PhotoRow row = t.photo("a.jpg", c.tag);
    if (c.change) c.change(row, t.job.folder / "a.jpg");
    t.index(t.job.scan_dir, {row});
    const RetagStep step = t.run(c.names_held ? &kHeld : nullptr);
    ASSERT_EQ(step.kind, RetagStep::Kind::Done) << step.failure;
    EXPECT_EQ(step.count, c.reread ? 1u : 0u);
    EXPECT_EQ(t.tag(t.job.scan_dir, "a.jpg"), c.reread ? kReread : c.tag);
  }
}

TEST(Retag, WithoutScanStateNothingElseIsRead) {
  Retag t;
  fs::remove(t.job.scan_dir / pexa_store::scan::kScanFile);
  put(t.job.scan_dir / pexa_store::scan::kPhotosFile, "not an index\n");
  bool asked = false;
  const RetagStep step = retag_blocking(t.job.scan_dir, [&] {
    asked = true;
    return RetagReading{unowned(&kHeld), t.check};
  });
  EXPECT_EQ(step.kind, RetagStep::Kind::NoScan);
  EXPECT_FALSE(asked) << "neither the names and codes are opened nor the commit ledger replayed";
}

TEST(Retag, NothingReplacedLeavesTheIndexUnwritten) {
  Retag t;
  const PhotoRow current = t.photo("a.jpg", TagState::Subjects{{1}, kNow});
  PhotoRow unchanged_reading = t.photo("b.jpg", TagState::Unknown{kOld});
  t.no_reading.insert("b.jpg");
  // Two lines for one photo: a rewrite would fold them into one.
  const std::string text = *pexa_store::scan::serialize_row(current) + "\n" + *pexa_store::scan::serialize_row(current) +
                           "\n" + *pexa_store::scan::serialize_row(unchanged_reading) + "\n";
  put(t.job.scan_dir / pexa_store::scan::kPhotosFile, text);
  const RetagStep step = t.run();
  EXPECT_EQ(step.kind, RetagStep::Kind::Done);
  EXPECT_EQ(step.count, 0u);
  EXPECT_EQ(t.checked, std::vector<std::string>{"b.jpg@b.jpg"});
  EXPECT_EQ(slurp(t.job.scan_dir / pexa_store::scan::kPhotosFile), text);
}

TEST(Retag, AFileIsLookedForWhereTheCatalogNamesIt) {
  Retag t;
  const fs::path elsewhere = t.job.tmp.path() / "card" / "IMG_1.jpg";
  put(elsewhere, "the card's photo");
  PhotoRow row = row_on_disk("card-key", elsewhere, TagState::Unknown{kOld});
  auto catalog = sources::Catalog::fresh(t.job.folder);
  catalog.add_root(elsewhere.parent_path());
  catalog.sources["card-key"] = sources::SourceEntry{elsewhere, "IMG_1.jpg", {}, false, true, std::nullopt};
  ASSERT_TRUE(sources::write_catalog(catalog, t.job.scan_dir).ok());
  t.index(t.job.scan_dir, {row});
  EXPECT_EQ(t.run().count, 1u);
  EXPECT_EQ(t.checked, std::vector<std::string>{"card-key@IMG_1.jpg"});

  // The card read again from another reader: its new place is the one the file is looked for in,
  // though the catalog was written by something other than this process's catalog writer.
  const fs::path moved = t.job.tmp.path() / "reader" / "DSC_1.jpg";
  put(moved, "the card's photo");
  fs::remove(elsewhere);
  catalog.add_root(moved.parent_path());
  catalog.sources["card-key"] = sources::SourceEntry{moved, "IMG_1.jpg", {}, false, true, std::nullopt};
  put(t.job.scan_dir / sources::kCatalogFile, *catalog.serialize());
  t.index(t.job.scan_dir, {row_on_disk("card-key", moved, TagState::Unknown{kOld})});
  t.checked.clear();
  EXPECT_EQ(t.run().count, 1u);
  EXPECT_EQ(t.checked, std::vector<std::string>{"card-key@DSC_1.jpg"});

  // A catalog that will not read: the row's file is looked for under the bound folder.
  Retag u;
  put(u.job.scan_dir / sources::kCatalogFile, "{");
  u.index(u.job.scan_dir, {u.photo("b.jpg", TagState::Unknown{kOld})});
  EXPECT_EQ(u.run().count, 1u);
}

struct HeldAside : Retag {
  fs::path copy = job.scan_dir / last_scan::kFolder;
  HeldAside() {
    ScanFile record = job.file();
    record.held_finished_at_ms = 4000;
    record.state = pexa_store::scan::Persisted::Scanning{4500};
    (void)pexa_store::scan::write_scan_file(job.scan_dir, record);
    ScanFile finished = ScanFile::bound(job.folder, 1);
    finished.first_scan = false;
    finished.first_scanned_at_ms = 3000;
    finished.state = pexa_store::scan::Persisted::Scanned{4000};
    (void)pexa_store::scan::write_scan_file(copy, finished);
    const PhotoRow a = photo("a.jpg", TagState::Subjects{{1}, kOld});
    const PhotoRow b = photo("b.jpg", TagState::Subjects{{2}, kOld});
    index(job.scan_dir, {a});
    index(copy, {a, b});
  }
};

TEST(Retag, TheHeldAsideLastScanIsReadAgainTooCountingTheJobsOwnRows) {
  HeldAside t;
  const RetagStep step = t.run();
  ASSERT_EQ(step.kind, RetagStep::Kind::Done) << step.failure;
  EXPECT_EQ(step.count, 1u);
  EXPECT_EQ(t.tag(t.copy, "a.jpg"), kReread);
  EXPECT_EQ(t.tag(t.copy, "b.jpg"), kReread);
}

TEST(Retag, AHeldAsideCopyThatIsNotTheOneHeldOrWillNotReadIsLeft) {
  for (const std::string copy_state : {"{", R"({"version":2})"}) {
    HeldAside t;
    put(t.copy / pexa_store::scan::kScanFile, copy_state);
    const RetagStep step = t.run();
    ASSERT_EQ(step.kind, RetagStep::Kind::Done) << step.failure;
    EXPECT_EQ(t.tag(t.copy, "a.jpg"), (TagState::Subjects{{1}, kOld}));
  }
}

TEST(Retag, TheNamesAndCodesAreOpenedOnlyWhereARowWeighsThem) {
  // Untagged, unreadable and not-read readings are left whatever is held: an index of those alone
  // opens nothing; one row that weighs what is held (here, in the job's index or in the held-aside
  // copy only) opens the names and codes once for both.
  struct Case {
    const char* what;
    TagState own;
    std::optional<TagState> held_aside;
    int opened;
    std::uint32_t count;
  } cases[] = {
      {"untagged", TagState::Untagged{}, std::nullopt, 0, 0},
      {"unreadable", TagState::Unreadable{}, std::nullopt, 0, 0},
      {"not read", TagState::NotRead{}, std::nullopt, 0, 0},
      {"subjects read against what is held", TagState::Subjects{{1}, kNow}, std::nullopt, 1, 0},
      {"unresolved", TagState::Unresolved{}, std::nullopt, 1, 1},
      {"untagged, the held-aside copy untagged", TagState::Untagged{}, TagState::Untagged{}, 0, 0},
      {"untagged, the held-aside copy stale", TagState::Untagged{}, TagState::Unknown{kOld}, 1, 0},
      {"stale in both", TagState::Unknown{kOld}, TagState::Unknown{kOld}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeldAside t;
    const PhotoRow own = t.photo("a.jpg", c.own);
    t.index(t.job.scan_dir, {own});
    if (c.held_aside) {
      t.index(t.copy, {t.photo("b.jpg", *c.held_aside)});
    } else {
      fs::remove_all(t.copy);
    }
    int opened = 0;
    const RetagStep step = retag_blocking(t.job.scan_dir, [&] {
      ++opened;
      return RetagReading{unowned(&kHeld), t.check};
    });
    ASSERT_EQ(step.kind, RetagStep::Kind::Done) << step.failure;
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(step.count, c.count);
    if (c.held_aside) {
      EXPECT_EQ(t.tag(t.copy, "b.jpg"), c.opened ? kReread : *c.held_aside);
    }
  }
}

TEST(Retag, AFailureOfTheCopyComesAfterTheJobsOwnIndexWasWritten) {
  HeldAside t;
  put(t.copy / pexa_store::scan::kPhotosFile, "{\"id\":1}\n");
  const RetagStep step = t.run();
  EXPECT_EQ(step.kind, RetagStep::Kind::Failed);
  EXPECT_NE(step.failure.find("line 1"), std::string::npos) << step.failure;
  EXPECT_EQ(t.tag(t.job.scan_dir, "a.jpg"), kReread);
}

}  // namespace
}  // namespace pexa_scan
