#include <gtest/gtest.h>

#include "photo/file_stamp.hpp"
#include "platform/faults.hpp"
#include "platform/photo_file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "scan/catalog.hpp"
#include "store/tests/test_files.hpp"
#include "tests/support/sweep.hpp"
#include "upload/ledger/digests_file.hpp"

namespace pexa_upload::engine {
namespace {

namespace fs = std::filesystem;
using pexa_platform::testing::TempDir;
using pexa_store::testing::put;
using pexa_store::testing::slurp;

const std::optional<std::string> kCode = std::string("CODE=");
const std::string kSha = std::string(64, 'a');

KeptDigest digest(std::uint64_t size, std::optional<std::uint64_t> modified, Sent sent = SizeCrc{9, 7}) {
  return KeptDigest{size, modified, FileDigest{kSha, sent, SizeCrc{size, 42}}};
}

// The kept digest of a file as it is on disk now.
KeptDigest digest_of(const fs::path& path) {
  auto t = pexa_platform::file_times(path);
  EXPECT_TRUE(t.ok());
  return digest(t->size, t->modified);
}

class DigestsFile : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path scan = dir / "scan";
  fs::path root = dir / "root";
  void SetUp() override {
    fs::create_directories(scan);
    fs::create_directories(root);
  }
  auto write(const KeptDigests& kept, std::set<std::string> frames = {},
             const std::map<std::string, fs::path>& paths = {}) {
    if (frames.empty())
      for (const auto& [k, _] : kept) frames.insert(k);
    return write_digests(scan, root, frames, kept, kCode, paths);
  }
};

TEST(DigestTimes, FileTimesAndNanosecondsRoundTrip) {
  EXPECT_EQ(file_time_to_ns(kFileTimeOf1970), 0u);
  EXPECT_EQ(file_time_to_ns(kFileTimeOf1970 + 150'000'005), 15'000'000'500u);
  EXPECT_EQ(ns_to_file_time(15'000'000'500), kFileTimeOf1970 + 150'000'005);
  EXPECT_FALSE(file_time_to_ns(kFileTimeOf1970 - 1));
  EXPECT_FALSE(file_time_to_ns(~0ULL));
  for (std::uint64_t ft : std::vector<std::uint64_t>{kFileTimeOf1970, kFileTimeOf1970 + 1, 133'500'000'001'234'567ULL})
    EXPECT_EQ(ns_to_file_time(*file_time_to_ns(ft)), ft);
}

TEST_F(DigestsFile, GoldenCompactBytesWithoutACatalog) {
  KeptDigests kept;
  kept["b.jpg"] = digest(10, kFileTimeOf1970 + 150'000'005, Refusal::CodeRemains);
  kept["a.jpg"] = digest(10, kFileTimeOf1970 + 150'000'005);
  ASSERT_TRUE(write(kept).ok());
  const std::string r = root.string();
  EXPECT_EQ(slurp(scan / "upload.digests.json"),
            R"({"version":1,"rule":4,"prefix":"CODE=","frames":[)"
            R"({"logical":null,"stamp":null,"path":")" + r + R"(/a.jpg","size":10,"modifiedNs":15000000500,"sha256":")" +
                kSha + R"(","original":{"size":10,"crc":42},"sent":{"bytes":{"size":9,"crc":7}}},)"
            R"({"logical":null,"stamp":null,"path":")" + r + R"(/b.jpg","size":10,"modifiedNs":15000000500,"sha256":")" +
                kSha + R"(","original":{"size":10,"crc":42},"sent":{"refused":"code-remains"}}]})");
  // Read back under the same root and prefix: both, keyed by the path below the root.
  EXPECT_EQ(read_digests(scan, root, kCode), kept);
  // Another root: neither lies below it.
  EXPECT_TRUE(read_digests(scan, dir / "elsewhere", kCode).empty());
}

