// The photo sheet through the page's road: who is signed in, what the job's scan directory holds
// and what will not read, the slot, the device identity, and the faults kept for Diagnostics.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "core/crypto.hpp"
#include "core/tests/event_fixture.hpp"
#include "core/text.hpp"
#include "desktop/folders.hpp"
#include "desktop/photos/sheet.hpp"
#include "desktop/photos/tests/sheet_reply.hpp"
#include "desktop/rosters.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "scan/tests/placement_fixture.hpp"
#include "session/device.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/journal/journal_writer.hpp"
#include "store/peers/peer_append.hpp"
#include "store/peers/tests/peer_fixtures.hpp"
#include "store/scan/decisions.hpp"
#include "store/scan/hidden.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"
#include "store/walkup/tests/annex_sealer.hpp"
#include "store/walkup/walkup_annex_file.hpp"
#include "store/walkup/walkup_binding.hpp"
#include "tests/standin/directory.hpp"

namespace pexa_desktop::photos {
namespace {

namespace fs = std::filesystem;
using pexa_scan::testing::kDay;
using pexa_scan::testing::kHour;

constexpr std::int64_t kJob = 11;

void append(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::app) << bytes;
}

struct Sheet : testing::AppFixture {
  std::shared_ptr<pexa_scan::Scans> scans;

  void SetUp() override {
    AppFixture::SetUp();
    scans = folders::scans_state(app);
    ASSERT_NO_FATAL_FAILURE(
        downloaded_job(kJob, {{1000, "Zelda", "Quist", "Class 1"}, {1001, "Ada", "Berg", "Class 2"}}));
  }

