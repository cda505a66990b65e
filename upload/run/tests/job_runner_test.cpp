// The real run of a queued job against the stand-in platform: committed photos (their codes in
// the headers), two albums (one there, one the run makes), people with one or two passwords and
// a group photo.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "photo/tests/synth.hpp"
#include "platform/file.hpp"
#include "session/transport.hpp"
#include "tests/standin/platform.hpp"
#include "tests/standin/survey.hpp"
#include "tests/standin/uploads.hpp"
#include "upload/board/engine_reading.hpp"
#include "upload/run/runner.hpp"
#include "upload/ledger/confirmed_file.hpp"
#include "upload/ledger/digests_file.hpp"
#include "upload/run/job_runner.hpp"
#include "upload/press/press_steps.hpp"
#include "core/crypto.hpp"
#include "core/file_stamp.hpp"
#include "platform/faults.hpp"
#include "platform/photo_file.hpp"
#include "upload/survey/steps.hpp"

namespace {

using namespace pexa_upload::engine;
namespace ul = pexa_store::upload_ledger;
namespace fs = std::filesystem;
namespace synth = pexa_photo::synth;
using pexa_provider::FrameKind;
using pexa_provider::PlannedFrame;

constexpr std::int64_t kJob = 11;
constexpr std::int64_t kAccount = 42;

class Signing final : public SigningIn {
 public:
  std::optional<Bearer> bearer() override { return Bearer{"42", "t1"}; }
  std::optional<std::string> phase() override { return std::string("42"); }
  asio::awaitable<void> usable_session(std::int64_t) override { co_return; }
};

// What a run's end says, for a failure's message.
std::string told(const RunEnd& end) {
  std::string out = "arm " + std::to_string(end.index());
  if (const auto* stopped = std::get_if<run_end::Stopped>(&end)) {
    out += " stop " + std::to_string(stopped->stop.arm.index());
    if (const auto* refused = std::get_if<JobStop::Refused>(&stopped->stop.arm))
      out += " refused " + std::to_string(static_cast<int>(refused->error.kind)) + " " + std::to_string(refused->error.status);
  }
  if (const auto* finished = std::get_if<run_end::Finished>(&end))
    for (const auto& [frame, why] : finished->settled) out += " " + frame + ":" + std::to_string(static_cast<int>(why.arm));
  if (const auto* finished = std::get_if<run_end::Finished>(&end))
    for (const auto& frame : finished->recheck) out += " recheck " + frame;
  if (const auto* halted = std::get_if<run_end::Halted>(&end)) out += " halt " + std::to_string(halted->halt.arm.index());
  return out;
}

// A committed JPEG: the person's code in its IFD0 Copyright.
std::string committed_jpeg(const std::string& code, int n) {
  synth::TiffSpec t;
  t.ifd0.entries = {synth::ascii(0x8298, "CODE=" + code), synth::ascii(0x010E, "frame " + std::to_string(n))};
  return synth::jpeg(synth::app1_exif(synth::tiff(t)));
}
// A committed PNG: the code in its eXIf chunk's Copyright.
std::string committed_png(const std::string& code, int n) {
  synth::TiffSpec t;
  t.ifd0.entries = {synth::ascii(0x8298, "CODE=" + code), synth::ascii(0x010E, "frame " + std::to_string(n))};
  return synth::png(synth::png_chunk("eXIf", synth::tiff(t)));
}

struct Person {
  std::int64_t subject = 0;
  std::vector<std::int64_t> passwords;
};

// The stand-in with the job's albums, photos and passwords; a job folder pressed once.
struct Rig {
  pexa_standin::Standin standin;
  pexa_standin::Platform platform{standin};
  pexa_standin::SurveyReads reads{standin, kJob, kAccount};
  pexa_standin::Galleries galleries{standin, kJob};
  pexa_standin::Uploads uploads{standin};
  std::int64_t class1 = galleries.add("Class 1");
  pexa_standin::AlbumPhotos album_photos{standin, uploads, kJob, {100, 101, 102}};
  std::vector<Person> people;
  std::unique_ptr<pexa_standin::Passwords> passwords;
  pexa_session::transport::Transport transport = pexa_session::transport::Transport::make("pexa-test").value();
  fs::path dir = *pexa_platform::create_temp_directory("job-runner-");
  fs::path shoot = dir / "shoot";
  fs::path scans = dir / "Scans";
  fs::path scan_dir = scans / "42" / std::to_string(kJob);
  ConfirmedPlan plan;
  std::shared_ptr<Uploads> engine = std::make_shared<Uploads>(scans);
  asio::thread_pool blocking{2};
  asio::thread_pool runtime{4};

