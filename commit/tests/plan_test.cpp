// Shaping the plan: over-limit photos held out, raws found, and every live copy resolved.
#include "commit/plan.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/tests/temp_dir.hpp"
#include "scan/tests/helpers.hpp"

namespace pexa_commit {
namespace {

namespace fs = std::filesystem;
using pexa_core::output::ByCode;
using pexa_provider::commit::FrameCodes;

Rows rows_of(std::vector<std::pair<std::string, std::int64_t>> rows) {
  Rows out;
  for (auto& [photo, subject] : rows) out.push_back({std::nullopt, photo, "B", ByCode{}, 0, subject});
  return out;
}

// "key=photo(people) " for each file of the list, in key order.
std::string files_of(const WriteList& list) {
  std::string out;
  for (const auto& [key, file] : list.files) {
    out += std::string(key) + "=" + file.frame() + "(";
    if (file.subjects)
      for (const auto id : *file.subjects) out += std::to_string(id);
    out += ") ";
  }
  return out;
}

// The photos routed in the given order, each to one code "c<person>" and to its one person.
std::pair<std::vector<FrameCodes>, SubjectsByFrame> routed_to(const std::vector<std::string>& frames,
                                                             const std::map<std::string, std::int64_t>& person) {
  std::vector<FrameCodes> routed;
  std::vector<std::pair<std::string, std::int64_t>> rows;
  for (const auto& frame : frames) {
    routed.push_back({frame, {"c" + std::to_string(person.at(frame))}});
    rows.emplace_back(frame, person.at(frame));
  }
  return {std::move(routed), subjects_by_frame(rows_of(rows))};
}

TEST(CommitPlan, PhotosOverTheCodeLimitLeaveWholeAndRawsAreNamedOnce) {
  Rows rows;
  for (std::int64_t i = 0; i < 13; ++i) rows.push_back({std::nullopt, "big.jpg", "B", ByCode{}, 0, i});
  for (std::int64_t i = 0; i < 12; ++i) rows.push_back({std::nullopt, "twelve.jpg", "B", ByCode{}, 0, 100 + i});
  const auto more = rows_of({{"z.cr3", 1}, {"a.cr3", 2}, {"z.cr3", 3}});
  rows.insert(rows.end(), more.begin(), more.end());

  const HeldOut held = hold_out_over_limit(rows, {12, 50});
  EXPECT_EQ(held.over, (std::vector<OverLimitPhoto>{{"big.jpg", 13}}));
  EXPECT_EQ(held.rows.size(), 15u);
  EXPECT_EQ(held.rows.front().photo, "twelve.jpg") << "the rest keep their order";
  EXPECT_EQ(held.subjects, subjects_by_frame(held.rows)) << "whom each kept photo names, the held-out one not among them";
  const HeldOut whole = hold_out_over_limit(rows, {});
  EXPECT_EQ(whole.rows.size(), rows.size()) << "an unknown limit holds nothing out";
  EXPECT_EQ(whole.subjects, subjects_by_frame(rows));

  pexa_store::scan::PhotoIndex index;
  for (const char* id : {"twelve.jpg", "z.cr3", "a.cr3"}) index[id].id = id;
  index["z.cr3"].container = pexa_core::photo::Container::Cr3;
  index["a.cr3"].container = pexa_core::photo::Container::Tiff;
  EXPECT_EQ(raw_frames(held.subjects, pexa_scan::PhotoTable::of(index, {})), (std::vector<std::string>{"a.cr3", "z.cr3"}));
  EXPECT_EQ(without_frames(held.rows, {"z.cr3", "a.cr3"}).size(), 12u);
}

// The photos a plan names that are neither JPEG nor PNG, in name order, whether the table holds a
// few such photos among many named or many: a photo not named and a PNG are not.
TEST(CommitPlan, RawsAreTheNamedPhotosNeitherJpegNorPngAmongFewOrMany) {
  using pexa_core::photo::Container;
  struct Case {
    const char* name;
    int jpegs;                      // named JPEGs "j000.jpg"...
    std::vector<const char*> raws;  // named, each a CR3
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"a few among many", 100, {"b.cr3", "k.cr3"}, {"b.cr3", "k.cr3"}},
      {"one first and one last", 100, {"a.cr3", "z.cr3"}, {"a.cr3", "z.cr3"}},
      {"many, one first and one last", 2, {"a.cr3", "z.cr3"}, {"a.cr3", "z.cr3"}},
      {"as many as the rest", 3, {"a.cr3", "k.cr3", "z.cr3"}, {"a.cr3", "k.cr3", "z.cr3"}},
      {"none", 50, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::int64_t>> named;
    pexa_store::scan::PhotoIndex index;
    for (int i = 0; i < c.jpegs; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "j%03d.jpg", i);
      named.emplace_back(id, 1);
      index[id].container = Container::Jpeg;
    }
    for (const char* id : c.raws) {
      named.emplace_back(id, 2);
      index[id].container = Container::Cr3;
    }
    index["c.png"].container = Container::Png;
    index["m.cr3"].container = Container::Cr3;  // in the table, named by nobody
    named.emplace_back("c.png", 3);
    const SubjectsByFrame frames = subjects_by_frame(rows_of(named));
    EXPECT_EQ(raw_frames(frames, pexa_scan::PhotoTable::of(index, {})), c.expected);
  }
}

// Whom each photo names, its rows in whatever order: together, in name order, once each.
TEST(CommitPlan, EachPhotoNamesItsPeopleWhereverItsRowsStand) {
  using S = std::set<std::int64_t>;
  const struct {
    const char* what;
    Rows rows;
    SubjectsByFrame named;
  } cases[] = {
      {"in name order", rows_of({{"a", 1}, {"a", 2}, {"b", 3}, {"c", 4}}), {{"a", S{1, 2}}, {"b", S{3}}, {"c", S{4}}}},
      {"a photo again after others", rows_of({{"b", 1}, {"c", 2}, {"b", 3}, {"b", 1}}), {{"b", S{1, 3}}, {"c", S{2}}}},
      {"a photo before the last one's", rows_of({{"c", 1}, {"a", 2}, {"b", 3}, {"a", 4}, {"d", 5}}),
       {{"a", S{2, 4}}, {"b", S{3}}, {"c", S{1}}, {"d", S{5}}}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(subjects_by_frame(c.rows), c.named);
  }
}

// A path's id is the same however its separators and "." parts are spelled, and differs wherever
// its components do.
TEST(CommitPlan, APathsIdFollowsItsComponents) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"/s/a.jpg", "/s/a.jpg", true},     {"/s/a.jpg", "/s//a.jpg", true},  {"/s/a.jpg", "/s/./a.jpg", true},
      {"/s/a.jpg", "//s/a.jpg/", true},   {"s/a.jpg", "./s/a.jpg", true},   {"/", "//", true},
      {"", ".", true},                    {"/s/a.jpg", "s/a.jpg", false},   {"/s/a", "/sa", false},
      {"/s/ab", "/s/a/b", false},         {"/s/a.jpg", "/s/a.jpg/x", false}, {"/s/..", "/", false},
      {"/", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(path_id(c.a) == path_id(c.b), c.same);
  }
}

