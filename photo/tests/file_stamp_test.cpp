#include "photo/file_stamp.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <fstream>

#include "core/crypto.hpp"
#include "platform/file_identity.hpp"
#include "platform/tests/temp_dir.hpp"
#include "tests/support/cards.hpp"

namespace pexa_photo::file_stamp {
namespace {

using pexa_core::photo::ContentStamp;
using pexa_core::photo::UnixStamp;
using pexa_core::photo::WindowsStamp;
namespace json = pexa_core::json;

std::filesystem::path put(const pexa_platform::testing::TempDir& dir, const std::string& name, const std::string& bytes) {
  std::ofstream(dir / name, std::ios::binary) << bytes;
  return dir / name;
}

// A source catalog entry as the checks read it.
struct CatalogEntry {
  std::filesystem::path path;
  std::string photo;
  std::optional<FileStamp> stamp;
};

std::string hex_of(const std::optional<FileStamp>& s) {
  return pexa_core::photo::digest_text(std::get<ContentStamp>(s->arm).sha256);
}

TEST(Sha256File, StampsTheWholeContentOrNothing) {
  pexa_platform::testing::TempDir dir;
  EXPECT_EQ(hex_of(sha256_file(put(dir, "empty", ""))),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string block(65'536, 'q');
  EXPECT_EQ(sha256_file(put(dir, "block", block)), FileStamp::content(pexa_core::crypto::sha256(block)));
  EXPECT_EQ(sha256_file(put(dir, "a", "same")), sha256_file(put(dir, "b", "same")));
  EXPECT_EQ(sha256_file(dir / "missing"), std::nullopt);
  EXPECT_EQ(sha256_file(dir.path()), std::nullopt);
  ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0600), 0);
  EXPECT_EQ(sha256_file(dir / "fifo.jpg"), std::nullopt);
}

TEST(FileStampValue, EqualityAndJsonForms) {
  const FileStamp u1{UnixStamp{1, 2, 3, 4}}, u2{UnixStamp{9, 2, 3, 4}}, u3{UnixStamp{1, 2, 3, 5}};
  EXPECT_EQ(u1, u2);  // the device is not compared
  EXPECT_NE(u1, u3);
  WindowsStamp w{7, {}, 1, 2, 3};
  w.file_id[15] = 1;
  const FileStamp win{w};
  const FileStamp c = FileStamp::content({});
  EXPECT_NE(win, c);
  EXPECT_NE(u1, c);

  EXPECT_EQ(json::compact(to_json(u1)), R"({"kind":"unix","device":1,"inode":2,"changed_s":3,"changed_ns":4})");
  EXPECT_EQ(json::compact(to_json(win)),
            R"({"kind":"windows","volume":7,"file_id":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1],"changed":1,"written":2,"size":3})");
  for (const FileStamp& s : {u1, win, c}) {
    auto back = pexa_core::photo::file_stamp_from(*json::parse(json::compact(to_json(s))));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(json::compact(to_json(*back)), json::compact(to_json(s)));
  }
  // The straight writer writes the tree's own compact text, at the members' extremes too.
  WindowsStamp far{~0ull, {}, INT64_MIN, INT64_MAX, ~0ull};
  far.file_id.fill(255);
  std::array<std::uint8_t, 32> digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i * 37);
  for (const FileStamp& s : {u1, win, c, FileStamp{UnixStamp{~0ull, ~0ull, INT64_MIN, -1}}, FileStamp{far},
                             FileStamp::content(digest)}) {
    std::string written = "x";
    pexa_core::photo::write_json(written, s);
    EXPECT_EQ(written, "x" + json::compact(to_json(s)));
  }
  auto read = [](std::string_view t) { return pexa_core::photo::file_stamp_from(*json::parse(t)).ok(); };
  EXPECT_TRUE(read(R"({"inode":2,"kind":"unix","device":1,"changed_s":3,"changed_ns":4,"extra":true})"));
  EXPECT_FALSE(read(R"({"kind":"windows","volume":7,"file_id":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1],"changed":1,"written":2})"));
  EXPECT_FALSE(read(R"({"kind":"content","sha256":[1,2]})"));
  EXPECT_FALSE(read(R"({"kind":"unix","device":-1,"inode":2,"changed_s":3,"changed_ns":4})"));
  EXPECT_FALSE(read(R"({"kind":"unix","device":1,"device":1,"inode":2,"changed_s":3,"changed_ns":4})"));
  EXPECT_FALSE(read(R"({"kind":"mac"})"));
}

TEST(DisplayPath, VerbatimPrefixes) {
  const std::string long_tail(253, 'a');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"/home/a/b.jpg", "/home/a/b.jpg"},
      {R"(\\?\C:\photos\a.jpg)", R"(C:\photos\a.jpg)"},
      {R"(\\?\unc\host\share\a.jpg)", R"(\\host\share\a.jpg)"},
      {R"(\\?\UNC\)", R"(\\?\UNC\)"},
      {R"(\\?\Volume{1234}\a)", R"(\\?\Volume{1234}\a)"},
      {R"(\\?\C:\)" + long_tail, R"(\\?\C:\)" + long_tail},
      {R"(\\?\C:\)" + long_tail.substr(1), R"(C:\)" + long_tail.substr(1)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(display_path(in), out) << in;
}

TEST(StampSource, RemembersDigestsAndRecordsRewrites) {
  pexa_platform::testing::TempDir dir;
  auto versions = read_source_versions(dir.path());
  const auto file = put(dir, "a.jpg", "one");
  const auto first = stamp_source(versions, file);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, hex_of(sha256_file(file)));
  const auto before = versions.snapshot();
  EXPECT_EQ(stamp_source(versions, file), first);
  EXPECT_EQ(versions.snapshot().size(), before.size());

