// A job's upload through the application's own queue worker and runner (the upload driver
// program) against the stand-in platform on loopback: 2,000 committed JPEGs of 512 KB each, at the
// engine's concurrency of 10. Our rate is the bytes sent over the time from the job's first
// "sending" ledger line to its last "answered" one; beside it, in the same run against the same
// stand-in and upload route, `curl -F` posts the same files ten at a time (`xargs -P 10`). The
// mark is ours at least 0.8 × curl's.
//
// Three rounds, each with a fresh stand-in and job, curl then ours; the files are flushed to the
// disk before either side starts, so that neither competes with their write-back. A run is judged
// by the median round's ratio: one side's few seconds on a shared machine can land in a burst of
// load the other misses (single rounds of one run have read from 0.4 to 1.3).
//
// Then the run alone at a day's job and a season's, for the growth table: 20,056 and 80,224
// photos of 8 KB for 5,001 and 19,900 people in classes of 25, each timed from the ledger as
// above, the run's own peak memory beside it (the driver's while it runs the queue, not the
// preparation's), and the ledger's lines a second over the first and the last fifth of the run
// (and, printed, over each tenth of it). Beside the run, what the operator waits for on the way,
// each through the command the page calls, with its goal: the upload sheet's check (at most 3 s
// for the day, 10 s for the season), the longest its bar stands still in it (at most 1 s), and the
// press to the first photo sent (at most 1 s; the press's own answer, then the queue's kick to
// the first "sending" line).
//
// Counters: photos, MB, ours_MBps, curl_MBps and ours_over_curl; for the growth runs run_s,
// check_s, to_first_s, peak_MB, start_lines_per_s and end_lines_per_s. PEXA_BENCH_UPLOAD_PHOTOS and
// PEXA_BENCH_UPLOAD_KB change the count and the size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/growth.hpp"
#include "bench/ratio.hpp"
#include "platform/file.hpp"
#include "tests/standin/program.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::int64_t kJob = 31;
constexpr const char* kLogin = "bench@studio.de";
constexpr const char* kPassword = "bench pass";

std::size_t env_or(const char* name, std::size_t otherwise) {
  const char* v = std::getenv(name);
  return v ? std::strtoull(v, nullptr, 10) : otherwise;
}

// The build this program belongs to: it lives in <build>/bench/, and the driver and the stand-in
// it runs are that build's.
fs::path build_dir() { return fs::canonical("/proc/self/exe").parent_path().parent_path(); }

// Where the benchmarks' generated data lives: PEXA_BUILD_DIR where set, else this build.
fs::path data_root() {
  const char* build = std::getenv("PEXA_BUILD_DIR");
  return build ? fs::path(build) : build_dir();
}

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The job: `people` people in classes of 25 (four people of two groups unless asked), one code
// each; an album of another job for curl's posts.
std::optional<std::int64_t> seed(const pexa_standin::StandinProgram& standin, std::size_t people = 4) {
  json subjects = json::array();
  json codes = json::array();
  json passwords = json::array();
  const std::size_t per_group = people <= 4 ? 2 : 25;
  for (std::size_t i = 0; i < people; ++i) {
    const auto n = static_cast<std::int64_t>(i);
    // Four letters and digits each, as the platform's codes are.
    std::string text(4, '0');
    for (std::size_t v = i, k = 4; k-- > 0; v /= 36) text[k] = "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36];
    char first[32], group[32];
    std::snprintf(first, sizeof first, "P%zu", i);
    std::snprintf(group, sizeof group, "Class %zu", i / per_group);
    subjects.push_back({{"id", 1000 + n}, {"firstName", first}, {"lastName", "B"}, {"group", group}});
    codes.push_back({{"id", n + 1}, {"subject", 1000 + n}, {"code", text}});
    passwords.push_back(n + 1);
  }
  const json job{{"id", kJob}, {"name", "Bench"}, {"status", "created"}, {"shoot", "2024-03-12"},
                 {"estimated", people}, {"subjects", subjects}, {"codes", codes}};
  if (standin.ask("POST", "/_standin/job", job.dump()).first != 200) return std::nullopt;
  const json uploads{{"job", kJob}, {"account", 42}, {"passwords", passwords}, {"keepBytes", false}};
  if (standin.ask("POST", "/_standin/upload-job", uploads.dump()).first != 200) return std::nullopt;
  // curl's album belongs to another job: photos already on the platform in the job's own albums
  // would be taken up by the run rather than sent again.
  const json beside{{"job", kJob + 1}, {"account", 42}, {"albums", {{{"name", "curl"}}}}, {"keepBytes", false}};
  auto [status, made] = standin.ask("POST", "/_standin/upload-job", beside.dump());
  if (status != 200) return std::nullopt;
  auto j = json::parse(made, nullptr, false);
  if (!j.is_object() || !j.contains("albums") || j["albums"].empty()) return std::nullopt;
  return j["albums"][0].get<std::int64_t>();
}