// A file's key outside the catalog: its components below the bound folder joined by "/", however
// either path is spelled; a file outside the folder by its whole path.
TEST(CommitPlan, AFilesKeyBelowTheBoundFolder) {
  const struct {
    const char* folder;
    const char* file;
    const char* key;
  } cases[] = {
      {"/data/shoot", "/data/shoot/a.jpg", "a.jpg"},
      {"/data/shoot", "/data/shoot/Card A/DCIM/b.jpg", "Card A/DCIM/b.jpg"},
      {"/data/shoot/", "/data/shoot//Card A/./b.jpg", "Card A/b.jpg"},
      {"/data//shoot/.", "/data/shoot/b.jpg", "b.jpg"},
      {"/data/shoot", "/data/shoot", ""},
      {"/", "/data/b.jpg", "data/b.jpg"},
      {"shoot", "shoot/a/b.jpg", "a/b.jpg"},
      {"/data/shoot", "/data/shooting/b.jpg", "/data/shooting/b.jpg"},
      {"/data/shoot", "/elsewhere//b.jpg", "/elsewhere//b.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(folder_key(c.folder, c.file), c.key) << c.folder << " " << c.file;
}

TEST(CommitPlan, TheWriteListReachesEveryLiveCopyOnce) {
  pexa_platform::testing::TempDir dir;
  const fs::path shoot = dir / "shoot";
  const std::vector<FrameCodes> routed = {{"a.jpg", {"c1"}}, {"b.jpg", {"c2"}}};
  const SubjectsByFrame subjects = subjects_by_frame(rows_of({{"a.jpg", 1}, {"b.jpg", 2}}));
  auto keys = [&] {
    std::string out;
    const auto catalog = pexa_scan::sources::read_catalog_kept(dir.path());
    EXPECT_TRUE(catalog.ok());
    const auto list = commit_write_list(catalog->get(), shoot, routed, subjects);
    for (const auto& [key, file] : list.files) out += std::string(key) + "=" + file.frame() + " ";
    return out + std::to_string(list.routed.size());
  };
  EXPECT_EQ(keys(), "a.jpg=a.jpg b.jpg=b.jpg 2") << "without a catalog each photo is its own file";

  auto catalog = pexa_scan::sources::Catalog::fresh(dir / "elsewhere");
  ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, dir.path()).ok());
  EXPECT_EQ(keys(), "0") << "own files outside every root are not written";

  catalog.add_root(shoot);
  catalog.add_root(dir / "second");
  catalog.sources["a.jpg"] = {shoot / "a.jpg", "a.jpg", {}, false, true, std::nullopt};
  catalog.sources["copy"] = {dir / "second" / "a.jpg", "a.jpg", {}, false, true, std::nullopt};
  catalog.sources["held"] = {dir / "second" / "h.jpg", "a.jpg", {}, true, true, std::nullopt};
  catalog.sources["gone"] = {dir / "detached" / "a.jpg", "a.jpg", {}, false, true, std::nullopt};
  ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, dir.path()).ok());
  EXPECT_EQ(keys(), "a.jpg=a.jpg copy=a.jpg 0") << "b.jpg has no live source";

  // One file under two keys, of two photos: written once, for the first photo that reached it.
  catalog.sources["twice"] = {shoot / "a.jpg", "b.jpg", {}, false, true, std::nullopt};
  ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, dir.path()).ok());
  EXPECT_EQ(keys(), "a.jpg=a.jpg copy=a.jpg 0");
  // The same file spelled with a repeated separator and a "." is that file still.
  catalog.sources["spelled"] = {fs::path(shoot.native() + "//./a.jpg"), "b.jpg", {}, false, true, std::nullopt};
  ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, dir.path()).ok());
  EXPECT_EQ(keys(), "a.jpg=a.jpg copy=a.jpg 0");
}

