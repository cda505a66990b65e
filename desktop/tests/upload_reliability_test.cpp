// A job's upload through the upload driver program (the application's queue worker and runner
// without windows) against the stand-in program, whose model outlives every driver: the driver
// killed at up to thirty seeded points and started again until the job ends, and the platform's
// seeded faults. At the end every photo is on the platform exactly once, in its group's album,
// filed under exactly the codes of the people it shows, and no album name was made twice.
//
// Each case makes its jobs ready with the driver as the operator would (roster, scan, codes
// written, survey, press by group) and then runs the queue with the engine's waits divided by 100.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/standin/program.hpp"
#include "tests/standin/test_ca.hpp"

namespace pexa_desktop::upload {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kLogin = "anna@studio.de";
constexpr const char* kPassword = "pass word&1";
constexpr int kScale = 100;

fs::path build_dir() {
  const char* build = std::getenv("PEXA_BUILD_DIR");
  return build ? fs::path(build) : fs::current_path();
}

// A job of four people in two groups ("4A": the first two, "4B": the last two), person i with
// the code (password) `first_code + i`.
struct JobSeed {
  std::int64_t job = 0;
  std::int64_t first_person = 0;
  std::int64_t first_code = 0;
  int photos = 0;
  bool cards = false;  // the photos on two cards, as the driver's --cards lays them out

  std::string group(int person) const { return person < 2 ? "4A" : "4B"; }
  std::string name(int k) const {
    char n[32];
    if (!cards) std::snprintf(n, sizeof n, "IMG_%04d.JPG", k);
    else if (k < photos / 2) std::snprintf(n, sizeof n, "IMG_%04d.JPG", 1001 + k);
    else std::snprintf(n, sizeof n, "DSC_%04d.JPG", 2001 + k - photos / 2);
    return n;
  }
  // The people photo k shows, as the driver tags them.
  static std::vector<int> shown(int k) {
    const int p = k % 4;
    if (k % 5 == 4) return {p, p ^ 1};
    return {p};
  }
};

struct UploadRuns : ::testing::Test {
  pexa_standin::TempDir dir;
  fs::path driver = build_dir() / "desktop" / "pexa-upload-driver";
  std::unique_ptr<pexa_standin::StandinProgram> standin;

  void SetUp() override {
    standin = std::make_unique<pexa_standin::StandinProgram>(build_dir() / "tests" / "standin" / "pexa-standin",
                                                             std::vector<std::string>{"--user", std::string(kLogin) + ":" + kPassword + ":42"});
    ASSERT_FALSE(standin->base().empty()) << "the stand-in program did not start";
  }

  json ask(const std::string& method, const std::string& path, const json& body = nullptr) {
    auto [status, reply] = standin->ask(method, path, body.is_null() ? std::string() : body.dump());
    EXPECT_EQ(status, 200) << path << ": " << reply;
    return json::parse(reply, nullptr, false);
  }

  std::vector<std::string> driver_args() const {
    return {driver.string(), "--platform", standin->base(), "--data", (dir.path() / "data").string(), "--login", kLogin,
            "--password", kPassword, "--scale", std::to_string(kScale)};
  }