  Rig() {
    platform.accept_token("t1", "42");  // the bearer `Signing` hands out
    // Eight people of two classes; the first has two passwords.
    std::vector<pexa_standin::StandinCode> codes;
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 8; ++i) {
      Person p{1000 + i, {1 + i}};
      if (i == 0) p.passwords.push_back(20);
      for (auto id : p.passwords) {
        codes.push_back({id, p.subject, "c" + std::to_string(id), true});
        ids.push_back(id);
      }
      people.push_back(std::move(p));
    }
    platform.set_codes(kJob, codes);
    passwords = std::make_unique<pexa_standin::Passwords>(standin, uploads, ids);

    // Nineteen photos of people (every third a PNG), two or three of each, and one group photo.
    fs::create_directories(shoot);
    plan.folder = shoot;
    plan.upload.job = kJob;
    plan.upload.one_album = "Everyone";
    std::map<std::string, std::uint32_t> order;
    for (int n = 1; n <= 19; ++n) {
      const Person& p = people[(n - 1) % people.size()];
      const bool png = n % 3 == 0;
      const std::string name = "IMG_" + std::string(n < 10 ? "0" : "") + std::to_string(n) + (png ? ".png" : ".jpg");
      const std::string album = p.subject < 1004 ? "Class 1" : "Class 2";
      const std::string code = "c" + std::to_string(p.passwords.front());
      EXPECT_TRUE(pexa_platform::replace_file(shoot / name, png ? committed_png(code, n) : committed_jpeg(code, n)).ok());
      PlannedFrame f{name, p.passwords, album, ++order[album],
                     png ? pexa_provider::PhotoFormat::Png : pexa_provider::PhotoFormat::Jpeg, FrameKind::Person};
      plan.upload.frames.push_back(std::move(f));
    }
    EXPECT_TRUE(pexa_platform::replace_file(shoot / "GROUP.jpg", synth::copyright_jpeg("Studio")).ok());
    plan.upload.frames.push_back(PlannedFrame{"GROUP.jpg", {}, "Class 1", ++order["Class 1"],
                                              pexa_provider::PhotoFormat::Jpeg, FrameKind::Group});
  }
  ~Rig() {
    runtime.join();
    blocking.join();
    fs::remove_all(dir);
  }

  // The press: "begun" and "planned" in the ledger, the confirmed plan beside it.
  std::uint32_t press() {
    fs::create_directories(scan_dir);
    PressRows rows;
    for (const auto& p : people)
      for (auto id : p.passwords) rows.subjects.push_back({id, p.subject});
    auto pressed = record_press(*engine->ledger_for(scan_dir), plan.upload.frames.size(), rows, now_ms());
    EXPECT_TRUE(pressed.ok());
    plan.press = *pressed;
    EXPECT_TRUE(write_confirmed(scan_dir, plan).ok());
    return *pressed;
  }

  // What the run told the engine.
  std::mutex told_lock;
  std::set<std::string> settled, taken;
  std::map<std::string, std::uint64_t> handed;  // the most of each frame's body told gone
  std::size_t began = 0;
  std::optional<StartedShown> shown;
  std::optional<pexa_provider::QuotaRecord> room_told;  // the account's room as the board was told it
  std::size_t read_before_start = 0;  // first pages of "Class 1" listed before anything was sent
  // Called as a frame's photo is taken, before the run goes on with it.
  std::function<void(const std::string& frame)> on_taken;
  // Called as the platform asks the uploads to wait, with the instant the wait ends.
  std::function<void(std::int64_t until_ms)> on_wait;
  // The run tells the engine's reading what it does, as the queue's runner has it tell the board.
  bool board = false;
  RunWatch watch() {
    RunWatch w;
    w.began = [this](const JobRun& run) { began = run.frames().size(); };
    w.before_start = [this](std::uint64_t, const std::optional<pexa_provider::QuotaRecord>& room) {
      room_told = room;
      for (const auto& r : standin.log("GET", "/v4/jobs/" + std::to_string(kJob) + "/galleries/" + std::to_string(class1) + "/photos"))
        if (r.param("page") == "1") ++read_before_start;
    };
    w.board.left_queue = [this](const std::string& frame) {
      std::lock_guard hold(told_lock);
      settled.insert(frame);
    };
    w.sending = [this](const std::string& frame, std::uint64_t) -> SendingWatch {
      SendingWatch s;
      s.handed = [this, frame](std::uint64_t bytes) {
        std::lock_guard hold(told_lock);
        handed[frame] = std::max(handed[frame], bytes);
      };
      s.ended = [this, frame](bool landed) {
        {
          std::lock_guard hold(told_lock);
          if (landed) taken.insert(frame);
        }
        if (landed && on_taken) on_taken(frame);
      };
      return s;
    };
    w.started = [this](const StartedShown& s) {
      std::lock_guard hold(told_lock);
      shown = s;
    };
    w.asked_to_wait = [this](std::int64_t until_ms) {
      if (on_wait) on_wait(until_ms);
    };
    return w;
  }

