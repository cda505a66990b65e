#include "scan/refresh.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "core/crypto.hpp"
#include "core/text.hpp"
#include "embed/ifd0.hpp"
#include "platform/faults.hpp"
#include "platform/stamped.hpp"
#include "platform/tests/temp_dir.hpp"
#include "scan/files.hpp"
#include "scan/paths.hpp"
#include "scan/tests/helpers.hpp"
#include "scan/tests/ledgers_fixture.hpp"
#include "store/ledger/rows.hpp"
#include "store/scan/hidden.hpp"
#include "store/scan/photo_index.hpp"
#include "tests/support/cards.hpp"
#include "tests/support/forked.hpp"

namespace pexa_scan::sources {
namespace {

namespace fs = std::filesystem;
using pexa_platform::testing::TempDir;
using testing::put;

std::string hex_sha256(std::string_view text) {
  const auto d = pexa_core::crypto::sha256(text);
  return pexa_core::text::hex(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

TEST(SourceKey, InsideAndOutsideTheFirstFolder) {
  struct Case {
    fs::path path;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"/shoot/Day 1/IMG_0001.JPG", "Day 1/IMG_0001.JPG"},
      {"/shoot//x.jpg", "x.jpg"},
      {"/shoot/a\\b.jpg", "a\\b.jpg"},
      {"/card/DCIM/IMG_0001.JPG", "@" + hex_sha256("/card/DCIM/IMG_0001.JPG") + "/DCIM/IMG_0001.JPG"},
      {"/shootings/x.jpg", "@" + hex_sha256("/shootings/x.jpg") + "/shootings/x.jpg"},
      // A name that is not UTF-8 is keyed by its text with each stray byte replaced.
      {"/shoot/Day\xff 1/IMG_0001.JPG", "Day\xef\xbf\xbd 1/IMG_0001.JPG"},
      {"/card/D\xff" "CIM/I\xfe.JPG",
       "@" + hex_sha256("/card/D\xef\xbf\xbd" "CIM/I\xef\xbf\xbd.JPG") + "/D\xef\xbf\xbd" "CIM/I\xef\xbf\xbd.JPG"},
  };
  for (const auto& c : cases) EXPECT_EQ(source_key("/shoot", c.path), c.key) << c.path;
}

struct Folders {
  TempDir tmp;
  fs::path a = tmp.path() / "a";
  fs::path b = tmp.path() / "b";
  fs::path scan_dir = tmp.path() / "scan";
  Catalog catalog = Catalog::fresh(a);
  Folders() {
    fs::create_directories(a);
    fs::create_directories(b);
    (void)pexa_store::scan::write_scan_file(scan_dir, pexa_store::scan::ScanFile::bound(a, 1));
    catalog.add_root(b);
  }
  Listing refresh() {
    auto r = refresh_catalog(catalog, scan_dir, testing::test_ledgers(), [] { return true; });
    EXPECT_TRUE(r);
    if (!r) return {};
    auto back = read_catalog(scan_dir);
    EXPECT_TRUE(back && *back && **back == catalog) << "the catalog is written as it stands";
    return std::move(r).value();
  }
  std::string digest(const fs::path& p) { return *content_digest(p, [] { return true; }); }
};

TEST(RefreshCatalog, ACopyInASecondFolderJoinsTheFirstOwner) {
  Folders f;
  put(f.a / "x.jpg", "photo x");
  f.refresh();
  const auto equivalents = f.catalog.equivalents;
  put(f.b / "copy.jpg", "photo x");
  const Listing l = f.refresh();
  ASSERT_EQ(l.files.size(), 2u);
  const std::string copy_key = source_key(f.a, f.b / "copy.jpg");
  EXPECT_EQ(f.catalog.sources.at(copy_key).photo, "x.jpg");
  EXPECT_FALSE(f.catalog.sources.at(copy_key).held);
  EXPECT_EQ(f.catalog.equivalents, equivalents);
}

// A photo whose only file went keeps its digests; a new file with that content joins it, and a
// new file at the photo's old place, listed after it in the same refresh, is a photo of its own.
TEST(RefreshCatalog, ANewFileAtAPlaceAnotherFilesPhotoIsNamedAfterTakesAPhotoOfItsOwn) {
  Folders f;
  put(f.a / "x.jpg", "photo x");
  f.refresh();
  fs::remove(f.a / "x.jpg");
  f.refresh();
  ASSERT_TRUE(f.catalog.sources.empty());
  put(f.a / "w.jpg", "photo x");
  put(f.a / "x.jpg", "another photo");
  const Listing l = f.refresh();
  ASSERT_EQ(l.files.size(), 2u);
  EXPECT_EQ(f.catalog.sources.at("w.jpg").photo, "x.jpg");
  EXPECT_EQ(f.catalog.sources.at("x.jpg").photo, "@" + f.digest(f.a / "x.jpg") + "/x.jpg");
}

TEST(RefreshCatalog, AFileTwoRootsReachIsListedOnceAsTheFirstRootsFile) {
  Folders f;
  put(f.a / "day" / "x.jpg", "photo x");
  f.catalog.roots = {f.a, f.a / "day"};
  const Listing l = f.refresh();
  ASSERT_EQ(l.files.size(), 1u);
  EXPECT_EQ(l.files[0].id, "day/x.jpg");
  EXPECT_EQ(f.catalog.sources.size(), 1u);
}

// However the roots lie (apart from one another, one inside another, one gone between them), the
// listing is what walking them in their order gives: each file once, under the first root that
// lists it, and the roots' counts summed, a root that cannot be walked counted unreadable.
TEST(RefreshCatalog, TheListingIsTheRootsWalkedInTheirOrder) {
  struct Case {
    const char* what;
    std::function<std::vector<fs::path>(const Folders&)> roots;
    bool second_folder_listed;  // every file is new: listed in path order, the first folder's first
    std::uint32_t skipped_backups, skipped_other, unreadable_dirs;
  };
  const std::vector<Case> cases = {
      {"two roots apart", [](const Folders& f) { return std::vector{f.a, f.b}; },
       true, 2, 2, 0},
      {"the second root inside the first", [](const Folders& f) { return std::vector{f.a, f.a / "day"}; }, false, 2, 1, 0},
      {"the first root inside the second", [](const Folders& f) { return std::vector{f.a / "day", f.a}; }, false, 2, 1, 0},
      {"a gone root between two", [](const Folders& f) { return std::vector{f.a, f.tmp.path() / "gone", f.b}; },
       true, 2, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folders f;
    put(f.a / "day" / "x.jpg", "photo x");
    put(f.a / "day" / "x.jpg_original", "its backup");
    put(f.a / "y.jpg", "photo y");
    put(f.a / "notes.txt", "not a photo");
    put(f.b / "z.jpg", "photo z");
    put(f.b / "z.jpg_original", "its backup");
    put(f.b / "list.csv", "not a photo");
    f.catalog.roots = c.roots(f);
    const Listing l = f.refresh();
    std::vector<std::string> ids;
    for (const auto& file : l.files) ids.push_back(file.id);
    std::vector<std::string> expected{"day/x.jpg", "y.jpg"};
    if (c.second_folder_listed) expected.push_back(source_key(f.a, f.b / "z.jpg"));
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(l.skipped_backups, c.skipped_backups);
    EXPECT_EQ(l.skipped_other, c.skipped_other);
    EXPECT_EQ(l.unreadable_dirs, c.unreadable_dirs);
  }
}

// Two folders share one when either is the other or lies within it, by their components or on
// disk: the walks of such roots sweep the same folders and are not run side by side.
TEST(ShareAFolder, OneFolderInsideTheOtherByItsComponentsOrOnDisk) {
  TempDir tmp;
  const fs::path a = tmp.path() / "a", b = tmp.path() / "b";
  fs::create_directories(a / "day");
  fs::create_directories(b);
  fs::create_directory_symlink(a / "day", tmp.path() / "to-day");
  fs::create_directory_symlink(b, tmp.path() / "to-b");
  const struct {
    fs::path one, other;
    bool shared;
  } cases[] = {
      {a, b, false},
      {a, a, true},
      {a, a / "day", true},
      {a / "day", a, true},
      {a / "./day/", a, true},
      {tmp.path() / "to-day", a, true},
      {a, tmp.path() / "to-day", true},
      {tmp.path() / "to-b", a, false},
      {tmp.path() / "to-b", b, true},
      {tmp.path() / "gone", a, false},
      {a / "gone", a, true},
  };
  for (const auto& c : cases) EXPECT_EQ(paths::share_a_folder(c.one, c.other), c.shared) << c.one << " and " << c.other;
}

TEST(RefreshCatalog, AnEmptyCatalogIsSeededFromTheIndexBeforeFilesAreMatched) {
  Folders f;
  f.catalog.roots = {f.a};
  put(f.a / "a.jpg", "photo a");
  put(f.a / "b" / "c.jpg", "photo c");
  pexa_store::scan::PhotoIndex index;
  for (const char* id : {"a.jpg", "b/c.jpg", "gone.jpg"}) index[id].id = id;
  ASSERT_TRUE(pexa_store::scan::write_photos(f.scan_dir, index));
  const Listing l = f.refresh();
  ASSERT_EQ(l.files.size(), 2u);
  EXPECT_EQ(l.files[0].id, "a.jpg");
  EXPECT_EQ(l.files[1].id, "b/c.jpg");
  EXPECT_EQ(f.catalog.sources.at("b/c.jpg").photo, "b/c.jpg");
  EXPECT_EQ(f.catalog.sources.at("b/c.jpg").path, f.a / "b" / "c.jpg");
  EXPECT_FALSE(f.catalog.sources.contains("gone.jpg")) << "its file is not under the clean root";
}

// A source known without a digest whose file turns out to hold the content of a photo settled
// before it joins that photo, or is held where its own photo is named (named photos settle first).
TEST(RefreshCatalog, ASourceKnownWithoutADigestJoinsThePhotoThatOwnsItsContent) {
  const struct {
    const char* what;
    std::set<std::string> hidden;
    const char* a_photo;
    const char* b_photo;
    bool b_held;
  } cases[] = {
      {"neither named", {}, "a.jpg", "a.jpg", false},
      {"the later one named", {"b.jpg"}, "b.jpg", "b.jpg", false},
      {"both named", {"a.jpg", "b.jpg"}, "a.jpg", "b.jpg", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folders f;
    f.catalog.roots = {f.a};
    put(f.a / "a.jpg", "photo x");
    put(f.a / "b.jpg", "photo x");
    pexa_store::scan::PhotoIndex index;
    for (const char* id : {"a.jpg", "b.jpg"}) index[id].id = id;
    ASSERT_TRUE(pexa_store::scan::write_photos(f.scan_dir, index));
    if (!c.hidden.empty()) {
      ASSERT_TRUE(pexa_store::scan::append_hidden(f.scan_dir, pexa_store::scan::hidden_lines(c.hidden, true, 1)));
    }
    f.refresh();
    EXPECT_EQ(f.catalog.sources.at("a.jpg").photo, c.a_photo);
    EXPECT_EQ(f.catalog.sources.at("b.jpg").photo, c.b_photo);
    EXPECT_EQ(f.catalog.sources.at("b.jpg").held, c.b_held);
  }
}

TEST(RefreshCatalog, ANewFileWhoseKeyIsAHiddenIdTakesAPhotoOfItsOwn) {
  Folders f;
  f.catalog.roots = {f.a};
  ASSERT_TRUE(pexa_store::scan::append_hidden(f.scan_dir, pexa_store::scan::hidden_lines({"x.jpg"}, true, 1)));
  put(f.a / "x.jpg", "photo x");
  f.refresh();
  EXPECT_EQ(f.catalog.sources.at("x.jpg").photo, "@" + f.digest(f.a / "x.jpg") + "/x.jpg");
}

TEST(RefreshCatalog, EditedCopiesAreHeldUnlessAllChangedAlike) {
  struct Case {
    const char* what;
    std::string a_after, b_after;
    bool held;
  };
  for (const auto& c : std::vector<Case>{{"alike", "edited", "edited", false}, {"apart", "edited 1", "edited 2", true}}) {
    Folders f;
    put(f.a / "x.jpg", "photo x");
    put(f.b / "x.jpg", "photo x");
    f.refresh();
    put(f.a / "x.jpg", c.a_after);
    put(f.b / "x.jpg", c.b_after);
    f.refresh();
    for (const auto& [key, s] : f.catalog.sources) EXPECT_EQ(s.held, c.held) << c.what << " " << key;
    if (!c.held) {
      EXPECT_EQ(f.catalog.equivalents.at("x.jpg"), std::set<std::string>{f.digest(f.a / "x.jpg")}) << c.what;
    }
  }
}

TEST(RefreshCatalog, ASingleCopyEditedOutsideTakesItsNewDigest) {
  Folders f;
  put(f.a / "x.jpg", "photo x");
  f.refresh();
  put(f.a / "x.jpg", "edited");
  f.refresh();
  EXPECT_FALSE(f.catalog.sources.at("x.jpg").held);
  EXPECT_EQ(f.catalog.equivalents.at("x.jpg"), std::set<std::string>{f.digest(f.a / "x.jpg")});
}

// A copy whose new content the commit ledger knows for its file (the codes a commit wrote into it,
// or the header it put back) is no edit: it stays free, and its photo counts the ledger row's
// digests as its own. The row is found by the file's path however the ledger spells it; a row of
// another file knows nothing of this one, and the changed copy is held.
TEST(RefreshCatalog, ACopyWhoseContentTheLedgerKnowsForItsFileIsNoEdit) {
  const struct {
    const char* name;
    std::string spelled;   // the row's path after the first folder's; the file is "x.jpg"
    bool as_after;         // the new content is the row's `after`, else its `before`
    bool held;
  } cases[] = {
      {"written by a commit", "/x.jpg", true, false},
      {"put back to its header", "/x.jpg", false, false},
      {"its path spelled with a doubled separator", "//x.jpg", true, false},
      {"its path spelled through \".\"", "/./x.jpg", false, false},
      {"a row of another file", "/y.jpg", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folders f;
    put(f.a / "x.jpg", "photo x");
    put(f.b / "x.jpg", "photo x");
    f.refresh();
    const std::string old_digest = f.digest(f.a / "x.jpg");
    put(f.a / "x.jpg", "photo x, with codes");
    const std::string new_digest = f.digest(f.a / "x.jpg");
    const std::string other = hex_sha256("some other content");
    pexa_store::ledger::LedgerRow row;
    row.photo = f.a.string() + c.spelled;
    row.before.sha256 = c.as_after ? old_digest : new_digest;
    row.after.sha256 = c.as_after ? new_digest : other;
    auto ledgers = testing::test_ledgers();
    ledgers.rows_by_photo = [&](const fs::path&) -> pexa_core::Result<ledgers::LatestRows, std::string> {
      ledgers::LatestRows rows;
      rows.emplace(fs::path(row.photo), row);
      return rows;
    };
    ASSERT_TRUE(refresh_catalog(f.catalog, f.scan_dir, ledgers, [] { return true; }));
    const SourceEntry& changed = f.catalog.sources.at("x.jpg");
    EXPECT_EQ(changed.held, c.held);
    EXPECT_EQ(changed.digest, new_digest);
    const auto& equivalents = f.catalog.equivalents.at(changed.photo);
    if (c.held) {
      EXPECT_EQ(equivalents, std::set<std::string>{old_digest});
    } else {
      EXPECT_TRUE(equivalents.contains(new_digest));
      EXPECT_TRUE(equivalents.contains(row.before.sha256.text()));
      EXPECT_TRUE(equivalents.contains(row.after.sha256.text()));
    }
  }
}

TEST(RefreshCatalog, EveryRefreshRaisesTheRevisionByOne) {
  Folders f;
  put(f.a / "x.jpg", "photo x");
  f.refresh();
  const auto before = f.catalog;
  f.refresh();
  EXPECT_EQ(f.catalog.revision, before.revision + 1);
  auto same = f.catalog;
  same.revision = before.revision;
  EXPECT_EQ(same, before);
}

TEST(RefreshCatalog, AGoneFileLeavesOnlyUnderACleanRoot) {
  Folders f;
  put(f.a / "x.jpg", "photo x");
  f.refresh();
  fs::remove(f.a / "x.jpg");
  f.refresh();
  EXPECT_FALSE(f.catalog.sources.contains("x.jpg"));
}

// A day's cards settle whole: every file of many, in both folders, takes its own content's digest
// and its walked stamp, however the second reading of the files is spread.
TEST(RefreshCatalog, ManyFilesSettleEachWithItsOwnDigest) {
  Folders f;
  constexpr int kFiles = 400;
  for (int i = 0; i < kFiles; ++i) put((i % 2 ? f.a : f.b) / ("IMG_" + std::to_string(i) + ".jpg"), "photo " + std::to_string(i));
  const Listing l = f.refresh();
  ASSERT_EQ(l.files.size(), static_cast<std::size_t>(kFiles));
  ASSERT_EQ(f.catalog.sources.size(), static_cast<std::size_t>(kFiles));
  for (const auto& [key, s] : f.catalog.sources) {
    EXPECT_EQ(s.digest, f.digest(s.path)) << key;
    EXPECT_TRUE(s.stamp) << key;
    EXPECT_TRUE(s.available) << key;
  }
  const Listing again = f.refresh();
  EXPECT_EQ(again.files.size(), l.files.size()) << "an unchanged day settles alike";
}

// One file or many (these looked at on a few threads), reached through a linked folder.
TEST(RefreshCatalog, ALinkedPathFailsAndKeepsTheCatalog) {
  for (const int files : {1, 300}) {
    Folders f;
    for (int i = 0; i < files; ++i) put(f.tmp.path() / "real" / ("x" + std::to_string(i) + ".jpg"), "photo " + std::to_string(i));
    fs::create_directory_symlink(f.tmp.path() / "real", f.tmp.path() / "link");
    f.catalog.add_root(f.tmp.path() / "link");
    ASSERT_TRUE(write_catalog(f.catalog, f.scan_dir));
    const auto before = testing::slurp(f.scan_dir / "sources.json");
    auto r = refresh_catalog(f.catalog, f.scan_dir, testing::test_ledgers(), [] { return true; });
    ASSERT_FALSE(r) << files;
    EXPECT_EQ(std::get<std::string>(r.error()), kPathChanged) << files;
    EXPECT_EQ(testing::slurp(f.scan_dir / "sources.json"), before) << files;
  }
}

// A path names its file directly, or nothing at all: a file gone since the walk listed it is no
// changed path (its reading fails on its own), where a link on the way is.
TEST(ResolvesToItself, OnlyALinkOnTheWayIsAChangedPath) {
  TempDir tmp;
  put(tmp.path() / "real" / "x.jpg", "photo x");
  fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "link");
  fs::create_symlink(tmp.path() / "real" / "x.jpg", tmp.path() / "real" / "alias.jpg");
  fs::create_symlink(tmp.path() / "real" / "nowhere.jpg", tmp.path() / "real" / "dangling.jpg");
  const struct {
    fs::path path;
    bool direct;
  } cases[] = {
      {tmp.path() / "real" / "x.jpg", true},
      {tmp.path() / "real", true},
      {tmp.path() / "real" / ".." / "real" / "x.jpg", true},
      {tmp.path() / "real" / "gone.jpg", true},
      {tmp.path() / "gone" / "x.jpg", true},
      {tmp.path() / "real" / "dangling.jpg", true},
      {tmp.path() / "link" / "x.jpg", false},
      {tmp.path() / "real" / "alias.jpg", false},
      {tmp.path() / "real" / "x.jpg" / "under-a-file.jpg", false},
  };
  for (const auto& c : cases) EXPECT_EQ(resolves_to_itself(c.path), c.direct) << c.path;
}

TEST(RefreshCatalog, StopsWithoutWritingWhenNoRootWalksOrAStopIsAsked) {
  struct Case {
    const char* what;
    std::function<void(Folders&)> arrange;
    bool go_on;
  };
  const std::vector<Case> cases = {
      {"every root gone", [](Folders& f) { fs::remove_all(f.a), fs::remove_all(f.b); }, true},
      {"no roots", [](Folders& f) { f.catalog.roots.clear(); }, true},
      {"a stop", [](Folders&) {}, false},
  };
  for (const auto& c : cases) {
    Folders f;
    put(f.a / "x.jpg", "photo x");
    c.arrange(f);
    auto r = refresh_catalog(f.catalog, f.scan_dir, testing::test_ledgers(), [&] { return c.go_on; });
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(std::holds_alternative<Stopped>(r.error())) << c.what;
    EXPECT_FALSE(fs::exists(f.scan_dir / "sources.json")) << c.what;
  }
}

TEST(RefreshCatalog, AJobWithAnUploadRecordRefreshesAndAnUnreadableRecordFailsIt) {
  Folders f;
  put(f.a / "x.jpg", "photo x");
  f.refresh();
  pexa_store::upload_ledger::Event failed;
  failed.kind = pexa_store::upload_ledger::Kind::Failed;
  failed.frame = "x.jpg";
  ASSERT_TRUE(pexa_store::upload_ledger::append_events(f.scan_dir, {failed}, 1));
  put(f.a / "y.jpg", "photo y");
  EXPECT_EQ(f.refresh().files.size(), 2u);

  put(f.scan_dir / "upload.jsonl", "garbage\n{}\n");
  const auto before = testing::slurp(f.scan_dir / "sources.json");
  auto r = refresh_catalog(f.catalog, f.scan_dir, testing::test_ledgers(), [] { return true; });
  ASSERT_FALSE(r);
  ASSERT_TRUE(std::holds_alternative<std::string>(r.error()));
  EXPECT_EQ(std::get<std::string>(r.error()), pexa_store::upload_ledger::read_record(f.scan_dir).error().message());
  EXPECT_EQ(testing::slurp(f.scan_dir / "sources.json"), before);
}

// A content digest reads each 64 KiB piece once: a read short of its piece met the end, so only a
// file that ends on a whole piece is read once more, to find nothing. Named or not alike.
TEST(ContentDigest, ReadsEachPieceOnceAndLooksPastTheEndOnlyAfterAWholePiece) {
  TempDir tmp;
  const fs::path file = tmp.path() / "x.jpg";
  constexpr std::size_t kPiece = 65'536;
  const struct {
    std::size_t size;
    std::size_t reads;
  } cases[] = {{0, 1}, {10, 1}, {kPiece - 1, 1}, {kPiece, 2}, {kPiece + 1, 2}, {3 * kPiece + 5, 4}};
  for (const auto& c : cases) {
    std::string bytes(c.size, 'x');
    for (std::size_t i = 0; i < bytes.size(); i += 97) bytes[i] = static_cast<char>('a' + i % 26);
    put(file, bytes);
    const auto d = pexa_core::crypto::sha256(bytes);
    const std::string expected = pexa_core::text::hex(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
    for (const bool named : {false, true}) {
      pexa_platform::faults::arm({});
      std::optional<std::string> digest;
      if (named) {
        if (auto r = named_content_digest(file, [] { return true; }); r && *r) digest = (*r)->digest;
      } else if (auto r = content_digest(file, [] { return true; })) {
        digest = *r;
      }
      const auto calls = pexa_platform::faults::disarm();
      EXPECT_EQ(digest, expected) << c.size << (named ? " named" : "");
      EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& r) { return r.call == pexa_platform::faults::Call::Read; }),
                static_cast<std::ptrdiff_t>(c.reads))
          << c.size << (named ? " named" : "");
    }
  }
}

// What the check looks at, planned ahead from a reading of the catalog, is taken only while the
// check's own reading answers that catalog: one written since (another digest stored for the
// file) is planned again, and its change seen.
TEST(VerifyUnchanged, APlanMadeAheadIsTakenOnlyForTheCatalogItWasMadeFrom) {
  Folders f;
  put(f.a / "x.jpg", "bytes one");
  const Listing l = f.refresh();
  const auto read = read_catalog_kept(f.scan_dir);
  ASSERT_TRUE(read && *read);
  const CheckPlan plan = plan_check(*read, l.files);
  ASSERT_EQ(plan.looked_at.size(), 1u);
  EXPECT_TRUE(verify_unchanged(f.scan_dir, [] { return true; }, l.files, &plan));

  auto& s = f.catalog.sources.begin()->second;
  ASSERT_TRUE(s.stamp);
  std::get<pexa_core::photo::ContentStamp>(s.stamp->arm).sha256[0] ^= 1;
  ASSERT_TRUE(write_catalog(f.catalog, f.scan_dir));
  const auto v = verify_unchanged(f.scan_dir, [] { return true; }, l.files, &plan);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), (f.a / "x.jpg").string() + " changed while it was being scanned");
}

TEST(VerifyUnchanged, APauseStopsADigestWithinOnePiece) {
  Folders f;
  put(f.a / "big.jpg", std::string(1 << 20, 'x'));
  f.refresh();
  int asked = 0;
  auto v = verify_unchanged(f.scan_dir, [&] { return ++asked < 3; });
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), kScanStopped);
  EXPECT_EQ(asked, 3);
}

