#include "scan/run.hpp"

#include <gtest/gtest.h>

#include <set>

#include "photo/image_key.hpp"
#include "platform/file.hpp"
#include "scan/catalog.hpp"
#include "scan/tests/scan_fixture.hpp"
#include "store/scan/hidden.hpp"
#include "store/scan/photo_index.hpp"
#include "tests/support/forked.hpp"

namespace pexa_scan {
namespace {

namespace fs = std::filesystem;
using pexa_store::scan::Persisted;
using testing::Job;
using testing::put;

Scanned finished(std::uint32_t photos) {
  return {Scanned::Finished{photos, {{"BODY-A", "Model", photos}}, 0, {}, {}, {}}};
}

TEST(ScanRun, WorkersFollowTheProcessorCount) {
  struct Case {
    unsigned processors, workers;
  };
  for (const auto& c : std::vector<Case>{{1, 2}, {2, 2}, {3, 3}, {6, 6}, {8, 6}, {16, 6}})
    EXPECT_EQ(worker_count(c.processors), c.workers) << c.processors;
}

// A finished scan counts the photos the page draws: a photo once however many copies of it the
// folders hold, a hidden one not at all, an unreadable one among the photos and the unreadable but
// under no body.
TEST(ScanRun, FinishedCountsAreThePhotosDrawnEachOnceHiddenOnesLeftOut) {
  using pexa_scan::BodyCountDto;
  const struct {
    const char* name;
    bool copy;
    std::set<std::string> hidden;
    std::string unreadable;
    std::uint32_t photos, unreadable_count;
    std::vector<BodyCountDto> bodies;
  } cases[] = {
      {"each photo its own file", false, {}, "", 4, 0, {{"BODY-A", "Model", 3}, {"BODY-B", "Model", 1}}},
      {"a copy counts with its photo", true, {}, "", 4, 0, {{"BODY-A", "Model", 3}, {"BODY-B", "Model", 1}}},
      {"a hidden photo is not counted", true, {"a1.jpg"}, "", 3, 0, {{"BODY-A", "Model", 2}, {"BODY-B", "Model", 1}}},
      {"an unreadable photo has no body", true, {}, "b0.jpg", 4, 1, {{"BODY-A", "Model", 3}}},
      {"a hidden unreadable photo is neither", true, {"b0.jpg"}, "b0.jpg", 3, 0, {{"BODY-A", "Model", 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    job.photos(3);
    put(job.folder / "b0.jpg", "the other camera's photo");
    if (c.copy) put(job.folder / "copy-of-a0.jpg", *testing::slurp(job.folder / "a0.jpg"));
    job.io.unreadable = [&](const fs::path& path) -> std::optional<pexa_core::photo::Unreadable> {
      if (path.filename() != c.unreadable) return std::nullopt;
      return pexa_core::photo::Unreadable::no_exif();
    };
    // Photos are hidden once the scan has named them.
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(job.scan().arm));
    if (!c.hidden.empty()) {
      ASSERT_TRUE(pexa_store::scan::append_hidden(job.scan_dir, pexa_store::scan::hidden_lines(c.hidden, true, 1)));
    }
    const auto done = job.scan();
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(done.arm)) << Scanned::write(done).dump();
    const auto& finished = std::get<Scanned::Finished>(done.arm);
    EXPECT_EQ(finished.photos, c.photos);
    EXPECT_EQ(finished.unreadable, c.unreadable_count);
    EXPECT_EQ(finished.bodies, c.bodies);
  }
}

// A finished re-scan gives its held copy up at once; the images of the rows it dropped go after its
// answer, before the next scan touches any. A copy given up by a process that ended before they
// went has them cleared by the job's next scan, the images its index still names kept.
TEST(ScanRun, TheImagesOfAGivenUpCopyGoBeforeTheNextScanAndNoneAreLeft) {
  Job job;
  job.photos(3);
  ASSERT_EQ(job.scan(), finished(3));
  const fs::path thumbs = job.scan_dir / "thumbs";
  const auto images = [&] {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(thumbs)) out.insert(e.path().filename().string());
    return out;
  };
  const auto first = images();
  ASSERT_EQ(first.size(), 3u);
  const auto first_index = testing::slurp(job.scan_dir / "photos.jsonl");
  ASSERT_TRUE(first_index);
  // Two photos rewritten, one left as it was.
  put(job.folder / "a0.jpg", "rewritten 0");
  put(job.folder / "a1.jpg", "rewritten 1");
  ASSERT_EQ(job.scan(), finished(3));
  EXPECT_FALSE(fs::exists(job.scan_dir / "last-scan"));
  last_scan::wait_given_up(job.scan_dir);
  const auto second = images();
  EXPECT_EQ(second.size(), 3u);
  std::set<std::string> shared;
  for (const auto& name : first)
    if (second.contains(name)) shared.insert(name);
  EXPECT_EQ(shared.size(), 1u) << "the unchanged photo keeps its image, the rewritten ones' go";
  EXPECT_FALSE(fs::exists(job.scan_dir / "dropped-scan"));

  // As a process that ended left it: the first scan's copy given up, its images still there.
  put(job.scan_dir / "dropped-scan" / "photos.jsonl", *first_index);
  for (const auto& name : first) put(thumbs / name, "i");
  ASSERT_EQ(job.scan(), finished(3));
  last_scan::wait_given_up(job.scan_dir);
  EXPECT_EQ(images(), second);
  EXPECT_FALSE(fs::exists(job.scan_dir / "dropped-scan"));
}

TEST(ScanRun, FirstScanReadsEveryFileAndARescanOnlyWhatChanged) {
  Job job;
  job.photos(4);
  EXPECT_EQ(job.scan(), finished(4));
  EXPECT_EQ(job.io.metas.load(), 4);
  EXPECT_EQ(job.count("counting"), 1);
  EXPECT_EQ(job.count("found"), 1);
  EXPECT_TRUE(job.file().state.is<Persisted::Scanned>());
  EXPECT_TRUE(fs::exists(job.scan_dir / "thumbs"));

  job.io.metas = 0;
  EXPECT_EQ(job.scan(), finished(4));
  EXPECT_EQ(job.io.metas.load(), 0) << "an unchanged file is not read again";
  EXPECT_FALSE(fs::exists(job.scan_dir / "last-scan")) << "the held-aside copy goes once the scan finished";

  // Same size and modification time, other content: read again.
  const fs::path a1 = job.folder / "a1.jpg";
  const auto when = fs::last_write_time(a1);
  auto bytes = *testing::slurp(a1);
  bytes[0] = 'z';
  put(a1, bytes);
  fs::last_write_time(a1, when);
  // A row not read to the end (read_by 1): read again.
  auto rows = *pexa_store::scan::read_photos(job.scan_dir);
  rows.at("a2.jpg").read_by = 1;
  ASSERT_TRUE(pexa_store::scan::write_photos(job.scan_dir, rows));
  EXPECT_EQ(job.scan(), finished(4));
  EXPECT_EQ(job.io.metas.load(), 2);
  EXPECT_EQ(pexa_store::scan::read_photos(job.scan_dir)->at("a2.jpg").read_by, 2u);
}

// The rows of files a scan did not list stay while the catalog still holds their source (one
// outside every folder stays, unavailable) and go with a source gone from a folder listed whole;
// every listed file keeps its row.
TEST(ScanRun, RowsOfUnlistedFilesStayWhileTheCatalogHoldsTheirSource) {
  Job job;
  job.photos(4);
  ASSERT_EQ(job.scan(), finished(4));
  auto catalog = sources::read_catalog(job.scan_dir);
  ASSERT_TRUE(catalog && *catalog);
  (*catalog)->sources.at("a0.jpg").path = job.tmp.path() / "elsewhere" / "a0.jpg";
  ASSERT_TRUE(sources::write_catalog(**catalog, job.scan_dir));
  fs::remove(job.folder / "a0.jpg");
  fs::remove(job.folder / "a1.jpg");
  EXPECT_EQ(job.scan().tag(), "finished");
  const auto rows = pexa_store::scan::read_photos(job.scan_dir);
  ASSERT_TRUE(rows);
  std::set<std::string> ids;
  for (const auto& [id, row] : *rows) ids.insert(id);
  EXPECT_EQ(ids, (std::set<std::string>{"a0.jpg", "a2.jpg", "a3.jpg"}));
}

// A reading the system refused (the card's I/O error, a file that would not open) is made again by
// the next scan although the file has not changed; a verdict on the photo's bytes stands until the
// file changes.
TEST(ScanRun, AReadingTheSystemRefusedIsMadeAgainAndAVerdictOnTheBytesStands) {
  using pexa_core::photo::Unreadable;
  struct Case {
    Unreadable why;
    int read_again;
  };
  const std::vector<Case> cases{
      {Unreadable::io("Input/output error"), 1},
      {Unreadable::io("Permission denied"), 1},
      {Unreadable::container("Not a JPEG file"), 0},
      {Unreadable::no_exif(), 0},
      {Unreadable::no_date_time_original(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(pexa_core::json::compact(to_json(c.why)));
    Job job;
    job.photos(3);
    bool refused = true;
    job.io.unreadable = [&](const fs::path& path) -> std::optional<Unreadable> {
      if (path.filename() != "a1.jpg" || !refused) return std::nullopt;
      return c.why;
    };
    const auto first = job.scan();
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(first.arm));
    EXPECT_EQ(std::get<Scanned::Finished>(first.arm).unreadable, 1u);
    // The card answers again; the bytes are what they were.
    if (c.why.why == Unreadable::Why::Io) refused = false;
    job.io.metas = 0;
    const auto second = job.scan();
    EXPECT_EQ(job.io.metas.load(), c.read_again);
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(second.arm));
    EXPECT_EQ(std::get<Scanned::Finished>(second.arm).unreadable, c.read_again ? 0u : 1u);
    const auto rows = pexa_store::scan::read_photos(job.scan_dir);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->at("a1.jpg").meta.ok(), c.read_again == 1);
    job.io.metas = 0;
    (void)job.scan();
    EXPECT_EQ(job.io.metas.load(), 0) << "read once more, the photo is read no further";
  }
}

// The temporaries the scan's own writers left in the job's scan folder (a write that failed and
// could not remove its temporary) go with the next scan; nothing else there is touched.
TEST(ScanRun, AScanRemovesTheTemporariesAnEarlierScanLeft) {
  Job job;
  job.photos(2);
  ASSERT_EQ(job.scan().tag(), "finished");
  const fs::path thumbs = job.scan_dir / "thumbs";
  const std::vector<fs::path> left{thumbs / ".writing-Ab12Cd", job.scan_dir / ".tmpXy12Zq"};
  const std::vector<fs::path> others{thumbs / ".writing-Ab12C", thumbs / ".writing-Ab12Cde", thumbs / "notes.txt",
                                     job.scan_dir / ".tmpXy12Z!", thumbs / ".tmpXy12Zq"};
  for (const auto& p : left) put(p, "half an image");
  for (const auto& p : others) put(p, "another program's");
  fs::create_directories(job.scan_dir / ".tmpFolder");
  ASSERT_EQ(job.scan().tag(), "finished");
  for (const auto& p : left) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : others) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::is_directory(job.scan_dir / ".tmpFolder"));
}

