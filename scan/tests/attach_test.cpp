#include "scan/attach.hpp"

#include <gtest/gtest.h>

#include <map>
#include <span>

#include "platform/tests/temp_dir.hpp"
#include "scan/source_of.hpp"
#include "scan/tests/helpers.hpp"

namespace pexa_scan::sources {
namespace {

namespace fs = std::filesystem;
using pexa_platform::testing::TempDir;
using pexa_store::scan::PhotoIndex;
using pexa_store::scan::PhotoRow;
using testing::put;

PhotoRow row(std::string id, bool meta_read = true, bool decoded = true) {
  PhotoRow r;
  r.id = std::move(id);
  if (meta_read) r.meta = pexa_core::photo::PhotoMeta{};
  if (decoded) r.code.arm = pexa_core::photo::CodeState::Decoded{};
  return r;
}

struct Job {
  TempDir tmp;
  fs::path dir = tmp / "scan";
  fs::path a = tmp / "A";
  fs::path b = tmp / "B";
  Catalog catalog = Catalog::fresh(a);
  PhotoIndex index;

  Job() {
    put(a / "1.jpg", "x");
    put(b / "1.jpg", "x");
    catalog.roots.push_back(b);
    EXPECT_TRUE(pexa_store::scan::write_scan_file(dir, pexa_store::scan::ScanFile::bound(a, 1)));
  }
  void source(std::string key, fs::path path, std::string photo, bool held = false) {
    catalog.sources[key] = {std::move(path), std::move(photo), "", held, true, std::nullopt};
  }
  PhotoIndex attach() {
    EXPECT_TRUE(write_catalog(catalog, dir));
    auto r = attach_sources(dir, index);
    EXPECT_TRUE(r) << r.error();
    return r ? r.value() : PhotoIndex{};
  }
  // Whether the rows hung on more than the index and the catalog.
  bool looked_further() {
    bool further = false;
    EXPECT_TRUE(attach_sources(dir, &catalog, index, &further));
    return further;
  }
};

TEST(Attach, NoCatalogKeepsTheIndexAsRead) {
  TempDir tmp;
  PhotoIndex index{{"x", row("x")}};
  EXPECT_EQ(attach_sources(tmp.path(), index).value(), index);
}

TEST(Attach, TheFirstUsableCopyByKeyWins) {
  Job job;
  job.source("1.jpg", job.a / "1.jpg", "1.jpg");
  job.source("@k/1.jpg", job.b / "1.jpg", "1.jpg");
  job.index = {{"1.jpg", row("1.jpg")}, {"@k/1.jpg", row("@k/1.jpg")}};
  auto attached = job.attach();
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_EQ(attached.at("1.jpg").physical_id, std::optional<std::string>("1.jpg"));

  fs::remove(job.a / "1.jpg");  // the first copy went after the scan
  EXPECT_EQ(job.attach().at("1.jpg").physical_id, std::optional<std::string>("@k/1.jpg"));
  fs::create_directory(job.a / "1.jpg");  // a folder where the file was
  EXPECT_EQ(job.attach().at("1.jpg").physical_id, std::optional<std::string>("@k/1.jpg"));
  EXPECT_TRUE(job.looked_further());
  job.index.erase("@k/1.jpg");  // one file left to take: nothing was asked of the disk
  EXPECT_FALSE(job.looked_further());
}

TEST(Attach, ReadRowsBeatUnreadOnesAndHeldOrRootlessCopiesDrop) {
  Job job;
  job.source("1.jpg", job.a / "1.jpg", "p");
  job.source("2.jpg", job.b / "1.jpg", "p");
  job.index = {{"1.jpg", row("1.jpg", false)}, {"2.jpg", row("2.jpg")}};
  EXPECT_EQ(job.attach().at("p").physical_id, std::optional<std::string>("2.jpg"));
  job.index = {{"1.jpg", row("1.jpg", true, false)}, {"2.jpg", row("2.jpg")}};
  EXPECT_EQ(job.attach().at("p").physical_id, std::optional<std::string>("2.jpg"));

  job.source("2.jpg", job.b / "1.jpg", "p", true);
  job.catalog.roots = {job.b};
  EXPECT_TRUE(job.attach().empty());  // its only other copy is held; the first is under no root
  job.source("3.jpg", job.b / "none.jpg", "q");  // no row yet
  EXPECT_TRUE(job.attach().empty());
}

// A photo's files need not lie next to each other in key order: its copies are weighed together
// wherever they fall among other photos' files, and each photo comes out once, under its own id.
TEST(Attach, APhotosCopiesAreWeighedTogetherWhereverTheirKeysFall) {
  Job job;
  job.source("1.jpg", job.a / "1.jpg", "z");
  job.source("2.jpg", job.b / "1.jpg", "a");
  job.source("3.jpg", job.b / "1.jpg", "z");
  job.source("4.jpg", job.a / "1.jpg", "m");  // no row
  job.index = {{"1.jpg", row("1.jpg", false)}, {"2.jpg", row("2.jpg")}, {"3.jpg", row("3.jpg")}, {"5.jpg", row("5.jpg")}};
  const auto attached = job.attach();
  std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> got;
  for (const auto& [photo, r] : attached) got.emplace_back(photo, r.id, r.physical_id);
  EXPECT_EQ(got, (decltype(got){{"a", "a", "2.jpg"}, {"z", "z", "3.jpg"}}));
}

TEST(Attach, ACatalogWithoutSourcesFiltersByRoot) {
  Job job;
  job.catalog.roots = {job.a / "Day 1"};
  job.index = {{"Day 1/x.jpg", row("Day 1/x.jpg")}, {"Day 2/y.jpg", row("Day 2/y.jpg")}};
  auto attached = job.attach();
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_TRUE(attached.contains("Day 1/x.jpg"));
  EXPECT_TRUE(job.looked_further());
  fs::remove(job.dir / "scan.json");
  EXPECT_EQ(attach_sources(job.dir, job.index).error(), kNoScan);
}

TEST(Attach, OnePhotosSourceFromTheCatalogAlone) {
  Job job;
  job.source("z", job.b / "1.jpg", "p");
  job.source("y", job.a / "1.jpg", "p");
  job.source("h", job.a / "1.jpg", "q", true);
  EXPECT_EQ(source_for_photo(job.catalog, "p")->path, job.a / "1.jpg");
  fs::remove(job.a / "1.jpg");
  EXPECT_EQ(source_for_photo(job.catalog, "p")->path, job.b / "1.jpg");
  EXPECT_FALSE(source_for_photo(job.catalog, "q"));
  // A photo's one source answers though its file is gone or not found by the last walk: there is
  // nothing to choose it over.
  job.source("g", job.a / "gone.jpg", "r");
  EXPECT_EQ(source_for_photo(job.catalog, "r")->path, job.a / "gone.jpg");

  // Paths are ordered component by component: "b" before "b c", though " " sorts before "/".
  put(job.a / "b c" / "1.jpg", "x");
  put(job.a / "b" / "1.jpg", "x");
  job.source("k1", job.a / "b c" / "1.jpg", "s");
  job.source("k2", job.a / "b" / "1.jpg", "s");
  EXPECT_EQ(source_for_photo(job.catalog, "s")->path, job.a / "b" / "1.jpg");
}

// One finder answers for every photo of the job from the catalog it read when made: each photo's
// own usable source first, then by path, never another photo's, and a photo with no source
// refused.
TEST(Attach, OneFinderFindsEachPhotosOwnSource) {
  Job job;
  put(job.a / "2.jpg", "y");
  job.source("z", job.b / "1.jpg", "p");
  job.source("y", job.a / "1.jpg", "p");
  job.source("h", job.a / "2.jpg", "q", true);
  job.source("g", job.b / "gone.jpg", "r");
  job.source("f", job.a / "2.jpg", "r");
  job.source("e", "/elsewhere/2.jpg", "s");
  ASSERT_TRUE(write_catalog(job.catalog, job.dir));
  const SourceFinder source_of(job.dir, *pexa_store::scan::read_scan_file(job.dir));
  struct Case {
    std::string photo;
    std::optional<fs::path> file;
  };
  const std::vector<Case> cases = {
      {"p", job.a / "1.jpg"}, {"q", std::nullopt}, {"r", job.a / "2.jpg"}, {"s", std::nullopt}, {"t", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = source_of(c.photo);
    if (c.file) EXPECT_EQ(found.ok() ? found.value() : fs::path(found.error()), *c.file) << c.photo;
    else EXPECT_EQ(found.ok() ? found.value().string() : found.error(), kNoAttachedSource) << c.photo;
  }
}


// A pass over the job's photos in id order asks for each one's entries from where the last
// answer ended; a photo asked out of that order, or one no entry names, is still answered right.
// The kept gathering stands while the job's catalog reads as the same kept copy.
TEST(Attach, EachPhotosEntriesAskedInOrderOrNot) {
  Job job;
  job.source("1", job.a / "1.jpg", "n");
  job.source("2", job.b / "1.jpg", "c");
  job.source("3", job.a / "1.jpg", "c");
  job.source("4", job.a / "1.jpg", "k", true);  // held
  job.source("5", "/elsewhere/1.jpg", "k");     // under no root
  job.source("6", job.b / "1.jpg", "x");
  const PhotoSources sources(job.catalog);
  const auto keys = [](std::span<const PhotoSources::Entry* const> of) {
    std::vector<fs::path> out;
    for (const auto* s : of) out.push_back(s->second.path);
    return out;
  };
  const std::map<std::string, std::vector<fs::path>> want = {
      {"a", {}}, {"c", {job.b / "1.jpg", job.a / "1.jpg"}}, {"k", {}}, {"n", {job.a / "1.jpg"}}, {"x", {job.b / "1.jpg"}},
      {"z", {}}};
  std::size_t from = 0;
  for (const char* photo : {"a", "c", "k", "n", "x", "z", "c", "n", "a", "x", "x"}) {
    EXPECT_EQ(keys(sources.of(photo, from)), want.at(photo)) << photo;
    EXPECT_EQ(keys(sources.of(photo)), want.at(photo)) << photo;
  }

  ASSERT_TRUE(write_catalog(job.catalog, job.dir));
  const auto read = *read_catalog_kept(job.dir);
  const auto kept = photo_sources_kept(job.dir, read);
  EXPECT_EQ(photo_sources_kept(job.dir, *read_catalog_kept(job.dir)), kept);
  EXPECT_EQ(keys(kept->of("c")), want.at("c"));
  job.source("7", job.a / "1.jpg", "z");
  ASSERT_TRUE(write_catalog(job.catalog, job.dir));
  const auto again = photo_sources_kept(job.dir, *read_catalog_kept(job.dir));
  EXPECT_NE(again, kept);
  EXPECT_EQ(keys(again->of("z")), std::vector<fs::path>{job.a / "1.jpg"});
  EXPECT_EQ(keys(kept->of("c")), want.at("c"));  // what was handed out stands as it was
}

}  // namespace
}  // namespace pexa_scan::sources