// With a catalog each entry carries its key and its file's content stamp; a path's quotation
// marks and control characters are escaped, and a key that is not UTF-8 writes nothing at all.
TEST_F(DigestsFile, GoldenCompactBytesWithACatalog) {
  namespace src = pexa_scan::sources;
  const std::string name = "say \"cheese\"\t1.jpg";
  put(root / name, "bytes of the photo");
  auto catalog = src::Catalog::fresh(root);
  src::SourceEntry e;
  e.path = root / name;
  e.photo = "P1";
  catalog.sources["P1"] = e;
  ASSERT_TRUE(src::write_catalog(catalog, scan).ok());
  const auto stamp = pexa_photo::file_stamp::sha256_file(root / name);
  ASSERT_TRUE(stamp);
  std::string bytes;
  for (auto b : std::get<pexa_core::photo::ContentStamp>(stamp->arm).sha256)
    bytes += (bytes.empty() ? "" : ",") + std::to_string(b);
  const KeptDigest kept_digest = digest_of(root / name);
  const auto ns = file_time_to_ns(*kept_digest.modified);
  ASSERT_TRUE(ns);
  const KeptDigests kept{{"P1", kept_digest}};
  const std::map<std::string, fs::path> paths{{"P1", root / name}};
  ASSERT_TRUE(write(kept, {}, paths).ok());
  const std::string written = R"({"version":1,"rule":4,"prefix":"CODE=","frames":[)"
                              R"({"logical":"P1","stamp":{"kind":"content","sha256":[)" + bytes + R"(]},"path":")" +
                              root.string() + R"(/say \"cheese\"\t1.jpg","size":)" + std::to_string(kept_digest.size) +
                              R"(,"modifiedNs":)" + std::to_string(*ns) + R"(,"sha256":")" + kSha +
                              R"(","original":{"size":18,"crc":42},"sent":{"bytes":{"size":9,"crc":7}}}]})";
  EXPECT_EQ(slurp(scan / "upload.digests.json"), written);
  EXPECT_EQ(read_digests(scan, root, kCode), kept);

  KeptDigests unreadable = kept;
  unreadable["P\xff"] = kept_digest;
  std::map<std::string, fs::path> both = paths;
  both["P\xff"] = root / name;
  EXPECT_FALSE(write(unreadable, {}, both).ok());
  EXPECT_EQ(slurp(scan / "upload.digests.json"), written);
}

// The write swept with the fault layer: whichever call fails and wherever the power goes, the
// file reads back as the digests it held before or as the ones written, never set aside, a write
// answered done holds the new ones, and no temporary outlives the next write.
TEST(DigestsSweep, TheFileHoldsTheEarlierDigestsOrTheWrittenOnes) {
  namespace sweep = pexa_test::sweep;
  TempDir dir;
  const fs::path scan = dir / "scan";
  const fs::path root = dir / "root";
  const KeptDigests before{{"a.jpg", digest(10, kFileTimeOf1970 + 150'000'005)}};
  const KeptDigests after{{"a.jpg", digest(11, kFileTimeOf1970 + 150'000'007)},
                          {"b.jpg", digest(12, kFileTimeOf1970 + 150'000'009, Refusal::CodeRemains)}};
  const std::set<std::string> frames{"a.jpg", "b.jpg"};
  auto reported = std::make_shared<sweep::Reported>();
  sweep::Operation op;
  op.name = "upload digests";
  op.reset = [&] {
    reported->clear();
    fs::remove_all(dir / "scan");
    fs::create_directories(scan);
    fs::create_directories(root);
    ASSERT_TRUE(write_digests(scan, root, frames, before, kCode, {}).ok());
  };
  op.run = [&] {
    if (write_digests(scan, root, frames, after, kCode, {}).ok()) reported->mark(0);
  };
  op.check = [&](const sweep::Struck&, sweep::Figures& f) {
    const auto held = read_digests(scan, root, kCode);
    if (fs::exists(scan / "upload.digests.unreadable.json") || (held != before && held != after)) ++f.records_lost;
    if (reported->marked(0) && held != after) ++f.untold;
    // The next write goes through the same temporary, and takes up one a failed write left.
    if (!write_digests(scan, root, frames, after, kCode, {}).ok() || read_digests(scan, root, kCode) != after)
      ++f.records_lost;
    f.temporaries_left += sweep::temporaries_in(scan);
  };
  sweep::expect_whole(sweep::run(op));
}