// The index a later scan starts from ends in a torn line (a quit cut an append short). The scan's
// start drops a torn line that is no row, and its appender ends one that holds a JSON value (and
// cuts any other): a line so ended that is no row leaves an index that will not read, which the
// scan's end does not replace; any other torn line leaves it whole and the scan rewrites it.
TEST(ScanRun, AnIndexEndingInATornLineIsRewrittenOnlyWhereItStillReads) {
  struct Case {
    const char* what;
    std::string torn;
    bool refused;
  };
  pexa_store::scan::PhotoRow gone;
  gone.id = "gone.jpg";
  const std::string row = *pexa_store::scan::serialize_row(gone);
  const Case cases[] = {
      {"a whole row", row, false},
      {"half a row", row.substr(0, row.size() / 2), false},
      {"a JSON value that is no row", "{\"id\":1}", true},
      {"a JSON text that is not an object", "12", true},
  };
  for (const auto& c : cases) {
    Job job;
    job.photos(3);
    ASSERT_EQ(job.scan(), finished(3)) << c.what;
    const fs::path index = job.scan_dir / "photos.jsonl";
    put(index, *testing::slurp(index) + c.torn);
    const Scanned again = job.scan();
    const auto after = *testing::slurp(index);
    if (!c.refused) {
      EXPECT_EQ(again, finished(3)) << c.what;
      EXPECT_EQ(pexa_store::scan::read_photos(job.scan_dir)->size(), 3u) << c.what;
      EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 3) << c.what << ": rewritten whole";
      continue;
    }
    const auto fault = pexa_store::scan::parse_photos(after);
    ASSERT_FALSE(fault.ok()) << c.what;
    EXPECT_EQ(fault.error().line, 4u) << c.what;
    EXPECT_EQ(again, Scanned::kept_fault(fault.error().text())) << c.what;
    EXPECT_NE(after.find(c.torn + "\n"), std::string::npos) << c.what << ": not replaced";
  }
}

