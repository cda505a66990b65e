#include "scan/folders.hpp"

#include <gtest/gtest.h>

#include "platform/faults.hpp"
#include "platform/tests/temp_dir.hpp"
#include "scan/catalog.hpp"
#include "scan/files.hpp"
#include "scan/tests/helpers.hpp"
#include "scan/tests/ledgers_fixture.hpp"
#include "store/scan/scan_file.hpp"
#include "store/scan/hidden.hpp"
#include "store/scan/photo_index.hpp"
#include "core/crypto.hpp"

namespace pexa_scan::sources {
namespace {

namespace fs = std::filesystem;
using pexa_platform::testing::TempDir;
using testing::put;
using testing::slurp;

const ledgers::Ledgers kStandard = testing::test_ledgers();

std::string digest_of(const fs::path& p) { return content_digest(p, [] { return true; }).value(); }

// A job bound to <tmp>/Photos with two roots, a held copy and a hidden photo.
struct Job {
  TempDir tmp;
  fs::path dir = tmp / "Scans/acct/42";
  fs::path photos = tmp / "Photos";
  fs::path extra = tmp / "Extra";
  Catalog catalog = Catalog::fresh(photos);

  Job() {
    put(photos / "Day 1/IMG_0001.JPG", "changed");
    put(photos / "IMG_0002.JPG", "two");
    put(extra / "IMG_0002.JPG", "two");
    EXPECT_TRUE(pexa_store::scan::write_scan_file(dir, pexa_store::scan::ScanFile::bound(photos, 1)));
    catalog.roots.push_back(extra);
    catalog.sources["Day 1/IMG_0001.JPG"] = {photos / "Day 1/IMG_0001.JPG", "Day 1/IMG_0001.JPG",
                                             digest_of(photos / "Day 1/IMG_0001.JPG"), true, true, std::nullopt};
    catalog.sources["IMG_0002.JPG"] = {photos / "IMG_0002.JPG", "IMG_0002.JPG", "", false, true, std::nullopt};
    catalog.sources["@e/IMG_0002.JPG"] = {extra / "IMG_0002.JPG", "IMG_0002.JPG", "", false, true, std::nullopt};
    catalog.sources["gone.jpg"] = {tmp / "Gone/gone.jpg", "gone.jpg", "", false, true, std::nullopt};
    EXPECT_TRUE(write_catalog(catalog, dir));
  }
  std::string print() { return folders_reading(dir, kStandard).value().print; }
};

// The print covers the scan directory's other files beside the catalog: a confirmation made
// against a reading fails once any of them changed.
TEST(Folders, ThePrintCoversTheFilesBesideTheCatalog) {
  Job job;
  const auto before = folders_reading(job.dir, kStandard).value().print;
  EXPECT_EQ(folders_reading(job.dir, kStandard).value().print, before);
  put(job.dir / "hidden.jsonl", "");
  EXPECT_NE(folders_reading(job.dir, kStandard).value().print, before);
}

// The ledger's rows are read from the ledger alone: a reading opens none of the job's source
// versions (a file as long as the catalog at a large job's size), whatever they hold.
TEST(Folders, AReadingLeavesTheSourceVersionsUnread) {
  Job job;
  put(job.dir / "source-versions.json", "{}");
  const auto before = folders_reading(job.dir, kStandard).value();
  pexa_platform::faults::arm({});
  const auto reading = folders_reading(job.dir, kStandard);
  const auto calls = pexa_platform::faults::disarm();
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->print, before.print);
  EXPECT_EQ(reading->physical_files, before.physical_files);
  EXPECT_FALSE(calls.empty());
  for (const auto& call : calls)
    EXPECT_NE(call.path.filename(), "source-versions.json") << pexa_platform::faults::call_name(call.call);
}

TEST(Folders, ReadingCountsRootsHoldsAndPhotos) {
  Job job;
  auto reading = folders_reading(job.dir, kStandard, [](std::int64_t, const auto&) { return std::string("t"); });
  ASSERT_TRUE(reading);
  const Folders& f = reading.value();
  ASSERT_EQ(f.roots.size(), 2u);
  EXPECT_EQ(f.roots[0].path, job.photos.native());
  EXPECT_TRUE(f.roots[0].available);
  EXPECT_EQ(f.roots[0].files, 2u);
  EXPECT_EQ(f.roots[1].files, 1u);
  EXPECT_EQ(f.physical_files, 3u);
  EXPECT_EQ(f.logical_photos, 1u);  // two copies of one photo; the held copy does not count
  ASSERT_EQ(f.holds.size(), 1u);
  EXPECT_EQ(f.holds[0].id, "Day 1/IMG_0001.JPG");
  EXPECT_FALSE(f.holds[0].thumbnail);  // no index row bears its key

  fs::remove_all(job.extra);
  EXPECT_FALSE(folders_reading(job.dir, kStandard).value().roots[1].available);

  TempDir empty;
  auto none = folders_reading(empty.path(), kStandard);
  ASSERT_FALSE(none);
  EXPECT_EQ(folder_read_failed(none.error()), kChooseFirst);
}

// The reading takes its catalog from what this process kept and its print from the bytes it read:
// another writer's catalog of the same size, written a moment after ours, must show in both.
TEST(Folders, AReadingSeesACatalogRewrittenBehindItsBack) {
  Job job;
  const auto first = folders_reading(job.dir, kStandard).value();
  EXPECT_EQ(first.print, folders_reading(job.dir, kStandard).value().print);
  EXPECT_EQ(first.holds.size(), 1u);

  // The held copy taken off hold by someone else: "true" and "fals" keep the file's size.
  const fs::path file = job.dir / "sources.json";
  std::string bytes = *slurp(file);
  const auto held = bytes.find("\"held\":true");
  ASSERT_NE(held, std::string::npos);
  bytes.replace(held, 11, "\"held\":fals");
  ASSERT_EQ(bytes.size(), slurp(file)->size());
  const auto mtime = fs::last_write_time(file);
  put(file, bytes);
  fs::last_write_time(file, mtime);

  auto again = folders_reading(job.dir, kStandard);
  ASSERT_FALSE(again);  // "fals" is not JSON: the catalog was read again, not served as kept
  bytes.replace(held, 11, "\"held\":false");
  put(file, bytes);
  const auto after = folders_reading(job.dir, kStandard).value();
  EXPECT_TRUE(after.holds.empty());
  EXPECT_NE(after.print, first.print);
  EXPECT_EQ(after.print, folders_reading(job.dir, kStandard).value().print);
}

TEST(Folders, FailuresOtherThanSentencesGoToStandardError) {
  Job job;
  put(job.dir / "sources.json", R"({"version":2})");
  auto r = folders_reading(job.dir, kStandard);
  ASSERT_FALSE(r);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(folder_read_failed(r.error()), kCouldNotRead);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "pexa-desktop: source folders: unrecognized source catalog\n");
}