TEST_F(DigestsFile, UnreadableFilesAreSetAsideAndUntrustedOnesLeft) {
  const std::string entry = R"({"path":")" + (root / "a.jpg").string() +
                            R"(","size":1,"modifiedNs":0,"sha256":"s","original":{"size":1,"crc":2},"sent":{"bytes":{"size":1,"crc":2}}})";
  struct Case {
    std::string name;
    std::string bytes;
    bool set_aside;
    std::size_t kept;
  };
  const std::vector<Case> cases = {
      {"good", R"({"version":1,"rule":4,"prefix":"CODE=","frames":[)" + entry + "]}  \n", false, 1},
      {"version 2", R"({"version":2,"rule":4,"prefix":"CODE=","frames":[]})", true, 0},
      {"not JSON", "{\"version\":1,", true, 0},
      {"trailing text", R"({"version":1,"rule":4,"prefix":"CODE=","frames":[]} x)", true, 0},
      {"version twice", R"({"version":1,"version":1,"rule":4,"prefix":"CODE=","frames":[]})", true, 0},
      {"no frames", R"({"version":1,"rule":4,"prefix":"CODE="})", true, 0},
      {"entry without sent", R"({"version":1,"rule":4,"prefix":"CODE=","frames":[{"path":"/x","size":1,"modifiedNs":0,"sha256":"s","original":{"size":1,"crc":2}}]})", true, 0},
      {"rule 3", R"({"version":1,"rule":3,"prefix":"CODE=","frames":[)" + entry + "]}", false, 0},
      {"no rule", R"({"version":1,"prefix":"CODE=","frames":[)" + entry + "]}", false, 0},
      {"prefix null", R"({"version":1,"rule":4,"prefix":null,"frames":[)" + entry + "]}", false, 0},
      {"no prefix", R"({"version":1,"rule":4,"frames":[)" + entry + "]}", false, 0},
  };
  for (const auto& c : cases) {
    fs::remove(scan / "upload.digests.json");
    fs::remove(scan / "upload.digests.unreadable.json");
    put(scan / "upload.digests.json", c.bytes);
    EXPECT_EQ(read_digests(scan, root, kCode).size(), c.kept) << c.name;
    EXPECT_EQ(fs::exists(scan / "upload.digests.unreadable.json"), c.set_aside) << c.name;
    EXPECT_EQ(fs::exists(scan / "upload.digests.json"), !c.set_aside) << c.name;
  }
  fs::remove(scan / "upload.digests.json");
  fs::remove(scan / "upload.digests.unreadable.json");
  EXPECT_TRUE(read_digests(scan, root, kCode).empty());
  EXPECT_FALSE(fs::exists(scan / "upload.digests.unreadable.json"));
  // A file set aside takes the place of one set aside before.
  put(scan / "upload.digests.unreadable.json", "older");
  put(scan / "upload.digests.json", "newer");
  EXPECT_TRUE(read_digests(scan, root, kCode).empty());
  EXPECT_EQ(slurp(scan / "upload.digests.unreadable.json"), "newer");
  EXPECT_FALSE(fs::exists(scan / "upload.digests.json"));
}

TEST_F(DigestsFile, OfTwoEntriesUnderOneKeyTheLaterIsKept) {
  auto entry = [&](int size) {
    return R"({"path":")" + (root / "a.jpg").string() + R"(","size":)" + std::to_string(size) +
           R"(,"modifiedNs":0,"sha256":"s","original":{"size":1,"crc":2},"sent":{"refused":"unreadable"}})";
  };
  put(scan / "upload.digests.json", R"({"version":1,"rule":4,"prefix":"CODE=","frames":[)" + entry(1) + "," + entry(2) + "]}");
  auto kept = read_digests(scan, root, kCode);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.at("a.jpg").size, 2u);
}

