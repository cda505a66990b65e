#include "store/caches/cache_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "store/tests/test_files.hpp"
#include "store/caches/codes_cache.hpp"
#include "store/caches/jobs_cache.hpp"
#include "store/locks.hpp"
#include "store/tests/test_keys.hpp"

namespace pexa_store {
namespace {

using testing::test_key;
using testing::test_nonce;

namespace fs = std::filesystem;
using pexa_platform::testing::TempDir;
using testing::folder_holds;
using testing::names_in;
using testing::slurp;


void write_bytes(const fs::path& p, const std::string& bytes) { ASSERT_TRUE(pexa_platform::replace_file(p, bytes)); }



CodesCache three_subjects() {
  CodesCache c{"acct", 1234, 1700, {}};
  c.codes[12] = {"CODE-TWELVE"};
  c.codes[-5] = {"CODE-MINUS-FIVE"};
  c.codes[3] = {"CODE-THREE"};
  return c;
}

// Temporaries a writer left behind go (the caller holds the target's lock); names taken by
// anything else are passed over and left alone, and once none is free the publication is refused.
TEST(Publish, RemovesLeftTemporariesAndPassesOverTakenNames) {
  TempDir dir;
  const fs::path target = dir / "1.roster";
  for (std::uint32_t n = 0; n < 40; ++n) write_bytes(writing_path(target, n), "left over");
  for (std::uint32_t n = 40; n < 63; ++n) fs::create_directory(writing_path(target, n));
  fs::path used;
  auto done = publish_through_temporaries(target, "new", "roster cache", [&](const fs::path& t) {
    used = t;
    return std::optional<std::string>();
  });
  ASSERT_TRUE(done);
  EXPECT_EQ(used.filename(), "1.roster.writing");
  EXPECT_EQ(slurp(target), "new");
  EXPECT_EQ(names_in(dir.path()).size(), 24u);  // the 23 taken by folders stay

  for (std::uint32_t n = 0; n < 40; ++n) fs::create_directory(writing_path(target, n));
  fs::create_directory(writing_path(target, 63));
  auto full = publish_through_temporaries(target, "newer", "roster cache", nullptr);
  ASSERT_FALSE(full);
  EXPECT_EQ(std::get<PublishFault::Io>(full.error().arm).text,
            "all 64 temporary names beside the roster cache are taken");
  EXPECT_EQ(slurp(target), "new");
  EXPECT_EQ(names_in(dir.path()).size(), 65u);
}

TEST(Publish, ACheckThatRefusesLeavesTheOldFile) {
  TempDir dir;
  const fs::path target = dir / "x";
  write_bytes(target, "old");
  auto refused = publish_through_temporaries(target, "new", "x", [](const fs::path& t) {
    std::ofstream(t, std::ios::app) << "tampered";
    return std::optional<std::string>("it changed");
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(std::get<PublishFault::WouldNotReopen>(refused.error().arm).text, "it changed");
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"x"}));
}

TEST(CodesCacheFile, PublishesReadsAndKeepsNothingInTheClear) {
  TempDir dir;
  const fs::path rosters = dir / "Rosters" / "acct";
  const RosterKey key = test_key(0x41);
  auto written = write_codes_cache(rosters, three_subjects(), key, test_nonce(0x22));
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, 3u);
  EXPECT_EQ(names_in(rosters), (std::vector<std::string>{"1234.roster.codes", "1234.roster.lock"}));
  auto read = read_codes_cache(rosters, key, "acct", 1234);
  ASSERT_TRUE(read) << read.error().sentence();
  EXPECT_EQ(*read, three_subjects());
  EXPECT_EQ(read->codes.begin()->first, -5);

  for (std::string needle : {"CODE-TWELVE", "CODE-MINUS-FIVE", "CODE-THREE"}) EXPECT_FALSE(folder_holds(dir.path(), needle));
  EXPECT_FALSE(folder_holds(dir.path(), std::string(reinterpret_cast<const char*>(key.data()), 8)));

  EXPECT_EQ(read_codes_cache(rosters, key, "acct", 99).error().sentence(), "there is no codes cache here");
  EXPECT_EQ(read_codes_cache(rosters, test_key(0x42), "acct", 1234).error(), CodesCacheFault{CodesCacheFault::NotSealed{}});
  EXPECT_EQ(read_codes_cache(rosters, key, "other", 1234).error(),
            (CodesCacheFault{CodesCacheFault::OtherJob{"acct", 1234}}));
  EXPECT_EQ(read_codes_cache(rosters, RosterKey{}, "acct", 1234).error(), CodesCacheFault{CodesCacheFault::ZeroKey{}});
}