  RunEnd run(std::optional<std::uint32_t> press, std::optional<CarriedReading> carried = std::nullopt) {
    NetworkPool pool(transport.api, 4);
    RunnerDeps deps;
    deps.blocking = blocking.get_executor();
    deps.engine = engine;
    deps.clock = system_clock();
    deps.timing = Timing{50, 10, 100, 100, 300'000};
    deps.signing = std::make_shared<Signing>();
    deps.login = EngineLogin::fresh_login(*deps.signing, "42");
    deps.exchange = pool.exchange();
    deps.post = post_on(pool, transport.transfers);
    deps.provider = std::make_shared<pexa_provider::GotPhoto>(pexa_provider::gotphoto::endpoints(standin.url("/v4")));
    deps.account = kAccount;
    deps.watch = board ? pexa_upload::board::board_watch(engine, kJob, watch()) : watch();
    RunInput input;
    input.job = kJob;
    input.press = press;
    input.job_list = {pexa_provider::JobRecord{kJob, "Spring", "", {}, {}, {}, {}, {}}};
    input.scan_dir = scan_dir;
    input.rules = deps.provider->upload_rules().upload;
    input.carried = std::move(carried);
    input.generation = engine->generation();
    auto done = asio::co_spawn(runtime, run_upload(std::move(deps), std::move(input)), asio::use_future);
    return done.get();
  }

  std::vector<nlohmann::json> lines() const {
    std::ifstream in(scan_dir / "upload.jsonl");
    std::vector<nlohmann::json> out;
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  ul::Record record() { return *engine->ledger_for(scan_dir)->read(); }
};

TEST(JobRunner, AJobIsSentFiledUnderItsPasswordsAndEndedByReadBack) {
  Rig rig;
  const std::uint32_t press = rig.press();
  const RunEnd end = rig.run(press);
  ASSERT_TRUE(std::holds_alternative<run_end::Ended>(end)) << told(end) << "\n" << [&] {
    std::string all;
    for (const auto& line : rig.lines()) all += line.dump() + "\n";
    for (const auto& r : rig.standin.log()) all += r.method + " " + r.path + "?" + r.query + "\n";
    return all;
  }();

  const auto lines = rig.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2]["kind"], "spent");
  EXPECT_EQ(lines.back()["kind"], "ended");
  EXPECT_EQ(lines.back()["how"], "read-back");

  // One album made beside the one there, no album twice.
  const auto albums = rig.galleries.albums();
  ASSERT_EQ(albums.size(), 2u);
  EXPECT_EQ(albums[1].second, "Class 2");
  std::map<std::string, std::int64_t> album_of{{"Class 1", albums[0].first}, {"Class 2", albums[1].first}};

  // Every photo once, in its album, under exactly its passwords.
  const auto stored = rig.uploads.stored();
  ASSERT_EQ(stored.size(), rig.plan.upload.frames.size());
  const ul::Record record = rig.record();
  std::set<std::string> ids;
  std::map<std::int64_t, std::set<std::string>> wanted;
  for (const auto& f : rig.plan.upload.frames) {
    const auto* state = ul::find_frame(record, f.frame);
    ASSERT_TRUE(state && state->copy) << f.frame;
    const std::string& photo = state->copy->photo;
    EXPECT_TRUE(ids.insert(photo).second) << f.frame;
    const auto upload = std::find_if(stored.begin(), stored.end(), [&](const auto& u) { return u.id == photo; });
    ASSERT_NE(upload, stored.end()) << f.frame;
    EXPECT_EQ(upload->fields.at("gallery_id"), std::to_string(album_of.at(*f.album))) << f.frame;
    EXPECT_EQ(upload->fields.at("type"), f.kind == FrameKind::Group ? "group" : "individual") << f.frame;
    for (auto p : f.passwords) wanted[p].insert(photo);
  }
  for (const auto& person : rig.people)
    for (auto p : person.passwords) {
      const auto filed = rig.passwords->photos(p);
      EXPECT_EQ(std::set<std::string>(filed.begin(), filed.end()), wanted[p]) << p;
      EXPECT_EQ(filed.size(), wanted[p].size()) << p;
    }