// Without a catalog an entry's key is what its path holds below the source root, exactly as
// written; a path that only begins with the root's spelling does not lie below it.
TEST_F(DigestsFile, AKeyWithoutACatalogIsTheRestOfThePathAsWritten) {
  const std::string r = root.string();
  struct Case {
    std::string path;
    std::optional<std::string> key;
  };
  const std::vector<Case> cases = {
      {r + "/a.jpg", "a.jpg"},
      {r + "/sub/a.jpg", "sub/a.jpg"},
      {r + "/sub//a.jpg", "sub//a.jpg"},
      {r + "/sub/./b.jpg", "sub/./b.jpg"},
      {r + "x/a.jpg", std::nullopt},
      {(dir / "elsewhere" / "a.jpg").string(), std::nullopt},
  };
  for (const auto& c : cases) {
    put(scan / "upload.digests.json", R"({"version":1,"rule":4,"prefix":"CODE=","frames":[{"path":")" + c.path +
                                          R"(","size":1,"modifiedNs":0,"sha256":"s","original":{"size":1,"crc":2},"sent":{"refused":"unreadable"}}]})");
    auto kept = read_digests(scan, root, kCode);
    if (c.key) {
      ASSERT_EQ(kept.size(), 1u) << c.path;
      EXPECT_EQ(kept.begin()->first, *c.key) << c.path;
    } else {
      EXPECT_TRUE(kept.empty()) << c.path;
    }
  }
}

TEST_F(DigestsFile, WhatIsNotWritten) {
  KeptDigests kept;
  kept["old.jpg"] = digest(1, kFileTimeOf1970 + 10);        // no longer among the frames
  kept["early.jpg"] = digest(1, kFileTimeOf1970 - 10);      // before 1970
  kept["unknown.jpg"] = digest(1, std::nullopt);             // time not known
  kept["kept.jpg"] = digest(1, kFileTimeOf1970 + 10);
  kept["zoo.jpg"] = digest(1, kFileTimeOf1970 + 10);
  // Frames without a kept digest before, between and after those with one.
  ASSERT_TRUE(
      write(kept, {"a.jpg", "early.jpg", "unknown.jpg", "kept.jpg", "p.jpg", "q.jpg", "zoo.jpg", "zz.jpg"}).ok());
  auto back = read_digests(scan, root, kCode);
  EXPECT_EQ(back.size(), 2u);
  EXPECT_TRUE(back.contains("kept.jpg"));
  EXPECT_TRUE(back.contains("zoo.jpg"));
}

TEST_F(DigestsFile, CatalogEntriesAreTrustedOnlyWhenTheContentIsTheSame) {
  namespace src = pexa_scan::sources;
  auto catalog = src::Catalog::fresh(root);
  auto add = [&](const std::string& key, const std::string& name, bool held = false) {
    put(root / name, "bytes of " + name);
    src::SourceEntry e;
    e.path = root / name;
    e.photo = key;
    e.held = held;
    catalog.sources[key] = e;
  };
  add("P1", "same.jpg");
  add("P2", "held.jpg", true);
  add("P3", "rewritten.jpg");
  ASSERT_TRUE(src::write_catalog(catalog, scan).ok());

  KeptDigests kept;
  std::map<std::string, fs::path> paths;
  for (auto [key, name] : {std::pair{"P1", "same.jpg"}, std::pair{"P2", "held.jpg"}, std::pair{"P3", "rewritten.jpg"}}) {
    kept[key] = digest_of(root / name);
    paths[key] = root / name;
  }
  // A digest whose file has moved on is written with its kept size and time and no stamp.
  kept["P4"] = digest(999, kFileTimeOf1970 + 10);
  paths["P4"] = root / "same.jpg";
  ASSERT_TRUE(write(kept, {}, paths).ok());
  const std::string text = slurp(scan / "upload.digests.json");
  EXPECT_NE(text.find(R"("logical":"P1","stamp":{"kind":"content")"), std::string::npos);
  EXPECT_NE(text.find(R"("logical":"P4","stamp":null)"), std::string::npos);

  // Rewritten with other bytes of the same size, its last-write time put back.
  const auto when = fs::last_write_time(root / "rewritten.jpg");
  put(root / "rewritten.jpg", "BYTES OF rewritten.jpg");
  fs::last_write_time(root / "rewritten.jpg", when);
  ASSERT_EQ(digest_of(root / "rewritten.jpg"), kept["P3"]);

  auto back = read_digests(scan, root, kCode);
  EXPECT_EQ(back, (KeptDigests{{"P1", kept["P1"]}}));

  // The path is matched to the catalog's component by component.
  std::string doubled = slurp(scan / "upload.digests.json");
  const std::string written_path = (root / "same.jpg").string();
  const auto at = doubled.find(written_path);
  ASSERT_NE(at, std::string::npos);
  doubled.replace(at, written_path.size(), root.string() + "//same.jpg");
  put(scan / "upload.digests.json", doubled);
  EXPECT_EQ(read_digests(scan, root, kCode), (KeptDigests{{"P1", kept["P1"]}}));
}