TEST(Folders, RemovingARootIsFencedByThePrint) {
  Job job;
  const std::string shown = job.print();
  auto sentence = [](const pexa_core::Status<FolderFault>& r) { return r ? std::string("ok") : r.error().text; };
  EXPECT_EQ(sentence(remove_root(job.dir, job.extra.native() + "/", "", kStandard)), kRemoveChanged);
  EXPECT_EQ(sentence(remove_root(job.dir, "/nowhere", shown, kStandard)), kNoLongerAttached);
  EXPECT_EQ(sentence(remove_root(job.dir, job.extra.native() + "/", shown, kStandard)), "ok");
  auto after = read_catalog(job.dir).value().value();
  EXPECT_EQ(after.roots, std::vector<fs::path>{job.photos});
  EXPECT_EQ(after.revision, job.catalog.revision + 1);
  EXPECT_EQ(after.sources, job.catalog.sources);
  EXPECT_EQ(sentence(remove_root(job.dir, job.photos.native(), shown, kStandard)), kRemoveChanged);
  EXPECT_EQ(folders_reading(job.dir, kStandard).value().physical_files, 2u);
  // A folder name's letter case is part of the path; the last root may go.
  fs::path upper = job.photos.parent_path() / "PHOTOS";
  EXPECT_EQ(sentence(remove_root(job.dir, upper.native(), job.print(), kStandard)), kNoLongerAttached);
  EXPECT_EQ(sentence(remove_root(job.dir, job.photos.native(), job.print(), kStandard)), "ok");
  EXPECT_TRUE(folders_reading(job.dir, kStandard).value().roots.empty());
  EXPECT_EQ(read_catalog(job.dir).value()->first_folder, job.photos);

  ledgers::Ledgers uploading = kStandard;
  uploading.upload_in_progress = [](const fs::path&) { return ledgers::UploadNow::InProgress; };
  EXPECT_EQ(sentence(remove_root(job.dir, job.photos.native(), job.print(), uploading)), kRemoveWhileUploading);
}