  // What the engine was told: every frame began, went out once and settled; the start timings.
  EXPECT_EQ(rig.began, rig.plan.upload.frames.size());
  EXPECT_EQ(rig.taken.size(), rig.plan.upload.frames.size());
  for (const auto& f : rig.plan.upload.frames) {
    const auto* state = ul::find_frame(record, f.frame);
    const auto upload = std::find_if(stored.begin(), stored.end(), [&](const auto& u) { return u.id == state->copy->photo; });
    ASSERT_NE(upload, stored.end());
    EXPECT_GT(rig.handed[f.frame], upload->size) << "the whole body went, head to tail: " << f.frame;
  }
  EXPECT_EQ(rig.settled.size(), rig.plan.upload.frames.size());

  // Once the filings read back, each album is listed once more before the upload ends.
  const auto log = rig.standin.log();
  std::size_t after = 0;
  for (std::size_t i = 0; i < log.size(); ++i)
    if (log[i].method == "POST" || log[i].path.find("/passwords/") != std::string::npos) after = i + 1;
  for (const auto& [name, id] : album_of) {
    const std::string path = "/v4/jobs/" + std::to_string(kJob) + "/galleries/" + std::to_string(id) + "/photos";
    EXPECT_EQ(std::count_if(log.begin() + after, log.end(),
                            [&](const auto& r) { return r.path == path && r.param("page") == "1"; }),
              1)
        << name;
  }
  ASSERT_TRUE(rig.shown);
  EXPECT_EQ(rig.shown->job, kJob);
  EXPECT_FALSE(rig.shown->press_ms) << "no survey reading was taken over";

  // No code left any file.
  for (const auto& request : rig.standin.log()) {
    EXPECT_EQ(request.body.find("CODE="), std::string::npos) << request.path;
    for (const auto& part : request.parts) EXPECT_EQ(part.content.find("CODE="), std::string::npos) << part.file_name;
  }
}

}  // namespace

namespace {

// A sending cut off (a lost reply, a dropped connection) is sent again, by the same run or the next.
TEST(JobRunner, ASendingCutOffIsSentAgainAndEveryPhotoLands) {
  Rig rig;
  rig.standin.script("POST", "/v4", pexa_standin::Step::lose_reply());
  rig.standin.script("POST", "/v4", pexa_standin::Step::drop());
  const std::uint32_t press = rig.press();
  RunEnd end = rig.run(press);
  if (rig.uploads.stored().size() < rig.plan.upload.frames.size()) end = rig.run(press);
  std::string all;
  for (const auto& line : rig.lines()) all += line.dump() + "\n";
  ASSERT_TRUE(std::holds_alternative<run_end::Ended>(end)) << told(end) << "\n" << all;
  const ul::Record record = rig.record();
  std::set<std::string> stored;
  for (const auto& u : rig.uploads.stored()) stored.insert(u.id);
  // The photo whose reply was lost is taken as the frame's own, never sent a second time.
  EXPECT_EQ(stored.size(), rig.plan.upload.frames.size()) << all;
  std::set<std::string> held;
  for (const auto& f : rig.plan.upload.frames) {
    const auto* state = ul::find_frame(record, f.frame);
    ASSERT_TRUE(state && state->copy) << f.frame << "\n" << all;
    EXPECT_TRUE(stored.contains(state->copy->photo)) << f.frame;
    EXPECT_TRUE(held.insert(state->copy->photo).second) << f.frame;
  }
  EXPECT_TRUE(record.open_fixes.empty()) << all;
}

}  // namespace