// Without a catalog's sources each routed photo is its own file under the bound folder: the list
// holds each once, in name order, whatever order the photos were routed in.
TEST(CommitPlan, OwnFilesAreListedOnceInNameOrderWhateverTheRoutingsOrder) {
  const fs::path shoot = "/data/shoot";
  const struct {
    const char* what;
    std::vector<std::string> routed;
    const char* files;
  } cases[] = {
      {"in name order", {"a.jpg", "b.jpg", "c.jpg"}, "a.jpg=a.jpg(1) b.jpg=b.jpg(2) c.jpg=c.jpg(3) "},
      {"against name order", {"c.jpg", "b.jpg", "a.jpg"}, "a.jpg=a.jpg(1) b.jpg=b.jpg(2) c.jpg=c.jpg(3) "},
      {"routed twice", {"b.jpg", "a.jpg", "b.jpg"}, "a.jpg=a.jpg(1) b.jpg=b.jpg(2) "},
  };
  const std::map<std::string, std::int64_t> person = {{"a.jpg", 1}, {"b.jpg", 2}, {"c.jpg", 3}};
  for (const auto& c : cases) {
    const auto [routed, subjects] = routed_to(c.routed, person);
    const auto list = commit_write_list(nullptr, shoot, routed, subjects);
    EXPECT_EQ(files_of(list), c.files) << c.what;
    for (const auto& [key, file] : list.files) EXPECT_EQ(*file.path, shoot / file.frame()) << c.what;
    EXPECT_EQ(list.routed.size(), c.routed.size()) << c.what;
  }
}