// The tile pass's last step counts every listed photo whose tile work is over, the rows the pass
// replaced counted once, on a first scan and on a rescan that tiles one changed photo again.
TEST(ScanRun, TheTilePassCountsEachListedPhotoWhoseTileWorkIsOver) {
  Job job;
  job.photos(3);
  job.photos(2, "b");
  const auto last_tiles = [&job] {
    std::lock_guard lock(job.steps_lock);
    for (auto s = job.sent.rbegin(); s != job.sent.rend(); ++s)
      if (const auto* t = std::get_if<ScanStep::Thumbnailed>(&s->arm)) return std::pair{t->done, t->of};
    return std::pair{0u, 0u};
  };
  EXPECT_EQ(job.scan().tag(), "finished");
  EXPECT_EQ(last_tiles(), std::pair(5u, 5u));
  put(job.folder / "b1.jpg", "changed since the first scan");
  EXPECT_EQ(job.scan().tag(), "finished");
  EXPECT_EQ(last_tiles(), std::pair(5u, 5u));
}

TEST(ScanRun, APauseKeepsWhatWasReadAndTheNextScanReadsTheRest) {
  Job job;
  job.photos(12);
  job.io.on_meta = [&](int n) {
    if (n == 3) job.stop = kPause;
  };
  const Scanned paused = job.scan();
  const auto* p = std::get_if<Scanned::Paused>(&paused.arm);
  ASSERT_NE(p, nullptr) << Scanned::write(paused).dump();
  EXPECT_EQ(p->of, 12u);
  const auto kept = pexa_store::scan::read_photos(job.scan_dir);
  ASSERT_TRUE(kept);
  EXPECT_EQ(p->done, kept->size());
  EXPECT_GE(p->done, 3u);
  EXPECT_LT(p->done, 12u);
  EXPECT_EQ(job.count("pausing"), 1);
  EXPECT_EQ(job.file().state, (Persisted{Persisted::Paused{p->done, 12}}));

  job.stop = kGoOn;
  job.io.on_meta = nullptr;
  const int before = job.io.metas.load();
  EXPECT_EQ(job.scan(), finished(12));
  EXPECT_EQ(job.io.metas.load() - before, 12 - static_cast<int>(p->done));
}

