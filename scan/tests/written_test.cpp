#include "scan/written.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "core/crypto.hpp"
#include "scan/catalog.hpp"
#include "scan/last_scan.hpp"
#include "store/scan/hidden.hpp"
#include "scan/tests/scan_fixture.hpp"

namespace pexa_scan {
namespace {

namespace fs = std::filesystem;
using ledgers::CommitLedger;
using ledgers::PhotoRereading;
using ledgers::ReadForWrite;
using ledgers::RebaseEnd;
using ledgers::Rewritten;
using pexa_core::photo::FileStamp;
using pexa_store::ledger::LedgerRow;
using pexa_store::ledger::RowKind;
using pexa_store::scan::Persisted;
using testing::Job;
using testing::put;

std::string hex(std::string_view bytes) { return pexa_core::photo::digest_text(pexa_core::crypto::sha256(bytes)); }
FileStamp stamp_of(std::string_view bytes) { return FileStamp::content(pexa_core::crypto::sha256(bytes)); }

// A commit ledger whose answers a test sets: reads by path (a missing one fails), every call counted.
class FakeLedger final : public CommitLedger {
 public:
  explicit FakeLedger(const fs::path& dir) : versions_(pexa_store::scan::SourceVersions::read(dir)) {}
  std::vector<LedgerRow> rows_;
  std::map<fs::path, ReadForWrite> files;
  std::optional<std::string> rebase_fails;
  mutable std::vector<fs::path> reads;
  std::vector<fs::path> staged;
  std::vector<std::string> rebased;

  const std::vector<LedgerRow>& rows() const override { return rows_; }
  bool catalog_present() const override { return true; }
  pexa_store::scan::SourceVersions& versions() override { return versions_; }
  pexa_core::Result<ReadForWrite, std::string> read_for_write(const fs::path& path) const override {
    reads.push_back(path);
    auto f = files.find(path);
    if (f == files.end()) return pexa_core::err(std::string("cannot read ") + path.filename().string());
    return f->second;
  }
  pexa_core::Result<std::optional<PhotoRereading>, std::string> rewritten(const fs::path& path, ReadForWrite read,
                                                                          const std::optional<FileStamp>& stamp,
                                                                          const tag::TagContext&, const fs::path&) override {
    staged.push_back(path);
    PhotoRereading r;
    r.path = path;
    r.sha256 = read.sha256;
    r.stamp = stamp;
    return std::optional<PhotoRereading>(std::move(r));
  }
  HeaderCheck header_check(const tag::TagContext&, const PhotoIo&, const Rewritten&) override { return {}; }
  pexa_core::Result<RebaseEnd, std::string> rebase(const PhotoIndex&, const Rewritten& rewritten, std::int64_t,
                                                   const std::function<bool()>&) override {
    if (rebase_fails) return pexa_core::err(*rebase_fails);
    for (const auto& [id, r] : rewritten) rebased.push_back(id);
    return RebaseEnd::Done;
  }