  // Changed a moment ago, the file is kept under its content, since a write within the same
  // step of the file clock would leave its identity as it is.
  EXPECT_EQ(versions.snapshot().at(file.string()).stamp, sha256_file(file));
  // Kept under the file's identity: a later stamp takes the kept digest without reading the file.
  const auto identity = pexa_platform::identity_stamp(file);
  ASSERT_TRUE(identity);
  versions.record(file, FileStamp{*identity}, "kept");
  EXPECT_EQ(stamp_source(versions, file), std::string("kept"));
  versions.record(file, FileStamp{*identity}, *first);

  restamp_written(versions, file, std::nullopt, "ignored");
  EXPECT_EQ(versions.snapshot().at(file.string()).sha256, *first);
  restamp_written(versions, file, sha256_file(file), "recorded");
  EXPECT_EQ(stamp_source(versions, file), std::string("recorded"));  // the system's own write stands

  std::filesystem::remove(file);
  EXPECT_EQ(stamp_source(versions, file), std::nullopt);
  EXPECT_EQ(versions.snapshot().count(file.string()), 1u);
  // The same file by two path texts gets two entries.
  put(dir, "b.jpg", "two");
  ASSERT_TRUE(stamp_source(versions, dir / "b.jpg"));
  ASSERT_TRUE(stamp_source(versions, dir / "." / "b.jpg"));
  EXPECT_EQ(versions.snapshot().size(), 3u);
  ASSERT_TRUE(write_source_versions(versions).ok());
  EXPECT_EQ(read_source_versions(dir.path()).snapshot().size(), 3u);
}