// The contents a survey has read stand for the stamps while their files keep the size and time
// they were read at; a file that moved on since is read for its stamp. Either way the stamp is
// the file's content as it is, and the entry is trusted when read back.
TEST_F(DigestsFile, AContentReadBeforeStandsForTheStampWhileItsFileDoes) {
  namespace src = pexa_scan::sources;
  auto catalog = src::Catalog::fresh(root);
  struct Case {
    std::string key;
    std::string name;
    bool seen_as_now;  // the content was read at the size and time the file has now
    std::size_t reads;
  };
  const std::vector<Case> cases{{"P1", "read.jpg", true, 0}, {"P2", "moved.jpg", false, 1}};
  KeptDigests kept;
  std::map<std::string, fs::path> paths;
  ContentSeen seen;
  for (const auto& c : cases) {
    put(root / c.name, "bytes of " + c.name);
    src::SourceEntry e;
    e.path = root / c.name;
    e.photo = c.key;
    catalog.sources[c.key] = e;
    kept[c.key] = digest_of(root / c.name);
    paths[c.key] = root / c.name;
    const auto stamp = pexa_photo::file_stamp::sha256_file(root / c.name);
    ASSERT_TRUE(stamp);
    auto sha = std::get<pexa_core::photo::ContentStamp>(stamp->arm).sha256;
    if (c.seen_as_now) {
      seen.keep(root / c.name, kept[c.key].size, kept[c.key].modified, sha);
    } else {
      sha[0] ^= 1;  // what the file held at another size
      seen.keep(root / c.name, kept[c.key].size + 1, kept[c.key].modified, sha);
    }
  }
  ASSERT_TRUE(src::write_catalog(catalog, scan).ok());
  pexa_platform::faults::arm({});
  ASSERT_TRUE(write_digests(scan, root, {"P1", "P2"}, kept, kCode, paths, &seen).ok());
  const auto calls = pexa_platform::faults::disarm();
  for (const auto& c : cases) {
    const auto reads = std::count_if(calls.begin(), calls.end(), [&](const pexa_platform::faults::Recorded& r) {
      return r.call == pexa_platform::faults::Call::Read && r.path == root / c.name;
    });
    EXPECT_EQ(static_cast<std::size_t>(reads), c.reads) << c.name;
  }
  EXPECT_EQ(read_digests(scan, root, kCode), kept);
}