// The instants (ms) of the first "sending" and last "answered" line, the bytes sent, and the
// ledger's lines a second over the first and the last fifth of that span (a run that slows as
// it goes shows it there).
struct Span {
  std::int64_t first = 0, last = 0;
  std::uint64_t bytes = 0;
  double start_lines_per_s = 0, end_lines_per_s = 0;
  std::vector<double> tenths_lines_per_s;
};
std::optional<Span> ledger_span(const fs::path& data) {
  for (const auto& e : fs::recursive_directory_iterator(data)) {
    if (e.path().filename() != "upload.jsonl") continue;
    Span span;
    bool sent = false;
    std::vector<std::int64_t> instants;
    std::ifstream in(e.path());
    for (std::string line; std::getline(in, line);) {
      auto j = json::parse(line, nullptr, false);
      if (!j.is_object()) continue;
      const std::string kind = j.value("kind", "");
      const std::int64_t at = j.value("at_ms", std::int64_t{0});
      instants.push_back(at);
      if (kind == "sending") {
        if (!sent) span.first = at;
        sent = true;
        if (j.contains("sent") && j["sent"].is_object()) span.bytes += j["sent"].value("size", std::uint64_t{0});
      }
      if (kind == "answered") span.last = at;
    }
    if (!sent || span.last <= span.first) continue;
    const std::int64_t fifth = std::max<std::int64_t>(1, (span.last - span.first) / 5);
    const auto lines_between = [&](std::int64_t from, std::int64_t to) {
      return static_cast<double>(std::count_if(instants.begin(), instants.end(),
                                               [&](std::int64_t at) { return at >= from && at < to; })) /
             (static_cast<double>(to - from) / 1000.0);
    };
    span.start_lines_per_s = lines_between(span.first, span.first + fifth);
    span.end_lines_per_s = lines_between(span.last - fifth, span.last);
    const std::int64_t tenth = std::max<std::int64_t>(1, (span.last - span.first) / 10);
    for (int i = 0; i < 10; ++i)
      span.tenths_lines_per_s.push_back(lines_between(span.first + i * tenth, span.first + (i + 1) * tenth));
    return span;
  }
  return std::nullopt;
}

// The driver's arguments for a run of the job at `work` against the stand-in, once the job is
// made ready there with `photos` made photos of `bytes` each; nothing where that fails.
std::optional<std::vector<std::string>> prepared_run(const fs::path& driver, const pexa_standin::StandinProgram& standin,
                                                     const fs::path& work, std::size_t photos, std::size_t bytes,
                                                     const fs::path& timings = {}) {
  const std::vector<std::string> common{driver.string(), "--platform", standin.base(), "--data", (work / "data").string(),
                                        "--login", kLogin, "--password", kPassword};
  auto prepare = common;
  prepare.insert(prepare.end(), {"--prepare", std::to_string(kJob), "--shoot", (work / "shoot").string(), "--photos",
                                 std::to_string(photos), "--bytes", std::to_string(bytes)});
  if (!timings.empty()) prepare.insert(prepare.end(), {"--timings", timings.string()});
  if (pexa_standin::run_program(prepare) != 0) return std::nullopt;
  return common;
}

constexpr std::size_t kRounds = 3;