  // The job on the platform (album "4A" there already) and made ready here.
  void prepared(const JobSeed& seed) {
    json subjects = json::array();
    json codes = json::array();
    const char* texts[] = {"ab12", "cd34", "ef56", "gh78"};
    for (int i = 0; i < 4; ++i) {
      subjects.push_back({{"id", seed.first_person + i}, {"firstName", std::string(1, static_cast<char>('A' + i))},
                          {"lastName", "Q"}, {"group", seed.group(i)}});
      codes.push_back({{"id", seed.first_code + i}, {"subject", seed.first_person + i},
                       {"code", std::string(texts[i]) + std::to_string(seed.job % 10)}});
    }
    ask("POST", "/_standin/job",
        {{"id", seed.job}, {"name", "Spring " + std::to_string(seed.job)}, {"status", "created"}, {"shoot", "2024-03-12"},
         {"estimated", 4}, {"subjects", subjects}, {"codes", codes}});
    json passwords = json::array();
    for (int i = 0; i < 4; ++i) passwords.push_back(seed.first_code + i);
    ask("POST", "/_standin/upload-job",
        {{"job", seed.job}, {"account", 42}, {"passwords", passwords}, {"albums", {{{"name", "4A"}}}}});
    auto args = driver_args();
    args.insert(args.end(), {"--prepare", std::to_string(seed.job), "--shoot",
                             (dir.path() / ("shoot" + std::to_string(seed.job))).string(), "--photos",
                             std::to_string(seed.photos), "--bytes", "120000", "--seed", std::to_string(seed.job),
                             "--cards", seed.cards ? "1" : "0"});
    ASSERT_EQ(pexa_standin::run_program(args), 0) << "the job could not be made ready";
  }