// Among many files, read on a few threads: the first changed file in the catalog's order is the
// answer, whichever thread met it first; a stop is asked on the calling thread alone (two threads
// asking would race on the count), once, and ends the check with "scan stopped" even where a
// large file is being read.
TEST(VerifyUnchanged, AmongManyFilesTheFirstChangeInOrderOrTheStop) {
  Folders f;
  constexpr int kFiles = 600;
  std::vector<fs::path> files;
  const auto bytes = [](int i) { return std::string(i == 300 ? 16 << 20 : 40'000 + i, char('a' + i % 26)); };
  for (int i = 0; i < kFiles; ++i) {
    files.push_back(f.a / ("IMG_" + std::to_string(1000 + i) + ".jpg"));
    put(files.back(), bytes(i));
  }
  f.refresh();
  struct Case {
    const char* what;
    std::vector<int> changed;   // files given other bytes after the refresh
    bool stop;                  // the go-on check answers false from the first call
    std::optional<int> answer;  // the file named; none: passes, or the stop where one is asked
  };
  const Case cases[] = {
      {"none changed", {}, false, std::nullopt},
      {"two changed, far apart", {kFiles - 7, 37}, false, 37},
      {"the last changed", {kFiles - 1}, false, kFiles - 1},
      {"a stop", {}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    for (const int i : c.changed) put(files[i], std::string(bytes(i).size(), '#'));
    int asked = 0;
    const auto v = verify_unchanged(f.scan_dir, [&] { return ++asked, !c.stop; });
    if (c.answer) {
      ASSERT_FALSE(v) << c.what;
      EXPECT_EQ(v.error(), files[*c.answer].string() + " changed while it was being scanned") << c.what;
    } else if (c.stop) {
      ASSERT_FALSE(v) << c.what;
      EXPECT_EQ(v.error(), kScanStopped) << c.what;
      EXPECT_EQ(asked, 1) << c.what;
    } else {
      EXPECT_TRUE(v) << c.what;
    }
    for (const int i : c.changed) put(files[i], bytes(i));
  }
}

TEST(VerifyUnchanged, OnlyAnAttachedStampedSourceThatDiffersIsAChange) {
  using pexa_core::photo::ContentStamp;
  using pexa_core::photo::FileStamp;
  using pexa_core::photo::UnixStamp;
  struct Case {
    const char* what;
    bool available;
    bool under_root;
    std::optional<FileStamp> stamp;  // none: no stamp; the real content's is put in by `real`
    bool real;
    bool remove;
    bool changed;
    bool linked = false;  // its bytes reached through a linked folder
  };
  const Case cases[] = {
      {"the stamp of its bytes", true, true, std::nullopt, true, false, false},
      {"another content stamp", true, true, FileStamp{ContentStamp{}}, false, false, true},
      {"a stamp of another kind", true, true, FileStamp{UnixStamp{1, 2, 3, 4}}, false, false, true},
      {"no stamp", true, true, std::nullopt, false, false, false},
      {"not available", false, true, FileStamp{ContentStamp{}}, false, false, false},
      {"under no root", true, false, FileStamp{ContentStamp{}}, false, false, false},
      {"removed since it was read", true, true, FileStamp{ContentStamp{}}, false, true, false},
      {"the stamp of its bytes, through a linked folder", true, true, std::nullopt, true, false, true, true},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    const fs::path root = tmp.path() / "root";
    const fs::path scan_dir = tmp.path() / "scan";
    const fs::path file = (c.under_root ? root : tmp.path() / "elsewhere") / "x.jpg";
    if (c.linked) {
      put(tmp.path() / "real" / "x.jpg", "bytes");
      fs::create_directory_symlink(tmp.path() / "real", root);
    } else {
      fs::create_directories(file.parent_path());
      put(file, "bytes");
    }
    Catalog catalog = Catalog::fresh(root);
    SourceEntry e{file, "x.jpg"};
    e.available = c.available;
    e.stamp = c.stamp;
    if (c.real) {
      ContentStamp real;
      const auto d = pexa_core::crypto::sha256("bytes");
      std::copy(d.begin(), d.end(), real.sha256.begin());
      e.stamp = FileStamp{real};
    }
    catalog.sources["x.jpg"] = e;
    ASSERT_TRUE(write_catalog(catalog, scan_dir));
    if (c.remove) fs::remove(file);
    const auto v = verify_unchanged(scan_dir, [] { return true; });
    if (c.changed) {
      ASSERT_FALSE(v) << c.what;
      EXPECT_EQ(v.error(), file.string() + " changed while it was being scanned") << c.what;
    } else {
      EXPECT_TRUE(v) << c.what;
    }
  }
  TempDir none;
  EXPECT_TRUE(verify_unchanged(none.path(), [] { return true; })) << "no catalog";
}

// A file the scan's own refresh read, whose identity had settled, is looked at by the check rather
// than read, and any change since is still seen: an edit in place (same inode, moved change time),
// a file renamed over it, a link on its way, a stored digest other than the one read. A file
// changed too recently for its identity to stand for its bytes is read as before.
TEST(VerifyUnchanged, AFileTheRefreshReadSteadilyIsLookedAtAndAnyChangeSinceIsSeen) {
  enum class Then { Nothing, EditedInPlace, SameBytesWrittenAgain, RenamedOver, LinkedFolder, Removed, OtherDigestStored };
  struct Case {
    const char* what;
    Then then;
    bool changed;
  };
  const Case cases[] = {
      {"untouched", Then::Nothing, false},
      {"other bytes of the same length written in place", Then::EditedInPlace, true},
      {"the same bytes written again in place", Then::SameBytesWrittenAgain, false},
      {"another file renamed over it", Then::RenamedOver, true},
      {"its folder put back as a link to a copy", Then::LinkedFolder, true},
      {"removed", Then::Removed, false},
      {"a digest other than the one read stored for it", Then::OtherDigestStored, true},
  };
  std::vector<std::unique_ptr<Folders>> folders;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    folders.push_back(std::make_unique<Folders>());
    put(folders.back()->a / "x.jpg", "bytes one");
  }
  // The identity stands for the bytes only once the file clock is past the settle time since the
  // files were made: that is the condition under test, waited for on the file clock itself.
  std::int64_t made_ns = 0;
  for (const auto& f : folders) {
    const auto st = pexa_platform::stamp_of(f->a / "x.jpg");
    ASSERT_TRUE(st);
    made_ns = std::max(made_ns, st->changed_ns);
  }
  while (pexa_platform::file_clock_now_ns() <= made_ns + pexa_platform::kStampSettle.count())
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    Folders fresh;
    put(fresh.a / "x.jpg", "bytes one");
    const Listing l = fresh.refresh();
    ASSERT_EQ(l.files.size(), 1u);
    EXPECT_FALSE(l.files[0].steady) << "a file changed within the settle time is read by the check";
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Folders& f = *folders[i];
    const fs::path file = f.a / "x.jpg";
    const Listing l = f.refresh();
    ASSERT_EQ(l.files.size(), 1u) << c.what;
    ASSERT_TRUE(l.files[0].steady) << c.what;
    switch (c.then) {
      case Then::Nothing: break;
      case Then::EditedInPlace: {
        std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << "bytes two";
        break;
      }
      case Then::SameBytesWrittenAgain: {
        std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << "bytes one";
        break;
      }
      case Then::RenamedOver:
        put(f.tmp.path() / "other.jpg", "bytes two");
        fs::rename(f.tmp.path() / "other.jpg", file);
        break;
      case Then::LinkedFolder:
        fs::copy(f.a, f.tmp.path() / "copy");
        fs::rename(f.a, f.tmp.path() / "moved");
        fs::create_directory_symlink(f.tmp.path() / "copy", f.a);
        break;
      case Then::Removed: fs::remove(file); break;
      case Then::OtherDigestStored: {
        auto& s = f.catalog.sources.begin()->second;
        ASSERT_TRUE(s.stamp) << c.what;
        std::get<pexa_core::photo::ContentStamp>(s.stamp->arm).sha256[0] ^= 1;
        ASSERT_TRUE(write_catalog(f.catalog, f.scan_dir));
        break;
      }
    }
    pexa_platform::faults::arm({});
    const auto v = verify_unchanged(f.scan_dir, [] { return true; }, l.files);
    const auto calls = pexa_platform::faults::disarm();
    if (c.changed) {
      ASSERT_FALSE(v) << c.what;
      EXPECT_EQ(v.error(), file.string() + " changed while it was being scanned") << c.what;
    } else {
      EXPECT_TRUE(v) << c.what;
    }
    if (c.then == Then::Nothing) {
      const auto reads = std::count_if(calls.begin(), calls.end(), [&](const auto& r) {
        return r.call == pexa_platform::faults::Call::Read && (r.path.empty() || r.path == file);
      });
      EXPECT_EQ(reads, 0) << "an untouched file is looked at, not read";
    }
  }
}

// A walked file whose walk read it steadily is settled by a look at its identity, not read again,
// and a change since the walk is still seen: an edit in place (same inode, moved change time),
// a file renamed over it, a link on its way (to a copy, or to the file itself), the file removed. A file the walk read too soon after
// its last change to stand for its bytes is read again as before.
TEST(SettleWalked, AFileTheWalkReadSteadilyIsLookedAtAndAnyChangeSinceIsSeen) {
  using pexa_core::photo::FileStamp;
  enum class Then { Nothing, EditedInPlace, SameBytesWrittenAgain, RenamedOver, LinkedFolder, LinkedToItself, Removed };
  struct Case {
    const char* what;
    Then then;
    bool same_content;  // the fresh stamp is the walk's
    bool direct;
    bool looked_at;  // answered by the look alone, not read again
  };
  const Case cases[] = {
      {"untouched", Then::Nothing, true, true, true},
      {"other bytes of the same length written in place", Then::EditedInPlace, false, true, false},
      {"the same bytes written again in place", Then::SameBytesWrittenAgain, true, true, false},
      {"another file renamed over it", Then::RenamedOver, false, true, false},
      {"its folder put back as a link to a copy", Then::LinkedFolder, true, false, false},
      {"its folder moved and a link to it left in its place", Then::LinkedToItself, true, false, false},
      {"removed", Then::Removed, false, true, false},
  };
  std::vector<std::unique_ptr<TempDir>> folders;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    folders.push_back(std::make_unique<TempDir>());
    fs::create_directories(folders.back()->path() / "a");
    put(folders.back()->path() / "a" / "x.jpg", "bytes one");
  }
  // The identity stands for the bytes only once the file clock is past the settle time since the
  // files were made: that is the condition under test, waited for on the file clock itself.
  std::int64_t made_ns = 0;
  for (const auto& f : folders) {
    const auto st = pexa_platform::stamp_of(f->path() / "a" / "x.jpg");
    ASSERT_TRUE(st);
    made_ns = std::max(made_ns, st->changed_ns);
  }
  const auto walked_one = [](const fs::path& folder) {
    auto w = walk::walk_folder(folder, [] { return true; }, {});
    EXPECT_TRUE(w && w->files.size() == 1u);
    return w && w->files.size() == 1u ? w->files[0] : walk::WalkedFile{};
  };
  const auto reads_of = [](const std::vector<pexa_platform::faults::Recorded>& calls, const fs::path& file) {
    return std::count_if(calls.begin(), calls.end(), [&](const auto& r) {
      return r.call == pexa_platform::faults::Call::Read && (r.path.empty() || r.path == file);
    });
  };
  {
    TempDir fresh;
    put(fresh.path() / "x.jpg", "bytes one");
    const auto file = walked_one(fresh.path());
    ASSERT_TRUE(file.stamp);
    EXPECT_FALSE(file.steady) << "a file changed within the settle time carries no identity from its walk";
    pexa_platform::faults::arm({});
    const auto settled = settle_walked(file.path, file);
    EXPECT_EQ(reads_of(pexa_platform::faults::disarm(), file.path), 1) << "and is read again";
    EXPECT_TRUE(settled.fresh && *settled.fresh == *file.stamp);
  }
  while (pexa_platform::file_clock_now_ns() <= made_ns + pexa_platform::kStampSettle.count())
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const fs::path root = folders[i]->path() / "a";
    const fs::path path = root / "x.jpg";
    const auto file = walked_one(root);
    ASSERT_TRUE(file.stamp) << c.what;
    ASSERT_TRUE(file.steady) << c.what;
    switch (c.then) {
      case Then::Nothing: break;
      case Then::EditedInPlace: std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out) << "bytes two"; break;
      case Then::SameBytesWrittenAgain:
        std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out) << "bytes one";
        break;
      case Then::RenamedOver:
        put(folders[i]->path() / "other.jpg", "bytes two");
        fs::rename(folders[i]->path() / "other.jpg", path);
        break;
      case Then::LinkedFolder:
        fs::copy(root, folders[i]->path() / "copy");
        fs::rename(root, folders[i]->path() / "moved");
        fs::create_directory_symlink(folders[i]->path() / "copy", root);
        break;
      case Then::LinkedToItself:
        fs::rename(root, folders[i]->path() / "moved");
        fs::create_directory_symlink(folders[i]->path() / "moved", root);
        break;
      case Then::Removed: fs::remove(path); break;
    }
    pexa_platform::faults::arm({});
    const auto settled = settle_walked(file.path, file);
    const auto reads = reads_of(pexa_platform::faults::disarm(), path);
    EXPECT_EQ(settled.fresh && *settled.fresh == *file.stamp, c.same_content) << c.what;
    EXPECT_EQ(settled.direct, c.direct) << c.what;
    if (c.looked_at) {
      EXPECT_EQ(reads, 0) << c.what;
      EXPECT_TRUE(settled.steady && FileStamp{*settled.steady} == FileStamp{*file.steady}) << c.what;
    } else if (c.then != Then::Removed) {
      EXPECT_GT(reads, 0) << c.what;
    }
  }
}