namespace {

// The listings of the job's albums the stand-in saw begin (their first pages).
std::size_t album_listings(const pexa_standin::Standin& standin) {
  std::size_t n = 0;
  for (const auto& r : standin.log("GET", "/v4/jobs/" + std::to_string(kJob) + "/galleries"))
    if (r.param("page") == "1") ++n;
  return n;
}

// A survey reading carried into the run, made just now of the stand-in's albums: the run lists no
// albums before it sends (the one listing left is the look before "Class 2" is made), settles
// "Class 1" against the survey's listing with one read instead of two, and ends as a run without it.
TEST(JobRunner, AFreshCarriedReadingSparesTheAlbumListing) {
  std::map<bool, std::size_t> listings;
  for (bool carry : {false, true}) {
    SCOPED_TRACE(carry ? "carried" : "listed");
    Rig rig;
    const std::uint32_t press = rig.press();
    std::optional<CarriedReading> carried;
    if (carry) {
      carried.emplace();
      carried->press = press;
      carried->read_at = carried->albums_read_at = std::chrono::steady_clock::now();
      carried->generation = rig.engine->generation();
      carried->quota = pexa_provider::QuotaRecord{1 << 30, 0, 1 << 30, false};
      carried->album_ids_by_key = {{"class 1", rig.class1}};
      carried->albums = {{rig.class1, {rig.class1, "Class 1", false}}};
      carried->album_photos = {{rig.class1, {}}};
    }
    const RunEnd end = rig.run(press, carried);
    ASSERT_TRUE(std::holds_alternative<run_end::Ended>(end)) << told(end);
    EXPECT_EQ(rig.lines().back()["kind"], "ended");
    EXPECT_EQ(rig.uploads.stored().size(), rig.plan.upload.frames.size());
    EXPECT_EQ(rig.galleries.albums().size(), 2u) << "one album made, none twice";
    EXPECT_EQ(rig.standin.count("GET", "/v4/accounts/" + std::to_string(kAccount) + "/quota"), carry ? 0u : 1u);
    EXPECT_EQ(rig.read_before_start, carry ? 1u : 2u);
    ASSERT_TRUE(rig.room_told) << "the board is told the account's room either way";
    if (carry) {
      EXPECT_EQ(*rig.room_told, carried->quota);
    }
    listings[carry] = album_listings(rig.standin);
  }
  EXPECT_EQ(listings[true] + 1, listings[false]);
}

// A later run of the job takes the digests kept of its files: those the engine keeps, or after a
// launch, when the engine keeps none, those of the job's kept digests file. A file whose size and
// last-write time still match its kept digest is not read to be hashed again (it is opened once
// fewer than a file written since), and every "sending" line carries its file's digest.
class KeptDigestsStand : public testing::TestWithParam<bool> {};

TEST_P(KeptDigestsStand, ForFilesUnchangedSince) {
  const bool from_file = GetParam();
  Rig rig;
  const std::uint32_t press = rig.press();
  KeptDigests kept;
  for (const auto& f : rig.plan.upload.frames) {
    const fs::path path = rig.shoot / f.frame;
    auto hashed = digest_file(path, std::string("CODE="));
    auto times = pexa_platform::file_times(path);
    ASSERT_TRUE(hashed && times) << f.frame;
    kept.emplace(f.frame, KeptDigest{times->size, times->modified, hashed->digest});
  }
  const std::string changed = "IMG_02.jpg";
  const std::string rewritten = committed_jpeg("c2", 2000);
  ASSERT_TRUE(pexa_platform::replace_file(rig.shoot / changed, rewritten).ok());
  auto& slot = rig.engine->survey_kept();
  if (from_file) {
    std::set<std::string> frames;
    for (const auto& f : rig.plan.upload.frames) frames.insert(f.frame);
    ASSERT_TRUE(write_digests(rig.scan_dir, rig.shoot, frames, kept, std::string("CODE="), {}).ok());
    ASSERT_TRUE(slot.digests(kJob).empty());
  } else {
    ASSERT_TRUE(slot.put_digests(kJob, slot.digests_generation(kJob), kept));
  }

  pexa_platform::faults::arm({});
  const RunEnd end = rig.run(press);
  const auto calls = pexa_platform::faults::disarm();
  ASSERT_TRUE(std::holds_alternative<run_end::Ended>(end)) << told(end);
  std::map<std::string, std::size_t> opened;
  for (const auto& call : calls)
    if (call.call == pexa_platform::faults::Call::Open) ++opened[call.path.filename().string()];
  std::map<std::string, std::string> sent;
  for (const auto& line : rig.lines())
    if (line["kind"] == "sending") sent[line["frame"].get<std::string>()] = line["sha256"].get<std::string>();
  ASSERT_EQ(sent.size(), rig.plan.upload.frames.size());
  for (const auto& f : rig.plan.upload.frames) {
    const std::string want = f.frame == changed ? pexa_core::photo::digest_text(pexa_core::crypto::sha256(rewritten))
                                                : kept.at(f.frame).digest.sha256;
    EXPECT_EQ(sent[f.frame], want) << f.frame;
    if (f.frame != changed && f.frame.ends_with(".jpg") && f.frame != "GROUP.jpg") {
      EXPECT_LT(opened[f.frame], opened[changed]) << f.frame;
    }
  }
  if (!from_file) {
    EXPECT_EQ(slot.digests(kJob), kept) << "the engine's own digests stay as they were";
  }
}

INSTANTIATE_TEST_SUITE_P(JobRunner, KeptDigestsStand, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "AfterALaunchFromTheKeptDigestsFile" : "KeptByTheEngine";
                         });

