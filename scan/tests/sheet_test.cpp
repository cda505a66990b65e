#include "scan/sheet.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/tests/event_fixture.hpp"
#include "platform/tests/temp_dir.hpp"
#include "scan/let_go.hpp"
#include "scan/tests/helpers.hpp"
#include "scan/tests/placement_fixture.hpp"
#include "scan/thumb_key.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/journal/journal_framing.hpp"
#include "store/journal/journal_writer.hpp"
#include "store/scan/decisions.hpp"
#include "store/scan/hidden.hpp"
#include "store/walkup/tests/annex_sealer.hpp"
#include "store/walkup/walkup_annex_file.hpp"
#include "store/walkup/walkup_binding.hpp"

namespace pexa_scan {
namespace {

namespace fs = std::filesystem;
using namespace pexa_scan::testing;
using pexa_core::photo::Against;
using pexa_core::photo::TagState;

struct SheetDir {
  pexa_platform::testing::TempDir tmp;
  fs::path dir;
  explicit SheetDir(const std::string& name) : dir(tmp / name) { fs::create_directories(dir); }
  void photos() {
    PhotoIndex rows;
    auto coded = row("a.jpg", "B", kDay);
    coded.tag = TagState::Subjects{{7}, Against{11, 12, std::nullopt, std::nullopt}};
    add(rows, std::move(coded));
    add(rows, row("b.jpg", "B", kDay + 1'000));
    ASSERT_TRUE(pexa_store::scan::write_photos(dir, rows).ok());
    ASSERT_TRUE(pexa_store::scan::append_decision(
                    dir, {"a.jpg", pexa_core::event::SubjectRef::issued(9), {pexa_core::event::SubjectRef::issued(7)},
                          std::nullopt, 5})
                    .ok());
  }
  void append(std::string_view file, const std::string& bytes) {
    const auto text = slurp(dir / file).value_or("");
    put(dir / file, text + bytes);
  }
  SheetParts read() const {
    SheetRequest r;
    r.scan_dir = dir;
    r.job = 3;
    r.roster.held = RosterState::Held{std::nullopt, std::nullopt, 11, 12, {7, 9}, {7, 9}};
    return photo_sheet_blocking(std::move(r));
  }
};

TEST(PhotoSheet, NeverScannedDrawsNothing) {
  SheetDir d("never");
  const auto s = d.read();
  EXPECT_TRUE(s.photos.photos.empty());
  EXPECT_FALSE(s.hidden_unreadable);
  EXPECT_TRUE(s.unread.empty());
}

TEST(PhotoSheet, ReadsTheJobsFiles) {
  SheetDir d("good");
  d.photos();
  const auto s = d.read();
  ASSERT_EQ(s.photos.photos.size(), 2u);
  const auto& a = s.photos.photos[0];
  EXPECT_EQ(a.status, assign::FrameStatusDto::Tagged);
  EXPECT_EQ(a.subjects->at(0).ref, pexa_core::event::SubjectRef::issued(9)) << "the move stands";
  EXPECT_EQ(a.matched->at(0).ref, pexa_core::event::SubjectRef::issued(7));
  const auto tile = assign::image_address(a, assign::ImageKind::Tile);
  EXPECT_TRUE(tile.starts_with("http://pexa-thumb.localhost/3/")) << tile;
  EXPECT_TRUE(tile.ends_with(".tile.jpg")) << tile;
}

// The names and codes a request hands in as opened beside its gathering are the ones its photos
// are matched against, in place of any the request carries, and take the request's re-tag flag. A
// failure to open them is the sheet's.
TEST(PhotoSheet, TheNamesAndCodesItOpensAreTheOnesMatched) {
  SheetDir d("opened");
  d.photos();
  const RosterState held{RosterState::Held{std::nullopt, std::nullopt, 11, 12, {7, 9}, {7, 9}}};
  // Codes and names pulled since "a.jpg" was read: its reading is stale, or being checked where a
  // re-reading is owed.
  const RosterState since{RosterState::Held{std::nullopt, std::nullopt, 99, 98, {7, 9}, {7, 9}}};
  struct Case {
    const char* what;
    std::optional<RosterState> carried;
    std::optional<RosterState> beside;
    bool owed;
    std::optional<bool> tagged;  // none: not looked at
    std::uint32_t checking;
  };
  const Case cases[] = {
      {"carried", held, std::nullopt, false, true, 0},
      {"opened beside", std::nullopt, held, false, true, 0},
      {"opened beside, in place of those carried", held, RosterState{}, false, false, 0},
      {"opened beside, in place of others carried", RosterState{}, held, false, true, 0},
      {"opened beside, a re-reading owed", std::nullopt, since, true, std::nullopt, 1},
      {"opened beside, none owed", std::nullopt, since, false, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SheetRequest r;
    r.scan_dir = d.dir;
    r.job = 3;
    if (c.carried) r.roster = *c.carried;
    if (c.beside)
      r.roster_ahead = std::make_shared<pexa_platform::Ahead<RosterState>>("test-roster", [b = *c.beside] { return b; });
    r.re_reading_owed = c.owed;
    const auto s = photo_sheet_blocking(std::move(r));
    ASSERT_EQ(s.photos.photos.size(), 2u);
    if (c.tagged) {
      EXPECT_EQ(s.photos.photos[0].status == assign::FrameStatusDto::Tagged, *c.tagged);
    }
    EXPECT_EQ(s.photos.checking, c.checking);
  }
  SheetRequest failing;
  failing.scan_dir = d.dir;
  failing.job = 3;
  const auto fail = []() -> RosterState { throw std::runtime_error("the roster will not open"); };
  failing.roster_ahead = std::make_shared<pexa_platform::Ahead<RosterState>>("test-roster", fail);
  EXPECT_THROW(photo_sheet_blocking(std::move(failing)), std::runtime_error);
}

TEST(PhotoSheet, AnUnreadableHiddenRecordDrawsNoPhotos) {
  SheetDir d("hidden");
  d.photos();
  d.append(pexa_store::scan::kHiddenFile, "not a line\n");
  const auto s = d.read();
  EXPECT_TRUE(s.photos.photos.empty());
  EXPECT_TRUE(s.hidden_unreadable);
}

TEST(PhotoSheet, AnUnreadableIndexDrawsNoPhotosWithoutBlamingTheHiddenRecord) {
  SheetDir d("index");
  d.photos();
  d.append("photos.jsonl", "not a row\n");
  const auto s = d.read();
  EXPECT_TRUE(s.photos.photos.empty());
  EXPECT_FALSE(s.hidden_unreadable);
}

TEST(PhotoSheet, AnUnreadableJournalReadsAsEmptyAndIsNamed) {
  SheetDir d("decisions");
  d.photos();
  d.append(pexa_store::scan::kDecisionsFile, "not a line\n");
  d.append(pexa_store::scan::kScreensFile, "{\n");
  const auto s = d.read();
  ASSERT_EQ(s.photos.photos.size(), 2u);
  EXPECT_EQ(s.photos.photos[0].subjects->at(0).ref, pexa_core::event::SubjectRef::issued(7)) << "the matcher's filing";
  EXPECT_FALSE(s.photos.photos[0].moved);
  EXPECT_EQ(s.unread, (std::vector<std::string>{"decisions", "screens"}));
  EXPECT_FALSE(s.hidden_unreadable);
}

TEST(PhotoSheet, TheEmptySheet) {
  const auto s = empty_sheet();
  EXPECT_TRUE(s.photos.photos.empty());
  EXPECT_EQ(s.photos.journals, assign::JournalsStateDto::NothingHere);
  EXPECT_FALSE(s.hidden_unreadable);
}

// Each photo of the sheet names its own files: the unheld ones inside a root, in key order.
TEST(PhotoSheet, EachPhotoNamesItsOwnSourceFiles) {
  SheetDir d("sources");
  d.photos();
  sources::Catalog c = sources::Catalog::fresh("/shoot");
  c.add_root("/extra");
  c.sources["a.jpg"] = {"/shoot/a.jpg", "a.jpg"};
  c.sources["b.jpg"] = {"/shoot/b.jpg", "b.jpg"};
  c.sources["m-copy"] = {"/extra/a.jpg", "a.jpg"};
  c.sources["n-held"] = {"/extra/held.jpg", "a.jpg", "", true};
  c.sources["o-out"] = {"/elsewhere/b.jpg", "b.jpg"};
  c.sources["p-other"] = {"/extra/p.jpg", "p.jpg"};
  ASSERT_TRUE(sources::write_catalog(c, d.dir));
  const auto s = d.read();
  ASSERT_EQ(s.photos.photos.size(), 2u);
  EXPECT_EQ(s.photos.photos[0].source_paths, (std::vector<std::string>{"/shoot/a.jpg", "/extra/a.jpg"}));
  EXPECT_EQ(s.photos.photos[1].source_paths, (std::vector<std::string>{"/shoot/b.jpg"}));
}

// Source paths are looked up, and a table's image keys worked out, in runs of photos on a few
// threads: each photo gets its own across the runs' ends, at sizes that take one thread, a few
// runs on it, and more threads than one.
TEST(PhotoSheet, EveryPhotoOfALargeJobGetsItsOwnSourceFilesAndImageKey) {
  for (const std::size_t photos : {1'024u, 1'025u, 9'300u}) {
    SCOPED_TRACE(photos);
    SheetDir d("many-" + std::to_string(photos));
    PhotoIndex rows;
    sources::Catalog c = sources::Catalog::fresh("/shoot");
    c.add_root("/extra");
    for (std::size_t i = 0; i < photos; ++i) {
      const std::string id = "p" + std::to_string(100'000 + i) + ".jpg";
      add(rows, row(id, "B", kDay + static_cast<std::int64_t>(i) * 1'000));
      c.sources[id] = {"/shoot/" + id, id};
      if (i % 7 == 0) c.sources[id + "@extra"] = {"/extra/" + id, id};
    }
    ASSERT_TRUE(pexa_store::scan::write_photos(d.dir, rows).ok());
    ASSERT_TRUE(sources::write_catalog(c, d.dir));
    const auto s = d.read();
    const auto table = read_photo_table(d.dir);
    ASSERT_TRUE(table.ok());
    ASSERT_EQ(s.photos.photos.size(), photos);
    ASSERT_EQ((*table)->readable_keys.size(), photos);
    for (std::size_t i = 0; i < photos; ++i) {
      const auto& p = s.photos.photos[i];
      std::vector<std::string> files{"/shoot/" + p.id};
      if (i % 7 == 0) files.push_back("/extra/" + p.id);
      ASSERT_EQ(p.source_paths, files) << p.id;
      ASSERT_EQ((*table)->all.at(p.id).physical_id, std::optional(p.id)) << "the file chosen among two is the first";
      const auto key = thumb_key_chars(*(*table)->readable[i]);
      ASSERT_EQ((*table)->readable_keys[i], key) << p.id;
      ASSERT_EQ(p.image_key, std::optional(key)) << p.id;
    }
  }
}

// The table is made once while the job's reads stand, and again whenever one of them changes or a
// photo's file was chosen by whether it answers, which may change with nothing in the job written.
TEST(PhotoTableRead, OneTableAnswersWhileTheJobsReadsStand) {
  SheetDir d("kept");
  d.photos();
  const auto first = read_photo_table(d.dir);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(read_photo_table(d.dir)->get(), first->get());

  ASSERT_TRUE(pexa_store::scan::append_hidden(d.dir, pexa_store::scan::hidden_lines({"b.jpg"}, true, 9)));
  const auto hid = read_photo_table(d.dir);
  ASSERT_TRUE(hid.ok());
  EXPECT_NE(hid->get(), first->get());
  EXPECT_EQ((*hid)->hidden, (std::set<std::string>{"b.jpg"}));
  EXPECT_EQ((*hid)->shown.size(), 1u);
  EXPECT_EQ((*first)->shown.size(), 2u) << "a table handed out never changes";

  PhotoIndex rows;
  add(rows, row("a.jpg", "B", kDay));
  add(rows, row("b.jpg", "B", kDay + 1'000));
  add(rows, row("c.jpg", "B", kDay + 2'000));
  ASSERT_TRUE(pexa_store::scan::write_photos(d.dir, rows).ok());
  EXPECT_EQ((*read_photo_table(d.dir))->all.size(), 3u);

  // "c.jpg" has two files; the first goes, and the next read takes the other.
  const fs::path a = d.dir / "A", b = d.dir / "B";
  put(a / "c.jpg", "x");
  put(b / "c.jpg", "x");
  sources::Catalog c = sources::Catalog::fresh(a);
  c.add_root(b);
  c.sources["a.jpg"] = {a / "a.jpg", "a.jpg"};
  c.sources["c.jpg"] = {a / "c.jpg", "c.jpg"};
  c.sources["c.jpg@b"] = {b / "c.jpg", "c.jpg"};
  ASSERT_TRUE(sources::write_catalog(c, d.dir));
  rows.emplace("c.jpg@b", row("c.jpg@b", "B", kDay + 2'000));
  ASSERT_TRUE(pexa_store::scan::write_photos(d.dir, rows).ok());
  EXPECT_EQ((*read_photo_table(d.dir))->all.at("c.jpg").physical_id, std::optional<std::string>("c.jpg"));
  fs::remove(a / "c.jpg");
  EXPECT_EQ((*read_photo_table(d.dir))->all.at("c.jpg").physical_id, std::optional<std::string>("c.jpg@b"));
}

// A scan begins the table of the index it has just put in place; readers of that index who come
// while it is being made (the page asks for its sheet as soon as the scan answers) wait for it
// rather than each making a table of their own beside it: every one of them gets that one table.
TEST(PhotoTableRead, ReadersOfAnIndexJustPutInPlaceTakeTheTableItsScanBegan) {
  SheetDir d("begun");
  PhotoIndex rows;
  sources::Catalog c = sources::Catalog::fresh("/shoot");
  for (std::size_t i = 0; i < 9'300; ++i) {
    const std::string file = "f" + std::to_string(100'000 + i) + ".jpg";
    add(rows, row(file, "B", kDay + static_cast<std::int64_t>(i) * 1'000));
    c.sources[file] = {"/shoot/" + file, "p" + std::to_string(100'000 + i)};
  }
  ASSERT_TRUE(sources::write_catalog(c, d.dir));
  auto text = pexa_store::scan::photos_text(rows);
  ASSERT_TRUE(text.ok());
  auto staged = pexa_store::scan::stage_photos(d.dir, std::move(*text), true);
  ASSERT_TRUE(staged.ok());
  const auto put = std::make_shared<const PhotoIndex>(rows);
  ASSERT_TRUE(staged->put_in_place(put).ok());
  begin_photo_table(d.dir, put);
  std::vector<std::shared_ptr<const PhotoTable>> got(4);
  {
    std::vector<std::jthread> readers;
    for (std::size_t t = 0; t < got.size(); ++t)
      readers.emplace_back([&, t] {
        if (auto table = read_photo_table(d.dir); table.ok()) got[t] = std::move(*table);
      });
  }
  ASSERT_NE(got[0], nullptr);
  for (const auto& table : got) EXPECT_EQ(table, got[0]);
  ASSERT_EQ(got[0]->all.size(), rows.size());
  for (const auto& [id, r] : got[0]->all)
    ASSERT_EQ(r.physical_id, std::optional("f" + id.substr(1) + ".jpg")) << "each photo taken from its own file";
  // The making was handed over to be let go of: it has ended, and its thread is joined, before a
  // later test forks.
  wait_until_let_go();
}

// Commands read a job's table on threads of their own while another hides its photos: each read
// hands out a whole table, the one its hidden photos were read with.
TEST(PhotoTableRead, ReadsOnSeveralThreadsEachGetAWholeTable) {
  SheetDir d("threads");
  d.photos();
  std::atomic<bool> stop = false;
  std::atomic<int> torn = 0, reads = 0;
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!stop) {
        const auto table = read_photo_table(d.dir);
        if (!table.ok() || (*table)->shown.size() + (*table)->hidden.size() != (*table)->all.size()) ++torn;
        ++reads;
      }
    });
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(pexa_store::scan::append_hidden(d.dir, pexa_store::scan::hidden_lines({"b.jpg"}, i % 2 == 0, 10 + i)));
  while (reads < 40) std::this_thread::yield();
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(torn, 0);
  EXPECT_TRUE((*read_photo_table(d.dir))->hidden.empty()) << "the last line shows the photo again";
}

TEST(PhotoSheet, SourcePathsOfAPhoto) {
  sources::Catalog c = sources::Catalog::fresh("/shoot");
  c.add_root("/extra");
  c.sources["a"] = {"/shoot/a.jpg", "p"};
  c.sources["b"] = {"/elsewhere/b.jpg", "p"};
  c.sources["c"] = {"/extra/c.jpg", "p", "", true};
  c.sources["d"] = {"/extra/d.jpg", "p"};
  c.sources["e"] = {"/shoot/e.jpg", "q"};
  EXPECT_EQ(source_paths_of(c, "p"), (std::vector<fs::path>{"/shoot/a.jpg", "/extra/d.jpg"}));
}


// Phone-1 minted walk-up phone-1:4 with its fourth event, a tap, and camera B shot three photos
// after it; the platform made subject 501 of the walk-up. This desk ("desk") binds it from the
// annex into its own journal, and the sheet reads the journals as the desktop does.
namespace walk_up {

namespace fx = pexa_core::event::fixture;
namespace annex = pexa_store::annex_testing;
using pexa_core::event::Finding;
using pexa_core::event::SubjectRef;

const pexa_store::ClockReading kDeskClock{"boot-desk", kTap + kHour, 5'000, 60};
const std::vector<std::string> kShot = {"1.jpg", "2.jpg", "3.jpg"};

std::string journal_of(const std::string& device, const std::vector<pexa_core::event::LogEvent>& events) {
  std::string bytes = *pexa_store::serialize_journal_record(
      pexa_store::Header{"pexa.device-journal", 5, kJob, 77, device, "actor-" + device});
  for (const auto& e : events) bytes += *pexa_store::serialize_journal_record(e);
  return bytes;
}

struct Desk {
  pexa_platform::testing::TempDir root;
  fs::path scan_dir = root / "Scans" / "1";
  fs::path roster_path = pexa_store::roster_cache_path(root / "Rosters", kJob);
  fs::path own = root / "Journals" / "desk" / "1";
  std::vector<pexa_store::PeerJournal> peers;
  std::vector<pexa_core::event::LogEvent> phone_events;

  // `provider`: how far the platform got with the walk-up.
  explicit Desk(annex::Ordered provider) {
    PhotoIndex rows;
    add(rows, clock_screen(kJob));
    for (std::size_t i = 0; i < kShot.size(); ++i)
      add(rows, shot_after_tap(kShot[i], 5'000 * static_cast<std::int64_t>(i + 1)));
    fs::create_directories(scan_dir);
    EXPECT_TRUE(pexa_store::scan::write_photos(scan_dir, rows).ok());

    annex::Annex a;
    a.job = kJob;
    a.rows = annex::Ordered::array({annex::row("a", std::move(provider), annex::provisional(kPhone, 4))});
    fs::create_directories(roster_path.parent_path());
    EXPECT_TRUE(pexa_platform::replace_file(pexa_store::walkup_annex_path(roster_path), a.sealed()).ok());

    // The desk has written to its journal of the job before (a mark), as a binding pass needs.
    auto j = pexa_store::open_journal(own, kJob, 77, "desk", "person-1", false, kDeskClock);
    EXPECT_TRUE(j);
    if (j) {
      EXPECT_TRUE(pexa_store::append_event(*j, fx::flag(fx::I(5), pexa_core::event::FlagKind::NeedsReview,
                                                        pexa_core::event::FlagState::Raised),
                                           kDeskClock));
    }
    phone_events = {fx::Ev(kPhone, 1, fx::tap({fx::I(5)}), kTap - 60'000), fx::Ev(kPhone, 2, fx::clock(), kTap - 50'000),
                    fx::Ev(kPhone, 3, fx::tap({fx::I(7)}), kTap - 40'000), fx::Ev(kPhone, 4, fx::tap({fx::P(kPhone, 4)}), kTap)};
  }
  void phone_binds(std::int64_t subject) {
    phone_events.push_back(fx::Ev(kPhone, phone_events.size() + 1, fx::bound(kPhone, 4, subject), kTap + 60'000));
  }
  void another_phone_binds(std::int64_t subject) {
    peers.push_back({"phone-2", journal_of("phone-2", {fx::Ev("phone-2", 1, fx::bound(kPhone, 4, subject), kTap + 1)}), 0, 1});
  }
  void desk_binds(std::int64_t subject) {
    const pexa_store::BindingContext at{own, "desk", "person-1", kJob, 77};
    ASSERT_TRUE(pexa_store::append_walk_up_binding(at, false, {kPhone, 4}, subject, kDeskClock));
  }
  pexa_store::BindingPass binding_pass() const {
    const pexa_store::BindingContext at{own, "desk", "person-1", kJob, 77};
    return pexa_store::bind_created_walk_ups(roster_path, annex::kAnnexKey, "studio", kJob, at, false, kDeskClock);
  }
  SheetParts sheet(std::vector<Finding::Kind>* findings = nullptr) const {
    std::vector<pexa_store::PeerJournal> listed = {{kPhone, journal_of(kPhone, phone_events), 0, 1}};
    listed.insert(listed.end(), peers.begin(), peers.end());
    const pexa_store::PeerJournalSource source = [listed](const fs::path&) {
      return pexa_store::PeerJournalList{listed};
    };
    SheetRequest r;
    r.journals = read_journals_for_scan(own, kJob, source,
                                        own_binder("desk", roster_path, annex::kAnnexKey, "studio", kJob));
    if (findings && r.journals.log.log())
      for (const auto& f : r.journals.log.log()->findings) findings->push_back(f.kind());
    r.scan_dir = scan_dir;
    r.job = kJob;
    r.roster.held = RosterState::Held{std::nullopt, std::nullopt, 11, 12, {5, 7}, {5, 7}};
    return photo_sheet_blocking(std::move(r));
  }
};

// What the three photos are filed under, one line per photo.
std::vector<std::string> filed(const SheetParts& s) {
  std::vector<std::string> out;
  for (const auto& p : s.photos.photos) {
    if (std::find(kShot.begin(), kShot.end(), p.id) == kShot.end()) continue;
    std::string line;
    for (const auto& m : *p.matched) {
      if (const auto* w = m.ref.provisional_ref()) line += "provisional " + w->device + ":" + std::to_string(w->seq);
      else line += m.key.value_or("?");
    }
    out.push_back(line);
  }
  return out;
}

const std::vector<std::string> kProvisional(3, "provisional phone-1:4");

TEST(PhotoSheetWalkUp, ACreatedWalkUpBoundHereFilesItsPhotosUnderTheNewSubject) {
  Desk desk(annex::created(501));
  EXPECT_EQ(filed(desk.sheet()), kProvisional) << "before the binding pass";
  EXPECT_EQ(desk.binding_pass(), (pexa_store::BindingPass{1, false}));
  const auto after = desk.sheet();
  EXPECT_EQ(filed(after), std::vector<std::string>(3, "subject:501"));
  for (const auto& p : after.photos.photos)
    if (p.id != "0-screen.jpg") {
      EXPECT_EQ(p.matched->at(0).ref, SubjectRef::issued(501)) << p.id;
    }
  EXPECT_EQ(desk.binding_pass(), (pexa_store::BindingPass{0, false})) << "bound once";
}

TEST(PhotoSheetWalkUp, BindingsThatDoNotCountLeaveThePhotosProvisional) {
  struct Case {
    const char* what;
    annex::Ordered provider;
    std::function<void(Desk&)> arrange;
    std::vector<std::string> want;
    Finding::Kind finding;
  };
  const std::vector<Case> cases = {
      {"the same binding in another device's journal", annex::created(501),
       [](Desk& d) { d.another_phone_binds(501); }, kProvisional, Finding::Kind::ForeignBinding},
      {"the desk's binding of a walk-up not created", annex::awaiting(501),
       [](Desk& d) {
         EXPECT_EQ(d.binding_pass(), (pexa_store::BindingPass{0, false}));
         d.desk_binds(501);
       },
       kProvisional, Finding::Kind::ForeignBinding},
      {"the minter binds it to 502", annex::created(501),
       [](Desk& d) {
         d.phone_binds(502);
         EXPECT_EQ(d.binding_pass(), (pexa_store::BindingPass{1, false}));
       },
       std::vector<std::string>(3, ""), Finding::Kind::ContestedBinding},
  };
  for (const auto& c : cases) {
    Desk desk(c.provider);
    c.arrange(desk);
    std::vector<Finding::Kind> findings;
    const auto s = desk.sheet(&findings);
    EXPECT_EQ(filed(s), c.want) << c.what;
    EXPECT_NE(std::find(findings.begin(), findings.end(), c.finding), findings.end()) << c.what;
    for (const auto& p : s.photos.photos)
      for (const auto& m : *p.matched) EXPECT_FALSE(m.ref == SubjectRef::issued(501)) << c.what << " " << p.id;
  }
}

}  // namespace walk_up
}  // namespace
}  // namespace pexa_scan