// What a cancel comes to on a first scan, by what may forbid erasing its directory.
TEST(ScanRun, CancelOfAFirstScan) {
  struct Case {
    const char* what;
    std::function<void(Job&)> arrange;
    std::string outcome;
    bool directory_stays;
  };
  const std::vector<Case> cases = {
      {"nothing forbids it", [](Job&) {}, "canceled", false},
      {"photos still carry codes",
       [](Job& j) {
         j.ledgers.rows_by_photo = [](const fs::path&) -> pexa_core::Result<ledgers::LatestRows, std::string> {
           ledgers::LatestRows rows;
           rows["/x.jpg"].kind = pexa_store::ledger::LedgerRow::Kind::Committed;
           return rows;
         };
       },
       "paused", true},
      {"an upload is in progress", [](Job& j) { j.ledgers.left_beyond = [](const fs::path&, const ledgers::Asked&) -> ledgers::Left { return ledgers::UploadNow::InProgress; }; },
       "paused", true},
      {"the removal fails",
       [](Job& j) { j.remove = [](const fs::path&) { return std::make_error_code(std::errc::permission_denied); }; },
       "could-not-be-removed", true},
  };
  for (const auto& c : cases) {
    Job job;
    job.photos(5);
    c.arrange(job);
    job.io.on_meta = [&](int n) {
      if (n == 2) job.stop = kCancel;
    };
    const Scanned s = job.scan();
    EXPECT_EQ(s.tag(), c.outcome) << c.what << ": " << Scanned::write(s).dump();
    EXPECT_EQ(fs::exists(job.scan_dir), c.directory_stays) << c.what;
    if (c.directory_stays) {
      EXPECT_TRUE(job.file().state.is<Persisted::Paused>()) << c.what;
    }
    EXPECT_EQ(job.count("canceling"), 1) << c.what;
  }
}

// A stop asked before the walk's files were compared ends the scan at its first check.
TEST(ScanRun, AStopAskedBeforeTheWalkEndsAtTheFirstCheck) {
  {
    Job job;
    job.photos(3);
    job.stop = kCancel;
    EXPECT_EQ(job.scan().tag(), "canceled");
    EXPECT_FALSE(fs::exists(job.scan_dir));
    EXPECT_EQ(job.steps, (std::vector<std::string>{"counting", "canceling"}));
  }
  {
    Job job;
    job.photos(5);
    job.io.on_meta = [&](int n) {
      if (n == 2) job.stop = kPause;
    };
    const Scanned first = job.scan();
    const auto* p = std::get_if<Scanned::Paused>(&first.arm);
    ASSERT_NE(p, nullptr) << Scanned::write(first).dump();
    const std::size_t rows = pexa_store::scan::read_photos(job.scan_dir)->size();
    job.io.on_meta = nullptr;
    job.photos(7);
    job.stop = kPause;
    const int read_before = job.io.metas.load();
    const Scanned again = job.scan();
    EXPECT_EQ(again, (Scanned{Scanned::Paused{static_cast<std::uint32_t>(rows), 5}}))
        << "done is every row the index held, of the last listing's count";
    EXPECT_EQ(job.io.metas.load(), read_before);
    EXPECT_EQ(job.steps, (std::vector<std::string>{"counting", "pausing"}));
  }
}

TEST(ScanRun, CancelOfALaterScanGoesBackToTheLastFinishedOne) {
  struct Case {
    const char* what;
    std::vector<std::string> in_the_way;  // folders made where the put-back writes its temporaries
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"put back", {}, "canceled-and-kept"},
      {"the index does not go back", {"photos.jsonl.writing"}, "could-not-go-back"},
      {"only the index goes back", {"sources.json.writing"}, "could-not-go-back"},
  };
  for (const auto& c : cases) {
    Job job;
    job.photos(3);
    ASSERT_EQ(job.scan(), finished(3)) << c.what;
    const auto finished_state = job.file();
    const auto finished_rows = *testing::slurp(job.scan_dir / "photos.jsonl");
    job.photos(6, "b");
    const int read_before = job.io.metas.load();
    job.io.on_meta = [&](int n) {
      if (n == read_before + 1) {
        job.stop = kCancel;
        for (const auto& name : c.in_the_way) fs::create_directories(job.scan_dir / name / "x");
      }
    };
    const Scanned s = job.scan();
    EXPECT_EQ(s.tag(), c.outcome) << c.what << ": " << Scanned::write(s).dump();
    if (c.in_the_way.empty()) {
      EXPECT_EQ(job.file(), finished_state) << c.what;
      EXPECT_EQ(testing::slurp(job.scan_dir / "photos.jsonl"), finished_rows) << c.what;
      EXPECT_FALSE(job.fault.text()) << c.what;
    } else {
      EXPECT_TRUE(job.fault.text()) << c.what;
      EXPECT_TRUE(fs::exists(job.scan_dir / "last-scan" / "scan.json")) << c.what << ": the copy stays for a later cancel";
    }
    if (c.in_the_way == std::vector<std::string>{"sources.json.writing"}) {
      EXPECT_EQ(testing::slurp(job.scan_dir / "photos.jsonl"), finished_rows) << c.what;
    }
  }
}