  fs::path ledger_of(std::int64_t job) {
    for (const auto& e : fs::recursive_directory_iterator(dir.path() / "data" / "Scans"))
      if (e.path().filename() == "upload.jsonl" && e.path().parent_path().filename() == std::to_string(job)) return e.path();
    return {};
  }
  std::vector<json> ledger(std::int64_t job) {
    std::vector<json> lines;
    std::ifstream in(ledger_of(job));
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line, nullptr, false));
    return lines;
  }
  std::size_t ledger_lines(const fs::path& file) {
    std::ifstream in(file);
    return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
  }

  // The ledger's lines of one frame and the job's own lines, as written.
  std::string lines_of(std::int64_t job, const std::string& frame) {
    std::string out;
    for (const auto& line : ledger(job))
      if (!line.is_object() || !line.contains("frame") || line["frame"] == frame) out += line.dump() + "\n";
    return out;
  }

  // Whether a sending under way now is its frame's third with no answer: cut off, the frame would
  // be given up as never answered, as it should be.
  bool third_under_way(std::int64_t job) {
    std::map<std::string, std::pair<int, bool>> frames;  // frame -> (sendings since an answer, one open)
    for (const auto& line : ledger(job)) {
      if (!line.is_object() || !line.contains("frame")) continue;
      const std::string kind = line.value("kind", "");
      auto& [sendings, open] = frames[line["frame"].get<std::string>()];
      if (kind == "sending") {
        ++sendings;
        open = true;
      } else if (kind == "answered" || kind == "adopted") {
        sendings = 0;
        open = false;
      } else {
        open = false;
      }
    }
    return std::any_of(frames.begin(), frames.end(), [](const auto& f) { return f.second.second && f.second.first >= 3; });
  }

  // Runs the queue to its end, unless killed: the driver's exit status.
  int run_driver() { return pexa_standin::run_program(driver_args()); }

  // The ledger's last line of the kind, or null.
  json last_of(std::int64_t job, const std::string& kind) {
    json found;
    for (const auto& line : ledger(job))
      if (line.is_object() && line.value("kind", "") == kind) found = line;
    return found;
  }

  // The frame a platform file name stands for: a frame whose sending was cut off is sent again
  // under a counted name ("2_IMG_0007.JPG"), so a late copy of the first sending can be told apart.
  static std::string frame_of(const std::string& file_name) {
    const auto mark = file_name.find('_');
    if (mark == std::string::npos || mark == 0 || file_name.compare(mark + 1, 4, "IMG_") != 0) return file_name;
    const bool counted = std::all_of(file_name.begin(), file_name.begin() + static_cast<std::ptrdiff_t>(mark),
                                     [](unsigned char c) { return std::isdigit(c) != 0; });
    return counted ? file_name.substr(mark + 1) : file_name;
  }

  // What a case asks of a job at its end: only that no album name was made twice; that every
  // photo landed once, in its group's album, under exactly its people's codes, and the job ended
  // by read-back; or, under faults, that each photo landed at most once and every one missing is
  // accounted for by the job's ending (a frame failed for a named why, or a stop with its cause
  // and remedy), what landed of a job that ended filed right.
  enum class Asked { AlbumsOnce, Whole, Accounted };

  void expect_landed(const JobSeed& seed, Asked asked = Asked::Whole) {
    const json state = ask("GET", "/_standin/upload-state?job=" + std::to_string(seed.job));
    ASSERT_TRUE(state.is_object());
    std::set<std::string> names;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> by_file;  // file -> (album, id)
    for (const auto& album : state["albums"]) {
      std::string lower = album["name"].get<std::string>();
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      EXPECT_TRUE(names.insert(lower).second) << "album " << lower << " made twice";
      for (const auto& photo : album["photos"])
        by_file[frame_of(photo["file_name"].get<std::string>())].emplace_back(album["name"], photo["id"]);
    }
    if (asked == Asked::AlbumsOnce) return;
    const json ended = last_of(seed.job, "ended");
    const json stopped = last_of(seed.job, "stopped");
    const std::vector<json> lines = ledger(seed.job);
    const bool stopped_last = !lines.empty() && lines.back().value("kind", "") == "stopped";
    std::set<std::string> failed;
    if (ended.is_object())
      for (const auto& frame : ended.value("failures", json::array()))
        if (frame.contains("why")) failed.insert(frame.value("frame", ""));
    if (asked == Asked::Accounted && stopped_last) {
      EXPECT_TRUE(stopped.contains("cause") && stopped.contains("remedy")) << stopped.dump();
    } else {
      ASSERT_TRUE(ended.is_object()) << "the upload did not end";
      EXPECT_EQ(ended.dump().find("read-back") != std::string::npos, true) << ended.dump();
    }
    std::map<std::int64_t, std::set<std::string>> expected;  // code -> photo ids
    std::set<std::string> unsettled;                          // photo ids the end lists as failed
    std::size_t landed = 0;
    for (int k = 0; k < seed.photos; ++k) {
      const auto& found = by_file[seed.name(k)];
      if (asked == Asked::Accounted && found.empty()) {
        EXPECT_TRUE(stopped_last || failed.contains(seed.name(k)))
            << seed.name(k) << " is missing, and the job's end does not say why; its lines:\n"
            << lines_of(seed.job, seed.name(k));
        continue;
      }
      ASSERT_EQ(found.size(), 1u) << seed.name(k) << " is on the platform " << found.size() << " times; its lines:\n"
                                  << lines_of(seed.job, seed.name(k));
      ++landed;
      EXPECT_EQ(found[0].first, seed.group(JobSeed::shown(k)[0])) << seed.name(k);
      // A photo on the platform whose frame the job's end lists as failed (its filings refused
      // past their retries) may be filed under some of its codes, all or none: the end accounts for it.
      if (asked == Asked::Accounted && failed.contains(seed.name(k))) {
        unsettled.insert(found[0].second);
        continue;
      }
      for (int person : JobSeed::shown(k)) expected[seed.first_code + person].insert(found[0].second);
    }
    std::erase_if(by_file, [](const auto& f) { return f.second.empty(); });
    EXPECT_EQ(by_file.size(), landed) << "photos no plan frame sent: " << state.dump();
    if (asked == Asked::Accounted && stopped_last) return;  // its filings are left for its next run
    for (int i = 0; i < 4; ++i) {
      const std::int64_t code = seed.first_code + i;
      std::set<std::string> filed;
      for (const auto& id : state["passwords"][std::to_string(code)])
        if (!unsettled.contains(id.get<std::string>())) filed.insert(id.get<std::string>());
      std::string unfiled;
      for (const auto& [file, copies] : by_file)
        if (expected[code].contains(copies[0].second) && !filed.contains(copies[0].second))
          unfiled += lines_of(seed.job, file);
      EXPECT_EQ(filed, expected[code]) << "the photos filed under code " << code << "; the lines of those missing:\n"
                                       << unfiled;
    }
  }
};

