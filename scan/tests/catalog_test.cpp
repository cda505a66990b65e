#include "scan/catalog.hpp"

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.hpp"
#include "scan/tests/helpers.hpp"

namespace pexa_scan::sources {
namespace {

using pexa_platform::testing::TempDir;
using testing::put;
using testing::slurp;

TEST(Catalog, FreshCatalogIsWrittenExactly) {
  auto bytes = Catalog::fresh("/srv/Photos").serialize();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes.value(),
            R"({"version":1,"roots":["/srv/Photos"],"first_folder":"/srv/Photos","sources":{},"equivalents":{},"revision":0})");
}

TEST(Catalog, RoundTripsSourcesAndEquivalentsInByteOrder) {
  Catalog c = Catalog::fresh("/p");
  c.sources["b.jpg"] = {"/p/b.jpg", "x", "", false, true, std::nullopt};
  c.sources["B.jpg"] = {"/p/B.jpg", "x", std::string(64, 'a'), true, false,
                        pexa_core::photo::FileStamp::content({})};
  c.equivalents["x"] = {"d2", "d1"};
  auto bytes = c.serialize();
  ASSERT_TRUE(bytes);
  EXPECT_LT(bytes.value().find("\"B.jpg\""), bytes.value().find("\"b.jpg\""));
  EXPECT_NE(bytes.value().find(R"("equivalents":{"x":["d1","d2"]})"), std::string::npos);
  EXPECT_NE(bytes.value().find(R"("stamp":null)"), std::string::npos);
  auto back = parse_catalog(bytes.value());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back.value(), c);
}

TEST(Catalog, ReadingRules) {
  const std::string ok = R"({"version":1,"roots":[],"first_folder":"/p","sources":{"k":{"path":"/p/k","photo":"k","digest":"","held":false,"available":true}},"equivalents":{},"revision":3,"extra":1})";
  struct Case {
    std::string text;
    std::optional<std::string> fault;
  } cases[] = {
      {ok, std::nullopt},
      {" \n" + ok + "\t", std::nullopt},
      {R"({"version":2,"roots":[],"first_folder":"/p","sources":{},"equivalents":{},"revision":0})", "unrecognized source catalog"},
      {R"({"version":1,"roots":[],"first_folder":"/p","sources":{},"equivalents":{}})", "missing field"},
      {R"({"version":1,"version":1,"roots":[],"first_folder":"/p","sources":{},"equivalents":{},"revision":0})", "duplicate field"},
      {ok + "x", ""},
  };
  for (const auto& c : cases) {
    auto r = parse_catalog(c.text);
    if (!c.fault) {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(r.value().revision, 3u);
      EXPECT_FALSE(r.value().sources.at("k").stamp);
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_NE(r.error().find(*c.fault), std::string::npos) << r.error();
    }
  }
  auto twice = parse_catalog(R"({"version":1,"roots":[],"first_folder":"/p","sources":{"k":{"path":"/a","photo":"a","digest":"","held":false,"available":true},"k":{"path":"/b","photo":"b","digest":"","held":false,"available":true}},"equivalents":{},"revision":0})");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice.value().sources.at("k").photo, "b");
}

TEST(Catalog, AddRoot) {
  struct Case {
    std::vector<std::filesystem::path> roots;
    std::filesystem::path added;
    std::vector<std::filesystem::path> after;
    std::uint64_t revision;
  } cases[] = {
      {{"/Photos"}, "/Photos/Day 1", {"/Photos"}, 0},
      {{"/Photos"}, "/Photos/", {"/Photos"}, 0},
      {{"/Photos/Day 1", "/Other"}, "/Photos", {"/Other", "/Photos"}, 1},
      {{"/Photos"}, "/Photos2", {"/Photos", "/Photos2"}, 1},
      {{"/Photos"}, "/photos", {"/Photos", "/photos"}, 1},
      {{"/a\\b"}, "/a", {"/a\\b", "/a"}, 1},
  };
  for (const auto& c : cases) {
    Catalog cat = Catalog::fresh("/x");
    cat.roots = c.roots;
    cat.add_root(c.added);
    EXPECT_EQ(cat.roots, c.after) << c.added;
    EXPECT_EQ(cat.revision, c.revision) << c.added;
  }
}

TEST(Catalog, WriteRewritesTheScanRecordFirstAndRefusesBadPaths) {
  TempDir dir;
  auto none = read_catalog(dir.path());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none.value());

  ASSERT_TRUE(write_catalog(Catalog::fresh("/srv/Photos"), dir.path()));
  EXPECT_FALSE(std::filesystem::exists(dir / "scan.json"));
  auto record = pexa_store::scan::ScanFile::bound("/srv/Photos", 5);
  record.version = 1;
  ASSERT_TRUE(pexa_store::scan::write_scan_file(dir.path(), record));
  Catalog c = Catalog::fresh("/srv/Photos");
  c.revision = 1;
  ASSERT_TRUE(write_catalog(c, dir.path()));
  EXPECT_EQ(pexa_store::scan::read_scan_file(dir.path())->version, 2u);
  const auto before = slurp(dir / "sources.json");

  c.roots.push_back(std::string("/bad\xff"));
  EXPECT_FALSE(write_catalog(c, dir.path()));
  EXPECT_EQ(slurp(dir / "sources.json"), before);

  put(dir / "sources.json", "{");
  EXPECT_FALSE(read_catalog(dir.path()));
}

}  // namespace
}  // namespace pexa_scan::sources