// Each photo's files are found by its name however the catalog's keys order them against the
// photos: every live file of the photo, each file once, for the first photo routed to it, with
// that photo's people.
TEST(CommitPlan, EachPhotosFilesAreFoundWhateverOrderTheCatalogsKeysGiveThem) {
  const fs::path shoot = "/data/shoot";
  const fs::path second = "/data/second";
  struct Source {
    const char* key;
    fs::path path;
    const char* photo;
    bool held = false;
  };
  const struct {
    const char* what;
    std::vector<Source> sources;
    std::vector<std::string> routed;
    const char* files;
  } cases[] = {
      {"keys in photo order",
       {{"a", shoot / "a.jpg", "a.jpg"}, {"b", shoot / "b.jpg", "b.jpg"}},
       {"b.jpg", "a.jpg"},
       "a=a.jpg(1) b=b.jpg(2) "},
      {"keys against photo order",
       {{"a", shoot / "z.jpg", "z.jpg"}, {"m", second / "z.jpg", "z.jpg"}, {"z", shoot / "a.jpg", "a.jpg"}},
       {"a.jpg", "z.jpg"},
       "a=z.jpg(3) m=z.jpg(3) z=a.jpg(1) "},
      {"a photo's files spread between another's",
       {{"1", shoot / "b1.jpg", "b.jpg"}, {"2", shoot / "a.jpg", "a.jpg"}, {"3", second / "b2.jpg", "b.jpg"}},
       {"a.jpg", "b.jpg"},
       "1=b.jpg(2) 2=a.jpg(1) 3=b.jpg(2) "},
      {"one file under two photos goes to the first routed",
       {{"x", shoot / "a.jpg", "b.jpg"}, {"y", shoot / "." / "a.jpg", "a.jpg"}},
       {"b.jpg", "a.jpg"},
       "x=b.jpg(2) "},
      {"the same, routed the other way",
       {{"x", shoot / "a.jpg", "b.jpg"}, {"y", shoot / "." / "a.jpg", "a.jpg"}},
       {"a.jpg", "b.jpg"},
       "y=a.jpg(1) "},
      {"held files, files outside the roots and photos not routed are left out",
       {{"a", shoot / "a.jpg", "a.jpg", true}, {"b", "/elsewhere/a.jpg", "a.jpg"}, {"c", shoot / "c.jpg", "c.jpg"},
        {"d", second / "a.jpg", "a.jpg"}},
       {"a.jpg", "q.jpg"},
       "d=a.jpg(1) "},
  };
  const std::map<std::string, std::int64_t> person = {{"a.jpg", 1}, {"b.jpg", 2}, {"z.jpg", 3}, {"q.jpg", 4}};
  for (const auto& c : cases) {
    auto catalog = pexa_scan::sources::Catalog::fresh(shoot);
    catalog.add_root(shoot);
    catalog.add_root(second);
    for (const auto& src : c.sources) catalog.sources[src.key] = {src.path, src.photo, {}, src.held, true, std::nullopt};
    const auto [routed, subjects] = routed_to(c.routed, person);
    const auto list = commit_write_list(&catalog, shoot, routed, subjects);
    for (const auto& [key, file] : list.files) EXPECT_EQ(file.path, &catalog.sources.at(std::string(key)).path) << c.what;
    EXPECT_EQ(files_of(list), c.files) << c.what;
    EXPECT_TRUE(list.routed.empty()) << c.what;
    // The same list from the catalog's sources as the job's sheet gathered them.
    const pexa_scan::sources::PhotoSources gathered(catalog);
    const auto from_gathered = commit_write_list(&catalog, shoot, routed, subjects, &gathered);
    EXPECT_EQ(files_of(from_gathered), files_of(list)) << c.what << ", from the gathered sources";
    for (const auto& [key, file] : from_gathered.files)
      EXPECT_EQ(file.path, &catalog.sources.at(std::string(key)).path) << c.what << ", from the gathered sources";
    EXPECT_TRUE(from_gathered.routed.empty()) << c.what << ", from the gathered sources";
  }
}

// The photos are looked for from where the last was found: routed in their order, against it, or
// jumping about among many, each finds its own files and people.
TEST(CommitPlan, ManyPhotosFindTheirFilesInWhateverOrderTheyAreRouted) {
  const fs::path shoot = "/data/shoot";
  auto name = [](int i) {
    char n[16];
    std::snprintf(n, sizeof n, "p%02d.jpg", i);
    return std::string(n);
  };
  auto catalog = pexa_scan::sources::Catalog::fresh(shoot);
  std::string want;
  for (int i = 0; i < 40; ++i) {
    catalog.sources[name(i)] = {shoot / name(i), name(i), {}, false, true, std::nullopt};
    // Every third photo has a second file, spelled with a repeated separator.
    if (i % 3 == 0)
      catalog.sources[name(i) + ".2"] = {fs::path(shoot.native() + "//2/" + name(i)), name(i), {}, false, true, std::nullopt};
  }
  for (const auto& [key, e] : catalog.sources) want += key + "=" + e.photo + "(" + std::to_string(100 + std::stoi(e.photo.substr(1, 2))) + ") ";
  std::vector<int> ascending(40), descending(40), jumping;
  for (int i = 0; i < 40; ++i) ascending[i] = i, descending[i] = 39 - i;
  for (int i = 0; i < 20; ++i) jumping.push_back(i), jumping.push_back(39 - i);
  for (int i = 0; i < 40; i += 10) jumping.insert(jumping.begin(), i);  // some asked twice
  for (const auto* order : {&ascending, &descending, &jumping}) {
    std::vector<FrameCodes> routed;
    std::vector<std::pair<std::string, std::int64_t>> rows;
    for (const int i : *order) {
      routed.push_back({name(i), {"c"}});
      rows.emplace_back(name(i), 100 + i);
    }
    const auto subjects = subjects_by_frame(rows_of(rows));
    const auto list = commit_write_list(&catalog, shoot, routed, subjects);
    EXPECT_EQ(files_of(list), want) << "routed " << (order == &ascending ? "in order" : order == &descending ? "against it" : "jumping");
  }
}

}  // namespace
}  // namespace pexa_commit