void UploadRun(benchmark::State& state) {
  const std::size_t photos = env_or("PEXA_BENCH_UPLOAD_PHOTOS", 2000);
  const std::size_t bytes = env_or("PEXA_BENCH_UPLOAD_KB", 512) << 10;
  const fs::path build = build_dir();
  const fs::path driver = build / "desktop" / "pexa-upload-driver";
  // A name of its own per run, so runs side by side never share a folder.
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const fs::path work = data_root() / "bench-data" / ("upload-run-" + std::to_string(stamp));
  std::vector<double> rounds;
  for (auto _ : state) {
    fs::remove_all(work);
    pexa_standin::StandinProgram standin(build / "tests" / "standin" / "pexa-standin",
                                         {"--user", std::string(kLogin) + ":" + kPassword + ":42"});
    auto curl_album = standin.base().empty() ? std::nullopt : seed(standin);
    if (!curl_album) {
      state.SkipWithError("the stand-in did not start");
      break;
    }
    const auto prepared = prepared_run(driver, standin, work, photos, bytes);
    if (!prepared) {
      state.SkipWithError("the job could not be made ready");
      break;
    }
    const std::vector<std::string>& common = *prepared;
    // Both sides send files already on the disk, not still in its queue.
    for (const auto& e : fs::directory_iterator(work / "shoot"))
      if (auto f = pexa_platform::File::open(e.path(), pexa_platform::File::Mode::ReadRegular)) (void)f->sync();

    // curl: the same files, ten at a time, into the album beside the job's.
    std::uint64_t total = 0;
    for (const auto& e : fs::directory_iterator(work / "shoot")) total += fs::file_size(e.path());
    const auto began = std::chrono::steady_clock::now();
    const int posted = pexa_standin::run_program({"/bin/sh", "-c",
                            "cd " + quoted((work / "shoot").string()) +
                                " && ls | xargs -P 10 -I{} curl -sf -o /dev/null -F type=individual -F gallery_id=" +
                                std::to_string(*curl_album) + " -F order=1 -F file=@{} " + quoted(standin.base() + "/v4")});
    const double curl_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (posted != 0) {
      state.SkipWithError("curl's posts failed");
      break;
    }

    // Ours: the queue run to its end; its rate from the ledger.
    const double mb = 1e6;
    const double curl_rate = static_cast<double>(total) / mb / curl_s;
    const int ran = pexa_standin::run_program(common);
    if (ran == 77) {
      state.SkipWithError(("the driver has no runner; curl posted " + std::to_string(curl_rate) + " MB/s").c_str());
      break;
    }
    auto span = ledger_span(work / "data");
    if (ran != 0 || !span) {
      state.SkipWithError(("the upload did not end (the driver ended with " + std::to_string(ran) + ")").c_str());
      break;
    }
    const double ours_s = static_cast<double>(span->last - span->first) / 1000.0;
    state.SetIterationTime(ours_s);
    state.counters["photos"] = static_cast<double>(photos);
    state.counters["MB"] = static_cast<double>(span->bytes) / mb;
    state.counters["ours_MBps"] = static_cast<double>(span->bytes) / mb / ours_s;
    state.counters["curl_MBps"] = curl_rate;
    state.counters["ours_over_curl"] = state.counters["ours_MBps"] / state.counters["curl_MBps"];
    rounds.push_back(state.counters["ours_over_curl"]);
    std::printf("upload round %zu: ours %.1f MB/s, curl %.1f MB/s, %.2fx\n", rounds.size(),
                static_cast<double>(state.counters["ours_MBps"]), curl_rate, rounds.back());
  }
  // A run that did not end reads as none of curl's rate.
  const auto spread = pexa_bench::spread(rounds);
  const double median = rounds.size() == kRounds ? spread.median : 0;
  state.counters["ours_over_curl"] = median;
  pexa_bench::goal("upload of " + pexa_bench::grouped(static_cast<long long>(photos)) +
                       " photos over curl's rate, 10 at a time, median of 3 rounds",
                   median, pexa_bench::Goal::AtLeast, 0.8, "x");
  fs::remove_all(work);
}
BENCHMARK(UploadRun)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kSecond);

std::map<std::size_t, double> g_growth_s;

json read_json(const fs::path& path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto j = json::parse(text, nullptr, false);
  return j.is_object() ? j : json::object();
}