// After a rename over a photo cut short on a card: a photo left only as its temporary, holding
// the written form the ledger recorded, is given back and listed; one whose temporary holds
// something else, and one with no name left at all, are named as missing; a photo the ledger
// knows that was put back and since removed from the card is not.
TEST(RefreshCatalog, PhotosARenameCutShortLeftAreGivenBackOrNamed) {
  Folders f;
  const std::string ended = std::to_string(pexa_test::ended_process());
  const auto tmp = [&](const char* photo) { return f.a / ("." + std::string(photo) + "." + ended + "-0.pexa-writing"); };
  put(f.a / "kept.jpg", "photo");
  put(tmp("back.jpg"), "written back");
  put(tmp("half.jpg"), "half of it");
  using Row = pexa_store::ledger::LedgerRow;
  const auto row = [](Row::Kind kind, std::string_view after) {
    Row r;
    r.kind = kind;
    r.after.sha256 = pexa_embed::ifd0::sha256_parts({after});
    return r;
  };
  ledgers::LatestRows latest;
  latest[f.a / "back.jpg"] = row(Row::Kind::Committed, "written back");
  latest[f.a / "half.jpg"] = row(Row::Kind::Committed, "written whole");
  latest[f.a / "gone.jpg"] = row(Row::Kind::Committed, "written");
  latest[f.a / "reset.jpg"] = row(Row::Kind::Restored, "original");
  auto with_rows = testing::test_ledgers();
  with_rows.rows_by_photo = [&](const fs::path&) -> pexa_core::Result<ledgers::LatestRows, std::string> {
    return latest;
  };
  auto r = refresh_catalog(f.catalog, f.scan_dir, with_rows, [] { return true; });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->recovered, std::vector<std::string>{"back.jpg"});
  EXPECT_EQ(r->missing, (std::vector<std::string>{"gone.jpg", "half.jpg"}));
  EXPECT_EQ(testing::slurp(f.a / "back.jpg"), "written back");
  EXPECT_EQ(testing::slurp(tmp("half.jpg")), "half of it");
  EXPECT_EQ(r->files.size(), 2u) << "the photo given back is listed with the other";
}