  // A finished scan of two photos, or of the rows given.
  void scanned(std::optional<pexa_store::scan::PhotoIndex> given = std::nullopt) {
    auto record = pexa_store::scan::ScanFile::bound("/shoot", kDay);
    record.state = pexa_store::scan::Persisted::Scanned{kDay + 5};
    record.counts.photos = 2;
    record.first_scanned_at_ms = kDay + 5;
    record.first_scan = false;
    ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir(), record));
    pexa_store::scan::PhotoIndex rows;
    pexa_scan::testing::add(rows, pexa_scan::testing::row("a.jpg", "B", kDay));
    pexa_scan::testing::add(rows, pexa_scan::testing::row("b.jpg", "B", kDay + 1'000));
    ASSERT_TRUE(pexa_store::scan::write_photos(scan_dir(), given.value_or(rows)).ok());
  }

  nlohmann::json sheet() { return replies::sheet_of(call("photo_sheet", R"({"job":11})")); }
};

TEST_F(Sheet, NobodySignedInGetsTheEmptySheet) {
  scanned();
  app_signing().sign_out();
  const auto s = sheet();
  EXPECT_EQ(s["state"]["state"], nlohmann::json::parse(R"({"phase":"no-folder"})"));
  EXPECT_EQ(s["state"]["folder"], nullptr);
  EXPECT_TRUE(s["photos"]["photos"].empty());
  EXPECT_EQ(s["photos"]["journals"]["journals"], "nothing-here");
  EXPECT_EQ(s["unread"], nlohmann::json::array());
  EXPECT_EQ(s["calibration"], nlohmann::json::parse(R"({"days":[],"refused":null,"attention":0})"));
}

TEST_F(Sheet, AScannedJobDrawsItsPhotosInTheSheetsFieldOrder) {
  scanned();
  const std::string text = raw("photo_sheet", R"({"job":11})");
  EXPECT_LT(text.find("\"state\""), text.find("\"photos\""));
  EXPECT_LT(text.find("\"photos\""), text.find("\"calibration\""));
  EXPECT_LT(text.find("\"calibration\""), text.find("\"unread\""));
  const auto s = replies::sheet_of(nlohmann::json::parse(text));
  EXPECT_EQ(s["state"]["state"],
            nlohmann::json::parse(R"({"phase":"scanned","detail":{"photos":2,"bodies":1,"finishedAtMs":)" +
                                  std::to_string(kDay + 5) + "}}"));
  EXPECT_EQ(s["state"]["folder"], "/shoot");
  EXPECT_EQ(s["state"]["bodies"], nlohmann::json::parse(R"([{"body":"B","model":"Model B","photos":2}])"));
  EXPECT_EQ(s["state"]["kept"], true);
  EXPECT_EQ(s["state"]["cancelable"], true);
  ASSERT_EQ(s["photos"]["photos"].size(), 2u);
  const std::string base = shell.scheme_base("pexa-thumb") + "/11/";
  EXPECT_EQ(s["photos"]["photos"][0]["tile"].get<std::string>().rfind(base, 0), 0u) << s["photos"]["photos"][0]["tile"];
  EXPECT_EQ(s["photos"]["photos"][0]["id"], "a.jpg");
  EXPECT_EQ(s["photos"]["journals"]["journals"], "nothing-here");
  EXPECT_EQ(scans->fault(), std::nullopt);
}

// Every member of a photo and of the view is written, in order, an absent one as null; ids that
// differ only in case come upper case first, and a photo whose metadata did not read is left out.
TEST_F(Sheet, EveryPhotoMemberIsWrittenInItsOrder) {
  pexa_store::scan::PhotoIndex rows;
  pexa_scan::testing::add(rows, pexa_scan::testing::row("b.jpg", "B", kDay));
  pexa_scan::testing::add(rows, pexa_scan::testing::row("B.jpg", "B", kDay + 1'000));
  pexa_scan::testing::add(rows, pexa_scan::testing::unreadable("bad.jpg"));
  scanned(rows);
  const auto s = replies::sheet_of(nlohmann::ordered_json::parse(raw("photo_sheet", R"({"job":11})")));
  std::vector<std::string> keys;
  for (const auto& [k, v] : s["photos"]["photos"][0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"sourcePaths", "id", "tile", "thumbnail", "large", "body", "model",
                                            "shotAtMs", "correctedAtMs", "offsetMs", "orientation", "width", "height",
                                            "status", "subjects", "matched", "group", "matchedGroup", "tagged",
                                            "tapped", "moved", "tapAtMs", "gapBeforeMs", "gapAfterMs", "device", "phone",
                                            "calibration", "foreignScreen", "falls", "nearby"}));
  std::vector<std::string> view;
  for (const auto& [k, v] : s["photos"].items()) view.push_back(k);
  EXPECT_EQ(view, (std::vector<std::string>{"photos", "journals", "uncalibrated", "heldScreens", "namesPulledAtMs",
                                            "checking"}));
  ASSERT_EQ(s["photos"]["photos"].size(), 2u);
  EXPECT_EQ(s["photos"]["photos"][0]["id"], "B.jpg");
  EXPECT_EQ(s["photos"]["photos"][0]["correctedAtMs"], nullptr);
}

TEST_F(Sheet, WhatWillNotReadAndTheFaultItLeaves) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    std::size_t photos;
    nlohmann::json unread;
    std::optional<std::string> fault;
  } cases[] = {
      {"hidden record", [](const fs::path& d) { append(d / pexa_store::scan::kHiddenFile, "not a line\n"); }, 0,
       nlohmann::json::array(), std::string(pexa_scan::kHiddenUnreadable)},
      {"photo index", [](const fs::path& d) { append(d / "photos.jsonl", "not a row\n"); }, 0, nlohmann::json::array(),
       std::nullopt},
      {"decisions", [](const fs::path& d) { append(d / pexa_store::scan::kDecisionsFile, "not a line\n"); }, 2,
       nlohmann::json::array({"decisions"}), pexa_scan::journal_unreadable("decisions")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(scan_dir());
    scans->set_fault({});
    scanned();
    c.spoil(scan_dir());
    const auto s = sheet();
    EXPECT_EQ(s["photos"]["photos"].size(), c.photos);
    EXPECT_EQ(s["unread"], c.unread);
    EXPECT_EQ(s["state"]["state"]["phase"], "scanned") << "the state is still drawn";
    EXPECT_EQ(scans->fault().value_or(""), c.fault.value_or(""));
  }
}

TEST_F(Sheet, OnlyThisJobsOwnScanShowsAsScanning) {
  scanned();
  const struct {
    std::int64_t job;
    pexa_scan::Purpose purpose;
    const char* phase;
  } cases[] = {
      {kJob, pexa_scan::Purpose::Scan, "scanning"},
      {kJob + 1, pexa_scan::Purpose::Scan, "scanned"},
      {kJob, pexa_scan::Purpose::Codes, "scanned"},
  };
  for (const auto& c : cases) {
    auto hold = scans->hold(c.job, c.purpose);
    ASSERT_TRUE(hold);
    const auto s = sheet();
    EXPECT_EQ(s["state"]["state"]["phase"], c.phase) << c.job << " " << static_cast<int>(c.purpose);
    EXPECT_EQ(s["photos"]["photos"].size(), 2u);
  }
}

TEST_F(Sheet, AReTagOwedOrRunningForThisJobStandsUnansweredReadingsAsChecking) {
  scanned();
  auto rows = pexa_store::scan::read_photos(scan_dir()).value();
  rows.at("a.jpg").tag = pexa_core::photo::TagState::Unresolved{};
  ASSERT_TRUE(pexa_store::scan::write_photos(scan_dir(), rows).ok());
  const auto checking = [&] { return sheet()["photos"]["checking"].get<int>(); };
  EXPECT_EQ(checking(), 0);
  scans->owe_retag({account(), kJob + 1, "CODE=", std::nullopt});
  scans->owe_retag({account() + "x", kJob, "CODE=", std::nullopt});
  EXPECT_EQ(checking(), 0) << "owed to another job, or to another login's";
  scans->owe_retag({account(), kJob, "CODE=", std::nullopt});
  EXPECT_EQ(checking(), 1) << "owed, not running";
  scans->settle_retag(account(), kJob);
  EXPECT_EQ(checking(), 0);
}

TEST_F(Sheet, ADeviceIdentityThatWillNotReadIsSaidNotSilent) {
  scanned();
  ASSERT_TRUE(items->store("device.seed", pexa_core::crypto::SecretBytes(std::string("short"))));
  EXPECT_EQ(sheet()["photos"]["journals"]["journals"], "could-not-be-read");
  ASSERT_TRUE(items->remove("device.seed"));
  EXPECT_EQ(sheet()["photos"]["journals"]["journals"], "nothing-here") << "no identity at all: nothing here";
}


// The page names the sheet it holds by its digest, and the parts of its photos by theirs: the
// SHA-256 of a part's text as sent, and of the sheet's text (its photos left out) followed by its
// parts' digests. The sheet is left out of the reply while it is the same, and a part while the page
// holds it; after each change the sheet shows, what the page puts together from the reply and the
// parts it held is the sheet read afresh.
TEST_F(Sheet, AHeldSheetIsLeftOutOnlyWhileItIsTheSame) {
  scanned();
  const auto rows_with = [&](pexa_store::scan::PhotoRow r) {
    pexa_store::scan::PhotoIndex rows;
    pexa_scan::testing::add(rows, pexa_scan::testing::row("a.jpg", "B", kDay));
    pexa_scan::testing::add(rows, pexa_scan::testing::row("b.jpg", "B", kDay + 1'000));
    pexa_scan::testing::add(rows, std::move(r));
    ASSERT_TRUE(pexa_store::scan::write_photos(scan_dir(), rows).ok());
  };
  const auto hex = [](std::string_view text) {
    const auto sha = pexa_core::crypto::sha256(text);
    return pexa_core::text::hex(std::string_view(reinterpret_cast<const char*>(sha.data()), sha.size()));
  };
  const struct {
    const char* change;
    std::function<void()> make;
  } cases[] = {
      {"a photo moved to nobody",
       [&] { EXPECT_EQ(call("move_photos", R"({"job":11,"photos":["a.jpg"],"to":null})")["outcome"], "moved"); }},
      {"a photo hidden", [&] { EXPECT_EQ(call("hide_photos", R"({"job":11,"photos":["b.jpg"]})")["outcome"], "done"); }},
      {"a photo shown again", [&] { EXPECT_EQ(call("unhide_photos", R"({"job":11,"photos":["b.jpg"]})")["outcome"], "done"); }},
      {"a photo scanned", [&] { rows_with(pexa_scan::testing::row("c.jpg", "C", kDay + 2'000)); }},
      {"a photo read again, now a clock screen",
       [&] { rows_with(pexa_scan::testing::screen("c.jpg", "C", kDay + 2'000, kDay, "S")); }},
      {"a photo's file written again and read so",
       [&] {
         auto rows = pexa_store::scan::read_photos(scan_dir()).value();
         rows.at("a.jpg").size += 1'000;
         rows.at("a.jpg").mtime_ms += 60'000;
         ASSERT_TRUE(pexa_store::scan::write_photos(scan_dir(), rows).ok());
       }},
      {"a photo's code read again, as a write or a reset leaves it",
       [&] {
         auto rows = pexa_store::scan::read_photos(scan_dir()).value();
         rows.at("a.jpg").tag = pexa_core::photo::TagState::Unresolved{};
         ASSERT_TRUE(pexa_store::scan::write_photos(scan_dir(), rows).ok());
       }},
      {"the scan's state",
       [&] {
         ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir(), pexa_store::scan::ScanFile::bound("/shoot", kDay)));
       }},
      {"the journals' reading",
       [&] { ASSERT_TRUE(items->store("device.seed", pexa_core::crypto::SecretBytes(std::string("short")))); }},
      {"nobody signed in", [&] { app_signing().sign_out(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    const std::string whole = raw("photo_sheet", R"({"job":11,"known":"not a digest"})");
    const auto reply = nlohmann::json::parse(whole);
    ASSERT_FALSE(reply["sheet"].is_null());
    const std::string digest = reply["digest"];
    // The digests over the texts as sent.
    const std::size_t parts_at = whole.rfind(R"(,"digest":)");
    std::string over = whole.substr(9, parts_at - 9);
    std::size_t at = whole.find(R"("photos":)", whole.find(R"("parts":[)", parts_at));
    // A part's digest is over its photos' text, the rulers it carries and their keys, then its
    // lists of people, each ended by a line break (no entry carries a ruler of its own to be taken
    // for the part's); its image addresses have a digest of their own, which follows the part's in
    // the sheet's.
    for (const auto& part : reply["parts"]) {
      const std::size_t photos_at = at + 9;
      const std::size_t falls_at = whole.find(R"(],"falls":[)", photos_at) + 1;
      const std::size_t keys_at = whole.find(R"(],"fallsOf":[)", falls_at) + 1;
      const std::size_t images_at = whole.find(R"(,"images":)", keys_at);
      const std::size_t people_at = whole.find(R"(,"people":)", images_at);
      const std::size_t next = whole.find(R"(},{"digest":")", people_at);
      const std::size_t end = next == std::string::npos ? whole.size() - 3 : next;
      ASSERT_FALSE(part["images"].is_null());
      ASSERT_FALSE(part["people"].is_null());
      const std::string texts = whole.substr(photos_at, falls_at - photos_at) + "\n" +
                                whole.substr(falls_at + 9, keys_at - falls_at - 9) + "\n" +
                                whole.substr(keys_at + 11, images_at - keys_at - 11) + "\n" +
                                whole.substr(people_at + 10, end - people_at - 10) + "\n";
      EXPECT_EQ(part["digest"], hex(texts));
      EXPECT_EQ(part["imagesDigest"], hex(whole.substr(images_at + 10, people_at - images_at - 10)));
      over += part["digest"].get<std::string>() + part["imagesDigest"].get<std::string>();
      at = whole.find(R"("photos":)", end);
    }
    EXPECT_EQ(digest, hex(over));

    const auto held = replies::parts_of(reply);
    EXPECT_EQ(call("photo_sheet", R"({"job":11,"known":")" + digest + "\"}"),
              nlohmann::json({{"sheet", nullptr}, {"digest", digest}, {"parts", nlohmann::json::array()}}));
    const auto left_out = call("photo_sheet", replies::holding("not a digest", held));
    for (const auto& part : left_out["parts"]) {
      EXPECT_TRUE(part["photos"].is_null());
      EXPECT_TRUE(part["images"].is_null());
    }
    EXPECT_EQ(replies::sheet_of(left_out, held), replies::sheet_of(reply));

    c.make();
    const auto after = call("photo_sheet", replies::holding(digest, held));
    EXPECT_FALSE(after["sheet"].is_null());
    EXPECT_NE(after["digest"], digest);
    EXPECT_EQ(replies::sheet_of(after, held), sheet());
  }
}

// `n` photos of camera B, "p0.jpg" to "p<n - 1>.jpg", a second apart.
pexa_store::scan::PhotoIndex a_second_apart(int n) {
  pexa_store::scan::PhotoIndex rows;
  for (int i = 0; i < n; ++i)
    pexa_scan::testing::add(rows, pexa_scan::testing::row("p" + std::to_string(i) + ".jpg", "B", kDay + i * 1'000));
  return rows;
}

// A season's photos go in parts of some hundreds: a hide or a move sends again the part of the
// photo it changed, and the parts around it are cut where they were.
TEST_F(Sheet, AHideOrAMoveSendsAgainThePartOfItsPhoto) {
  scanned(a_second_apart(3'000));
  // Written on a few threads, the parts still come in the photos' order.
  {
    const auto reply = call("photo_sheet", R"({"job":11})");
    ASSERT_GT(reply["parts"].size(), 3u);
    const auto photos = replies::sheet_of(reply)["photos"]["photos"];
    ASSERT_EQ(photos.size(), 3'000u);
    for (std::size_t i = 1; i < photos.size(); ++i)
      ASSERT_LT(photos[i - 1]["id"].get<std::string>(), photos[i]["id"].get<std::string>()) << i;
  }
  const struct {
    const char* change;
    const char* command;
    const char* args;
    const char* outcome;
  } cases[] = {
      {"a hide", "hide_photos", R"({"job":11,"photos":["p1500.jpg"]})", "done"},
      {"a move", "move_photos", R"({"job":11,"photos":["p700.jpg"],"to":null})", "moved"},
      {"a hide of photos far apart", "hide_photos", R"({"job":11,"photos":["p10.jpg","p2990.jpg"]})", "done"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    const auto before = call("photo_sheet", R"({"job":11})");
    const auto held = replies::parts_of(before);
    ASSERT_GT(held.size(), 3u);
    EXPECT_EQ(call(c.command, c.args)["outcome"], c.outcome);
    const auto after = call("photo_sheet", replies::holding(before["digest"], held));
    std::size_t sent = 0;
    for (const auto& part : after["parts"]) {
      sent += part["photos"].is_null() ? 0 : 1;
      EXPECT_EQ(part["photos"].is_null(), part["images"].is_null()) << "image keys come with their part's photos alone";
    }
    EXPECT_GE(sent, 1u);
    EXPECT_LE(sent, 4u) << "of " << after["parts"].size();
    EXPECT_EQ(replies::sheet_of(after, held), sheet());
  }
}

// Every photo's file written again (codes written, then the job scanned again) changes every
// photo's image key and nothing else the page draws: the parts stay the page's, and only their
// image keys are sent again.
TEST_F(Sheet, PhotosWrittenAgainSendTheirImageKeysAlone) {
  scanned(a_second_apart(3'000));
  const auto before = call("photo_sheet", R"({"job":11})");
  const auto held = replies::parts_of(before);
  ASSERT_GT(held.size(), 3u);
  auto written = pexa_store::scan::read_photos(scan_dir()).value();
  for (auto& [id, row] : written) {
    row.size += 512;
    row.mtime_ms += 60'000;
  }
  ASSERT_TRUE(pexa_store::scan::write_photos(scan_dir(), written).ok());
  const auto after = call("photo_sheet", replies::holding(before["digest"], held));
  ASSERT_EQ(after["parts"].size(), before["parts"].size());
  for (const auto& part : after["parts"]) {
    EXPECT_TRUE(part["photos"].is_null());
    EXPECT_FALSE(part["images"].is_null());
  }
  const auto drawn = replies::sheet_of(after, held);
  EXPECT_EQ(drawn, sheet());
  EXPECT_NE(drawn["photos"]["photos"][0]["tile"], replies::sheet_of(before)["photos"]["photos"][0]["tile"]);
}

// A job with a walk-up: phone-1 minted walk-up phone-1:4 with its fourth tap, just before camera B
// took "1.jpg", and this machine has written to its own journal of the job (a mark).
struct WalkUpSheet : Sheet {
  // Whether this machine has written to its own journal of the job before the test.
  bool marked = true;
  std::string device;
  fs::path journal_dir;
  fs::path roster_path;
  std::optional<pexa_store::RosterKey> key;
  const pexa_store::ClockReading clock{"boot-desk", pexa_scan::testing::kTap + kHour, 5'000, 60};

  void SetUp() override {
    Sheet::SetUp();
    namespace fx = pexa_core::event::fixture;
    const std::string& phone = pexa_scan::testing::kPhone;
    const std::int64_t tap = pexa_scan::testing::kTap;

    pexa_store::scan::PhotoIndex rows;
    pexa_scan::testing::add(rows, pexa_scan::testing::clock_screen(kJob));
    pexa_scan::testing::add(rows, pexa_scan::testing::shot_after_tap("1.jpg", 5'000));
    ASSERT_NO_FATAL_FAILURE(scanned(rows));

    const auto identity = pexa_session::device::device_identity(*items);
    ASSERT_TRUE(identity && identity->has_value());
    device = pexa_session::device::key_text(**identity);
    journal_dir = data / "Journals" / device / std::to_string(kJob);
    std::vector<pexa_core::event::LogEvent> taps;
    for (std::uint64_t seq = 1; seq <= 3; ++seq)
      taps.emplace_back(fx::Ev(phone, seq, fx::tap({fx::I(1000)}), tap - 60'000 + static_cast<std::int64_t>(seq), "op", kJob));
    taps.emplace_back(fx::Ev(phone, 4, fx::tap({fx::P(phone, 4)}), tap, "op", kJob));
    taps.emplace_back(fx::Ev(phone, 5, fx::end(5), tap + kHour, "op", kJob));
    ASSERT_NO_FATAL_FAILURE(relay(phone, taps));

    const auto account = roster::signed_in_account(app_signing());
    ASSERT_TRUE(account);
    roster_path = pexa_store::roster_cache_path(roster::account_folder(data / "Rosters", *account), kJob);
    ASSERT_TRUE(fs::exists(roster_path));
    const auto held = roster::read_roster_key(app);
    ASSERT_TRUE(held);
    key = held->bytes();

    if (!marked) return;
    auto j = pexa_store::open_journal(journal_dir, kJob, 2, device, "person-1", false, clock);
    ASSERT_TRUE(j);
    ASSERT_TRUE(pexa_store::append_event(
        *j, fx::flag(fx::I(1000), pexa_core::event::FlagKind::Absent, pexa_core::event::FlagState::Raised), clock));
  }

  // Relays a phone's journal of the job into this machine's peer store.
  void relay(const std::string& phone, const std::vector<pexa_core::event::LogEvent>& events) {
    std::string bytes = pexa_store::testing::line(pexa_store::testing::header(kJob, phone));
    for (const auto& e : events) bytes += pexa_store::testing::line(e);
    const std::vector<pexa_store::RelayedBatch> batches{pexa_store::testing::batch(bytes)};
    ASSERT_TRUE(pexa_store::append_peer_batch(journal_dir, phone, "k", 1, 0, batches).ok());
  }

  // The walk-up annex beside the job's names, holding walk-up phone-1:4 as the platform has it.
  void put_annex(pexa_store::annex_testing::Ordered provider) {
    namespace annex = pexa_store::annex_testing;
    annex::Annex a;
    a.account = account();
    a.job = kJob;
    a.rows = annex::Ordered::array({annex::row("w", std::move(provider), annex::provisional(pexa_scan::testing::kPhone, 4))});
    ASSERT_TRUE(pexa_platform::replace_file(pexa_store::walkup_annex_path(roster_path), a.sealed(*key)).ok());
  }

  // Who "1.jpg" is filed under, without the key the open names would give it.
  nlohmann::json filed() {
    const auto s = sheet();
    for (auto p : s["photos"]["photos"]) {
      if (p["id"] != "1.jpg") continue;
      for (auto& m : p["matched"]) m.erase("key");
      return p["matched"];
    }
    return nlohmann::json("no photo");
  }

  // The commit check's blockers.
  nlohmann::json blockers() {
    const auto plan = call("commit_plan", R"({"job":11})");
    EXPECT_EQ(plan["reading"]["status"], "read") << plan;
    return plan["reading"]["detail"]["blockers"];
  }

  // A colleague's phone, phone-2, tapped the walk-up too.
  void tapped_by_a_colleague() {
    namespace fx = pexa_core::event::fixture;
    relay("phone-2", {fx::Ev("phone-2", 1, fx::tap({fx::P(pexa_scan::testing::kPhone, 4)}), pexa_scan::testing::kTap + 600'000,
                             "op-2", kJob),
                      fx::Ev("phone-2", 2, fx::end(2), pexa_scan::testing::kTap + kHour, "op-2", kJob)});
  }

  // The walk-up's taps holding the commit.
  const nlohmann::json unbound = nlohmann::json::parse(R"([{"blocker":"unbound-walk-up","device":"phone-1","seq":4}])");

  // The walk-up bindings in this machine's own journal, in file order.
  std::vector<pexa_core::event::LogEventKind> own_bindings() const {
    std::vector<pexa_core::event::LogEventKind> out;
    const auto bytes = pexa_platform::read_file(journal_dir / "journal.jsonl");
    if (!bytes) return out;
    for (const auto& r : pexa_store::parse_journal(*bytes).records) {
      const auto* e = r.get<pexa_core::event::LogEvent>();
      if (e && e->kind.is<pexa_core::event::LogEventKind::SubjectBound>()) out.push_back(e->kind);
    }
    return out;
  }
};

const nlohmann::json kProvisional = nlohmann::json::parse(R"([{"ref":"provisional","device":"phone-1","seq":4}])");
const nlohmann::json kIssued501 = nlohmann::json::parse(R"([{"ref":"issued","id":501}])");

// Photos filed by one tap carry one ruler of taps: it is written once, in the first part whose
// photos carry it, and every photo of the tap gets it back by its key, from a part the page held
// as well as from one sent again.
TEST_F(WalkUpSheet, APhotosRulerIsWrittenOnceAndEveryPhotoOfItsTapGetsItBack) {
  pexa_store::scan::PhotoIndex rows;
  pexa_scan::testing::add(rows, pexa_scan::testing::clock_screen(kJob));
  // Half after the third tap, half after the fourth, in id order every other one.
  for (int i = 0; i < 1'200; ++i)
    pexa_scan::testing::add(rows, pexa_scan::testing::shot_after_tap("p" + std::to_string(i) + ".jpg",
                                                                      i % 2 == 0 ? -50'000 + i * 10 : 5'000 + i * 10));
  ASSERT_NO_FATAL_FAILURE(scanned(rows));
  const auto reply = call("photo_sheet", R"({"job":11})");
  ASSERT_GT(reply["parts"].size(), 1u);
  std::size_t carried = 0;
  for (const auto& part : reply["parts"]) carried += part["falls"].size();
  EXPECT_EQ(carried, 2u);
  std::set<std::int64_t> taps;
  const auto whole = replies::sheet_of(reply);
  for (const auto& p : whole["photos"]["photos"]) {
    if (p["tapAtMs"].is_null()) continue;
    ASSERT_FALSE(p["falls"].is_null()) << p["id"];
    EXPECT_EQ(p["falls"]["tap"]["atMs"], p["tapAtMs"]) << p["id"];
    taps.insert(p["tapAtMs"].get<std::int64_t>());
  }
  EXPECT_EQ(taps.size(), 2u);

  for (const char* photo : {"p0.jpg", "p1199.jpg", "p601.jpg"}) {
    SCOPED_TRACE(photo);
    const auto before = call("photo_sheet", R"({"job":11})");
    const auto held = replies::parts_of(before);
    std::string named = R"({"job":11,"known":")" + before["digest"].get<std::string>() + R"(","parts":[)";
    for (const auto& [d, part] : held) named += (named.back() == '[' ? "\"" : ",\"") + d + "\"";
    EXPECT_EQ(call("hide_photos", std::string(R"({"job":11,"photos":[")") + photo + R"("]})")["outcome"], "done");
    const auto after = call("photo_sheet", named + "]}");
    std::size_t sent = 0;
    for (const auto& part : after["parts"]) sent += part["photos"].is_null() ? 0 : 1;
    EXPECT_LT(sent, after["parts"].size());
    EXPECT_EQ(replies::sheet_of(after, held), sheet());
  }
}

// A reply's rulers are written on a few threads where there are some hundreds: each is written once,
// in the first part whose photos carry it, and every photo gets its own back by its key.
TEST_F(Sheet, EveryPhotoGetsItsOwnRulerBackAmongHundreds) {
  constexpr std::size_t kPhotos = 1'800, kAPhotosRuler = 3;
  PhotoSheet sheet{pexa_scan::empty_sheet()};
  auto& photos = sheet.parts.photos.photos;
  photos.resize(kPhotos);
  for (std::size_t i = 0; i < kPhotos; ++i) {
    photos[i].id = "p" + std::to_string(10'000 + i) + ".jpg";
    // A photo's ruler is shared by the two photos after it, across a part's end too.
    const std::int64_t tap = kDay + static_cast<std::int64_t>(i / kAPhotosRuler) * 1'000;
    photos[i].tap_at_ms = tap;
    photos[i].falls = pexa_scan::assign::FallsDto{
        {pexa_scan::assign::FallsEdgeDto::Session{tap - 500}}, {tap, {}}, {pexa_scan::assign::FallsEdgeDto::Session{}}};
  }
  const auto text = reply_text(reply_for(sheet, std::nullopt, std::nullopt));
  ASSERT_TRUE(text.ok());
  const auto reply = nlohmann::json::parse(*text);
  ASSERT_GT(reply["parts"].size(), 1u);
  std::size_t carried = 0;
  for (const auto& part : reply["parts"]) carried += part["falls"].size();
  EXPECT_EQ(carried, kPhotos / kAPhotosRuler);
  const auto whole = replies::sheet_of(reply);
  ASSERT_EQ(whole["photos"]["photos"].size(), kPhotos);
  for (const auto& p : whole["photos"]["photos"]) {
    ASSERT_FALSE(p["falls"].is_null()) << p["id"];
    EXPECT_EQ(p["falls"]["tap"]["atMs"], p["tapAtMs"]) << p["id"];
    EXPECT_EQ(p["falls"]["before"]["atMs"], p["tapAtMs"].get<std::int64_t>() - 500) << p["id"];
  }
}

// This machine's binding in its own journal counts once the annex holds the walk-up as created,
// and only then.
TEST_F(WalkUpSheet, ThisMachinesBindingOfAWalkUpCountsOnceTheAnnexHoldsItCreated) {
  EXPECT_EQ(filed(), kProvisional) << "no binding anywhere";

  put_annex(pexa_store::annex_testing::awaiting(501));
  const pexa_store::BindingContext own{journal_dir, device, "person-1", kJob, 2};
  EXPECT_EQ(pexa_store::bind_created_walk_ups(roster_path, *key, account(), kJob, own, false, clock),
            (pexa_store::BindingPass{0, false}));
  ASSERT_TRUE(pexa_store::append_walk_up_binding(own, false, {pexa_scan::testing::kPhone, 4}, 501, clock));
  EXPECT_EQ(filed(), kProvisional) << "bound here, but the platform has not made the subject";

  put_annex(pexa_store::annex_testing::created(501));
  EXPECT_EQ(filed(), kIssued501);
  EXPECT_EQ(own_bindings().size(), 1u) << "bound already, so not again";
}

// A colleague's phone named the walk-up too. While the platform has not made the subject, every
// tap naming the walk-up holds the commit; once the annex holds it created, the commit check and
// the sheet each bind it into this machine's journal before they read, and it holds nothing more.
TEST_F(WalkUpSheet, TheCommitCheckAndTheSheetBindAWalkUpThePlatformCreated) {
  namespace fx = pexa_core::event::fixture;
  const std::string& phone = pexa_scan::testing::kPhone;
  ASSERT_NO_FATAL_FAILURE(tapped_by_a_colleague());

  put_annex(pexa_store::annex_testing::awaiting(501));
  EXPECT_EQ(blockers(), unbound);
  EXPECT_EQ(filed(), kProvisional);
  EXPECT_TRUE(own_bindings().empty()) << "nothing to bind before the platform made the subject";

  put_annex(pexa_store::annex_testing::created(501));
  EXPECT_EQ(blockers(), nlohmann::json::array());
  EXPECT_EQ(own_bindings(), (std::vector<pexa_core::event::LogEventKind>{fx::bound(phone, 4, 501)}));
  EXPECT_EQ(filed(), kIssued501);
  EXPECT_EQ(blockers(), nlohmann::json::array());
  EXPECT_EQ(own_bindings().size(), 1u) << "bound once";
}

// The same job where this machine has marked nothing, so it holds no journal of the job: the first
// placement read after the platform made the subject begins the journal, written as the person the
// member directory names for this machine in the job's studio, and binds the walk-up into it.
struct UnmarkedWalkUpSheet : WalkUpSheet {
  std::optional<pexa_standin::DirectoryService> service;

  UnmarkedWalkUpSheet() { marked = false; }

  void adjust(SetupSeams& seams) override {
    // One studio for the login, so the job's names are pulled for it.
    platform.set_studios("anna@studio.de", {55});
    service.emplace(standin, "/pexa/v1", "pexa.directory.request.1");
    seams.directory_settings = [this](const pexa_session::signin::SignInSettings&) {
      auto settings = pexa_session::directory::directory_settings_of(service->base() + "/client-pair");
      settings.keys = {{service->kid(), service->public_point()}};
      return settings;
    };
  }

  // The job's studio, as its names were pulled.
  std::int64_t studio() {
    const auto cache = pexa_store::read_roster_cache(roster_path, *key, account(), kJob);
    EXPECT_TRUE(cache && cache->studio);
    return cache && cache->studio ? *cache->studio : 0;
  }

  // Has the maker's service hand this machine a directory naming "p1" as a member of `in`.
  void hold_directory(std::int64_t in) {
    service->enroll(device);
    service->set_providers(R"([{"provider":"gotphoto","studios":[{"studio":)" + std::to_string(in) +
                           R"(,"members":[{"person_id":"p1","display_name":"Ann","removed_at_ms":null}]}]}])");
    service->set_issued_at(pexa_platform::wall_clock_ms().value());
    ASSERT_EQ(call("refresh_directory")["people"], 1);
  }
};

TEST_F(UnmarkedWalkUpSheet, AJobThisMachineNeverMarkedBeginsItsJournalToBindAWalkUp) {
  namespace fx = pexa_core::event::fixture;
  const std::string& phone = pexa_scan::testing::kPhone;
  ASSERT_NO_FATAL_FAILURE(tapped_by_a_colleague());
  put_annex(pexa_store::annex_testing::created(501));

  // Without a member directory nobody is known to begin the journal as: the walk-up waits.
  EXPECT_EQ(blockers(), unbound);
  EXPECT_FALSE(fs::exists(journal_dir / "journal.jsonl"));

  const std::int64_t in = studio();
  ASSERT_NO_FATAL_FAILURE(hold_directory(in));
  EXPECT_EQ(blockers(), nlohmann::json::array());
  EXPECT_EQ(own_bindings(), (std::vector<pexa_core::event::LogEventKind>{fx::bound(phone, 4, 501)}));
  const auto own = pexa_store::parse_journal(pexa_platform::read_file(journal_dir / "journal.jsonl").value());
  ASSERT_TRUE(own.header);
  EXPECT_EQ(own.header->device_id, device);
  EXPECT_EQ(own.header->studio_id, in);
  EXPECT_EQ(own.header->actor_id, "p1");
  EXPECT_EQ(filed(), kIssued501);
  EXPECT_EQ(own_bindings().size(), 1u) << "bound once";
}
}  // namespace
}  // namespace pexa_desktop::photos