// A day's job and a season's at their rosters' sizes, made ready, then run: what the operator
// waits for on the way (the upload sheet's check through its command, the longest the bar stands
// still in it, the press, the press to the first photo sent) and the run itself.
void UploadRunGrowth(benchmark::State& state) {
  const auto photos = static_cast<std::size_t>(state.range(0));
  const bool season = photos > 40'000;
  const std::size_t people = season ? 19'900 : 5'001;
  const std::string sized = pexa_bench::grouped(static_cast<long long>(photos)) + " photos, " +
                            pexa_bench::grouped(static_cast<long long>(people)) + " names";
  const fs::path build = build_dir();
  const fs::path driver = build / "desktop" / "pexa-upload-driver";
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const fs::path work = data_root() / "bench-data" / ("upload-growth-" + std::to_string(stamp));
  double peak_mb = 0;
  for (auto _ : state) {
    fs::remove_all(work);
    pexa_standin::StandinProgram standin(build / "tests" / "standin" / "pexa-standin",
                                         {"--user", std::string(kLogin) + ":" + kPassword + ":42"});
    if (standin.base().empty() || !seed(standin, people)) {
      state.SkipWithError("the stand-in did not start");
      break;
    }
    fs::create_directories(work);
    const auto prepared = prepared_run(driver, standin, work, photos, 8u << 10, work / "prepare.json");
    if (!prepared) {
      state.SkipWithError("the job could not be made ready");
      break;
    }
    auto common = *prepared;
    common.insert(common.end(), {"--timings", (work / "run.json").string()});
    // The run's own peak: the preparation (the scan and the code writing) is not the run's.
    const pexa_standin::Ran ran_measured = pexa_standin::run_program_measured(common);
    const int ran = ran_measured.status;
    peak_mb = static_cast<double>(ran_measured.peak_kib) / 1024.0;
    auto span = ledger_span(work / "data");
    if (ran != 0 || !span) {
      state.SkipWithError(("the upload did not end (the driver ended with " + std::to_string(ran) + ")").c_str());
      break;
    }
    const json prepare = read_json(work / "prepare.json");
    const json run = read_json(work / "run.json");
    const double check_s = prepare.value("survey_ms", 0.0) / 1000.0;
    const double still_s = prepare.value("survey_still_ms", 0.0) / 1000.0;
    const double press_s = prepare.value("press_ms", 0.0) / 1000.0;
    const std::int64_t kicked = run.value("kicked_at_ms", std::int64_t{0});
    const double to_first_s = press_s + static_cast<double>(span->first - kicked) / 1000.0;
    const double begun_to_ended_s = static_cast<double>(span->last - kicked) / 1000.0;
    const double s = static_cast<double>(span->last - span->first) / 1000.0;
    g_growth_s[photos] = s;
    state.SetIterationTime(s);
    state.counters["photos"] = static_cast<double>(photos);
    state.counters["run_s"] = s;
    state.counters["check_s"] = check_s;
    state.counters["to_first_s"] = to_first_s;
    state.counters["peak_MB"] = peak_mb;
    state.counters["start_lines_per_s"] = span->start_lines_per_s;
    state.counters["end_lines_per_s"] = span->end_lines_per_s;
    std::printf("upload of %zu photos, ledger lines a second over each tenth of the run:", photos);
    for (double rate : span->tenths_lines_per_s) std::printf(" %.0f", rate);
    std::printf("\n");
    std::printf("upload of %s: the check %.2f s (%zu progress values, bar still at most %.2f s), the press %.2f s, "
                "the queue's kick to the first photo sent %.2f s, to the last answered %.2f s\n",
                sized.c_str(), check_s, prepare.value("survey_progress", json::array()).size(), still_s, press_s,
                static_cast<double>(span->first - kicked) / 1000.0, begun_to_ended_s);
    pexa_bench::goal("upload sheet's check at " + sized, check_s, pexa_bench::Goal::AtMost, season ? 10 : 3, " s");
    pexa_bench::goal("upload sheet's check at " + sized + ", longest the bar stands still", still_s,
                     pexa_bench::Goal::AtMost, 1, " s");
    pexa_bench::goal("upload press to the first photo sent at " + sized, to_first_s, pexa_bench::Goal::AtMost, 1, " s");
  }
  fs::remove_all(work);
  if (season && g_growth_s.contains(20'056) && g_growth_s.contains(photos))
    pexa_bench::growth("upload run to the stand-in", "20,056 photos", g_growth_s[20'056], "80,224 photos",
                       g_growth_s[photos], peak_mb);
}
BENCHMARK(UploadRunGrowth)->Arg(20'056)->Arg(80'224)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