TEST(Folders, ReviewSplitsAHeldCopyOffAsANewPhoto) {
  for (bool hidden : {false, true}) {
    Job job;
    if (hidden) put(job.dir / "hidden.jsonl", R"({"photo":"Day 1/IMG_0001.JPG","hidden":true,"at_ms":1})" "\n");
    const std::string key = "Day 1/IMG_0001.JPG";
    const std::string d = job.catalog.sources.at(key).digest;
    ASSERT_TRUE(review_photo(job.dir, key, job.print(), 77, kStandard));
    const auto after = read_catalog(job.dir).value().value();
    const std::string id = "@" + d + "/Day 1/IMG_0001.JPG";
    EXPECT_EQ(after.sources.at(key).photo, id);
    EXPECT_FALSE(after.sources.at(key).held);
    EXPECT_EQ(after.equivalents.at(id), std::set<std::string>{d});
    EXPECT_EQ(slurp(job.dir / "decisions.jsonl"), R"({"photo":")" + id + R"(","to":null,"from":[],"at_ms":0})" "\n");
    const auto lines = slurp(job.dir / "hidden.jsonl");
    EXPECT_EQ(lines && lines->find(R"({"photo":")" + id + R"(","hidden":true,"at_ms":77})") != std::string::npos, hidden);
    EXPECT_EQ(review_photo(job.dir, key, job.print(), 78, kStandard).error().text, kRescanFirst);
  }
}

TEST(Folders, ReviewJoinsAPhotoWithTheSameContentAndChecksTheFile) {
  Job job;
  const std::string key = "Day 1/IMG_0001.JPG";
  const std::string d = job.catalog.sources.at(key).digest;
  job.catalog.equivalents["z-later"] = {d};
  job.catalog.equivalents["b-first"] = {d};
  job.catalog.equivalents[key] = {d};  // its own former photo is never joined
  ASSERT_TRUE(write_catalog(job.catalog, job.dir));
  const std::string shown = job.print();

  put(job.photos / key, "edited again");
  EXPECT_EQ(review_photo(job.dir, key, shown, 1, kStandard).error().text, kRescanFirst);
  put(job.photos / key, "changed");
  EXPECT_EQ(review_photo(job.dir, "nope", shown, 1, kStandard).error().text, kNoLongerAvailable);
  EXPECT_EQ(review_photo(job.dir, key, "x", 1, kStandard).error().text, kReviewChanged);
  ASSERT_TRUE(review_photo(job.dir, key, shown, 1, kStandard));
  EXPECT_EQ(read_catalog(job.dir).value()->sources.at(key).photo, "b-first");
  EXPECT_FALSE(fs::exists(job.dir / "decisions.jsonl"));
  EXPECT_FALSE(fs::exists(job.dir / "hidden.jsonl"));
}

TEST(Folders, OpeningTakesOnlyAnAvailableRootByItsExactText) {
  Job job;
  EXPECT_EQ(root_to_open(job.dir, job.photos.native(), kStandard).value(), job.photos);
  EXPECT_EQ(root_to_open(job.dir, job.photos.native() + "/", kStandard).error().text, kRootUnavailable);
  fs::remove_all(job.extra);
  EXPECT_EQ(root_to_open(job.dir, job.extra.native(), kStandard).error().text, kRootUnavailable);
}


std::string hex(const pexa_core::crypto::Sha256& d) {
  static const char* h = "0123456789abcdef";
  std::string s;
  for (auto b : d) { s += h[b >> 4]; s += h[b & 15]; }
  return s;
}
std::string expected_print(const fs::path& dir) {
  std::string all;
  for (const char* n : {"sources.json", "scan.json", "photos.jsonl", "commit.jsonl", "upload.jsonl", "upload.confirmed.json",
                        "decisions.jsonl", "calibration.jsonl", "hidden.jsonl"}) {
    all += n;
    auto b = slurp(dir / n);
    all += b ? *b : std::string(1, '\0');
  }
  return hex(pexa_core::crypto::sha256(all));
}

// Without a catalog the one root is the scan record's folder and counts the index's rows; the
// print feeds each of the nine names, then the file's bytes or one zero byte where it is absent.
TEST(Folders, WithoutACatalogAndThePrintsFeed) {
  TempDir tmp;
  const fs::path dir = tmp / "Scans/acct/+42";
  const fs::path photos = tmp / "Photos";
  put(photos / "a.jpg", "a");
  ASSERT_TRUE(pexa_store::scan::write_scan_file(dir, pexa_store::scan::ScanFile::bound(photos, 1)));
  pexa_store::scan::PhotoIndex idx;
  idx["a.jpg"].id = "a.jpg";
  idx["b.jpg"].id = "b.jpg";
  ASSERT_TRUE(pexa_store::scan::write_photos(dir, idx));
  auto r = folders_reading(dir, kStandard);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->roots.size(), 1u);
  EXPECT_EQ(r->roots[0].files, 2u);
  EXPECT_EQ(r->physical_files, 0u);
  EXPECT_EQ(r->logical_photos, 0u);
  EXPECT_EQ(r->print, expected_print(dir));
  put(dir / "hidden.jsonl", "");
  EXPECT_EQ(folders_reading(dir, kStandard)->print, expected_print(dir));
}