// A photo the photographer deletes on the platform as soon as it is taken, before the run files
// it: the run finds it missing from its album and from every other, sends the frame again and
// files the new photo; every frame ends with one photo, in its album, under its passwords.
TEST(JobRunner, APhotoDeletedOnThePlatformMidRunIsSentAgainAndFiledOnce) {
  Rig rig;
  const std::string kFrame = "IMG_05.jpg";
  std::optional<std::string> deleted;
  rig.on_taken = [&](const std::string& frame) {
    if (frame != kFrame || deleted) return;
    for (const auto& u : rig.uploads.stored())
      if (u.name.find("IMG_05") != std::string::npos) deleted = u.id;
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(rig.uploads.remove(*deleted));
  };
  const std::uint32_t press = rig.press();
  const RunEnd end = rig.run(press);
  std::string all;
  for (const auto& line : rig.lines()) all += line.dump() + "\n";
  ASSERT_TRUE(std::holds_alternative<run_end::Ended>(end)) << told(end) << "\n" << all;
  ASSERT_TRUE(deleted);

  const ul::Record record = rig.record();
  const auto stored = rig.uploads.stored();
  EXPECT_EQ(stored.size(), rig.plan.upload.frames.size()) << all;
  std::map<std::string, std::size_t> sent_under;
  for (const auto& u : stored) ++sent_under[u.name];
  for (const auto& f : rig.plan.upload.frames) {
    const auto* state = ul::find_frame(record, f.frame);
    ASSERT_TRUE(state && state->copy) << f.frame << "\n" << all;
    EXPECT_TRUE(rig.uploads.has(state->copy->photo)) << f.frame;
    for (auto p : f.passwords) {
      const auto filed = rig.passwords->photos(p);
      EXPECT_EQ(std::count(filed.begin(), filed.end(), state->copy->photo), 1) << f.frame << " " << p;
    }
  }
  const auto* again = ul::find_frame(record, kFrame);
  EXPECT_NE(again->copy->photo, *deleted);
  for (const auto& [name, count] : sent_under) EXPECT_EQ(count, 1u) << name;
  for (const auto& [password, filed] : rig.passwords->filed())
    EXPECT_EQ(std::count(filed.begin(), filed.end(), *deleted), 0) << password;
  EXPECT_TRUE(record.open_fixes.empty()) << all;
}

}  // namespace

namespace {

// The platform asks the uploads to wait (a 429 naming its Retry-After): the board, reading the
// engine as the uploads command does, shows the running queue paused, asked to wait, with the
// seconds left; the run then goes on and ends.
TEST(JobRunner, APlatformsWaitShowsOnTheBoardAsAPause) {
  Rig rig;
  rig.standin.script("POST", "/v4", pexa_standin::Step::answer(pexa_standin::Reply::json(429, "{}").retry_after("1")));
  const RunWatch board = pexa_upload::board::board_watch(rig.engine, kJob);
  rig.engine->reading().set_queue(QueueState::Running{kJob});
  std::vector<pexa_upload::board::QueueShown> shown;
  rig.on_wait = [&](std::int64_t until_ms) {
    board.asked_to_wait(until_ms);
    shown.push_back(pexa_upload::board::take_reading(rig.engine->reading(), now_ms()).queue);
  };
  const std::uint32_t press = rig.press();
  const RunEnd end = rig.run(press);
  ASSERT_TRUE(std::holds_alternative<run_end::Ended>(end)) << told(end);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0], (pexa_upload::board::QueueShown{QueueState::Paused{Pause::AskedToWait{1}}}));
  EXPECT_EQ(rig.uploads.stored().size(), rig.plan.upload.frames.size());
}