// The codes and journals the command reads beside the run's first steps are asked for once the
// files are found, and the files are read with them; a scan that ends before that never asks.
TEST(ScanRun, WhatIsReadBesideTheWalkIsAskedOnceTheFilesAreFoundAndReadWith) {
  Job job;
  job.photos(3);
  std::atomic<int> header_reads{0};
  job.header_check = [&](const PhotoRow&, const fs::path&) {
    ++header_reads;
    return std::optional<pexa_core::photo::TagState>(pexa_core::photo::TagState::Unresolved{});
  };
  ASSERT_EQ(job.scan(), finished(3));
  std::vector<std::vector<std::string>> asked;  // the steps sent before each ask
  job.beside = [&] {
    std::lock_guard lock(job.steps_lock);
    asked.push_back(job.steps);
    // Codes held now: a reading left unresolved without them is stale.
    return ReadBeside{pexa_core::photo::Against{}, {}, {}};
  };
  header_reads = 0;
  ASSERT_EQ(job.scan(), finished(3));
  EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{{"counting", "found"}}));
  EXPECT_EQ(header_reads.load(), 3) << "the unresolved readings are made again against the codes read beside";

  struct Case {
    const char* name;
    std::function<void()> before;
    std::string ends;
  };
  const std::vector<Case> cases = {
      {"a stop asked before the walk", [&] { job.stop = kPause; }, "paused"},
      {"no folder left to walk", [&] { job.stop = kGoOn; fs::remove_all(job.folder); }, "refused"},
  };
  for (const auto& c : cases) {
    asked.clear();
    c.before();
    EXPECT_EQ(job.scan().tag(), c.ends) << c.name;
    EXPECT_TRUE(asked.empty()) << c.name;
  }
}

TEST(ScanRun, AJobWhoseFoldersAreAllGoneKeepsItsState) {
  Job job;
  job.photos(3);
  job.io.on_meta = [&](int n) {
    if (n == 2) job.stop = kPause;
  };
  ASSERT_EQ(job.scan().tag(), "paused");
  const auto before = job.file();
  fs::remove_all(job.folder);
  job.stop = kGoOn;
  EXPECT_EQ(job.scan(), Scanned::folder_not_there());
  EXPECT_EQ(job.file(), before);
}

TEST(ScanRun, AWorkerThatDiesWithoutAMessageEndsTheScan) {
  Job job;
  job.photos(4);
  job.header_check = [](const PhotoRow&, const fs::path&) -> std::optional<pexa_core::photo::TagState> { throw 42; };
  EXPECT_EQ(job.scan(), Scanned::kept_fault(std::string(kDiedWithoutMessage)));
  EXPECT_TRUE(job.file().state.is<Persisted::Scanning>()) << "the scan reads as interrupted";
}

// A reader that throws leaves its photo unreadable, with its message or the system's own words.
TEST(ScanRun, AReaderThatThrowsLeavesItsPhotoUnreadable) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::string detail;
  };
  const std::vector<Case> cases{
      {"a message", [] { throw std::runtime_error("bad box"); }, "bad box"},
      {"an empty message", [] { throw std::runtime_error(""); }, std::string(kDiedWithoutMessage)},
      {"no exception type", [] { throw 42; }, std::string(kDiedWithoutMessage)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    job.photos(2);
    job.io.on_meta = [&](int n) {
      if (n == 1) c.fail();
    };
    (void)job.scan();
    const auto rows = pexa_store::scan::read_photos(job.scan_dir);
    ASSERT_TRUE(rows);
    std::vector<pexa_core::photo::Unreadable> unreadable;
    for (const auto& [id, row] : *rows)
      if (!row.meta.ok()) unreadable.push_back(row.meta.error());
    EXPECT_EQ(unreadable, std::vector{pexa_core::photo::Unreadable::container(c.detail)});
  }
}