// A kept frame is trusted through the source of its own photo at its path, whichever of the
// photo's sources that is, and never through another photo's file.
TEST_F(DigestsFile, AFrameIsTrustedThroughItsOwnPhotosSourceAtItsPath) {
  namespace src = pexa_scan::sources;
  auto catalog = src::Catalog::fresh(root);
  auto add = [&](const std::string& key, const std::string& photo, const std::string& name) {
    put(root / name, "bytes of " + name);
    src::SourceEntry e;
    e.path = root / name;
    e.photo = photo;
    catalog.sources[key] = e;
  };
  add("k1", "P1", "first.jpg");
  add("k2", "P1", "copy.jpg");
  add("k5", "P5", "five.jpg");
  ASSERT_TRUE(src::write_catalog(catalog, scan).ok());
  KeptDigests kept;
  std::map<std::string, fs::path> paths;
  for (auto [photo, name] : {std::pair{"P1", "copy.jpg"}, std::pair{"P6", "five.jpg"}}) {
    kept[photo] = digest_of(root / name);
    paths[photo] = root / name;
  }
  ASSERT_TRUE(write(kept, {}, paths).ok());
  EXPECT_EQ(read_digests(scan, root, kCode), (KeptDigests{{"P1", kept["P1"]}}));
}

// Each write names its frames by the catalog the scan keeps as it writes: one written, taken
// away or written again between two writes is the one the next write follows.
TEST_F(DigestsFile, EachWriteFollowsTheCatalogAsItStandsThen) {
  namespace src = pexa_scan::sources;
  put(root / "one.jpg", "bytes of one");
  auto catalog = src::Catalog::fresh(root);
  src::SourceEntry e;
  e.path = root / "one.jpg";
  e.photo = "P1";
  catalog.sources["P1"] = e;
  const KeptDigests kept{{"P1", digest_of(root / "one.jpg")}};
  const std::map<std::string, fs::path> paths{{"P1", root / "one.jpg"}};
  struct Step {
    bool catalog;
    std::string logical;
  };
  const std::vector<Step> steps{{true, R"("logical":"P1")"}, {false, R"("logical":null)"}, {true, R"("logical":"P1")"}};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].catalog) ASSERT_TRUE(src::write_catalog(catalog, scan).ok());
    else fs::remove(scan / "sources.json");
    ASSERT_TRUE(write(kept, {}, paths).ok()) << i;
    EXPECT_NE(slurp(scan / "upload.digests.json").find(steps[i].logical), std::string::npos) << i;
  }
}

TEST_F(DigestsFile, AnUnreadableCatalogWritesNothing) {
  KeptDigests kept;
  kept["a.jpg"] = digest(10, kFileTimeOf1970 + 1);
  ASSERT_TRUE(write(kept).ok());
  const std::string before = slurp(scan / "upload.digests.json");
  put(scan / "sources.json", "{");
  kept["a.jpg"] = digest(11, kFileTimeOf1970 + 1);
  EXPECT_FALSE(write(kept).ok());
  EXPECT_EQ(slurp(scan / "upload.digests.json"), before);
  // And an entry with "logical" in a job without a catalog is dropped.
  fs::remove(scan / "sources.json");
  put(scan / "upload.digests.json", R"({"version":1,"rule":4,"prefix":"CODE=","frames":[{"logical":"P","path":")" +
                                        (root / "a.jpg").string() +
                                        R"(","size":1,"modifiedNs":0,"sha256":"s","original":{"size":1,"crc":2},"sent":{"refused":"unreadable"}}]})");
  EXPECT_TRUE(read_digests(scan, root, kCode).empty());
}