// While a photo's body reaches the platform, the board, reading the engine as the uploads command
// does, lists the photos going then with their sizes; none is left listed once the run has ended.
TEST(JobRunner, ThePhotosGoingShowOnTheBoardWhileTheirBodiesGo) {
  Rig rig;
  rig.board = true;
  std::set<std::string> planned;
  for (const auto& f : rig.plan.upload.frames) planned.insert(f.frame);
  std::mutex lock;
  std::vector<std::vector<Going>> seen;
  rig.standin.inject([&](const pexa_standin::Request& r) -> std::optional<pexa_standin::Step> {
    if (r.method != "POST" || r.parts.empty()) return std::nullopt;
    auto reading = pexa_upload::board::take_reading(rig.engine->reading(), now_ms());
    std::lock_guard hold(lock);
    seen.push_back(reading.running ? reading.running->going : std::vector<Going>{});
    return std::nullopt;
  });
  const RunEnd end = rig.run(rig.press());
  ASSERT_TRUE(std::holds_alternative<run_end::Ended>(end)) << told(end);
  EXPECT_EQ(rig.uploads.stored().size(), rig.plan.upload.frames.size());
  std::lock_guard hold(lock);
  ASSERT_GE(seen.size(), rig.plan.upload.frames.size());
  for (const auto& going : seen) {
    ASSERT_FALSE(going.empty()) << "a photo whose body reaches the platform is going";
    for (const auto& g : going) {
      EXPECT_TRUE(planned.contains(g.frame)) << g.frame;
      EXPECT_GT(g.size, 0u) << g.frame;
      EXPECT_LE(g.sent, g.size) << g.frame;
    }
  }
  EXPECT_TRUE(rig.engine->reading().going(kJob).empty());
}

// A filing refused as if the password were gone, while the job's listing of passwords leaves it
// out (and every other password of its person): read by its id the password is still active, so
// the run goes on and files the photo under it.
TEST(JobRunner, APasswordTheListingLeavesOutIsReadByItsIdBeforeTheJobStops) {
  Rig rig;
  std::mutex lock;
  bool refused = false, listed = false;
  rig.standin.inject([&](const pexa_standin::Request& r) -> std::optional<pexa_standin::Step> {
    std::lock_guard hold(lock);
    if (!refused && r.method == "POST" && r.path == "/v4/passwords/20/photos") {
      refused = true;
      return pexa_standin::Step::answer(pexa_standin::Reply::json(404, R"({"message":"not found"})"));
    }
    if (refused && !listed && r.method == "GET" && r.path == pexa_standin::Platform::kPasswordsPath) {
      listed = true;
      nlohmann::json rows = nlohmann::json::array();
      for (const auto& person : rig.people)
        for (auto id : person.passwords)
          if (person.subject != 1000)
            rows.push_back({{"id", id}, {"type", "photo"}, {"active", true}, {"subject_id", person.subject}});
      return pexa_standin::Step::answer(pexa_standin::Reply::json(200, rows.dump()));
    }
    return std::nullopt;
  });
  const std::uint32_t press = rig.press();
  const RunEnd end = rig.run(press);
  std::string all;
  for (const auto& line : rig.lines()) all += line.dump() + "\n";
  {
    // The stand-in's threads set these; its replies give no order the checker can see.
    std::lock_guard hold(lock);
    ASSERT_TRUE(refused && listed);
  }
  ASSERT_TRUE(std::holds_alternative<run_end::Ended>(end)) << told(end) << "\n" << all;
  EXPECT_EQ(rig.standin.count("GET", "/v4/passwords/20"), 1u);
  const ul::Record record = rig.record();
  for (const auto& f : rig.plan.upload.frames) {
    if (std::find(f.passwords.begin(), f.passwords.end(), 20) == f.passwords.end()) continue;
    const auto* state = ul::find_frame(record, f.frame);
    ASSERT_TRUE(state && state->copy) << f.frame;
    const auto filed = rig.passwords->photos(20);
    EXPECT_EQ(std::count(filed.begin(), filed.end(), state->copy->photo), 1) << f.frame;
  }
}

}  // namespace