 private:
  pexa_store::scan::SourceVersions versions_;
};

LedgerRow named(const fs::path& path, std::string before, std::string after) {
  LedgerRow r;
  r.photo = pexa_store::scan::version_key(path);
  r.kind = RowKind::Committed;
  r.before = {std::move(before), 1, 1};
  r.after = {std::move(after), 1, 1};
  return r;
}

ListedFile listed(const fs::path& path, std::string id, std::optional<FileStamp> stamp) {
  ListedFile f;
  f.id = std::move(id);
  f.path = path;
  f.stamp = std::move(stamp);
  return f;
}

ReadForWrite read_as(std::string_view bytes, bool unknown) {
  ReadForWrite r;
  r.bytes = bytes;
  r.sha256 = hex(bytes);
  r.named_but_unknown = unknown;
  return r;
}

struct Check : ::testing::Test {
  pexa_platform::testing::TempDir tmp;
  StopRequest stop{0};
  FaultNote fault;
  std::shared_ptr<FakeLedger> ledger = std::make_shared<FakeLedger>(tmp.path());
  CommitReplay replay() { return std::shared_ptr<CommitLedger>(ledger); }
  Rewritten check(const std::vector<ListedFile>& files, const CommitReplay& r) {
    return check_written(files, r, {}, stop, fault, tmp.path() / "rescan-sources");
  }
};

TEST_F(Check, SortsTheFilesTheLedgerNames) {
  const fs::path untouched = "/p/untouched.jpg", settled = "/p/settled.jpg", replaced = "/p/replaced.jpg",
                 unread = "/p/unread.jpg", unnamed = "/p/unnamed.jpg", moved = "/p/moved.jpg";
  // Written and untouched since: the source versions hold its stamp and the ledger its digest.
  ledger->rows_ = {named(untouched, "o1", hex("w1")), named(settled, "o2", hex("w2")), named(replaced, "o3", "w3"),
                   named(unread, "o4", "w4"), named(moved, hex("put back"), "w5")};
  ledger->versions().record(untouched, stamp_of("w1"), hex("w1"));
  // A known content (written) met under a new stamp; a put-back file copied back with a stamp
  // that is not its content's; a replaced file.
  ledger->files[settled] = read_as("w2", false);
  ledger->files[moved] = read_as("put back", false);
  ledger->files[replaced] = read_as("exported again", true);
  const Rewritten out = check({listed(untouched, "u", stamp_of("w1")), listed(settled, "s", stamp_of("w2")),
                               listed(replaced, "r", stamp_of("exported again")), listed(unread, "x", stamp_of("x")),
                               listed(unnamed, "n", stamp_of("n")), listed(moved, "m", stamp_of("other"))},
                              replay());
  EXPECT_EQ(ledger->reads, (std::vector<fs::path>{settled, replaced, unread, moved}))
      << "neither the untouched nor an unnamed file is read";
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out.at("r").path, replaced);
  EXPECT_EQ(out.at("r").stamp, stamp_of("exported again"));
  EXPECT_EQ(ledger->versions().digest_if_same(settled, stamp_of("w2")), hex("w2")) << "restamped";
  EXPECT_EQ(ledger->versions().snapshot().count(pexa_store::scan::version_key(moved)), 0u)
      << "a stamp the bytes read do not confirm records nothing";
  EXPECT_EQ(fault.text(), "cannot read unread.jpg");
}

// A file the walk could not stamp is expected to be its content, and is restamped so once read.
TEST_F(Check, AFileListedWithoutAStampIsStampedByItsContent) {
  const fs::path file = tmp.path() / "copied back.jpg";
  put(file, "written");
  ledger->rows_ = {named(file, "o", hex("written"))};
  ledger->files[file] = read_as("written", false);
  EXPECT_TRUE(check({listed(file, "c", std::nullopt)}, replay()).empty());
  EXPECT_EQ(ledger->versions().digest_if_same(file, stamp_of("written")), hex("written"));
}

TEST_F(Check, ALedgerThatWillNotReplayIsNotedForEveryFileAndAStopEndsTheCheck) {
  const CommitReplay broken = pexa_core::err(std::string("line 3 does not read"));
  EXPECT_TRUE(check({listed("/p/a.jpg", "a", std::nullopt)}, broken).empty());
  EXPECT_EQ(fault.text(), "line 3 does not read");

  ledger->rows_ = {named("/p/a.jpg", "o", "w"), named("/p/b.jpg", "o", "w")};
  ledger->files["/p/a.jpg"] = read_as("new a", true);
  ledger->files["/p/b.jpg"] = read_as("new b", true);
  stop = kPause;
  EXPECT_TRUE(check({listed("/p/a.jpg", "a", std::nullopt), listed("/p/b.jpg", "b", std::nullopt)}, replay()).empty());
  EXPECT_TRUE(ledger->reads.empty());
}

// The rows looked up ahead of the check stand in for the ledger's own only when made of that
// ledger: a look-up made of another ledger (one replayed before a later one) is not asked.
TEST_F(Check, RowsLookedUpAheadStandOnlyForTheirOwnLedger) {
  const fs::path replaced = "/p/replaced.jpg";
  ledger->rows_ = {named(replaced, "o", "w")};
  ledger->files[replaced] = read_as("exported again", true);
  auto other = std::make_shared<FakeLedger>(tmp.path());
  const LookedUp own{ledger, pexa_store::ledger::RowLookup(ledger->rows_)};
  const LookedUp of_other{other, pexa_store::ledger::RowLookup(other->rows_)};
  const struct {
    const char* ahead;
    const LookedUp* looked_up;
  } cases[] = {{"none", nullptr}, {"its own", &own}, {"another ledger's", &of_other}};
  for (const auto& c : cases) {
    ledger->reads.clear();
    const Rewritten out = check_written({listed(replaced, "r", stamp_of("exported again"))}, replay(), {}, stop, fault,
                                        tmp.path() / "rescan-sources", c.looked_up);
    EXPECT_EQ(out.size(), 1u) << c.ahead;
    EXPECT_EQ(ledger->reads, std::vector<fs::path>{replaced}) << c.ahead;
  }
}

// The run over a fake ledger: a rewritten photo is read again though it looks unchanged, and the
// finish hands it to the rebase; a finish that fails keeps the held-aside scan.
TEST(ScanRunLedger, ARewrittenPhotoIsReadAgainAndRebased) {
  Job job;
  job.photos(3);
  ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(job.scan().arm));
  auto fake = std::make_shared<FakeLedger>(job.scan_dir);
  const fs::path a1 = job.folder / "a1.jpg";
  fake->rows_ = {named(a1, "o", "w")};
  fake->files[a1] = read_as(*testing::slurp(a1), true);
  job.ledgers.replay = [&](const fs::path&) -> CommitReplay { return std::shared_ptr<CommitLedger>(fake); };
  job.io.metas = 0;
  ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(job.scan().arm));
  EXPECT_EQ(job.io.metas.load(), 1) << "only the rewritten photo is read again";
  EXPECT_EQ(fake->rebased, (std::vector<std::string>{"a1.jpg"}));

  fake->rebase_fails = "a1.jpg: the file changed since it was last written";
  const Scanned failed = job.scan();
  const auto* refused = std::get_if<Scanned::Refused>(&failed.arm);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->text, *fake->rebase_fails);
  EXPECT_TRUE(job.file().state.is<Persisted::Scanning>());
  EXPECT_TRUE(last_scan::restorable(job.scan_dir, job.file()).ok()) << "a failed finish can still go back";
}