TEST(ScanRun, AFileChangedBeforeTheEndCheckFailsTheScan) {
  Job job;
  job.photos(2);
  const fs::path a0 = job.folder / "a0.jpg";
  job.io.on_tile = [&](const fs::path&) { put(a0, "changed"); };
  EXPECT_EQ(job.scan(), Scanned::kept_fault(a0.native() + " changed while it was being scanned"));
  // photos.jsonl is as the passes appended it, not the whole index written while the check ran.
  const auto text = pexa_platform::read_file(job.scan_dir / "photos.jsonl");
  const auto rows = pexa_store::scan::read_photos(job.scan_dir);
  ASSERT_TRUE(text && rows);
  EXPECT_NE(*text, *pexa_store::scan::photos_text(*rows));
  EXPECT_FALSE(fs::exists(job.scan_dir / "photos.jsonl.writing"));
}

TEST(ScanRun, AFullDiskKeepsTheFirstFailureAndStopsTheWorkers) {
  const int code = pexa_test::run_in_child([] {
    Job job;
    job.photos(8);
    job.io.on_meta = [](int n) {
      if (n == 1) pexa_test::limit_file_size(0);
    };
    const Scanned s = job.scan();
    if (s != Scanned::kept_fault(std::make_error_code(std::errc::file_too_large).message())) return 1;
    if (job.stop.load() != kFaulted) return 2;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

// What a pass is lent, over a fresh scan directory, with the steps it sends kept.
struct PassRig {
  pexa_platform::testing::TempDir dir;
  StopRequest stop{0};
  PhotoIndex index;
  ListedIds listed;
  std::vector<ScanStep> steps;
  ProgressMark progress{[this](ScanStep s) { steps.push_back(std::move(s)); }, stop};
  std::optional<std::string> fault;
  pexa_store::scan::PhotoAppender out = std::move(pexa_store::scan::PhotoAppender::open(dir.path())).value();

  PassContext context(const PhotoIo& io) { return PassContext{stop, io, index, listed, progress, fault, out, 2}; }
};

// A photo reader for the tile pass alone, each answer set by the test.
struct TileScript final : public pexa_photo::PhotoReader {
  std::optional<std::string> header;               // none: no thumbnail
  bool header_fault = false;
  bool tile_fails = false;
  std::optional<pexa_photo::preview::PreviewFault> large_fault;
  std::optional<pexa_photo::thumbs::ThumbFault> make_fault;
  std::optional<pexa_photo::screen::ScreenReading> screen;
  bool decode_throws = false;
  mutable std::atomic<int> larges{0}, makes{0}, decodes{0};

  pexa_core::photo::MetaResult read_meta(const Path&, Container) const override {
    return pexa_core::err(pexa_core::photo::Unreadable::no_exif());
  }
  pexa_photo::preview::Answer<std::optional<std::string>> header_thumbnail(const Path&, Container) const override {
    if (header_fault) return pexa_core::err(pexa_photo::preview::PreviewFault{pexa_photo::preview::PreviewFault::Kind::Container, "bad"});
    return header;
  }
  pexa_photo::preview::Answer<std::string> large_source(const Path&, Container) const override {
    ++larges;
    if (large_fault) return pexa_core::err(*large_fault);
    return std::string("large");
  }
  pexa_photo::thumbs::Done make_thumbnail(std::string_view, std::uint8_t, const Path&, pexa_photo::ImageKind) const override {
    ++makes;
    if (make_fault) return pexa_core::err(*make_fault);
    return pexa_core::Unit{};
  }
  pexa_photo::thumbs::Done tile_from_header(std::string_view, std::uint8_t, const Path&) const override {
    if (tile_fails) return pexa_core::err(pexa_photo::thumbs::ThumbFault::undecodable("no"));
    return pexa_core::Unit{};
  }
  std::optional<pexa_photo::screen::ScreenReading> decode_screen(std::string_view) const override {
    ++decodes;
    if (decode_throws) throw std::runtime_error("boom");
    return screen;
  }
  std::optional<pexa_photo::screen::ScreenReading> decode_screen_hard(std::string_view) const override {
    return std::nullopt;
  }
  pexa_core::Result<pexa_photo::header::HeaderRead, std::string> read_header(const Path&, Container) const override {
    return pexa_core::err(std::string("none"));
  }
};

PhotoRow tile_row(std::string id) {
  PhotoRow r;
  r.id = std::move(id);
  pexa_core::photo::PhotoMeta m;
  m.model = "M";
  m.body = "B";
  r.meta = m;
  r.read_by = 2;
  return r;
}

struct TileOutcome {
  PhotoRow row;
  int larges, makes, decodes;
  std::vector<ScanStep> steps;
};

TileOutcome tile_once(TileScript& io, bool candidate, int photos = 1) {
  PassRig rig;
  PassContext ctx = rig.context(io);
  TileWork work;
  work.thumbs = rig.dir / "thumbs";
  work.job = 4;
  for (int i = 0; i < photos; ++i) {
    auto row = tile_row("p" + std::to_string(i));
    if (candidate) row.code = pexa_core::photo::CodeState::Pending{};
    rig.listed.insert(row.id);
    work.items.push_back({row, rig.dir / row.id, candidate});
  }
  tile_pass(ctx, work);
  EXPECT_FALSE(rig.fault);
  return {rig.index.empty() ? PhotoRow{} : rig.index.begin()->second, io.larges.load(), io.makes.load(), io.decodes.load(),
          rig.steps};
}

// Each road of the tile pass for one photo: the header thumbnail first, the large source only
// where no tile is made yet or the photo is a clock-screen candidate, and what each failure
// leaves in the row.
TEST(TilePass, EachRoadLeavesItsThumbAndCode) {
  using pexa_core::photo::CodeState;
  using pexa_core::photo::Rung;
  using pexa_core::photo::ThumbFrom;
  using pexa_core::photo::ThumbState;
  using pexa_photo::preview::PreviewFault;
  using pexa_photo::thumbs::ThumbFault;
  const pexa_photo::screen::ScreenReading reading{"0042", 77, 0, 1, pexa_photo::screen::Rung::Third};
  const CodeState decoded = CodeState::Decoded{77, "0042", Rung::Third};
  const ThumbState header = ThumbState::Made{ThumbFrom::Header};
  const ThumbState full = ThumbState::Made{ThumbFrom::FullDecode};
  struct Case {
    const char* name;
    std::function<void(TileScript&)> set;
    bool candidate;
    ThumbState thumb;
    CodeState code;
    int larges;
  };
  const std::vector<Case> cases{
      {"header, not a candidate", [](TileScript& s) { s.header = "thumb"; }, false, header, CodeState::NotACandidate{}, 0},
      {"header, a candidate whose screen reads", [&](TileScript& s) { s.header = "thumb"; s.screen = reading; }, true, header, decoded, 1},
      {"header, a candidate whose screen does not read", [](TileScript& s) { s.header = "thumb"; }, true, header,
       CodeState::None{Rung::Third}, 1},
      {"no header and the large source fails", [](TileScript& s) { s.large_fault = PreviewFault{PreviewFault::Kind::Io, "gone"}; },
       true, ThumbState::Failed{R"(Io("gone"))"}, CodeState::None{Rung::Native}, 1},
      {"the header tile fails", [](TileScript& s) { s.header = "thumb"; s.tile_fails = true; }, false, full,
       CodeState::NotACandidate{}, 1},
      {"the header thumbnail will not read", [](TileScript& s) { s.header_fault = true; }, false, full, CodeState::NotACandidate{}, 1},
      {"the tile fails, the screen is still read", [&](TileScript& s) { s.make_fault = ThumbFault::too_large(); s.screen = reading; },
       true, ThumbState::Failed{"TooLarge"}, decoded, 1},
      {"the decode throws", [](TileScript& s) { s.header = "thumb"; s.decode_throws = true; }, true, ThumbState::Failed{"boom"},
       CodeState::None{Rung::Native}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TileScript io;
    c.set(io);
    const auto o = tile_once(io, c.candidate);
    EXPECT_EQ(o.row.thumb, c.thumb);
    EXPECT_EQ(o.row.code, c.code);
    EXPECT_EQ(o.larges, c.larges);
    if (c.thumb == header) {
      EXPECT_EQ(o.makes, 0);
    }
  }
}

// The last step of the pass: every photo counted, the six latest tiles kept; an empty pass still
// sends it.
TEST(TilePass, TheLastStepCountsAllAndKeepsTheSixLatest) {
  TileScript io;
  io.header = "thumb";
  const auto seven = tile_once(io, false, 7);
  ASSERT_FALSE(seven.steps.empty());
  const auto* t = std::get_if<ScanStep::Thumbnailed>(&seven.steps.back().arm);
  ASSERT_TRUE(t);
  EXPECT_EQ(std::pair(t->done, t->of), std::pair(7u, 7u));
  EXPECT_EQ(t->recent.size(), 6u);
  const auto none = tile_once(io, false, 0);
  ASSERT_EQ(none.steps.size(), 1u);
  t = std::get_if<ScanStep::Thumbnailed>(&none.steps.back().arm);
  ASSERT_TRUE(t);
  EXPECT_EQ(std::pair(t->done, t->of), std::pair(0u, 0u));
  EXPECT_TRUE(t->recent.empty());
}


// The reading pass over one photo: a fresh reading takes the photo's earlier tile and code where
// its metadata reads, and where it does not (and the images need not stay) its images go; a
// reused row is not read again, only its header code is checked; a check with no answer keeps
// the tag.
TEST(ReadPass, AFreshReadingTakesTheEarlierStatesOrLetsTheImagesGo) {
  using pexa_core::photo::TagState;
  using pexa_core::photo::ThumbFrom;
  using pexa_core::photo::ThumbState;
  const ThumbState made = ThumbState::Made{ThumbFrom::Header};
  const pexa_core::photo::CodeState decoded = pexa_core::photo::CodeState::Decoded{5, "0042", pexa_core::photo::Rung::Native};
  struct Case {
    const char* name;
    bool unreadable, images_stay, reused, answers;
    ThumbState thumb;
    bool images_left;
    int metas;
  };
  const std::vector<Case> cases{
      {"readable: the earlier states", false, false, false, true, made, true, 1},
      {"unreadable: the images go", true, false, false, true, ThumbState::Pending{}, false, 1},
      {"unreadable while the images stay", true, true, false, true, ThumbState::Pending{}, true, 1},
      {"reused: not read, the tag checked", false, false, true, true, made, true, 0},
      {"no answer from the check: the tag stays", false, false, false, false, made, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PassRig rig;
    const auto& dir = rig.dir;
    testing::CountingIo io;
    if (c.unreadable) io.unreadable = [](const fs::path&) { return std::optional(pexa_core::photo::Unreadable::no_exif()); };
    rig.listed.insert("a.jpg");
    PassContext ctx = rig.context(io);
    ListedFile file{"a.jpg", dir / "a.jpg", 3, 9, std::nullopt, pexa_core::photo::Container::Jpeg, std::nullopt};
    put(file.path, "abc");
    ReadWork work;
    work.scan_dir = dir.path();
    work.images_stay = c.images_stay;
    work.kept_aside["a.jpg"] = {made, decoded};
    std::optional<PhotoRow> previous;
    if (c.reused) {
      previous = PhotoRow{};
      previous->id = "a.jpg";
      previous->meta = pexa_core::photo::PhotoMeta{"M", "B", 1, false, 1, std::nullopt, std::nullopt};
      previous->thumb = made;
      previous->code = decoded;
      previous->read_by = 2;
    }
    work.items.push_back({&file, previous});
    work.header_check = [&](const PhotoRow&, const fs::path&) -> std::optional<TagState> {
      if (!c.answers) return std::nullopt;
      return TagState::Untagged{};
    };
    // The images the fresh row names, made beforehand.
    PhotoRow named;
    named.id = "a.jpg";
    named.size = 3;
    named.mtime_ms = 9;
    const std::string key = pexa_photo::image_key(named);
    for (const char* suffix : {".tile.jpg", ".jpg", ".large.jpg"}) put(dir / "thumbs" / (key + suffix), "x");
    read_pass(ctx, work);
    ASSERT_EQ(rig.index.size(), 1u);
    const PhotoRow& row = rig.index.at("a.jpg");
    EXPECT_EQ(row.thumb, c.thumb);
    EXPECT_EQ(row.code, c.unreadable ? pexa_core::photo::CodeState{} : decoded);
    EXPECT_EQ(row.tag, c.answers ? TagState(TagState::Untagged{}) : TagState{});
    EXPECT_EQ(row.read_by, 2u);
    EXPECT_EQ(std::pair(row.size, row.mtime_ms), c.reused ? std::pair(std::uint64_t{0}, std::int64_t{0}) : std::pair(std::uint64_t{3}, std::int64_t{9}));
    EXPECT_EQ(fs::exists(dir / "thumbs" / (key + ".large.jpg")), c.images_left);
    EXPECT_EQ(io.metas.load(), c.metas);
  }
}


// The steps' bookkeeping: a stop is announced once over the whole scan, by what was asked first;
// steps are sent at most every 100 ms, a clock read earlier counting as too soon.
TEST(ScanProgress, AStopIsAnnouncedOnceAndStepsAreSpaced) {
  StopRequest stop{kGoOn};
  std::vector<std::string> sent;
  ProgressMark mark([&](ScanStep s) { sent.push_back(std::string(s.tag())); }, stop);
  mark.announce();
  stop = kPause;
  mark.announce();
  stop = kCancel;
  mark.announce();
  EXPECT_EQ(sent, std::vector<std::string>{"pausing"});
  const auto t0 = ProgressMark::Clock::now();
  EXPECT_TRUE(mark.due(t0));
  mark.mark(t0);
  EXPECT_FALSE(mark.due(t0 + std::chrono::milliseconds(99)));
  EXPECT_TRUE(mark.due(t0 + std::chrono::milliseconds(100)));
  EXPECT_FALSE(mark.due(t0 - std::chrono::milliseconds(500)));
}

// The read step's bodies: readable rows of the listed photos, by body in byte order, each named by
// the model of its first row in id order.
TEST(ScanProgress, BodiesOfTheListedReadableRows) {
  PhotoIndex index;
  auto add = [&](std::string id, std::optional<std::pair<std::string, std::string>> body) {
    PhotoRow r;
    r.id = id;
    if (body) r.meta = pexa_core::photo::PhotoMeta{body->second, body->first, 1, false, 1, std::nullopt, std::nullopt};
    index.emplace(id, r);
  };
  add("a.jpg", std::pair{"b", "Model B"});
  add("b.jpg", std::pair{"B", "Model B2"});
  add("c.jpg", std::pair{"b", "Model B later"});
  add("d.jpg", std::nullopt);
  add("e.jpg", std::pair{"a", "Not listed"});
  const ListedIds listed{"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
  EXPECT_EQ(body_counts(index, listed), (std::vector<BodyCountDto>{{"B", "Model B2", 1}, {"b", "Model B", 2}}));
  EXPECT_EQ(pass_results(index, listed), 4u);
}

}  // namespace
}  // namespace pexa_scan