TEST(CodesCacheFile, SizeLimitAndVersion) {
  TempDir dir;
  const fs::path path = codes_cache_path(dir.path(), 5);
  write_bytes(path, std::string(kCodesCacheLimit, 'x'));
  EXPECT_TRUE(read_codes_cache_bytes(path));
  write_bytes(path, std::string(kCodesCacheLimit + 1, 'x'));
  auto over = read_codes_cache(dir.path(), test_key(1), "acct", 5);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().sentence(), "the codes cache is unreadable: the codes cache is larger than 1048576 bytes");

  write_bytes(path, R"({"format":"pexa.codes-cache","version":3})" "\nAAAA\n");
  auto v3 = read_codes_cache(dir.path(), test_key(1), "acct", 5);
  EXPECT_EQ(v3.error().sentence(), "the codes cache is version 3, which this build does not read");
  write_bytes(path, "no preamble at all");
  EXPECT_EQ(read_codes_cache(dir.path(), test_key(1), "acct", 5).error().sentence(),
            "the codes cache is unreadable: the codes cache has no preamble line");
}

TEST(CodesCacheFile, AGoodCacheIsNeverReplacedByOneThatWillNotOpen) {
  TempDir dir;
  const RosterKey key = test_key(0x41);
  ASSERT_TRUE(write_codes_cache(dir.path(), three_subjects(), key, test_nonce(0x22)));
  const fs::path path = codes_cache_path(dir.path(), 1234);
  const std::string good = slurp(path);

  CodesCache comma = three_subjects();
  comma.codes[3] = {"A,B"};
  auto refused = write_codes_cache(dir.path(), comma, key, test_nonce(0x23));
  ASSERT_FALSE(refused);
  EXPECT_EQ(std::get<CodesWriteFault::WouldNotReopen>(refused.error().arm).text,
            "codes cache row 1 is not a code: an access code cannot hold ',', the separator between two codes on "
            "one frame");
  EXPECT_EQ(slurp(path), good);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"1234.roster.codes", "1234.roster.lock"}));

  auto zero = write_codes_cache(dir.path(), three_subjects(), RosterKey{}, test_nonce(0x22));
  ASSERT_FALSE(zero);
  EXPECT_TRUE(std::holds_alternative<CodesWriteFault::Seal>(zero.error().arm));
  EXPECT_EQ(slurp(path), good);
}

TEST(CodesCacheFile, ClosedJobsAndTakenNames) {
  TempDir dir;
  const RosterKey key = test_key(0x41);
  const fs::path path = codes_cache_path(dir.path(), 1234);
  write_bytes(path, "earlier");
  write_bytes(dir / "1234.roster.closing", "pexa.roster-closing");
  EXPECT_EQ(write_codes_cache(dir.path(), three_subjects(), key, test_nonce(1)).error(),
            CodesWriteFault{CodesWriteFault::JobClosed{}});
  fs::remove(dir / "1234.roster.closing");
  fs::create_directory(dir / "1234.roster.closing");  // a closing record whatever its kind
  EXPECT_EQ(write_codes_cache(dir.path(), three_subjects(), key, test_nonce(1)).error(),
            CodesWriteFault{CodesWriteFault::JobClosed{}});
  fs::remove(dir / "1234.roster.closing");
  EXPECT_EQ(slurp(path), "earlier");

  for (std::uint32_t n = 0; n < 64; ++n) fs::create_directory(writing_path(path, n));
  EXPECT_EQ(write_codes_cache(dir.path(), three_subjects(), key, test_nonce(1)).error(),
            CodesWriteFault{CodesWriteFault::Io{"all 64 temporary names beside the codes cache are taken"}});
  EXPECT_EQ(slurp(path), "earlier");
  fs::remove(writing_path(path, 17));
  ASSERT_TRUE(write_codes_cache(dir.path(), three_subjects(), key, test_nonce(1)));
  EXPECT_FALSE(fs::exists(writing_path(path, 17)));
}