// Nested roots both count a source, once in the physical files; held and hidden photos are not
// logical photos; a root naming a file is unavailable; a hold is given its tile only where the
// directory names the job by number.
TEST(Folders, NestedRootsHiddenPhotosAndTheTileOfAHold) {
  TempDir tmp;
  const fs::path photos = tmp / "Photos";
  for (const char* dn : {"42", "+42", "x42"}) {
    const fs::path dir = tmp / "Scans/acct" / dn;
    put(photos / "Day 1/a.jpg", "a");
    put(photos / "b.jpg", "b");
    put(tmp / "file.txt", "f");
    ASSERT_TRUE(pexa_store::scan::write_scan_file(dir, pexa_store::scan::ScanFile::bound(photos, 1)));
    Catalog c = Catalog::fresh(photos);
    c.roots.push_back(photos / "Day 1");  // nested, as a stored catalog may hold
    c.roots.push_back(tmp / "file.txt");
    c.sources["Day 1/a.jpg"] = {photos / "Day 1/a.jpg", "p1", "", false, true, std::nullopt};
    c.sources["b.jpg"] = {photos / "b.jpg", "p2", "", false, true, std::nullopt};
    c.sources["c.jpg"] = {photos / "c.jpg", "p2", "", true, true, std::nullopt};
    c.sources["d.jpg"] = {tmp / "Out/d.jpg", "p3", "", true, true, std::nullopt};
    ASSERT_TRUE(write_catalog(c, dir));
    pexa_store::scan::PhotoIndex idx;
    idx["c.jpg"].id = "c.jpg";
    ASSERT_TRUE(pexa_store::scan::write_photos(dir, idx));
    ASSERT_TRUE(pexa_store::scan::append_hidden(dir, {{"p1", true, 3}}));
    std::optional<std::int64_t> job_seen;
    auto r = folders_reading(dir, kStandard, [&](std::int64_t job, const auto&) {
      job_seen = job;
      return std::optional<std::string>("tile");
    });
    ASSERT_TRUE(r) << dn;
    ASSERT_EQ(r->roots.size(), 3u);
    EXPECT_EQ(r->roots[0].files, 3u);
    EXPECT_EQ(r->roots[1].files, 1u);
    EXPECT_FALSE(r->roots[2].available);
    EXPECT_EQ(r->physical_files, 3u);
    EXPECT_EQ(r->logical_photos, 1u);
    ASSERT_EQ(r->holds.size(), 1u) << dn;
    EXPECT_EQ(r->holds[0].id, "c.jpg");
    if (std::string(dn) == "x42") {
      EXPECT_FALSE(r->holds[0].thumbnail) << dn;
    } else {
      EXPECT_EQ(r->holds[0].thumbnail, std::optional<std::string>("tile")) << dn;
      EXPECT_EQ(job_seen, std::optional<std::int64_t>(42)) << dn;
    }
    EXPECT_EQ(r->print, expected_print(dir));
  }
}


TEST(Folders, ReviewRefusals) {
  const std::string key = "Day 1/IMG_0001.JPG";
  auto sentence = [](const pexa_core::Status<FolderFault>& r) { return r ? std::string("ok") : r.error().text; };
  {
    Job job;
    ledgers::Ledgers uploading = kStandard;
    uploading.upload_in_progress = [](const fs::path&) { return ledgers::UploadNow::WillNotRead; };
    EXPECT_EQ(sentence(review_photo(job.dir, key, job.print(), 1, uploading)), kReviewWhileUploading);
    const std::string shown = job.print();
    EXPECT_EQ(sentence(review_photo(job.dir, key, shown, 1, kStandard)), "ok");
    EXPECT_EQ(sentence(review_photo(job.dir, key, shown, 1, kStandard)), kReviewChanged);
  }
  {
    Job job;
    job.catalog.sources.at(key).available = false;
    ASSERT_TRUE(write_catalog(job.catalog, job.dir));
    EXPECT_EQ(sentence(review_photo(job.dir, key, job.print(), 1, kStandard)), kRescanFirst);
  }
  {
    Job job;
    job.catalog.roots = {job.extra};
    ASSERT_TRUE(write_catalog(job.catalog, job.dir));
    const auto before = slurp(job.dir / "sources.json");
    EXPECT_EQ(sentence(review_photo(job.dir, key, job.print(), 1, kStandard)), kRescanFirst);
    EXPECT_EQ(slurp(job.dir / "sources.json"), before);
  }
  {
    TempDir none;
    EXPECT_EQ(sentence(review_photo(none.path(), key, "", 1, kStandard)), kChooseFirst);
  }
}

}  // namespace
}  // namespace pexa_scan::sources
