// An album's photos as a run takes them: listed until two listings agree (or the first agrees with
// a fresh prior listing), a fresh cached listing without a request, and the failures that stop the run for its own album only.
#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "photo/tests/synth.hpp"
#include "session/transport.hpp"
#include "tests/standin/standin.hpp"
#include "upload/run/run_albums.hpp"
#include "upload/survey/survey_files.hpp"
#include "upload/tests/run_fixtures.hpp"
#include "upload/tests/virtual_time.hpp"

namespace {

using namespace pexa_upload::engine;
using pexa_standin::Reply;
using pexa_standin::Step;
using virtual_time::SignedIn;
using virtual_time::VirtualClock;

constexpr std::int64_t kJob = 11;
constexpr std::int64_t kAlbum = 100;
const std::string kPath = "/v4/jobs/11/galleries/100/photos";

// One listing of the album: a page of its rows, by photo id, with their count, then the empty
// page that ends the walk.
void script_listing(pexa_standin::Standin& standin, const std::vector<std::string>& ids) {
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& id : ids) rows.push_back({{"id", id}, {"file_name", id + ".jpg"}, {"file_size", 10}, {"type", "individual"}});
  const std::string total = std::to_string(ids.size());
  standin.script("GET", kPath, Step::answer(Reply::json(200, rows.dump()).header("x-total-count", total)));
  standin.script("GET", kPath, Step::answer(Reply::json(200, "[]").header("x-total-count", total)));
}

// The listings begun: requests for the first page.
std::size_t listings(const pexa_standin::Standin& standin) {
  std::size_t n = 0;
  for (const auto& r : standin.log("GET", kPath))
    if (r.param("page") == "1") ++n;
  return n;
}