// An entry of the file's content, as a write of the program's own leaves it, can be matched only by
// reading the file: the content read decides, whatever the entry says, and a file that will not
// open has no stamp.
TEST(StampSource, AnEntryOfTheContentIsMatchedByTheContentRead) {
  pexa_platform::testing::TempDir dir;
  const auto file = put(dir, "a.jpg", "now");
  const std::string now = hex_of(sha256_file(file));
  const FileStamp other = FileStamp::content(pexa_core::crypto::sha256("before"));
  struct Case {
    const char* name;
    std::optional<FileStamp> entry;  // none: no entry
    bool gone;
    std::optional<std::string> answer;
  };
  const Case cases[] = {
      {"the content it holds", sha256_file(file), false, "held text"},
      {"content it no longer holds", other, false, now},
      {"no entry", std::nullopt, false, now},
      {"a file gone", sha256_file(file), true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pexa_platform::testing::TempDir scan;
    auto versions = read_source_versions(scan.path());
    if (c.entry) restamp_written(versions, file, c.entry, "held text");
    if (c.gone) std::filesystem::rename(file, dir / "moved.jpg");
    EXPECT_EQ(stamp_source(versions, file), c.answer);
    if (c.gone) std::filesystem::rename(dir / "moved.jpg", file);
    if (c.answer) {
      EXPECT_EQ(versions.snapshot().at(file.string()).sha256, *c.answer);
    }
  }
}

// A file rewritten in place right after it was stamped, its length and modification time as
// they were, within one step of the file clock: its identity is unchanged, its digest is not.
TEST(StampSource, AFileRewrittenWithinTheClocksStepIsReadAgain) {
  pexa_platform::testing::TempDir dir;
  auto versions = read_source_versions(dir.path());
  const auto file = put(dir, "a.jpg", "first");
  const auto mtime = std::filesystem::last_write_time(file);
  ASSERT_EQ(stamp_source(versions, file), hex_of(sha256_file(file)));
  {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f << "other";
  }
  std::filesystem::last_write_time(file, mtime);
  EXPECT_EQ(stamp_source(versions, file), pexa_core::photo::digest_text(pexa_core::crypto::sha256("other")));
}

// On a card the driver answers the modification time for the change time, and any program can
// set it: a file rewritten in place and its time set back keeps its whole identity, long settled.
TEST(StampSourceOnCards, AnEditWhoseTimeWasSetBackIsRead) {
  for (const auto kind : {pexa_test::CardKind::ExFat, pexa_test::CardKind::Fat32}) {
    SCOPED_TRACE(pexa_test::card_name(kind));
    pexa_test::CardDir card(kind);
    PEXA_NEED_CARD(card);
    auto versions = read_source_versions(card.path());
    const auto file = card / "IMG_0001.JPG";
    std::ofstream(file, std::ios::binary) << "first";
    // Both times set, as `touch -d` or a copy keeping times sets them.
    const auto set_back = [&] {
      const struct timespec times[2] = {{1577836800, 0}, {1577836800, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    };
    set_back();
    // Stamped as two scans would: by the second the times read back as the card keeps them.
    for (int scan = 0; scan < 2; ++scan) ASSERT_EQ(stamp_source(versions, file), hex_of(sha256_file(file)));
    const auto identity = pexa_platform::identity_stamp(file);
    {
      std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
      f << "other";
    }
    set_back();
    const auto again = pexa_platform::identity_stamp(file);
    ASSERT_TRUE(identity && again);
    EXPECT_EQ(FileStamp{*identity}, FileStamp{*again}) << "the identity cannot tell the edit";
    EXPECT_EQ(stamp_source(versions, file), pexa_core::photo::digest_text(pexa_core::crypto::sha256("other")));
  }
}

TEST(SourceChecks, Table) {
  pexa_platform::testing::TempDir dir;
  auto versions = read_source_versions(dir.path());
  const auto kept = put(dir, "kept.jpg", "written");
  const std::string kept_digest = hex_of(sha256_file(kept));
  const auto changed = put(dir, "changed.jpg", "later");
  const auto gone = dir / "gone.jpg";
  ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0600), 0);
  const auto unreadable = dir / "fifo.jpg";

  auto row = [&](LedgerRow::Kind kind) {
    LedgerRow r;
    r.photo = std::string("p");
    r.kind = kind;
    r.after.sha256 = kept_digest;
    return r;
  };
  using K = LedgerRow::Kind;
  // may_carry_codes
  EXPECT_TRUE(may_carry_codes(versions, gone, row(K::Committed)));
  EXPECT_FALSE(may_carry_codes(versions, gone, row(K::Restored)));
  EXPECT_TRUE(may_carry_codes(versions, unreadable, row(K::Restored)));
  EXPECT_FALSE(may_carry_codes(versions, kept, row(K::Restored)));
  EXPECT_TRUE(may_carry_codes(versions, changed, row(K::Restored)));
  EXPECT_FALSE(may_carry_codes(versions, kept, row(K::Rebased)));
  auto tagged = row(K::Rebased);
  tagged.tag_origin = pexa_store::ledger::TagOrigin{};
  EXPECT_TRUE(may_carry_codes(versions, kept, tagged));

  // changed_outside
  const std::vector<CatalogEntry> catalog = {
      {changed, "c", std::nullopt},
      {kept, "k", sha256_file(kept)},
      {dir / "win.jpg", "w", FileStamp{WindowsStamp{}}},
      {dir / "stale.jpg", "s", FileStamp::content({})},
      {kept, "a second entry of a path is not the one read", std::nullopt},
  };
  CatalogByPath by_path;  // as the pass makes it: the first entry of a path wins
  for (const CatalogEntry& e : catalog) by_path.try_emplace(path_key(e.path), &e.stamp);
  put(dir, "win.jpg", "x");
  put(dir, "stale.jpg", "x");
  EXPECT_FALSE(changed_outside(versions, by_path, nullptr, dir / "other.jpg"));
  EXPECT_TRUE(changed_outside(versions, by_path, nullptr, changed));  // no catalog stamp
  EXPECT_FALSE(changed_outside(versions, by_path, nullptr, dir / "." / "kept.jpg"));
  EXPECT_TRUE(changed_outside(versions, by_path, nullptr, dir / "win.jpg"));
  EXPECT_TRUE(changed_outside(versions, by_path, nullptr, dir / "stale.jpg"));
  const auto committed = row(K::Committed);
  EXPECT_FALSE(changed_outside(versions, by_path, &committed, dir / "stale.jpg"));
  auto r = row(K::Restored);
  r.after.sha256 = hex_of(sha256_file(dir / "stale.jpg"));
  EXPECT_FALSE(changed_outside(versions, by_path, &r, dir / "stale.jpg"));
  std::filesystem::remove(dir / "stale.jpg");
  EXPECT_FALSE(changed_outside(versions, by_path, nullptr, dir / "stale.jpg"));

  // reset_untouched
  std::set<std::filesystem::path, PathLess> paths = {kept};
  auto untouched = row(K::Committed);
  untouched.backup_key = "b";
  untouched.written_codes_sha256 = "";
  untouched.subjects = std::vector<std::int64_t>{};
  EXPECT_TRUE(reset_untouched(versions, paths, kept, untouched));
  EXPECT_FALSE(reset_untouched(versions, paths, changed, untouched));
  auto with_subjects = untouched;
  with_subjects.subjects = std::vector<std::int64_t>{7};
  EXPECT_FALSE(reset_untouched(versions, paths, kept, with_subjects));
  auto with_codes = untouched;
  with_codes.written_codes_sha256 = "abc";
  EXPECT_FALSE(reset_untouched(versions, paths, kept, with_codes));
  auto no_backup = untouched;
  no_backup.backup_key.reset();
  EXPECT_FALSE(reset_untouched(versions, paths, kept, no_backup));
  auto restored_row = untouched;
  restored_row.kind = K::Restored;
  EXPECT_FALSE(reset_untouched(versions, paths, kept, restored_row));

  // PhotosInSet
  const std::set<std::string> photos = {"k", "day1/a.jpg", "/elsewhere/b.jpg"};
  std::set<std::filesystem::path, PathLess> files;  // the catalog's files of the photos
  for (const CatalogEntry& e : catalog)
    if (photos.contains(e.photo)) files.insert(e.path);
  EXPECT_TRUE(PhotosInSet(true, files, photos, dir.path()).contains(kept));
  EXPECT_TRUE(PhotosInSet(true, files, photos, dir.path()).contains(dir / "." / "kept.jpg"));
  EXPECT_FALSE(PhotosInSet(true, files, photos, dir.path()).contains(changed));
  EXPECT_TRUE(PhotosInSet(false, {}, photos, "/shoot").contains("/shoot/day1/a.jpg"));
  EXPECT_TRUE(PhotosInSet(false, {}, photos, "/shoot").contains("/shoot//day1/./a.jpg"));
  EXPECT_TRUE(PhotosInSet(false, {}, photos, "/shoot").contains("/elsewhere/b.jpg"));
  EXPECT_FALSE(PhotosInSet(false, {}, photos, "/shoot").contains("/shoot/day1/A.jpg"));

  // tagged_or_listed
  const std::set<std::pair<std::string, std::string>> pairs = {{"p", "b"}};
  auto plain = row(K::Committed);
  EXPECT_FALSE(tagged_or_listed(pairs, plain));
  plain.tag_origin = pexa_store::ledger::TagOrigin{};
  EXPECT_TRUE(tagged_or_listed(pairs, plain));
  auto listed = row(K::Committed);
  listed.backup_key = "b";
  EXPECT_TRUE(tagged_or_listed(pairs, listed));
  listed.backup_key = "c";
  EXPECT_FALSE(tagged_or_listed(pairs, listed));
}

TEST(SourceChecks, PathsCompareByComponents) {
  EXPECT_TRUE(same_path("/a//b/./c.jpg", "/a/b/c.jpg"));
  EXPECT_FALSE(same_path("/a/b/C.jpg", "/a/b/c.jpg"));
  EXPECT_FALSE(same_path("a/b", "/a/b"));
  EXPECT_FALSE(same_path("a\\b", "a/b"));  // a backslash is a character of a name here
}

// The order of paths is that of their component lists, whatever text they share.
TEST(SourceChecks, PathsAreOrderedAsTheirComponentLists) {
  const std::vector<std::string> paths = {"",        "/",         "//",      ".",        "./a",     "a",       "a/",
                                          "a/b",     "/a",        "//a",     "/a/",      "/ab",     "/a/b",    "/a/b/",
                                          "/a//b",   "/a/./b",    "/a/b/.",  "/a/b.",    "/a/bc",   "/a/b c",  "/a/b-c",
                                          "/a/b/c",  "/a/b//c",   "/a/b/c/d", "/a/b0/c", "/a/b/c.jpg", "/a/b/c.JPG",
                                          "/a/b/c.jpg.tmp", "/a/./b/./c", "/a/b/\xff"};
  const PathLess less;
  for (const auto& a : paths)
    for (const auto& b : paths)
      EXPECT_EQ(less(a, b), components(a) < components(b)) << "\"" << a << "\" < \"" << b << "\"";
}

// A path's key stands for it wherever paths are found as same_path finds them: the same key
// exactly when the paths are the same.
TEST(SourceChecks, APathsKeyIsTheSameExactlyWhenThePathIs) {
  const std::vector<std::pair<const char*, const char*>> pairs = {
      {"/a//b/./c.jpg", "/a/b/c.jpg"}, {"/a/b/C.jpg", "/a/b/c.jpg"}, {"a/b", "/a/b"},  {"a\\b", "a/b"},
      {"ab", "a/b"},                   {"./a/", "a"},                {"/", ""},        {"//a", "/a"},
      {"/.", "/"},                     {"a/b/", "a/b"},              {"/ab", "/a/b"},  {"a", "a."},
  };
  for (const auto& [a, b] : pairs) {
    EXPECT_EQ(path_key(a) == path_key(b), same_path(a, b)) << a << " | " << b;
    EXPECT_EQ(path_key(a), path_key(path_key(a))) << a;  // a key is its own key
  }
}

}  // namespace
}  // namespace pexa_photo::file_stamp