// The driver has nothing to run the queue with yet: the case cannot run.
#define SKIP_WITHOUT_RUNNER(status) \
  if ((status) == 77) GTEST_SKIP() << "the driver has no runner"

TEST_F(UploadRuns, KilledAtUpToThirtySeededPointsEveryPhotoLandsOnceFiledRight) {
  const JobSeed seed{11, 1000, 1, 40};
  ASSERT_NO_FATAL_FAILURE(prepared(seed));
  const fs::path file = ledger_of(seed.job);
  ASSERT_FALSE(file.empty());
  std::mt19937_64 random(20261215);
  int kills = 0, mid_body = 0, starts = 0;
  std::optional<int> ended;
  // About a minute alone; beside the rest of a full parallel run, with its browsers and windows,
  // more than two and a half.
  const auto deadline = std::chrono::steady_clock::now() + 420s;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    // A third of the points fall while an upload's body is arriving (slowed so there is time to
    // kill; when none comes, after six more lines), the rest when the ledger has grown by one or
    // two lines.
    const bool in_body = kills < 30 && random() % 3 == 0;
    ask("POST", "/_standin/pace", {{"pieceWaitUs", in_body ? 1500 : 0}});
    const std::size_t target = ledger_lines(file) + (in_body ? 6 : 1 + random() % 2);
    pexa_standin::Process running(driver_args());
    ++starts;
    while (true) {
      if (auto status = running.poll()) {
        SKIP_WITHOUT_RUNNER(*status);
        ASSERT_EQ(*status, 0) << "the driver ended with " << *status << " after " << kills << " kills";
        ended = *status;
        break;
      }
      const bool receiving = in_body && ask("GET", "/_standin/receiving")["bodies"].get<int>() > 0;
      // A frame cut off three times is given up: no point falls during a frame's third sending.
      if (kills < 30 && (receiving || ledger_lines(file) >= target)) {
        // Looked at while the driver stands still: a third sending it opened between the look and
        // the kill would be cut off, and the frame given up.
        if (!running.pause()) continue;
        if (!third_under_way(seed.job)) {
          running.end(SIGKILL);
          ++kills;
          mid_body += receiving;
          break;
        }
        running.resume();
      }
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(1ms);
    }
  }
  ASSERT_TRUE(ended) << "the job did not end in time; " << kills << " kills, " << starts << " starts";
  // Points wait out frames' third sendings, so a run may end before all thirty are met.
  EXPECT_GE(kills, 10) << "the job ended before the driver was killed often enough to tell";
  EXPECT_GT(mid_body, 0);
  ASSERT_NO_FATAL_FAILURE(expect_landed(seed));
}

// One round by default; PEXA_UPLOAD_SOAK_ROUNDS=N plays N rounds of two jobs each, each round on
// a seed of its own. A job may end with photos given up (three sendings with no answer) or stop
// (an album whose listings would not agree): the ledger says which and why.
TEST_F(UploadRuns, UnderSeededFaultsEveryJobEndsAccountedForAndNothingIsMadeTwice) {
  const char* asked = std::getenv("PEXA_UPLOAD_SOAK_ROUNDS");
  const int rounds = std::max(1, asked ? std::atoi(asked) : 1);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::int64_t job = 11 + 2 * round;
    const JobSeed first{job, 1000 + 2000 * round, 1 + 20 * round, 10};
    const JobSeed second{job + 1, 2000 + 2000 * round, 11 + 20 * round, 10};
    ASSERT_NO_FATAL_FAILURE(prepared(first));
    ASSERT_NO_FATAL_FAILURE(prepared(second));
    // 429s with a Retry-After, runs of 503s, dropped connections and lost replies on the uploads,
    // album creates and filings; some on the listings and the read-backs; listings that disagree.
    ask("POST", "/_standin/faults",
        {{"seed", 35 + round},
         {"most", 30},
         {"rules",
          {{{"method", "POST"}, {"prefix", "/v4"}, {"rate", 0.2}, {"kinds", {"429", "5xx", "drop", "lose-reply"}}, {"run", 3}},
           {{"method", "GET"}, {"prefix", "/v4/jobs/"}, {"rate", 0.05}, {"kinds", {"429", "5xx", "drop"}}, {"run", 2}},
           {{"method", "GET"}, {"prefix", "/v4/passwords/"}, {"rate", 0.1}, {"kinds", {"5xx", "drop"}}, {"run", 2}}}}});
    for (const JobSeed& j : {first, second})
      ask("POST", "/_standin/listings", {{"job", j.job}, {"rate", 0.3}, {"seed", j.job + round}});
    const int status = run_driver();
    SKIP_WITHOUT_RUNNER(status);
    ASSERT_EQ(status, 0);
    EXPECT_GT(ask("GET", "/_standin/faults")["given"].get<int>(), 10);
    ask("POST", "/_standin/faults", nullptr);
    ASSERT_NO_FATAL_FAILURE(expect_landed(first, Asked::Accounted));
    ASSERT_NO_FATAL_FAILURE(expect_landed(second, Asked::Accounted));
  }
}