// Which fault of a text is the one answered, and what a text that reads holds: a fault of the
// text itself before any of its members, then the members in the order written, the entries
// of "frames" among them at its place.
TEST(DigestsText, TheFirstFaultInTheTextIsTheOneAnswered) {
  const auto with_stamp = [](const std::string& stamp) {
    return R"({"logical":"P1","stamp":)" + stamp +
           R"(,"path":"/p","size":1,"modifiedNs":2,"sha256":"s","original":{"size":1,"crc":2},"sent":{"bytes":{"size":1,"crc":2}}})";
  };
  // An entry whose stamp does not read as one: the entry reads, without a stamp (never trusted).
  const std::string entry = with_stamp(R"({"kind":"content","sha256":"s"})");
  std::array<std::uint8_t, 32> written{};
  std::string numbers;
  for (std::size_t i = 0; i < written.size(); ++i) {
    written[i] = static_cast<std::uint8_t>(200 + i);
    numbers += (i ? "," : "") + std::to_string(written[i]);
  }
  const std::string stamped = with_stamp(R"({"kind":"content","sha256":[)" + numbers + "]}");
  const std::string bad = R"({"path":1})";
  struct Case {
    std::string text;
    std::string refused;  // empty when it reads
    std::size_t frames = 0;
    bool stamped = false;  // the first entry holds the content stamp written
  };
  const std::vector<Case> cases = {
      {R"({"version":1,"frames":[)" + entry + "," + entry + "]}", "", 2},
      {R"({"version":1,"frames":[)" + stamped + "," + entry + "]}", "", 2, true},
      {R"({"version":1,"frames":[)" + with_stamp(R"({"kind":"sideways"})") + "," + stamped + "]}", "", 2},
      {R"({"version":1,"frames":[)" + with_stamp("null") + "]}", "", 1},
      {R"({"version":1,"frames":[)" + bad + "]} x", R"(syntax error while parsing value - invalid literal; last read: '1}]} x'; expected end of input at line 1 column 37)"},
      {R"({"version":1,"frames":[)" + bad + "," + entry + "]", R"(syntax error while parsing object - unexpected end of input; expected '}' at line 1 column 206)"},
      {R"({"version":"1","frames":[)" + bad + "]}", R"(invalid type: string "1", expected u32 at line 1 column 14)"},
      {R"({"version":1,"frames":[)" + entry + "," + bad + R"(],"prefix":7})", R"(invalid type: integer `1`, expected a string at line 1 column 205)"},
      {R"({"frames":"all","version":1})", R"(invalid type: string "all", expected a sequence at line 1 column 15)"},
      {R"({"version":1,"frames":[],"frames":[)" + bad + "]}", R"(duplicate field `frames` at line 1 column 46)"},
      {R"({"version":1,"frames":[)" + bad + R"(],"frames":[]})", R"(invalid type: integer `1`, expected a string at line 1 column 33)"},
      {R"({"version":1,"frames":{},"frames":[)" + entry + "]}", R"(invalid type: map, expected a sequence at line 1 column 24)"},
      {R"({"x":{"frames":[1]},"version":1,"frames":[)" + entry + "]}", "", 1},
      {R"({"x":[{"frames":[1]}],"version":1,"rule":4,"frames":[)" + entry + R"(,[null,null,"/q",1,2,"s",[1,2],{"refused":"unreadable"}]]})", "", 2},
      {R"({"version":1,"frames":[[null,null,"/q",1,2,"s",[1,2]]]})", R"(invalid length 7, expected struct KeptFrame with 8 elements at line 1 column 53)"},
      {R"({"version":1})", R"(missing field `frames` at line 1 column 13)"},
      {R"([{"version":1,"frames":[]}])", R"(invalid type: sequence, expected struct Kept at line 1 column 27)"},
  };
  for (const auto& c : cases) {
    auto read = parse_digests(c.text);
    if (c.refused.empty()) {
      ASSERT_TRUE(read.ok()) << c.text << ": " << read.error().text();
      EXPECT_EQ(read->frames.size(), c.frames) << c.text;
      if (!read->frames.empty()) {
        EXPECT_EQ(read->frames[0].logical, "P1") << c.text;
        if (c.stamped) {
          ASSERT_TRUE(read->frames[0].stamp) << c.text;
          EXPECT_TRUE(*read->frames[0].stamp == pexa_core::photo::FileStamp::content(written)) << c.text;
        } else {
          EXPECT_FALSE(read->frames[0].stamp) << c.text;
        }
      }
    } else {
      ASSERT_FALSE(read.ok()) << c.text;
      EXPECT_EQ(read.error().text(), c.refused) << c.text;
    }
  }
}

}  // namespace
}  // namespace pexa_upload::engine