TEST(CodesCacheFile, ATamperedTemporaryWouldNotReopen) {
  TempDir dir;
  const RosterKey key = test_key(0x41);
  const fs::path path = codes_cache_path(dir.path(), 1234);
  auto sealed = *seal_codes_cache(key, test_nonce(5), three_subjects());
  auto refused = publish_through_temporaries(path, sealed, "codes cache", [&](const fs::path& t) -> std::optional<std::string> {
    std::string bytes = slurp(t);
    bytes[bytes.find("1700")] = '9';
    write_bytes(t, bytes);
    auto reopened = verify_codes_cache(t, key, "acct", 1234);
    if (!reopened) return reopened.error();
    return std::nullopt;
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(std::get<PublishFault::WouldNotReopen>(refused.error().arm).text,
            "the codes cache was not sealed under this key");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(writing_path(path, 0)));
}

pexa_core::domain::Job job(std::int64_t id, std::string name) {
  pexa_core::domain::Job j;
  j.id = id;
  j.name = std::move(name);
  j.internal_name = std::string("i");
  return j;
}

TEST(JobsCacheFile, RevisionsAndChanges) {
  TempDir dir;
  const fs::path path = dir / "cache" / "jobs.json";
  auto nothing = read_jobs_cache(path);
  EXPECT_FALSE(nothing.revision || nothing.document || nothing.fault);

  auto first = write_jobs_cache(path, {job(2, "b"), job(1, "a")}, 100);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->revision, 1u);
  EXPECT_EQ(first->change->added, (std::vector<std::int64_t>{1, 2}));
  auto read = read_jobs_cache(path);
  EXPECT_EQ(read.revision, 1u);
  EXPECT_EQ(read.document->pulled_at_ms, 100);
  EXPECT_EQ(read.document->jobs[0].id, 2);

  write_bytes(path, *serialize_jobs_cache(JobsCache{{job(1, "a"), job(2, "b"), job(3, "c")}, 41, 5}));
  auto next = write_jobs_cache(path, {job(1, "a"), job(2, "renamed")}, 200);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->revision, 42u);
  EXPECT_EQ(next->change->changed, (std::vector<std::int64_t>{2}));
  EXPECT_EQ(next->change->removed, (std::vector<std::int64_t>{3}));
  EXPECT_TRUE(next->change->added.empty());

  write_bytes(path, *serialize_jobs_cache(JobsCache{{}, std::numeric_limits<std::uint64_t>::max(), 5}));
  EXPECT_EQ(write_jobs_cache(path, {}, 1)->revision, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(names_in(path.parent_path()), (std::vector<std::string>{"jobs.json", "jobs.json.lock"}));
}

TEST(JobsCacheFile, FilesThatDoNotParse) {
  TempDir dir;
  const fs::path path = dir / "jobs.json";
  write_bytes(path, std::string(kJobsCacheLimit + 1, ' '));
  auto big = read_jobs_cache(path);
  EXPECT_FALSE(big.revision);
  EXPECT_EQ(big.fault, (JobsCacheFault{JobsCacheFault::DocumentUnreadable{"the file is larger than 8388608 bytes"}}));
  auto replaced = write_jobs_cache(path, {job(1, "a")}, 1);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->revision, 1u);
  EXPECT_FALSE(replaced->change);

  write_bytes(path, R"({"format":"pexa.jobs-cache","version":1,"revision":7,"pulled_at_ms":1,"jobs":[{"id":"x"}]})");
  auto bad = read_jobs_cache(path);
  EXPECT_EQ(bad.revision, 7u);
  EXPECT_TRUE(bad.fault && std::holds_alternative<JobsCacheFault::DocumentUnreadable>(bad.fault->arm));
  auto after = write_jobs_cache(path, {job(1, "a")}, 1);
  EXPECT_EQ(after->revision, 8u);
  EXPECT_FALSE(after->change);

  // One that is there but cannot be read is left alone.
  fs::remove(path);
  fs::create_directory(path);
  auto unreadable = write_jobs_cache(path, {job(1, "a")}, 1);
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(std::holds_alternative<JobsCacheWriteFault::Io>(unreadable.error().arm));
  EXPECT_TRUE(fs::is_directory(path));
}

TEST(JobsCacheFile, ConcurrentWritersCountEveryWrite) {
  TempDir dir;
  const fs::path path = dir / "jobs.json";
  constexpr int kEach = 10;
  auto writer = [&] {
    for (int i = 0; i < kEach; ++i) ASSERT_TRUE(write_jobs_cache(path, {job(i, "x")}, i));
  };
  std::thread a(writer), b(writer);
  a.join();
  b.join();
  EXPECT_EQ(read_jobs_cache(path).revision, static_cast<std::uint64_t>(2 * kEach));
}

}  // namespace
}  // namespace pexa_store