std::vector<std::string> ids_of(const std::vector<PhotoRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

const std::string kA = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kB = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const std::string kC = "16fd2706-8baf-433b-82eb-8c7fada847da";

struct Rig {
  pexa_standin::Standin standin;
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  pexa_session::transport::Transport transport = pexa_session::transport::Transport::make("pexa-test").value();
  NetworkPool pool{transport.api, 2};
  pexa_provider::GotPhoto provider{pexa_provider::gotphoto::endpoints(standin.url("/v4"))};
  std::shared_ptr<JobRun> run = std::make_shared<JobRun>(std::make_shared<RunRecord>());
  Requests requests{clock, Timing{}, std::make_shared<EngineLogin>("a", "t"), std::make_shared<SignedIn>(),
                    pool.exchange(), nullptr, run->record};

  Rig() { run->albums.seen.insert(kAlbum); }
  AlbumState state(bool settle, bool own) {
    return virtual_time::run_task<AlbumState>([&] {
      return album_state(AlbumContext{requests, provider, pexa_provider::JobRecord{kJob, "", "", {}, {}, {}, {}, {}},
                                      run->albums},
                         *run, kAlbum, settle, own);
    });
  }
  // The filing pass over the album, settling its listing.
  pexa_core::Result<AlbumPassReport, Halt> pass(asio::thread_pool& blocking, const AppendRunEvents& append, bool own) {
    return virtual_time::run_task<pexa_core::Result<AlbumPassReport, Halt>>([&] {
      return file_photos(AlbumContext{requests, provider, pexa_provider::JobRecord{kJob, "", "", {}, {}, {}, {}, {}},
                                      run->albums},
                         *run, blocking.get_executor(), append, kAlbum, true, own);
    });
  }
  // What is left, the job's albums on the platform being `by_key`; nothing is appended anywhere.
  pexa_core::Result<LeftToSendRead, Halt> left(asio::thread_pool& blocking, std::map<std::string, std::int64_t> by_key) {
    AppendRunEvents append = [](std::vector<Event>) -> asio::awaitable<std::optional<Halt>> { co_return std::nullopt; };
    return virtual_time::run_task<pexa_core::Result<LeftToSendRead, Halt>>([&] {
      return plan_left(AlbumContext{requests, provider, pexa_provider::JobRecord{kJob, "", "", {}, {}, {}, {}, {}},
                                    run->albums},
                       *run, blocking.get_executor(), append, by_key, std::nullopt);
    });
  }
};

// Appends each run event given it to `appended`, refusing none.
AppendRunEvents appending_to(std::vector<Event>& appended) {
  return [&appended](std::vector<Event> events) -> asio::awaitable<std::optional<Halt>> {
    for (auto& e : events) appended.push_back(std::move(e));
    co_return std::nullopt;
  };
}

// The filing pass over the album, its own, the platform listing `listed` alike twice; each event
// it appends is kept in `appended`.
pexa_core::Result<AlbumPassReport, Halt> pass_over_listing(Rig& rig, asio::thread_pool& blocking,
                                                           const std::vector<std::string>& listed,
                                                           std::vector<Event>& appended) {
  script_listing(rig.standin, listed);
  script_listing(rig.standin, listed);
  return rig.pass(blocking, appending_to(appended), true);
}

// A fresh folder for the run's plan, named for `tag`, holding a small JPEG under each name.
std::filesystem::path plan_folder(RunRecord& record, const std::string& tag, const std::vector<std::string>& names) {
  namespace fs = std::filesystem;
  namespace synth = pexa_photo::synth;
  const fs::path root = fs::temp_directory_path() / (tag + "_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  for (const auto& name : names) {
    synth::TiffSpec tiff;
    tiff.ifd0.entries = {synth::ascii(0x8298, "Studio, " + name)};
    std::ofstream(root / name, std::ios::binary) << synth::jpeg(synth::app1_exif(synth::tiff(tiff)));
  }
  record.plan.folder = root;
  return root;
}

TEST(AlbumState, ListingsUntilTwoAgree) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> listings;
    bool own;
    std::size_t requests;
    std::vector<std::int64_t> waits;
    std::optional<std::vector<std::string>> listed;  // none: not listed
    bool will_not_list;
  };
  const std::vector<Case> cases = {
      {"agree at once", {{kA}, {kA}}, true, 2, {}, std::vector<std::string>{kA}, false},
      {"a photo arrives between the first two",
       {{kA}, {kA, kB}, {kA, kB}},
       true,
       3,
       {2'000},
       std::vector<std::string>{kA, kB},
       false},
      {"never agree, own album", {{kA}, {kB}, {kC}, {kA}, {kB}}, true, 5, {2'000, 4'000, 8'000}, std::nullopt, true},
      {"never agree, another album", {{kA}, {kB}, {kC}, {kA}, {kB}}, false, 5, {2'000, 4'000, 8'000}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    for (const auto& l : c.listings) script_listing(rig.standin, l);
    const AlbumState got = rig.state(true, c.own);
    EXPECT_EQ(listings(rig.standin), c.requests);
    EXPECT_EQ(rig.clock->sleeps, c.waits);
    if (c.listed) {
      ASSERT_TRUE(std::holds_alternative<Listed>(got));
      EXPECT_EQ(ids_of(std::get<Listed>(got).rows), *c.listed);
      EXPECT_TRUE(rig.run->albums.settled_at.contains(kAlbum));
    } else if (c.will_not_list) {
      ASSERT_TRUE(std::holds_alternative<Halt>(got));
      EXPECT_EQ(std::get<Halt>(got), Halt(JobStop(JobStop::AlbumWillNotList{kAlbum})));
    } else {
      EXPECT_TRUE(std::holds_alternative<Nothing>(got));
    }
  }
}

// The run's own photos land while the album is listed: each ends its sending between two
// listings (during the walk of the earlier one), and the later listing shows it.
TEST(AlbumState, PhotosTheRunSendsMeanwhileAreNoDisagreement) {
  const std::string kD = "6ba7b810-9dad-41d1-80b4-00c04fd430c8";
  const std::string kE = "6ba7b811-9dad-41d1-80b4-00c04fd430c8";
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> listings;
    std::vector<std::string> sent_before;                     // sendings ended before the first listing
    std::vector<std::string> sending;                         // sendings going on all along
    std::map<std::size_t, std::vector<std::string>> landing;  // listing -> photos landed during it
    std::size_t requests;
    std::vector<std::int64_t> waits;
    std::optional<std::vector<std::string>> listed;  // none: will not list
  };
  const std::vector<Case> cases = {
      {"one of the run's photos lands during every listing",
       {{kA}, {kA, kB}, {kA, kB, kC}, {kA, kB, kC, kD}, {kA, kB, kC, kD, kE}},
       {},
       {},
       {{0, {kB}}, {1, {kC}}, {2, {kD}}, {3, {kE}}},
       2,
       {},
       std::vector<std::string>{kA, kB}},
      {"a sending not answered yet shows its photo", {{kA}, {kA, kB}}, {}, {kB}, {}, 2, {}, std::vector<std::string>{kA, kB}},
      {"someone else's photo arrives beside the run's",
       {{kA}, {kA, kB, kC}, {kA, kB, kC}},
       {},
       {},
       {{0, {kB}}},
       3,
       {2'000},
       std::vector<std::string>{kA, kB, kC}},
      {"the run's photo landed before the first listing yet shows only in the second",
       {{kA}, {kA, kB}, {kA, kB}},
       {kB},
       {},
       {},
       3,
       {2'000},
       std::vector<std::string>{kA, kB}},
      {"someone else's photos keep arriving",
       {{kA}, {kA, kB, kC}, {kA, kB, kC, kD}, {kA, kB, kE}, {kA, kB}},
       {},
       {},
       {{0, {kB}}},
       5,
       {2'000, 4'000, 8'000},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    JobRun& run = *rig.run;
    auto land = [&run](const std::string& photo) {
      sending_opens(run, "frame " + photo, kAlbum, photo + ".jpg", std::nullopt);
      sending_ends(run, "frame " + photo, photo);
    };
    for (const auto& photo : c.sent_before) land(photo);
    for (const auto& photo : c.sending) sending_opens(run, "frame " + photo, kAlbum, photo + ".jpg", std::nullopt);
    auto listing = std::make_shared<std::size_t>(0);
    rig.standin.on("GET", kPath, [&c, listing, land](const pexa_standin::Request& r) {
      const bool first_page = r.param("page") == "1";
      const std::size_t at = first_page ? (*listing)++ : *listing - 1;
      const auto& ids = c.listings.at(std::min(at, c.listings.size() - 1));
      nlohmann::json rows = nlohmann::json::array();
      for (const auto& id : ids)
        rows.push_back({{"id", id}, {"file_name", id + ".jpg"}, {"file_size", 10}, {"type", "individual"}});
      if (!first_page)
        if (auto landed = c.landing.find(at); landed != c.landing.end())
          for (const auto& photo : landed->second) land(photo);
      return Reply::json(200, first_page ? rows.dump() : "[]").header("x-total-count", std::to_string(ids.size()));
    });
    const AlbumState got = rig.state(true, true);
    EXPECT_EQ(listings(rig.standin), c.requests);
    EXPECT_EQ(rig.clock->sleeps, c.waits);
    if (c.listed) {
      ASSERT_TRUE(std::holds_alternative<Listed>(got));
      EXPECT_EQ(ids_of(std::get<Listed>(got).rows), *c.listed);
    } else {
      ASSERT_TRUE(std::holds_alternative<Halt>(got));
      EXPECT_EQ(std::get<Halt>(got), Halt(JobStop(JobStop::AlbumWillNotList{kAlbum})));
    }
  }
}

// Walks of the album's pages that do not add up: a photo arrived between two pages. One the run
// itself sent (its sending ended during the walk) does not use up one of the four walks.
TEST(AlbumState, AWalkUpsetByTheRunsOwnLandingIsWalkedAgain) {
  struct Case {
    const char* name;
    std::size_t upset;    // walks whose pages do not add up, from the first
    std::size_t landing;  // of them, those during which the run's own sending ended, from the first
    std::size_t walks;
    bool listed;
  };
  const std::vector<Case> cases = {
      {"someone else's photos keep arriving", 99, 0, 4, false},
      {"the run's photos land during the first four walks", 4, 4, 5, true},
      {"the run's photo lands once, someone else's keep arriving", 99, 1, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    JobRun& run = *rig.run;
    auto walk = std::make_shared<std::size_t>(0);
    rig.standin.on("GET", kPath, [&c, &run, walk](const pexa_standin::Request& r) {
      const bool first_page = r.param("page") == "1";
      const std::size_t at = first_page ? (*walk)++ : *walk - 1;
      nlohmann::json rows = nlohmann::json::array({{{"id", kA}, {"file_name", "a.jpg"}, {"file_size", 10}, {"type", "individual"}}});
      std::size_t total = 1;
      if (!first_page && at < c.upset) {
        total = 2;
        if (at < c.landing) {
          sending_opens(run, "frame " + std::to_string(at), kAlbum, "b.jpg", std::nullopt);
          sending_ends(run, "frame " + std::to_string(at), kB);
        }
      }
      return Reply::json(200, first_page ? rows.dump() : "[]").header("x-total-count", std::to_string(total));
    });
    const AlbumState got = rig.state(false, true);
    EXPECT_EQ(listings(rig.standin), c.walks);
    if (c.listed) {
      ASSERT_TRUE(std::holds_alternative<Unsettled>(got));
      EXPECT_EQ(ids_of(std::get<Unsettled>(got).rows), std::vector<std::string>{kA});
    } else {
      ASSERT_TRUE(std::holds_alternative<Halt>(got));
      EXPECT_EQ(std::get<Halt>(got), Halt(JobStop(JobStop::AlbumWillNotList{kAlbum})));
    }
  }
}

TEST(AlbumState, ACachedListingServesWhileFreshAndSettleOffListsOnce) {
  const std::int64_t freshness = Timing{}.freshness_ms;
  for (const auto& [age, requests] : std::vector<std::pair<std::int64_t, std::size_t>>{{freshness - 1, 0}, {freshness + 1, 1}}) {
    Rig rig;
    rig.run->albums.listing_cache[kAlbum] = {{PhotoRow{kA, "a.jpg", 10, {}, pexa_provider::PhotoType::Individual}},
                                            rig.clock->now - age};
    script_listing(rig.standin, {kB});
    const AlbumState got = rig.state(false, true);
    EXPECT_EQ(listings(rig.standin), requests) << age;
    if (requests == 0) EXPECT_EQ(ids_of(std::get<Listed>(got).rows), std::vector<std::string>{kA});
    else EXPECT_EQ(ids_of(std::get<Unsettled>(got).rows), std::vector<std::string>{kB});
  }
}

// A listing read before the run (the survey's) settles a first listing that agrees with it while
// it is fresh; a stale or differing one does not.
TEST(AlbumState, AFreshPriorListingThatAgreesSparesTheSecondListing) {
  const std::int64_t freshness = Timing{}.freshness_ms;
  struct Case {
    const char* name;
    std::string prior;
    std::int64_t age;
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {"agrees, exactly as old as the freshness", kA, freshness, 1},
      {"agrees, read in the future", kA, -5'000, 1},
      {"agrees, a millisecond too old", kA, freshness + 1, 2},
      {"differs", kB, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.run->albums.prior_listings[kAlbum] = {
        {PhotoRow{c.prior, c.prior + ".jpg", 10, {}, pexa_provider::PhotoType::Individual}}, rig.clock->now - c.age};
    script_listing(rig.standin, {kA});
    script_listing(rig.standin, {kA});
    const AlbumState got = rig.state(true, true);
    EXPECT_EQ(listings(rig.standin), c.requests);
    ASSERT_TRUE(std::holds_alternative<Listed>(got));
    EXPECT_EQ(ids_of(std::get<Listed>(got).rows), std::vector<std::string>{kA});
    EXPECT_TRUE(rig.run->albums.settled_at.contains(kAlbum));
  }
}

TEST(AlbumState, RefusalsStopTheRunForItsOwnAlbumOnly) {
  for (bool own : {true, false}) {
    Rig rig;
    rig.standin.script("GET", kPath, Step::answer(Reply::json(400, "{}")));
    const AlbumState got = rig.state(true, own);
    if (own) {
      ASSERT_TRUE(std::holds_alternative<Halt>(got));
      EXPECT_TRUE(std::holds_alternative<JobStop>(std::get<Halt>(got).arm));
    } else {
      EXPECT_TRUE(std::holds_alternative<Nothing>(got));
    }
  }
  // An album the run does not know and the platform does not have: listed empty.
  Rig rig;
  rig.run->albums.seen.clear();
  rig.standin.script("GET", "/v4/jobs/11/galleries/100", Step::answer(Reply::json(404, "{}")));
  const AlbumState got = rig.state(true, true);
  ASSERT_TRUE(std::holds_alternative<Listed>(got));
  EXPECT_TRUE(std::get<Listed>(got).rows.empty());
  EXPECT_EQ(rig.standin.count("GET", kPath), 0u);
  EXPECT_TRUE(rig.run->albums.gone.contains(kAlbum)) << "found missing";

  // Gone while it is listed: the album gone for the run's own album, an empty listing for another.
  for (bool own : {true, false}) {
    Rig listed;
    listed.standin.script("GET", kPath, Step::answer(Reply::json(404, "{}")));
    const AlbumState state = listed.state(true, own);
    if (own) {
      EXPECT_EQ(std::get<Halt>(state), Halt(Halt::AlbumMissing{}));
    } else {
      ASSERT_TRUE(std::holds_alternative<Listed>(state));
      EXPECT_TRUE(std::get<Listed>(state).rows.empty());
    }
  }
}

// The filing pass over an album whose settled listing lacks photos the ledger has there: one
// listed in another album the run holds has moved there; one listed nowhere is missing; one
// the run sent since the listing began is left alone; one in another album's ledger place that
// this album lists has moved here. Possible duplicates marked done are seen to while listed and
// handed back once gone. An album that will not read leaves frames held in no other album unplaced.
TEST(FilePhotos, FramesOfTheAlbumItNoLongerHolds) {
  const std::string kD = "6ba7b810-9dad-41d1-80b4-00c04fd430c8";
  const std::string kE = "6ba7b811-9dad-41d1-80b4-00c04fd430c8";
  const std::string kF = "6ba7b812-9dad-41d1-80b4-00c04fd430c8";
  constexpr std::int64_t kOther = 200;
  for (bool unreadable : {false, true}) {
    SCOPED_TRACE(unreadable ? "unreadable" : "settled");
    Rig rig;
    JobRun& run = *rig.run;
    {
      auto reading = run.record->ledger_lock();
      auto place = [&](const std::string& frame, const std::string& photo, std::int64_t album) {
        reading->frame_states[frame].copy = pexa_store::upload_ledger::FrameCopy{photo, frame + ".jpg", "s", album, {}, {}, {}, false};
      };
      place("listed", kA, kAlbum);
      place("moved away", kB, kAlbum);
      place("nowhere", kC, kAlbum);
      place("just sent", kD, kAlbum);
      place("moved here", kE, kOther);
      // Possible duplicates under names sent into this album: one marked done still listed, one
      // marked done the album no longer lists, one still open, and one marked done whose photo
      // the platform has already shown gone (settled: never handed back again).
      auto possible = [&](const std::string& frame, const std::string& photo) {
        reading->frame_states[frame].unconfirmed.push_back({frame + ".jpg", kAlbum, 1});
        return pexa_store::upload_ledger::FixEntry{frame, photo, frame + ".jpg", {}, {}, 0};
      };
      reading->done_fixes = {possible("dup still listed", kA), possible("dup gone", kC),
                             possible("dup settled", kF)};
      reading->seen.insert({"dup settled", kF});
      reading->open_fixes = {possible("dup open", kE)};
    }
    sending_opens(run, "just sent", kAlbum, "just sent.jpg", std::nullopt);
    keep_agreed_listing(run.held, kOther, {PhotoRow{kB, "b in other.jpg", 10, {}, pexa_provider::PhotoType::Individual}});
    if (unreadable) {
      // An earlier, unsettled listing still shows the listed frame's photo here.
      keep_listing(run.held, kAlbum, {PhotoRow{kA, "listed.jpg", 10, {}, pexa_provider::PhotoType::Individual}});
      rig.standin.script("GET", kPath, Step::answer(Reply::json(400, "{}")));
    } else {
      script_listing(rig.standin, {kA, kE});
      script_listing(rig.standin, {kA, kE});
    }
    std::vector<Event> appended;
    AppendRunEvents append = appending_to(appended);
    asio::thread_pool blocking{1};
    const auto report = rig.pass(blocking, append, false);
    blocking.join();
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(report->unreadable, unreadable);
    std::vector<std::string> moves, seen;
    for (const auto& e : appended) {
      if (e.kind == pexa_store::upload_ledger::Kind::FixSeen) {
        seen.push_back(e.frame + "=" + e.photo);
        continue;
      }
      ASSERT_EQ(e.kind, pexa_store::upload_ledger::Kind::Moved);
      moves.push_back(e.frame + " -> " + std::to_string(e.album) + " " + e.name + (e.adopted ? " adopted" : ""));
    }
    if (unreadable) {
      // Nothing listed this album anew: a photo held nowhere else leaves its frame unplaced,
      // whatever an earlier listing of this album showed.
      EXPECT_EQ(moves, (std::vector<std::string>{"moved away -> 200 b in other.jpg adopted"}));
      EXPECT_TRUE(report->missing.empty());
      EXPECT_EQ(run.unplaced, (std::set<std::string>{"listed", "nowhere"}));
      EXPECT_TRUE(seen.empty()) << "no settled listing: no fix is judged";
      EXPECT_TRUE(report->duplicates_gone.empty());
    } else {
      EXPECT_EQ(moves, (std::vector<std::string>{"moved away -> 200 b in other.jpg adopted",
                                                 "moved here -> 100 " + kE + ".jpg adopted"}));
      EXPECT_EQ(report->missing, std::vector<std::string>{"nowhere"});
      EXPECT_TRUE(run.unplaced.empty());
      EXPECT_EQ(seen, std::vector<std::string>{"dup still listed=" + kA});
      EXPECT_EQ(report->duplicates_gone, (std::vector<Vanished>{{"dup gone", kC, kAlbum}}));
    }
  }
}

// Frames still without a photo whose bytes an album the run read already lists are adopted as
// not ours by the pass over their album: "mine" of this album (its bytes listed in the other
// album), never "theirs" of the other album, nor a frame whose sending went on since the listing
// began. The album this pass listed joins the run's reads. With no album read at all, or none
// listing a photo a frame could take, the step appends nothing and hashes no file; no frame is ever adopted from its own album; and each album
// is searched as last listed.
TEST(FilePhotos, FramesWithoutAPhotoWhoseBytesAreListedAreAdopted) {
  namespace fs = std::filesystem;
  namespace ul = pexa_store::upload_ledger;
  constexpr std::int64_t kOther = 200;
  const fs::path root = fs::temp_directory_path() / ("file_photos_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  namespace synth = pexa_photo::synth;
  for (const char* name : {"mine.jpg", "theirs.jpg", "sending.jpg"}) {
    synth::TiffSpec tiff;
    tiff.ifd0.entries = {synth::ascii(0x8298, std::string("Studio, ") + name)};
    std::ofstream(root / name, std::ios::binary) << synth::jpeg(synth::app1_exif(synth::tiff(tiff)));
  }

  auto rig_for = [&](Rig& rig) {
    RunRecord& record = *rig.run->record;
    record.plan.folder = root;
    for (const auto& [name, album] : std::vector<std::pair<std::string, std::string>>{
             {"mine.jpg", "A"}, {"theirs.jpg", "B"}, {"sending.jpg", "A"}})
      record.plan.upload.frames.push_back(
          PlannedFrame{name, {1}, album, 0, pexa_provider::PhotoFormat::Jpeg, pexa_provider::FrameKind::Person});
    run_fixtures::index_frames(record);
    rig.run->album_ids = {{"a", kAlbum}, {"b", kOther}};
  };
  std::vector<Event> appended;
  std::size_t appends = 0;
  AppendRunEvents append = [&](std::vector<Event> events) -> asio::awaitable<std::optional<Halt>> {
    ++appends;
    for (auto& e : events) appended.push_back(std::move(e));
    co_return std::nullopt;
  };
  asio::thread_pool blocking{1};

  {
    Rig rig;
    rig_for(rig);
    JobRun& run = *rig.run;
    // The other album lists each frame's bytes under its name.
    std::vector<PhotoRow> other;
    for (const char* name : {"mine.jpg", "theirs.jpg", "sending.jpg"}) {
      auto digest = virtual_time::run_task<std::optional<FileDigest>>(
          [&] { return refresh_digests(blocking.get_executor(), run.record, name); });
      ASSERT_TRUE(digest);
      other.push_back(PhotoRow{run_fixtures::kPhotoIds[other.size()], name, digest->original.size, digest->original.crc,
                               pexa_provider::PhotoType::Individual});
    }
    run.held.read[kOther] = other;
    sending_opens(run, "sending.jpg", kAlbum, "sending.jpg", std::nullopt);
    script_listing(rig.standin, {kA});
    script_listing(rig.standin, {kA});
    const auto report = rig.pass(blocking, append, true);
    ASSERT_TRUE(report.ok());
    std::vector<Event> adopted;
    for (const auto& e : appended)
      if (e.kind == ul::Kind::Adopted) adopted.push_back(e);
    ASSERT_EQ(adopted.size(), 1u);
    EXPECT_EQ(adopted[0].frame, "mine.jpg");
    EXPECT_EQ(adopted[0].album, kOther);
    EXPECT_EQ(adopted[0].photo, other[0].id);
    EXPECT_EQ(adopted[0].name, "mine.jpg");
    EXPECT_EQ(adopted[0].ours, false);
    EXPECT_EQ(ids_of(run.held.read.at(kAlbum).list()), std::vector<std::string>{kA});
  }
  {
    Rig rig;
    rig_for(rig);
    appended.clear();
    appends = 0;
    const auto halt = virtual_time::run_task<std::optional<Halt>>([&] {
      return adopt_listed(*rig.run, blocking.get_executor(), append, [](const PlannedFrame&) { return 1; });
    });
    EXPECT_FALSE(halt);
    EXPECT_TRUE(appended.empty());
    EXPECT_TRUE(rig.run->record->kept.empty()) << "no file hashed";
  }
  {
    // Albums read that list no photo a frame could take (none at all, only photos the ledger
    // owns, only photos of no known kind) adopt nothing and hash no file either; one photo open
    // to adoption, though of no frame's bytes, has the frames without a photo hashed to look,
    // though the others have one; with every frame filed, none is.
    struct Case {
      const char* what;
      std::vector<PhotoRow> listed;
      bool owned;  // the ledger owns the listed photos
      bool hashed;
      std::vector<std::string> filed = {};  // frames the ledger has a photo of
    };
    const auto photo = [](std::size_t id, pexa_provider::PhotoType type) {
      return PhotoRow{run_fixtures::kPhotoIds[id], "someone.jpg", 7, 7, type};
    };
    const std::vector<Case> cases{
        {"an empty listing", {}, false, false},
        {"the ledger's own photos", {photo(0, pexa_provider::PhotoType::Individual)}, true, false},
        {"photos of no known kind", {photo(1, pexa_provider::PhotoType::Other)}, false, false},
        {"a photo open to adoption", {photo(2, pexa_provider::PhotoType::Individual)}, false, true},
        {"a photo open to adoption, the first frames filed", {photo(2, pexa_provider::PhotoType::Individual)}, false,
         true, {"mine.jpg", "theirs.jpg"}},
        {"a photo open to adoption, every frame filed", {photo(2, pexa_provider::PhotoType::Individual)}, false, false,
         {"mine.jpg", "theirs.jpg", "sending.jpg"}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      Rig rig;
      rig_for(rig);
      appended.clear();
      rig.run->held.read[kOther] = c.listed;
      {
        auto reading = rig.run->record->ledger_lock();
        if (c.owned)
          for (const auto& row : c.listed) reading->photos.insert(row.id);
        for (std::size_t i = 0; i < c.filed.size(); ++i) {
          const std::string id = "filed-" + c.filed[i];
          reading->frame_states[c.filed[i]].copy = ul::FrameCopy{id, c.filed[i], "sha", kAlbum, {}, {}, {}, false};
          reading->photos.insert(id);
        }
      }
      const auto halt = virtual_time::run_task<std::optional<Halt>>([&] {
        return adopt_listed(*rig.run, blocking.get_executor(), append, [](const PlannedFrame&) { return 1; });
      });
      EXPECT_FALSE(halt);
      EXPECT_TRUE(appended.empty());
      EXPECT_EQ(!rig.run->record->kept.empty(), c.hashed);
    }
  }
  {
    // The search never looks in a frame's own album, though a photo there holds its bytes under
    // its name and lies in the lower album: "mine" (of A) is adopted from B, "theirs" (of B) from A.
    Rig rig;
    rig_for(rig);
    JobRun& run = *rig.run;
    appended.clear();
    std::map<std::string, FileDigest> digests;
    for (const char* name : {"mine.jpg", "theirs.jpg"}) {
      auto digest = virtual_time::run_task<std::optional<FileDigest>>(
          [&] { return refresh_digests(blocking.get_executor(), run.record, name); });
      ASSERT_TRUE(digest);
      digests.emplace(name, *digest);
    }
    auto row = [&](std::size_t id, const std::string& name) {
      return PhotoRow{run_fixtures::kPhotoIds[id], name, digests.at(name).original.size, digests.at(name).original.crc,
                      pexa_provider::PhotoType::Individual};
    };
    run.held.read[kAlbum] = {row(0, "mine.jpg"), row(1, "theirs.jpg")};
    run.held.read[kOther] = {row(2, "mine.jpg")};
    const auto halt = virtual_time::run_task<std::optional<Halt>>([&] {
      return adopt_listed(run, blocking.get_executor(), append, [](const PlannedFrame&) { return 1; });
    });
    EXPECT_FALSE(halt);
    std::vector<std::string> adopted;
    for (const auto& e : appended)
      if (e.kind == ul::Kind::Adopted) adopted.push_back(e.frame + " from " + std::to_string(e.album) + " " + e.photo);
    EXPECT_EQ(adopted, (std::vector<std::string>{"mine.jpg from 200 " + run_fixtures::kPhotoIds[2],
                                                 "theirs.jpg from 100 " + run_fixtures::kPhotoIds[1]}));

    // Albums are searched as last listed: a pass's listing of B that no longer shows "mine"'s
    // photo stands over the run's read of B, and one of A that shows "theirs"'s bytes anew counts
    // though the run's read had nothing of A.
    appended.clear();
    run.held.read.erase(kAlbum);
    keep_listing(run.held, kOther, {});
    keep_listing(run.held, kAlbum, {row(3, "theirs.jpg")});
    const auto again = virtual_time::run_task<std::optional<Halt>>([&] {
      return adopt_listed(run, blocking.get_executor(), append, [](const PlannedFrame&) { return 1; });
    });
    EXPECT_FALSE(again);
    adopted.clear();
    for (const auto& e : appended)
      if (e.kind == ul::Kind::Adopted) adopted.push_back(e.frame + " from " + std::to_string(e.album) + " " + e.photo);
    EXPECT_EQ(adopted, std::vector<std::string>{"theirs.jpg from 100 " + run_fixtures::kPhotoIds[3]});
  }
  blocking.join();
  fs::remove_all(root);
}

// After a change of album scheme the plan's album name is not on the platform, and its people's
// photos stand in the albums they were left in (two in one, one in another), as does an earlier
// group photo: a group photo goes into the album that holds most of the name's people, not after
// the earlier group photo.
TEST(PlanLeft, GroupPhotosFollowTheirPeopleIntoTheAlbumHoldingMostOfThem) {
  namespace ul = pexa_store::upload_ledger;
  constexpr std::int64_t kMost = 200, kFewer = 300;
  Rig rig;
  JobRun& run = *rig.run;
  RunRecord& record = *run.record;
  record.plan.upload.one_album = "Everyone";
  const std::vector<std::pair<std::string, pexa_provider::FrameKind>> frames = {
      {"p1.jpg", pexa_provider::FrameKind::Person}, {"p2.jpg", pexa_provider::FrameKind::Person},
      {"p3.jpg", pexa_provider::FrameKind::Person}, {"g0.jpg", pexa_provider::FrameKind::Group},
      {"g1.jpg", pexa_provider::FrameKind::Group}};
  std::vector<std::string> names;
  for (const auto& [name, kind] : frames) {
    names.push_back(name);
    record.plan.upload.frames.push_back(PlannedFrame{name, {}, "Class A", 0, pexa_provider::PhotoFormat::Jpeg, kind});
  }
  const std::filesystem::path root = plan_folder(record, "plan_left", names);
  run_fixtures::index_frames(record);
  asio::thread_pool blocking{1};
  // Where the earlier scheme left each photo but the new group photo's.
  const std::map<std::string, std::int64_t> left_in = {
      {"p1.jpg", kMost}, {"p2.jpg", kMost}, {"p3.jpg", kFewer}, {"g0.jpg", kFewer}};
  std::map<std::int64_t, nlohmann::json> rows;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto album = left_in.find(frames[i].first);
    if (album == left_in.end()) continue;
    auto digest = virtual_time::run_task<std::optional<FileDigest>>(
        [&] { return refresh_digests(blocking.get_executor(), run.record, frames[i].first); });
    ASSERT_TRUE(digest);
    const std::string& photo = run_fixtures::kPhotoIds[i];
    record.ledger_lock()->frame_states[frames[i].first].copy =
        ul::FrameCopy{photo, frames[i].first, digest->sha256, album->second, {}, {}, {}, true};
    const bool group = frames[i].second == pexa_provider::FrameKind::Group;
    const nlohmann::json row = {
        {"id", photo}, {"file_name", frames[i].first}, {"file_size", 10}, {"type", group ? "group" : "individual"}};
    rows[album->second].push_back(row);
  }
  for (const auto& [album, listed] : rows) {
    run.albums.seen.insert(album);
    const std::string path = "/v4/jobs/11/galleries/" + std::to_string(album) + "/photos";
    const std::string total = std::to_string(listed.size());
    for (int twice = 0; twice < 2; ++twice) {
      rig.standin.script("GET", path, Step::answer(Reply::json(200, listed.dump()).header("x-total-count", total)));
      rig.standin.script("GET", path, Step::answer(Reply::json(200, "[]").header("x-total-count", total)));
    }
  }
  const auto left = rig.left(blocking, {});
  blocking.join();
  std::filesystem::remove_all(root);
  ASSERT_TRUE(left.ok());
  EXPECT_EQ(run.group_album_ids, (std::map<std::string, std::int64_t>{{"class a", kMost}}));
  const PlannedFrame& group = record.plan.upload.frames.back();
  EXPECT_EQ(planned_album(run, group), kMost);
}

// A person's photo planned into an album for everyone stops the run, naming the album as the
// platform names it rather than as the plan spells it.
TEST(PlanLeft, AnAlbumForEveryoneIsNamedAsThePlatformNamesIt) {
  Rig rig;
  JobRun& run = *rig.run;
  RunRecord& record = *run.record;
  const std::filesystem::path root = plan_folder(record, "for_everyone", {"p1.jpg"});
  record.plan.upload.frames.push_back(
      PlannedFrame{"p1.jpg", {1}, "Class A", 0, pexa_provider::PhotoFormat::Jpeg, pexa_provider::FrameKind::Person});
  run_fixtures::index_frames(record);
  run.albums.names[kAlbum] = "CLASS A";
  run.albums.for_everyone.insert(kAlbum);
  script_listing(rig.standin, {kA});
  script_listing(rig.standin, {kA});
  asio::thread_pool blocking{1};
  const auto left = rig.left(blocking, {{"class a", kAlbum}});
  blocking.join();
  std::filesystem::remove_all(root);
  ASSERT_TRUE(left.ok());
  EXPECT_EQ(left->into_album_for_everyone, std::vector<std::string>{"CLASS A"});
}

}  // namespace

namespace {
// A plan of person frames (name, album name), each a small JPEG in a fresh folder named for
// `tag`, whose album names lower-case to "a", the album `kAlbum`.
void plan_in_album(Rig& rig, const std::string& tag, const std::vector<std::pair<std::string, std::string>>& frames) {
  RunRecord& record = *rig.run->record;
  std::vector<std::string> names;
  for (const auto& [name, unused] : frames) names.push_back(name);
  plan_folder(record, tag, names);
  for (const auto& [name, album] : frames)
    record.plan.upload.frames.push_back(
        PlannedFrame{name, {1}, album, 0, pexa_provider::PhotoFormat::Jpeg, pexa_provider::FrameKind::Person});
  run_fixtures::index_frames(record);
  rig.run->album_ids = {{"a", kAlbum}};
}

TEST(FilePhotos, AFrameWhoseAlbumIsSpeltInOtherLetterCaseIsNamedToo) {
  namespace fs = std::filesystem;
  namespace ul = pexa_store::upload_ledger;
  asio::thread_pool blocking{1};
  Rig rig;
  RunRecord& record = *rig.run->record;
  plan_in_album(rig, "probe_case", {{"mine.jpg", "A"}, {"theirs.jpg", "a"}});
  std::vector<Event> appended;
  ASSERT_TRUE(pass_over_listing(rig, blocking, {}, appended).ok());
  std::vector<std::string> named;
  for (const auto& e : appended)
    if (e.kind == ul::Kind::Named) named.push_back(e.frame + "=" + e.name);
  EXPECT_EQ(named, (std::vector<std::string>{"mine.jpg=mine.jpg", "theirs.jpg=theirs.jpg"}));
  blocking.join();
  fs::remove_all(record.plan.folder);
}

// A filing pass reads the bytes only of the frames it may still file or adopt: a frame filed in
// the album under the name the listing shows is left as it stands, its file not read, while a
// new frame beside it is named as before.
TEST(FilePhotos, AFrameFiledAsTheListingShowsIsNotReadAgain) {
  namespace fs = std::filesystem;
  namespace ul = pexa_store::upload_ledger;
  asio::thread_pool blocking{1};
  Rig rig;
  RunRecord& record = *rig.run->record;
  plan_in_album(rig, "probe_filed", {{"filed.jpg", "A"}, {"new.jpg", "A"}});
  {
    auto reading = record.reading.lock();
    auto& filed = reading->frame_states["filed.jpg"];
    filed.copy = ul::FrameCopy{kA, kA + ".jpg", "sha", kAlbum, {}, {}, {}, false};
    filed.named = ul::Named{kA + ".jpg", kAlbum, false};
  }
  std::vector<Event> appended;
  ASSERT_TRUE(pass_over_listing(rig, blocking, {kA}, appended).ok());
  std::vector<std::string> events;
  for (const auto& e : appended)
    if (e.kind != ul::Kind::Stored) events.push_back(std::string(ul::kind_name(e.kind)) + " " + e.frame + "=" + e.name);
  EXPECT_EQ(events, std::vector<std::string>{"named new.jpg=new.jpg"});
  EXPECT_TRUE(record.kept.contains("new.jpg"));
  EXPECT_FALSE(record.kept.contains("filed.jpg")) << "the filed frame's file is not read";
  blocking.join();
  fs::remove_all(record.plan.folder);
}

// The run's album names sorted by the platform's albums: found ones become the run's album ids,
// those to be made wait, the rest are unfound; each call replaces what the last one left.
TEST(FramesGather, SortsTheAlbumNamesIntoFoundToMakeAndUnfound) {
  auto run_over = [](std::vector<std::optional<std::string>> albums) {
    auto record = std::make_shared<RunRecord>();
    record->plan.upload.one_album = "Staff";
    for (std::size_t i = 0; i < albums.size(); ++i)
      record->plan.upload.frames.push_back(PlannedFrame{"f" + std::to_string(i) + ".jpg", {1}, albums[i], 0,
                                                        pexa_provider::PhotoFormat::Jpeg, pexa_provider::FrameKind::Person});
    run_fixtures::index_frames(*record);
    return std::make_shared<JobRun>(record);
  };
  using Ids = std::map<std::string, std::int64_t>;
  using Unfound = std::map<std::string, std::string>;
  {
    auto run = run_over({"Class A", "class a", std::nullopt, "3A/3B", "Gone"});
    run->albums_to_make = {"class a", "staff", "3a/3b"};
    run->album_ids = {{"old", 1}};
    run->albums_unfound = {{"old", "Old"}};
    EXPECT_FALSE(frames_gather(*run, {{"class a", 10}, {"3a-3b", 12}, {"other", 13}}));
    EXPECT_EQ(run->album_ids, (Ids{{"class a", 10}, {"3a/3b", 12}}));
    EXPECT_EQ(run->albums_to_make, std::set<std::string>{"staff"});
    EXPECT_EQ(run->albums_unfound, (Unfound{{"gone", "Gone"}}));
  }
  {
    auto run = run_over({"Class A", std::nullopt});
    run->album_ids = {{"class a", 10}};
    EXPECT_FALSE(frames_gather(*run, {}));
    EXPECT_TRUE(run->album_ids.empty());
    EXPECT_EQ(run->albums_unfound, (Unfound{{"class a", "Class A"}, {"staff", "Staff"}}));
  }
  {
    // A person's photo bound for an album for everyone: the stop, and what was found stays removed.
    auto run = run_over({"Class A", "Everyone"});
    run->albums_to_make = {"class a", "everyone"};
    run->albums.for_everyone = {20};
    run->album_ids = {{"old", 1}};
    EXPECT_EQ(frames_gather(*run, {{"class a", 10}, {"everyone", 20}}),
              Halt(JobStop(JobStop::IntoAlbumForEveryone{{"everyone"}})));
    EXPECT_EQ(run->album_ids, (Ids{{"old", 1}}));
    EXPECT_TRUE(run->albums_to_make.empty());
  }
}

}  // namespace

namespace {

// A pass over an album: a plan frame whose photo the ledger has elsewhere but this album lists
// has moved here, adopted only when its plan sends it to another album; and every plan album name
// that resolves to the album gives its frames their names here.
TEST(FilePhotos, APhotoMovedHereAndEveryNameThatLeadsHere) {
  namespace ul = pexa_store::upload_ledger;
  Rig rig;
  JobRun& run = *rig.run;
  RunRecord& record = *run.record;
  const std::vector<std::string> names = {"p.jpg", "q.jpg", "n1.jpg", "n2.jpg"};
  const std::filesystem::path root = plan_folder(record, "names_lead_here", names);
  auto frame = [](std::string name, std::string album) {
    return PlannedFrame{std::move(name), {1}, std::move(album), 0, pexa_provider::PhotoFormat::Jpeg,
                        pexa_provider::FrameKind::Person};
  };
  record.plan.upload.frames = {frame("p.jpg", "A"), frame("q.jpg", "B"), frame("n1.jpg", "3A/3B"),
                               frame("n2.jpg", "3a-3b")};
  run_fixtures::index_frames(record);
  run.album_ids = {{"a", kAlbum}, {"b", 300}, {"3a/3b", kAlbum}, {"3a-3b", kAlbum}};
  {
    auto reading = record.ledger_lock();
    reading->frame_states["p.jpg"].copy = ul::FrameCopy{kA, "p.jpg", "s", 200, {}, {}, {}, false};
    reading->frame_states["q.jpg"].copy = ul::FrameCopy{kB, "q.jpg", "s", 200, {}, {}, {}, false};
  }
  script_listing(rig.standin, {kA, kB});
  script_listing(rig.standin, {kA, kB});
  std::vector<Event> appended;
  AppendRunEvents append = [&](std::vector<Event> events) -> asio::awaitable<std::optional<Halt>> {
    auto reading = record.ledger_lock();
    for (auto& e : events) {
      reading->apply(e, 1);
      appended.push_back(std::move(e));
    }
    co_return std::nullopt;
  };
  asio::thread_pool blocking{1};
  const auto report = rig.pass(blocking, append, true);
  blocking.join();
  std::filesystem::remove_all(root);
  ASSERT_TRUE(report.ok());
  std::vector<std::string> lines;
  for (const auto& e : appended)
    if (e.kind == ul::Kind::Moved || e.kind == ul::Kind::Named)
      lines.push_back(std::string(e.kind == ul::Kind::Moved ? "moved " : "named ") + e.frame + " " +
                      std::to_string(e.album) + (e.adopted ? " adopted" : ""));
  EXPECT_EQ(lines, (std::vector<std::string>{"moved p.jpg 100", "moved q.jpg 100 adopted", "named n1.jpg 100",
                                             "named n2.jpg 100"}));
}

// The names a pass files into its album are those whose key has the album's id, in the plan's order
// of the names (not their keys' order), each with every frame of its key whatever its letter case,
// and then those whose key has no id but has the album as its group album; a name whose key has
// another album's id is filed there.
TEST(FilePhotos, TheNamesFiledHereAreThoseWhoseIdOrGroupAlbumIsThisOne) {
  namespace ul = pexa_store::upload_ledger;
  Rig rig;
  JobRun& run = *rig.run;
  RunRecord& record = *run.record;
  const std::vector<std::string> files = {"b.jpg", "c.jpg", "a.jpg", "g.jpg", "b2.jpg"};
  const std::filesystem::path root = plan_folder(record, "names_by_id", files);
  auto frame = [](std::string name, std::string album) {
    return PlannedFrame{std::move(name), {1}, std::move(album), 0, pexa_provider::PhotoFormat::Jpeg,
                        pexa_provider::FrameKind::Person};
  };
  record.plan.upload.frames = {frame("b.jpg", "Zebra"), frame("c.jpg", "Cedar"), frame("a.jpg", "Apple"),
                               frame("g.jpg", "Group"), frame("b2.jpg", "ZEBRA")};
  run_fixtures::index_frames(record);
  run.album_ids = {{"apple", kAlbum}, {"cedar", 300}, {"zebra", kAlbum}};
  run.group_album_ids = {{"group", kAlbum}};
  script_listing(rig.standin, {});
  script_listing(rig.standin, {});
  std::vector<Event> appended;
  asio::thread_pool blocking{1};
  const auto report = rig.pass(blocking, appending_to(appended), true);
  blocking.join();
  std::filesystem::remove_all(root);
  ASSERT_TRUE(report.ok());
  std::vector<std::string> named;
  for (const auto& e : appended)
    if (e.kind == ul::Kind::Named) named.push_back(e.frame + " " + std::to_string(e.album));
  EXPECT_EQ(named, (std::vector<std::string>{"b.jpg 100", "b2.jpg 100", "a.jpg 100", "g.jpg 100"}));
}

}  // namespace