// On a card a rename cut short can leave the photo's name and its temporary's on one chain of
// clusters: a leftover holding the photo's very bytes stays, and the scan names the photo.
TEST(RefreshCatalogOnCards, APhotoLeftBesideACopyOfItsBytesIsNamed) {
  for (const auto kind : {pexa_test::CardKind::ExFat, pexa_test::CardKind::Fat32}) {
    SCOPED_TRACE(pexa_test::card_name(kind));
    pexa_test::CardDir card(kind);
    PEXA_NEED_CARD(card);
    TempDir tmp;
    const fs::path scan_dir = tmp.path() / "scan";
    ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir, pexa_store::scan::ScanFile::bound(card.path(), 1)));
    Catalog catalog = Catalog::fresh(card.path());
    const std::string ended = std::to_string(pexa_test::ended_process());
    const auto tmp_of = [&](const char* photo) { return card / ("." + std::string(photo) + "." + ended + "-0.pexa-writing"); };
    put(card / "IMG_0001.JPG", "written");
    put(tmp_of("IMG_0001.JPG"), "written");
    put(card / "IMG_0002.JPG", "written");
    put(tmp_of("IMG_0002.JPG"), "earlier");
    auto r = refresh_catalog(catalog, scan_dir, testing::test_ledgers(), [] { return true; });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sharing, std::vector<std::string>{"IMG_0001.JPG"});
    EXPECT_TRUE(r->missing.empty());
    EXPECT_TRUE(fs::exists(tmp_of("IMG_0001.JPG")));
    EXPECT_FALSE(fs::exists(tmp_of("IMG_0002.JPG")));
    EXPECT_EQ(testing::slurp(card / "IMG_0001.JPG"), "written");
    EXPECT_EQ(r->files.size(), 2u);
  }
}

}  // namespace
}  // namespace pexa_scan::sources