TEST_F(UploadRuns, ListingsThatNeverAgreeAndServerErrorsPastTheRetriesStopTheirJobs) {
  const JobSeed unlisted{11, 1000, 1, 4};
  const JobSeed failing{12, 2000, 11, 4};
  ASSERT_NO_FATAL_FAILURE(prepared(unlisted));
  ask("POST", "/_standin/listings", {{"job", unlisted.job}, {"rate", 1.0}});
  ASSERT_NO_FATAL_FAILURE(prepared(failing));
  // Every read of the second job's status answers 503, however often it is asked.
  ask("POST", "/_standin/faults",
      {{"seed", 1},
       {"most", 1},
       {"rules", {{{"method", "GET"}, {"prefix", "/v4/jobs/12"}, {"rate", 1.0}, {"kinds", {"5xx"}}, {"run", 1000}}}}});
  const int status = run_driver();
  SKIP_WITHOUT_RUNNER(status);
  ASSERT_EQ(status, 0);
  for (const auto& [job, cause] : {std::pair{unlisted, "album-will-not-list"}, std::pair{failing, "faulted"}}) {
    const json stopped = last_of(job.job, "stopped");
    EXPECT_NE(stopped.dump().find(cause), std::string::npos) << job.job << ": " << stopped.dump();
    expect_landed(job, Asked::AlbumsOnce);
  }
}

// A job laid out on two cards, as a person's shoot is: every frame keyed by its path's digest, its
// card's folder and its name, as a scan keys a file outside the job's folder, and every photo
// landing once, filed right, under its own file's name.
TEST_F(UploadRuns, AJobOnTwoCardsIsKeyedAsAScanKeysItAndLandsFiledRight) {
  JobSeed seed{13, 3000, 21, 10};
  seed.cards = true;
  ASSERT_NO_FATAL_FAILURE(prepared(seed));
  const int status = run_driver();
  SKIP_WITHOUT_RUNNER(status);
  ASSERT_EQ(status, 0);
  std::set<std::string> frames;
  for (const auto& line : ledger(seed.job))
    if (line.is_object() && line.contains("frame")) frames.insert(line["frame"].get<std::string>());
  std::set<std::string> names;
  const std::regex keyed("@[0-9a-f]{64}/(Card A/IMG_1|Card B/DSC_2)0[01][0-9]\\.JPG");
  for (const auto& frame : frames) {
    EXPECT_TRUE(std::regex_match(frame, keyed)) << frame;
    names.insert(frame.substr(frame.rfind('/') + 1));
  }
  std::set<std::string> made;
  for (int k = 0; k < seed.photos; ++k) made.insert(seed.name(k));
  EXPECT_EQ(names, made);
  expect_landed(seed);
}

}  // namespace
}  // namespace pexa_desktop::upload
