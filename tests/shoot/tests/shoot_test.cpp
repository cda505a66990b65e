// The made-up shoot at a small seeded size: its journals are sound to the readers the program uses,
// its photos read back with the instants, bodies and screens the truth says, and a seed gives the
// same shoot again.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "core/event_log.hpp"
#include "photo/exif.hpp"
#include "photo/screen.hpp"
#include "session/relay.hpp"
#include "store/journal/journal_framing.hpp"
#include "tests/shoot/shoot.hpp"

namespace pexa_shoot {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct SmallShoot : testing::Test {
  static inline fs::path folder;
  static inline ShootMade made;
  static inline json truth, roster, mailbox;
  static ShootSize size() {
    ShootSize s;
    s.people = 23;
    s.photos = 90;
    s.width = 640;
    s.height = 480;
    return s;
  }
  static void SetUpTestSuite() {
    folder = fs::temp_directory_path() / ("pexa-shoot-test-" + std::to_string(::getpid()));
    made = make_shoot(size(), folder);
    truth = json::parse(read_text(folder / "truth.json"));
    roster = json::parse(read_text(folder / "roster.json"));
    mailbox = json::parse(read_text(folder / "mailbox.json"));
  }
  static void TearDownTestSuite() { fs::remove_all(folder); }
};

TEST_F(SmallShoot, RosterHasThreeGroupsAWalkUpAndOneCodeEach) {
  const auto& subjects = roster["job"]["subjects"];
  ASSERT_EQ(subjects.size(), 24u);
  EXPECT_EQ(made.people, 24u);
  std::set<std::string> groups, names, codes;
  for (const auto& s : subjects) {
    groups.insert(s["group"].get<std::string>());
    names.insert(s["firstName"].get<std::string>() + " " + s["lastName"].get<std::string>());
  }
  for (const auto& c : roster["job"]["codes"]) codes.insert(c["code"].get<std::string>());
  EXPECT_EQ(groups, (std::set<std::string>{"4A", "4B", "4C"}));
  EXPECT_EQ(names.size(), subjects.size()) << "every card's name is its own";
  EXPECT_EQ(codes.size(), subjects.size());
  EXPECT_EQ(std::count_if(truth["people"].begin(), truth["people"].end(), [](const json& p) { return p["walkUp"].get<bool>(); }), 1);
}

TEST_F(SmallShoot, JournalBatchesAreStandaloneAndTheirEventsMergeWithoutFindings) {
  std::vector<pexa_core::event::LogEvent> events;
  std::map<std::string, std::uint64_t> next_record;
  std::set<std::string> kinds;
  std::size_t marks = 0;
  for (const auto& b : mailbox["batches"]) {
    const std::string device = b["device"].get<std::string>();
    const auto parsed = pexa_store::parse_journal(b["bytes"].get<std::string>());
    ASSERT_FALSE(parsed.damage) << device;
    ASSERT_TRUE(parsed.header) << device;
    EXPECT_EQ(parsed.header->device_id, device);
    EXPECT_EQ(parsed.header->job_id, kJob);
    EXPECT_TRUE(parsed.issues.empty()) << device;
    // Batches follow on: each starts at the record after the last one before it.
    const std::uint64_t first = b["firstRecord"].get<std::uint64_t>();
    EXPECT_EQ(first, next_record.contains(device) ? next_record[device] : 1u) << device;
    next_record[device] = first + parsed.records.size() - 1;
    for (const auto& r : parsed.records) {
      if (const auto* e = std::get_if<pexa_core::event::LogEvent>(&r.arm)) {
        events.push_back(*e);
        kinds.insert(std::string(e->kind.tag()));
      }
      if (std::holds_alternative<pexa_store::CalibrationMark>(r.arm)) ++marks;
    }
  }
  EXPECT_EQ(marks, 2u);
  for (const char* kind : {"tap", "group_tap", "clock_sync", "correction", "void", "subject_bound", "session_end"})
    EXPECT_TRUE(kinds.contains(kind)) << kind;
  const auto log = pexa_core::event::build_log(events);
  EXPECT_EQ(log.events.size(), events.size());
  for (const auto& f : log.findings) ADD_FAILURE() << pexa_core::event::name(f.kind());
}

// A day's roster: each phone's journal is far larger than one batch the relay takes, and is cut
// into batches within its limit that follow on and together hold every line once; and among
// thousands of people no two are issued the same access code.
TEST(DayShoot, EachJournalIsCutIntoBatchesTheRelayTakesAndEveryCodeIsItsOwn) {
  ShootSize size;
  size.people = 5000;
  size.photos = 0;
  size.width = 160;
  size.height = 120;
  const fs::path folder = fs::temp_directory_path() / ("pexa-shoot-day-" + std::to_string(::getpid()));
  make_shoot(size, folder);
  const json mailbox = json::parse(read_text(folder / "mailbox.json"));
  const json roster = json::parse(read_text(folder / "roster.json"));
  fs::remove_all(folder);
  std::map<std::string, std::int64_t> holder;
  for (const auto& c : roster["job"]["codes"]) {
    const auto [at, fresh] = holder.emplace(c["code"].get<std::string>(), c["subject"].get<std::int64_t>());
    EXPECT_TRUE(fresh) << at->first << " is issued to " << at->second << " and to " << c["subject"];
  }
  EXPECT_EQ(holder.size(), size.people + 1);
  std::map<std::string, std::uint64_t> next_record, batches, index;
  std::size_t taps = 0;
  for (const auto& b : mailbox["batches"]) {
    const std::string device = b["device"].get<std::string>();
    const std::string bytes = b["bytes"].get<std::string>();
    EXPECT_LE(bytes.size(), pexa_session::relay::kMaxBatchBytes) << device << " batch " << b["index"];
    EXPECT_EQ(b["index"].get<std::uint64_t>(), ++index[device]);
    const auto parsed = pexa_store::parse_journal(bytes);
    ASSERT_FALSE(parsed.damage) << device;
    ASSERT_TRUE(parsed.header) << device;
    EXPECT_TRUE(parsed.issues.empty()) << device;
    const std::uint64_t first = b["firstRecord"].get<std::uint64_t>();
    EXPECT_EQ(first, next_record.contains(device) ? next_record[device] : 1u) << device;
    next_record[device] = first + parsed.records.size() - 1;
    ++batches[device];
    for (const auto& r : parsed.records)
      if (const auto* e = std::get_if<pexa_core::event::LogEvent>(&r.arm)) taps += e->kind.tag() == "tap";
  }
  ASSERT_EQ(batches.size(), 2u);
  for (const auto& [device, n] : batches) EXPECT_GT(n, 5u) << device;
  // Every person is tapped once (the walk-up as a provisional subject), the voided stray tap on top.
  EXPECT_EQ(taps, size.people + 2);
}

TEST_F(SmallShoot, PhotosReadBackAsTheTruthSays) {
  ASSERT_EQ(made.photos, truth["photos"].size());
  EXPECT_GE(made.photos, 90u);
  std::map<std::string, std::int64_t> offsets;
  std::map<std::string, std::string> serials, sessions;
  for (const auto& b : truth["bodies"]) {
    offsets[b["folder"]] = b["offsetMs"];
    serials[b["folder"]] = b["serial"];
    sessions[b["folder"]] = b["session"];
  }
  EXPECT_EQ(offsets["Card A"], 7400);
  EXPECT_EQ(offsets["Card B"], -63000);
  std::set<std::string> scenes;
  std::size_t screens = 0;
  for (const auto& p : truth["photos"]) {
    const std::string file = p["file"];
    const std::string card = file.substr(0, file.find('/'));
    const bool png = file.ends_with(".PNG");
    scenes.insert(p["scene"].get<std::string>());
    const auto meta = pexa_photo::exif::read_meta(folder / file, png ? pexa_core::photo::Container::Png
                                                                    : pexa_core::photo::Container::Jpeg);
    ASSERT_TRUE(meta.ok()) << file;
    // The camera's clock reads local time: the truth's instant, its offset and the zone's two hours.
    EXPECT_EQ(meta.value().shot_at_ms, p["trueMs"].get<std::int64_t>() + offsets[card] + 7'200'000) << file;
    EXPECT_EQ(meta.value().shot_at_ms, p["cameraMs"].get<std::int64_t>() + 7'200'000) << file;
    EXPECT_TRUE(meta.value().subsecond) << file;
    EXPECT_NE(meta.value().body.find(serials[card]), std::string::npos) << file << " " << meta.value().body;
    if (p["kind"] == "screen") {
      ++screens;
      const auto read = pexa_photo::screen::decode_screen(read_text(folder / file));
      ASSERT_TRUE(read) << file;
      EXPECT_EQ(read->session, sessions[card]);
      // The screen shows the whole second the photo was taken in.
      EXPECT_EQ(read->at_ms, p["trueMs"].get<std::int64_t>() / 1000 * 1000);
    }
    if (p["kind"] == "person") {
      EXPECT_TRUE(p["subject"].is_number()) << file;
    }
    if (p["kind"] == "group") {
      EXPECT_TRUE(p["group"].is_string()) << file;
    }
  }
  EXPECT_EQ(screens, 2u);
  for (const char* scene : {"wrong-tap", "boundary", "undecided", "stray", "walk-up", "corrected", "after-void"}) {
    EXPECT_TRUE(scenes.contains(scene)) << scene;
    EXPECT_TRUE(truth["scenes"].contains(scene)) << scene;
  }
  // The wrongly tapped photo shows one person and the taps name another.
  for (const auto& p : truth["photos"])
    if (p["scene"] == "wrong-tap") {
      EXPECT_NE(p["subject"], p["tapped"]);
    }
}

TEST_F(SmallShoot, TheSameSeedMakesTheSameShoot) {
  const fs::path again = folder.string() + "-again";
  make_shoot(size(), again);
  for (const char* f : {"truth.json", "roster.json", "mailbox.json"}) EXPECT_EQ(read_text(again / f), read_text(folder / f)) << f;
  for (const auto& p : truth["photos"]) EXPECT_EQ(read_text(again / p["file"].get<std::string>()), read_text(folder / p["file"].get<std::string>()));
  ShootSize other = size();
  other.seed += 1;
  make_shoot(other, again);
  EXPECT_NE(read_text(again / "roster.json"), read_text(folder / "roster.json"));
  fs::remove_all(again);
}

}  // namespace
}  // namespace pexa_shoot