// The ledger's replay keeps whether the job's catalog is on disk, and a scan writes the catalog
// before it acts on the replay: the replay of every scan that finishes sees it there, the first
// scan of a job whose catalog was not yet written as much as a later one, and is asked once a scan.
TEST(ScanRunLedger, EveryFinishedScansReplaySeesTheCatalogTheScanWrote) {
  Job job;
  job.photos(3);
  std::mutex lock;
  std::vector<bool> seen;
  job.ledgers.replay = [&](const fs::path& dir) -> CommitReplay {
    std::error_code ec;
    const bool there = fs::is_regular_file(dir / sources::kCatalogFile, ec);
    std::lock_guard hold(lock);
    seen.push_back(there);
    return std::shared_ptr<CommitLedger>(std::make_shared<FakeLedger>(dir));
  };
  for (const char* scan : {"the first scan, no catalog on disk before it", "a later scan, its catalog on disk"}) {
    SCOPED_TRACE(scan);
    {
      std::lock_guard hold(lock);
      seen.clear();
    }
    const Scanned done = job.scan();
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(done.arm)) << Scanned::write(done).dump();
    std::lock_guard hold(lock);
    EXPECT_EQ(seen, std::vector<bool>{true});
  }
}

TEST(ScanRunLedger, TheHeldAsideScanGoesOnlyOnceTheScanReadsScanned) {
  Job job;
  job.photos(2);
  ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(job.scan().arm));
  // The discard fails (the held-aside state is a folder with something in it by then): the scan
  // still finishes, and the failure is noted.
  const fs::path held_state = job.scan_dir / "last-scan" / "scan.json";
  job.ledgers.replay = [&](const fs::path& dir) -> CommitReplay {
    fs::remove(held_state);
    put(held_state / "in-the-way", "x");
    return std::shared_ptr<CommitLedger>(std::make_shared<FakeLedger>(dir));
  };
  const Scanned done = job.scan();
  EXPECT_TRUE(std::holds_alternative<Scanned::Finished>(done.arm)) << Scanned::write(done).dump();
  EXPECT_TRUE(job.file().state.is<Persisted::Scanned>());
  EXPECT_TRUE(job.fault.text().has_value());
}

TEST(ScanRunLedger, TheFinishCountsThePhotosThePageDraws) {
  Job job;
  job.photos(3);
  ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(job.scan().arm));
  ASSERT_TRUE(pexa_store::scan::append_hidden(job.scan_dir, {{"a1.jpg", true, 1}}));
  EXPECT_EQ(job.scan(), (Scanned{Scanned::Finished{2, {{"BODY-A", "Model", 2}}, 0, {}, {}, {}}})) << "a hidden photo is not counted";
  EXPECT_TRUE(job.file().state.is<Persisted::Scanned>());
}

TEST(SavePaused, TheFirstFailingWriteLeavesTheStateUnsaved) {
  Job job;
  job.photos(2);
  ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(job.scan().arm));
  auto file = job.file();
  const auto index = *pexa_store::scan::read_photos(job.scan_dir);
  const ListedIds listed{"a0.jpg", "gone.jpg"};
  RunInputs in{.scan_dir = job.scan_dir, .reader = job.io, .stop = job.stop, .warned = job.warned, .progress = {},
               .fault = job.fault};
  auto saved = save_paused(in, file, index, &listed);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved->done, 1u);
  EXPECT_EQ(saved->of, 2u);
  EXPECT_EQ(job.file().state, (Persisted{Persisted::Paused{1, 2}}));

  file = job.file();
  file.counts.photos = 9;
  fs::remove(job.scan_dir / "photos.jsonl");
  put(job.scan_dir / "photos.jsonl" / "in-the-way", "x");
  EXPECT_FALSE(save_paused(in, file, index, nullptr).ok());
  EXPECT_EQ(job.file().state, (Persisted{Persisted::Paused{1, 2}})) << "scan.json is not written";
}

}  // namespace
}  // namespace pexa_scan
