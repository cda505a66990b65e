// The upload queue worker and its runs without windows, against a platform at a given address,
// over a given application-data folder: the program a test kills at chosen moments and starts
// again, and a benchmark times. It is the application's own setup, sign-in, commands, queue
// worker and runner; only the engine's waits are scaled down, through its timing settings.
//
//   pexa-upload-driver --platform URL --data DIR --login L --password P [--scale N]
//       Signs in and runs the login's upload queue until it is empty, then exits 0. A queue that
//       stops (exit 3) or pauses (exit 4) says why on stderr; no runner to run with exits 77.
//       --scale N divides the engine's waits (settle, retry, renewal, freshness) by N.
//
//   pexa-upload-driver --platform URL --data DIR --login L --password P --prepare JOB
//       --shoot DIR [--photos N] [--bytes B] [--seed S]
//       Makes JOB ready to upload as the operator would: its roster downloaded, N photos of
//       about B bytes written into DIR as IMG_0000.JPG on (photo k shows the job's k-th person in
//       id order, modulo their count, and every fifth photo, k mod 5 = 4, also that person's
//       partner: the people are paired in id order, 1st with 2nd, 3rd with 4th), scanned, their
//       codes written, the upload surveyed and pressed by group.
//       Exits 0 once the job is queued, before any run starts.
//
//   --prepare JOB ... --unpressed 1 stops once the upload is surveyed, before the press, so that a
//       copy of the data folder can be pressed again and again; --prepare JOB, over
//       such a copy with --press-only 1, signs in, surveys as the sheet does and presses by group, timing the press
//       (--presses N: the same press N times over, each timed; --readings N: before the press, the
//       commit plan's reading of the job N times, each timed; --run-after 1: the runner is in
//       place before the press, so that the press's own kick starts the upload as in the
//       application, and the driver stays until it is ended, the first photos on their way
//       (ten minutes; a queue that stops for good meanwhile, on a file the engine could not write
//       or a refused login, ends the wait with exit 3, why on stderr);
//       --one-album 1: the scheme pressed is the one album (no fields) rather than the albums by
//       group, so that the run's first filing pass weighs every frame of the job in one album;
//       --plan-beside 1: the job's commit plan asked just before the survey and answered beside it,
//       as the job page asks for one when a fresh photo sheet lands while the upload sheet checks,
//       timed from the survey's ask to the plan's answer; --late N, with --run-after 1: once the
//       press's run has ended, N photos more written into DIR after the first --photos (a late
//       card as a re-scan finds it), their codes written, the job page's own check and the sheet's
//       survey made as the page makes them, and the same scheme pressed again, the driver staying
//       until that run has ended too; --day-before 1: before the survey, the day's work the job
//       page does before Upload is pressed, in the same process: the photo sheet read, the job's
//       folders scanned again (the made-up index and catalog put back after, as the preparation
//       wrote them), the sheet and the commit plan read, a name typed key by key into the names
//       list, the codes written again, and the fresh sheet read beside the survey; with
//       --plan-beside 1 the plan is read beside it too, as the page reads both then).
//
//   --prepare JOB ... --cards 1 writes the photos as a camera's two cards hold them rather than
//       as IMG_0000.JPG on in DIR itself: the first half in DIR/Card A as IMG_1001.JPG on, the rest
//       in DIR/Card B as DSC_2001.JPG on (a late card's photos after them there), each keyed as a
//       scan keys a file outside the job's own folder ("@", its path's digest, "/Card B/DSC_2001.JPG"),
//       so that every frame's key is long and every plan names its file's path; a folder made so is
//       pressed, written and scanned again with --cards 1 too. The catalog is written as with
//       --catalog 1, as the scan that found them would: without it no frame's file is found.
//
//   --prepare JOB ... --catalog 1 also writes the job's source catalog as a scan finds the photos,
//       before the codes are written and again after, with the written files' digests (as a
//       re-scan finds them).
//
//   --prepare JOB ... --write-only 1, over a copy of a folder made ready (its codes written once),
//       signs in and writes the job's codes again as the Write button does, timing the write
//       (--writes N: the same write N times over, each timed from the call to its first written
//       step and to its answer, with the longest its progress stood still; --readings N: the job's
//       commit plan read N times first, untimed, as the job page reads it before the write;
//       --sheet 1: the job's photo sheet read first, untimed, as the job page reads it once the
//       job opens; --late N: N photos more written into DIR after the first --photos first, as a
//       re-scan of a late card finds them, so that the write is the write again after it;
//       --check-beside MS: the job page's own upload check asked MS milliseconds before the first
//       write, as the page asks it once its photos are back, so that the write meets it running;
//       its answer and when it came are kept beside the writes).
//
//   --prepare JOB ... --restore-only 1, over such a copy (and the photos as written), signs in and
//       puts the job's photos back as the Reset button does, timed from the call to its first
//       step and to its answer, with the longest its progress stood still.
//
//   --prepare JOB ... --readings-only 1, over such a copy, signs in and reads the job's commit plan
//       as the page asks for it, --readings N times (at least once), each timed from the call to its
//       answer, with the answer kept beside its time.
//
//   --prepare JOB ... --records N, over such a copy, signs in and builds the survey's run record of
//       the job N times, each timed from the call to its end; with --readings 1 the first build runs
//       beside the job's commit plan reading, as a survey reads both before it plans, and is timed
//       to the end of both too.
//
//   --prepare JOB ... --scans N, over a copy of a folder made ready, signs in and scans the job's
//       folders N times over as Re-scan does, each timed from the call to its answer, with every
//       step it sent (its kind and the time from the call) and the longest its progress stood still.
//
//   --timings FILE (either form) writes what the operator would have waited for, as JSON: the
//       survey's and the press's time from the call to the answer, the survey's progress values,
//       the time from the call to each of them and the longest time between the call, each of them
//       and the answer; the survey's start on the monotonic clock; a run's instant (ms since the
//       epoch) it kicked the queue. --answer FILE keeps the survey's answer as it came.
//
// Every start signs in again, so the data folder alone carries a run from one start to the next
// (the secret items are kept in it under a fixed key).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

#include "desktop/app.hpp"
#include "desktop/dispatch.hpp"
#include "desktop/dto.hpp"
#include "desktop/ledgers.hpp"
#include "desktop/lib.hpp"
#include "desktop/photos/sheet.hpp"
#include "desktop/rosters.hpp"
#include "desktop/runtime.hpp"
#include "desktop/setup.hpp"
#include "desktop/tests/fake_shell.hpp"
#include "desktop/upload/engine.hpp"
#include "desktop/upload/runner.hpp"
#include "desktop/upload/set_aside.hpp"
#include "desktop/upload/worker.hpp"
#include "photo/file_stamp.hpp"
#include "photo/tests/synth.hpp"
#include "platform/data_protection.hpp"
#include "platform/heap.hpp"
#include "platform/random.hpp"
#include "scan/catalog.hpp"
#include "scan/refresh.hpp"
#include "scan/tests/helpers.hpp"
#include "session/commands.hpp"
#include "session/signin.hpp"
#include "store/caches/keychain.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"
#include "upload/ledger/queue_file.hpp"
#include "upload/ledger/run_record.hpp"
#include "upload/requests/requests.hpp"
#include "upload/survey/steps.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = pexa_upload::engine;
using pexa_desktop::testing::TestCall;
using nlohmann::json;

struct Options {
  std::string platform;
  fs::path data;
  std::string login;
  std::string password;
  std::int64_t scale = 1;
  std::optional<std::int64_t> prepare;
  fs::path shoot;
  int photos = 20;
  std::size_t bytes = 100'000;
  std::uint64_t seed = 1;
  fs::path timings;
  bool unpressed = false;
  bool press_only = false;
  bool plan_beside = false;
  bool write_only = false;
  bool restore_only = false;
  bool readings_only = false;
  int records = 0;
  int scans = 0;
  fs::path answer;
  bool catalog = false;
  int writes = 1;
  int presses = 1;
  int readings = 0;
  bool sheet = false;
  bool run_after = false;
  bool one_album = false;
  int late = 0;
  int check_beside = -1;
  bool day_before = false;
  bool cards = false;
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: pexa-upload-driver --platform URL --data DIR --login L --password P [--scale N]\n"
               "       pexa-upload-driver ... --prepare JOB --shoot DIR [--photos N] [--bytes B] [--seed S]\n");
  std::exit(2);
}

Options options_of(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) usage();
    const std::string v = argv[++i];
    if (a == "--platform") o.platform = v;
    else if (a == "--data") o.data = v;
    else if (a == "--login") o.login = v;
    else if (a == "--password") o.password = v;
    else if (a == "--scale") o.scale = std::max<std::int64_t>(1, std::atoll(v.c_str()));
    else if (a == "--prepare") o.prepare = std::atoll(v.c_str());
    else if (a == "--shoot") o.shoot = v;
    else if (a == "--photos") o.photos = std::max(1, std::atoi(v.c_str()));
    else if (a == "--bytes") o.bytes = std::strtoull(v.c_str(), nullptr, 10);
    else if (a == "--seed") o.seed = std::strtoull(v.c_str(), nullptr, 10);
    else if (a == "--timings") o.timings = v;
    else if (a == "--unpressed") o.unpressed = v == "1";
    else if (a == "--press-only") o.press_only = v == "1";
    else if (a == "--plan-beside") o.plan_beside = v == "1";
    else if (a == "--write-only") o.write_only = v == "1";
    else if (a == "--restore-only") o.restore_only = v == "1";
    else if (a == "--readings-only") o.readings_only = v == "1";
    else if (a == "--records") o.records = std::max(0, std::atoi(v.c_str()));
    else if (a == "--scans") o.scans = std::max(0, std::atoi(v.c_str()));
    else if (a == "--answer") o.answer = v;
    else if (a == "--catalog") o.catalog = v == "1";
    else if (a == "--writes") o.writes = std::max(1, std::atoi(v.c_str()));
    else if (a == "--presses") o.presses = std::max(1, std::atoi(v.c_str()));
    else if (a == "--readings") o.readings = std::max(0, std::atoi(v.c_str()));
    else if (a == "--sheet") o.sheet = v == "1";
    else if (a == "--run-after") o.run_after = v == "1";
    else if (a == "--one-album") o.one_album = v == "1";
    else if (a == "--late") o.late = std::max(0, std::atoi(v.c_str()));
    else if (a == "--check-beside") o.check_beside = std::max(0, std::atoi(v.c_str()));
    else if (a == "--day-before") o.day_before = v == "1";
    else if (a == "--cards") o.cards = v == "1";
    else usage();
  }
  if (o.platform.empty() || o.data.empty() || o.login.empty() || o.password.empty()) usage();
  if (o.cards) o.catalog = true;
  if (o.prepare && o.shoot.empty() && !o.press_only && !o.write_only && !o.restore_only && !o.readings_only && o.records == 0 && o.scans == 0) usage();
  return o;
}

using Clock = std::chrono::steady_clock;

// The shell of a run without windows that notes when each channel message went out.
class TimedShell : public pexa_desktop::testing::FakeShell {
 public:
  void send_channel(std::string_view window, std::uint32_t channel, std::string message) override {
    {
      std::lock_guard lock(mutex);
      sent_at.push_back(Clock::now());
    }
    FakeShell::send_channel(window, channel, std::move(message));
  }
  // Guarded by `mutex`, beside `sent`: the instant of each.
  std::vector<Clock::time_point> sent_at;
};

// What `--timings` writes.
json g_timings = json::object();

void write_timings(const Options& o) {
  if (o.timings.empty()) return;
  std::FILE* f = std::fopen(o.timings.c_str(), "w");
  if (!f) return;
  const std::string text = g_timings.dump();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The engine's waits divided by `scale`, each at least 1 ms.
engine::Timing scaled(std::int64_t scale) {
  engine::Timing t;
  for (std::int64_t* ms : {&t.settle_wait_ms, &t.retry_base_ms, &t.longest_retry_ms, &t.renewal_wait_ms, &t.freshness_ms})
    *ms = std::max<std::int64_t>(1, *ms / scale);
  return t;
}

// Makes a call as the page makes it and waits for its answer.
std::optional<json> call(pexa_desktop::App& app, std::string command, std::string body) {
  TestCall t = TestCall::make(command, std::move(body));
  if (!pexa_desktop::fenced(app, t.call)) return std::nullopt;
  auto answer = t.wait(std::chrono::minutes(10));
  if (!answer || !answer->ok) {
    std::fprintf(stderr, "pexa-upload-driver: %s: %s\n", command.c_str(), answer ? answer->json.c_str() : "no answer");
    return std::nullopt;
  }
  return json::parse(answer->json, nullptr, false);
}

// A JPEG of about `bytes`: the synthetic picture with filler before its end, no marker in it.
std::string photo(std::size_t bytes, std::mt19937_64& random) {
  namespace s = pexa_photo::synth;
  s::TiffSpec t;
  t.ifd0.entries = {s::ascii(0x010F, "Maker"), s::ascii(0x8298, "Photo by the studio")};
  std::string jpeg = s::jpeg(s::app1_exif(s::tiff(t)));
  std::string filler(bytes > jpeg.size() ? bytes - jpeg.size() : 0, '\0');
  for (std::size_t i = 0; i < filler.size(); i += 8) {
    std::uint64_t v = random() & 0xFEFEFEFEFEFEFEFEull;
    for (std::size_t b = 0; b < 8 && i + b < filler.size(); ++b, v >>= 8) filler[i + b] = static_cast<char>(v & 0xFF);
  }
  jpeg.insert(jpeg.size() - 2, filler);
  return jpeg;
}

// Photo k's file in the shoot, below it: IMG_0000.JPG on, or with --cards on a camera's two cards.
fs::path photo_file(const Options& o, int k) {
  char name[32];
  if (!o.cards) {
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", k);
    return name;
  }
  const int half = o.photos / 2;
  if (k < half) {
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", 1001 + k);
    return fs::path("Card A") / name;
  }
  std::snprintf(name, sizeof name, "DSC_%04d.JPG", 2001 + k - half);
  return fs::path("Card B") / name;
}

// Photo k's key: its file's name, or with --cards the key a scan gives a file outside the job's
// own folder (the data folder holds the job's, and the shoot lies outside it).
std::string photo_name(const Options& o, int k) {
  if (!o.cards) return photo_file(o, k).string();
  return pexa_scan::sources::source_key(o.data, o.shoot / photo_file(o, k));
}

// The source catalog of `n` photos in the shoot as a scan finds them: each file under its photo's
// name, with its digest and content stamp, at `revision`.
bool write_catalog_of(const Options& o, const fs::path& scan_dir, int n, std::uint64_t revision) {
  auto catalog = pexa_scan::sources::Catalog::fresh(o.shoot);
  for (int k = 0; k < n; ++k) {
    const std::string name = photo_name(o, k);
    const fs::path path = o.shoot / photo_file(o, k);
    const auto stamp = pexa_photo::file_stamp::sha256_file(path);
    if (!stamp) return false;
    const auto digest = pexa_core::photo::digest_text(std::get<pexa_core::photo::ContentStamp>(stamp->arm).sha256);
    catalog.sources[name] = {path, name, digest, false, true, stamp};
    catalog.equivalents[name].insert(digest);
  }
  catalog.revision = revision;
  return pexa_scan::sources::write_catalog(catalog, scan_dir).ok();
}

// The job's people in id order, as the photos' rows name them.
std::vector<std::int64_t> people_of(const pexa_scan::RosterState::Held& held) {
  return {held.roster_subjects.begin(), held.roster_subjects.end()};
}

// Photo k's row as the scan finds it: the k-th of `people` (modulo their count) and, for every
// fifth photo, that person's partner.
pexa_store::scan::PhotoRow row_of(const Options& o, const pexa_scan::RosterState::Held& held,
                                  const std::vector<std::int64_t>& people, int k) {
  pexa_store::scan::PhotoRow r;
  r.id = photo_name(o, k);
  pexa_core::photo::PhotoMeta meta;
  meta.shot_at_ms = 1'000'000 + k;
  r.meta = meta;
  const std::size_t p = static_cast<std::size_t>(k) % people.size();
  std::vector<std::int64_t> shown{people[p]};
  if (k % 5 == 4 && (p ^ 1) < people.size()) shown.push_back(people[p ^ 1]);
  r.tag = pexa_core::photo::TagState::Subjects{shown, {held.codes, held.roster, std::nullopt, std::nullopt}};
  return r;
}

// The steps a call sent on channel 9 between its asking and its answer: how many, when the first
// that `counts` came, and the longest time between the call, its steps and the answer.
struct StepTimes {
  std::size_t steps = 0;
  double first_ms = -1;
  double still_ms = 0;
};
// Each message sent on `channel` between a call's asking and its answer, in the order sent, with
// when it was sent.
void each_sent(TimedShell& shell, std::uint32_t channel, Clock::time_point asked_at, Clock::time_point answered_at,
               const std::function<void(const std::string& message, Clock::time_point at)>& f) {
  std::lock_guard lock(shell.mutex);
  for (std::size_t i = 0; i < shell.sent.size(); ++i)
    if (shell.sent[i].channel == channel && shell.sent_at[i] >= asked_at && shell.sent_at[i] <= answered_at)
      f(shell.sent[i].message, shell.sent_at[i]);
}

StepTimes steps_of(TimedShell& shell, Clock::time_point asked_at, Clock::time_point answered_at,
                   const std::function<bool(const std::string&)>& counts) {
  StepTimes t;
  auto last = asked_at;
  each_sent(shell, 9, asked_at, answered_at, [&](const std::string& message, Clock::time_point at) {
    ++t.steps;
    if (t.first_ms < 0 && counts(message)) t.first_ms = ms_between(asked_at, at);
    t.still_ms = std::max(t.still_ms, ms_between(last, at));
    last = at;
  });
  t.still_ms = std::max(t.still_ms, ms_between(last, answered_at));
  return t;
}

// An instant on the wall clock in milliseconds since 1970, as the ledger's lines are stamped.
std::int64_t epoch_ms(std::chrono::system_clock::time_point at = std::chrono::system_clock::now()) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// Waits (up to 30 s) while the work a start does on its own holds the slot.
void slot_let_go(pexa_desktop::App& app) {
  auto scans = app.state().get<pexa_scan::Scans>();
  for (int i = 0; scans && i < 600 && scans->holder(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The jobs listed, then the slot let go.
bool listed_and_slot_free(pexa_desktop::App& app) {
  if (!call(app, "refresh_jobs", R"({"query":"","today":"2024-03-10"})")) return false;
  slot_let_go(app);
  return true;
}

// A codes command of the job called with progress on channel 9, timed; none (said on stderr) where
// it does not answer `outcome`.
struct TimedAnswer {
  json answer;
  Clock::time_point asked_at, answered_at;
};
std::optional<TimedAnswer> call_timed(pexa_desktop::App& app, const char* command, const std::string& job,
                                      const char* outcome, const char* what) {
  TimedAnswer t;
  t.asked_at = Clock::now();
  auto answer = call(app, command, R"({"job":)" + job + R"(,"progress":"__CHANNEL__:9"})");
  t.answered_at = Clock::now();
  if (!answer || (*answer)["outcome"] != outcome) {
    std::fprintf(stderr, "pexa-upload-driver: %s answered %s\n", what, answer ? answer->dump().c_str() : "nothing");
    return std::nullopt;
  }
  t.answer = std::move(*answer);
  return t;
}

// The job's codes written again, `o.writes` times, each timed from the call to its first written
// step and to its answer, with the longest time between the call, its steps and the answer; with
// `o.late`, a late card added first.
std::optional<fs::path> late_card(pexa_desktop::App& app, const Options& o);

int write_again(pexa_desktop::App& app, TimedShell& shell, const Options& o) {
  const std::string j = std::to_string(*o.prepare);
  if (!listed_and_slot_free(app)) return 1;
  if (o.late > 0 && !late_card(app, o)) return 1;
  // The sheet and the plan read first, as the job page reads them once the job opens and once
  // its photos are back, before the write is pressed.
  if (o.sheet && !call(app, "photo_sheet", R"({"job":)" + j + R"(,"known":null,"parts":null})")) return 1;
  for (int n = 0; n < o.readings; ++n)
    if (!call(app, "commit_plan", R"({"job":)" + j + "}")) return 1;
  std::optional<TestCall> check;
  Clock::time_point check_asked;
  if (o.check_beside >= 0) {
    check = TestCall::make("survey_upload", R"({"job":)" + j + R"(,"asked":false,"fresh":false,"progress":"__CHANNEL__:12"})");
    check_asked = Clock::now();
    if (!pexa_desktop::fenced(app, check->call)) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(o.check_beside));
  }
  json writes = json::array();
  for (int n = 0; n < o.writes; ++n) {
    const auto written = call_timed(app, "commit_job", j, "written", "writing the codes");
    if (!written) return 1;
    if (check && n == 0) {
      auto answer = check->wait(std::chrono::minutes(10));
      if (!answer || !answer->ok) return 1;
      // What the check came to, without the sheet it drew where it ran to its end.
      const json said = json::parse(answer->json, nullptr, false);
      json came{{"outcome", said.is_object() ? said.value("outcome", "") : ""}};
      if (said.is_object() && said.value("outcome", "") == "not-ready") came["detail"] = said["detail"];
      g_timings["check_beside"] = {{"answer", came},
                                   {"ms", ms_between(check_asked, Clock::now())},
                                   {"write_asked_ms", ms_between(check_asked, written->asked_at)}};
    }
    const auto t = steps_of(shell, written->asked_at, written->answered_at,
                            [](const std::string& m) { return m.find("preparing") == std::string::npos; });
    writes.push_back({{"ms", ms_between(written->asked_at, written->answered_at)}, {"first_written_ms", t.first_ms},
                      {"still_ms", t.still_ms}, {"steps", t.steps},
                      {"asked_at_s", std::chrono::duration<double>(written->asked_at.time_since_epoch()).count()}});
    g_timings["writes"] = writes;
  }
  return 0;
}

// The job's written photos put back once, timed from the call to its first step and to its
// answer, with the longest time between the call, its steps and the answer.
int put_back(pexa_desktop::App& app, TimedShell& shell, const Options& o) {
  const std::string j = std::to_string(*o.prepare);
  if (!listed_and_slot_free(app)) return 1;
  const auto back = call_timed(app, "restore_job", j, "restored", "the put-back");
  if (!back) return 1;
  const auto t = steps_of(shell, back->asked_at, back->answered_at, [](const std::string&) { return true; });
  g_timings["restore"] = {{"ms", ms_between(back->asked_at, back->answered_at)}, {"first_step_ms", t.first_ms},
                          {"still_ms", t.still_ms}, {"steps", t.steps}, {"restored", back->answer["detail"]["restored"]}};
  return 0;
}

// The job's commit plan read `o.readings` times (at least once), each timed, with its answer.
int read_plans(pexa_desktop::App& app, const Options& o) {
  const std::string j = std::to_string(*o.prepare);
  if (!listed_and_slot_free(app)) return 1;
  json readings = json::array();
  for (int n = 0; n < std::max(1, o.readings); ++n) {
    const auto asked = Clock::now();
    auto planned = call(app, "commit_plan", R"({"job":)" + j + "}");
    const double ms = ms_between(asked, Clock::now());
    if (!planned) return 1;
    readings.push_back({{"ms", ms}, {"answer", *planned}});
    g_timings["plan_readings"] = readings;
  }
  return 0;
}

// The job's folders scanned `o.scans` times, each timed from the call to its answer, with each step
// it sent and the longest time between the call, its steps and the answer.
int rescan(pexa_desktop::App& app, TimedShell& shell, const Options& o) {
  const std::string j = std::to_string(*o.prepare);
  if (!listed_and_slot_free(app)) return 1;
  json scans = json::array();
  for (int n = 0; n < o.scans; ++n) {
    const auto scanned = call_timed(app, "scan", j, "finished", "the scan");
    if (!scanned) return 1;
    const auto t = steps_of(shell, scanned->asked_at, scanned->answered_at, [](const std::string&) { return true; });
    json steps = json::array();
    each_sent(shell, 9, scanned->asked_at, scanned->answered_at, [&](const std::string& message, Clock::time_point at) {
      const json whole = json::parse(message, nullptr, false);
      const json m = whole.is_object() && whole.contains("message") ? whole["message"] : json();
      json step{{"ms", ms_between(scanned->asked_at, at)}, {"step", m.is_object() ? m.value("step", "") : ""}};
      if (m.is_object() && m.contains("detail") && m["detail"].is_object())
        for (const char* f : {"done", "of", "photos"})
          if (m["detail"].contains(f)) step[f] = m["detail"][f];
      steps.push_back(std::move(step));
    });
    scans.push_back({{"ms", ms_between(scanned->asked_at, scanned->answered_at)}, {"still_ms", t.still_ms},
                     {"steps", std::move(steps)}, {"answer", scanned->answer}});
    g_timings["scans"] = scans;
  }
  return 0;
}

// The survey's run record of the job built `o.records` times, each timed from the call to its end.
int build_records(pexa_desktop::App& app, const Options& o) {
  if (!listed_and_slot_free(app)) return 1;
  auto signing = app.state().get<pexa_session::signin::SigningIn>();
  auto uploads = pexa_desktop::upload::uploads_state(app);
  const fs::path scan_dir = engine::job_folder(uploads->scans_folder(), *signing->signed_in_account(), *o.prepare);
  json builds = json::array();
  for (int n = 0; n < o.records; ++n) {
    engine::BuildInput build;
    build.plan = engine::job_key(*o.prepare);
    build.handle = uploads->ledger_for(scan_dir);
    build.settings = uploads->settings();
    build.recorded = engine::commit_rows_reader();
    // The first build beside the job's commit plan reading, as a survey reads both before it plans.
    std::optional<TestCall> beside;
    if (n == 0 && o.readings > 0) beside = TestCall::make("commit_plan", R"({"job":)" + std::to_string(*o.prepare) + "}");
    const auto asked = Clock::now();
    if (beside && !pexa_desktop::fenced(app, beside->call)) return 1;
    auto record = engine::build_frames(std::move(build));
    const double ms = ms_between(asked, Clock::now());
    json built{{"ms", ms}, {"copies", record->copies.size()}, {"recorded", record->recorded_digests().size()}};
    if (beside) {
      auto answer = beside->wait(std::chrono::minutes(10));
      if (!answer || !answer->ok) return 1;
      built["both_ms"] = ms_between(asked, Clock::now());
    }
    builds.push_back(std::move(built));
    g_timings["records"] = builds;
  }
  return 0;
}

fs::path login_folder(const pexa_desktop::App& app);

// Waits up to `wait` for the queue to stop for good, looking once a second at the queue's state as
// the uploads board reads it; answers what stopped it. A queue stopped on an unreachable platform
// is taken up again by the engine, so it is waited through.
std::optional<std::string> queue_stopped_within(const pexa_desktop::App& app, std::chrono::seconds wait) {
  const auto uploads = pexa_desktop::upload::uploads_state(app);
  for (auto waited = std::chrono::seconds(0); waited < wait; waited += std::chrono::seconds(1)) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const engine::QueueState state = uploads->reading().main().queue;
    const auto* stopped = std::get_if<engine::QueueState::Stopped>(&state.arm);
    if (!stopped) continue;
    if (const auto* not_kept = std::get_if<engine::QueueStop::NotKept>(&stopped->stop.arm))
      return "not kept: " + not_kept->why;
    if (std::holds_alternative<engine::QueueStop::LoginRefused>(stopped->stop.arm)) return std::string("login refused");
  }
  return std::nullopt;
}

// Waits (up to 20 minutes) until the login's queue holds no job and no pass runs.
bool queue_emptied(pexa_desktop::App& app, const fs::path& folder) {
  auto queue = pexa_desktop::upload::signed_in_queue(app);
  for (int i = 0; queue && i < 24'000; ++i) {
    auto left = engine::read_queue_file(folder);
    if (!queue->running() && left.ok() && left->empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// `o.late` photos more after the first `o.photos` (a late card, as a re-scan finds them): written
// into the shoot, their rows added to the job's index and the catalog written again. Answers the
// job's scan folder.
std::optional<fs::path> late_card(pexa_desktop::App& app, const Options& o) {
  const std::int64_t job = *o.prepare;
  const auto held = pexa_desktop::photos::roster_state(app, job).held;
  if (!held) return std::nullopt;
  auto signing = app.state().get<pexa_session::signin::SigningIn>();
  const fs::path scan_dir =
      engine::job_folder(pexa_desktop::upload::uploads_state(app)->scans_folder(), *signing->signed_in_account(), job);
  auto rows = pexa_store::scan::read_photos(scan_dir);
  if (!rows.ok()) return std::nullopt;
  std::mt19937_64 random(o.seed + 1);
  const int photos = o.photos + o.late;
  const auto people = people_of(*held);
  for (int k = o.photos; k < photos; ++k) {
    auto row = row_of(o, *held, people, k);
    pexa_scan::testing::put(o.shoot / photo_file(o, k), photo(o.bytes, random));
    rows->emplace(row.id, std::move(row));
  }
  if (!pexa_store::scan::write_photos(scan_dir, *rows).ok() || !write_catalog_of(o, scan_dir, photos, 3))
    return std::nullopt;
  return scan_dir;
}

// After the first press's run has ended: `o.late` photos more (a late card, as a re-scan finds
// them), their codes written, the job page's own check, the sheet's survey and a second press,
// each timed; the driver stays until the second run has ended too.
int second_press(pexa_desktop::App& app, const Options& o, const fs::path& login_folder) {
  const std::int64_t job = *o.prepare;
  const std::string j = std::to_string(job);
  if (!queue_emptied(app, login_folder)) {
    std::fprintf(stderr, "pexa-upload-driver: the first run did not end\n");
    return 1;
  }
  g_timings["first_ended_at_ms"] = epoch_ms();
  const auto scan_dir = late_card(app, o);
  if (!scan_dir) return 1;
  const int photos = o.photos + o.late;
  slot_let_go(app);
  if (!call_timed(app, "commit_job", j, "written", "writing the late card's codes")) return 1;
  if (!write_catalog_of(o, *scan_dir, photos, 4)) return 1;
  json surveys = json::array();
  std::optional<json> sheet;
  for (const bool asked : {false, true}) {
    const auto at = Clock::now();
    auto surveyed = call(app, "survey_upload",
                         json{{"job", job}, {"asked", asked}, {"fresh", false}, {"progress", "__CHANNEL__:11"}}.dump());
    surveys.push_back({{"asked", asked}, {"ms", ms_between(at, Clock::now())},
                       {"outcome", surveyed ? (*surveyed)["outcome"] : json(nullptr)}});
    g_timings["second_surveys"] = surveys;
    if (!surveyed || (*surveyed)["outcome"] != "surveyed") return 1;
    sheet = std::move(surveyed);
  }
  const json pressed_fields = o.one_album ? json::array() : json::array({"Group"});
  for (const auto& scheme : (*sheet)["detail"]["schemes"]) {
    if (scheme["fields"] != pressed_fields) continue;
    const auto pressed_at = Clock::now();
    const auto wall = std::chrono::system_clock::now();
    auto pressed =
        call(app, "upload_job", json{{"job", job}, {"fields", scheme["fields"]}, {"seen", scheme["print"]}}.dump());
    g_timings["second_press_ms"] = ms_between(pressed_at, Clock::now());
    g_timings["second_pressed_at_ms"] = epoch_ms(wall);
    if (!pressed || (*pressed)["outcome"] != "queued") {
      std::fprintf(stderr, "pexa-upload-driver: the second press answered %s\n", pressed ? pressed->dump().c_str() : "nothing");
      return 1;
    }
    write_timings(o);
    if (!queue_emptied(app, login_folder)) return 1;
    g_timings["second_ended_at_ms"] = epoch_ms();
    return 0;
  }
  return 1;
}

// The day's work on the job before its upload sheet opens, as the job page calls it: the photo
// sheet read, the folders scanned, the sheet and the commit plan read, a name typed key by key into
// the names list and the codes written again. A scan of the made-up shoot finds no one in its
// photos, whom the preparation wrote into the job's photo index: the job folder's files are put
// back as they stood before the scan, and read once they are old enough to be trusted.
bool day_before_the_press(pexa_desktop::App& app, const std::string& j) {
  const auto sheet_and_plan = [&] {
    return call(app, "photo_sheet", R"({"job":)" + j + R"(,"known":null,"parts":null})") &&
           call(app, "commit_plan", R"({"job":)" + j + "}");
  };
  if (!call(app, "photo_sheet", R"({"job":)" + j + R"(,"known":null,"parts":null})")) return false;
  // The scan as a scan of the day runs it; its made-up photos' files are put back as the
  // preparation wrote them, and read once they are old enough to be trusted.
  {
    auto signing = app.state().get<pexa_session::signin::SigningIn>();
    const fs::path scan_dir = engine::job_folder(pexa_desktop::upload::uploads_state(app)->scans_folder(),
                                                 *signing->signed_in_account(), std::stoll(j));
    std::vector<std::pair<fs::path, std::string>> kept;
    for (const auto& e : fs::directory_iterator(scan_dir))
      if (e.is_regular_file()) {
        std::ifstream in(e.path(), std::ios::binary);
        kept.emplace_back(e.path(), std::string(std::istreambuf_iterator<char>(in), {}));
      }
    if (!call_timed(app, "scan", j, "finished", "the scan")) return false;
    slot_let_go(app);
    for (const auto& [path, bytes] : kept) {
      const fs::path aside = path.string() + ".back";
      { std::ofstream out(aside, std::ios::binary | std::ios::trunc); out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); }
      fs::rename(aside, path);
    }
    std::this_thread::sleep_for(std::chrono::seconds(4));
  }
  if (!sheet_and_plan()) return false;
  const std::string typed = "P1234 B";
  for (std::size_t n = 0; n <= typed.size(); ++n) {
    const json asked{{"job", std::stoll(j)},
                     {"asked", {{"query", typed.substr(0, n)}, {"within", json::array()}, {"order", "given-name"}, {"groupBy", nullptr}}}};
    if (!call(app, "subjects", asked.dump())) return false;
  }
  if (!call_timed(app, "commit_job", j, "written", "writing the codes again")) return false;
  slot_let_go(app);
  return true;
}

// The job's roster downloaded, its photos written, scanned, coded, surveyed and pressed by group.
int prepare(pexa_desktop::App& app, TimedShell& shell, const Options& o) {
  const std::int64_t job = *o.prepare;
  const std::string j = std::to_string(job);
  auto listed = call(app, "refresh_jobs", R"({"query":"","today":"2024-03-10"})");
  if (!listed) return 1;
  if (!o.press_only) {
  auto downloaded = call(app, "download_roster", R"({"job":)" + j + R"(,"progress":"__CHANNEL__:7"})");
  if (!downloaded || (*downloaded)["outcome"] != "kept") {
    std::fprintf(stderr, "pexa-upload-driver: the download answered %s\n", downloaded ? downloaded->dump().c_str() : "nothing");
    return 1;
  }
  const auto held = pexa_desktop::photos::roster_state(app, job).held;
  if (!held || held->roster_subjects.empty()) {
    std::fprintf(stderr, "pexa-upload-driver: the job's roster is not held\n");
    return 1;
  }
  pexa_store::scan::PhotoIndex rows;
  std::mt19937_64 random(o.seed);
  const auto people = people_of(*held);
  for (int k = 0; k < o.photos; ++k) {
    auto row = row_of(o, *held, people, k);
    pexa_scan::testing::put(o.shoot / photo_file(o, k), photo(o.bytes, random));
    rows.emplace(row.id, std::move(row));
  }
  auto signing = app.state().get<pexa_session::signin::SigningIn>();
  const fs::path scan_dir =
      engine::job_folder(pexa_desktop::upload::uploads_state(app)->scans_folder(), *signing->signed_in_account(), job);
  if (!pexa_store::scan::write_scan_file(scan_dir, pexa_scan::testing::scanned_once(o.shoot)).ok() ||
      !pexa_store::scan::write_photos(scan_dir, rows).ok() ||
      (o.catalog && !write_catalog_of(o, scan_dir, o.photos, 1))) {
    std::fprintf(stderr, "pexa-upload-driver: the scan could not be written\n");
    return 1;
  }
  if (!call_timed(app, "commit_job", j, "written", "writing the codes")) return 1;
  if (o.catalog && !write_catalog_of(o, scan_dir, o.photos, 2)) {
    std::fprintf(stderr, "pexa-upload-driver: the catalog could not be written\n");
    return 1;
  }
  }
  // Over a copied folder, the work a start does on its own may hold the
  // slot for a moment: the survey waits until it is free, as a sheet opened later would find it.
  if (o.press_only) slot_let_go(app);
  if (o.press_only && o.day_before) {
    const auto began = Clock::now();
    if (!day_before_the_press(app, j)) return 1;
    g_timings["day_before_ms"] = ms_between(began, Clock::now());
  }
  std::optional<TestCall> beside;
  // Whether the plan was answered, and when.
  auto plan_answered = std::make_shared<std::promise<std::pair<bool, Clock::time_point>>>();
  auto plan_answer = plan_answered->get_future();
  if (o.plan_beside) {
    beside = TestCall::make("commit_plan", R"({"job":)" + j + "}");
    beside->call.reply =
        pexa_platform::CallReply([plan_answered](bool ok, std::string) { plan_answered->set_value({ok, Clock::now()}); });
  }
  // After the day's work the fresh sheet the write brought is read beside the survey, as the job
  // page reads it while the upload sheet checks.
  std::optional<TestCall> sheet_beside;
  if (o.press_only && o.day_before) sheet_beside = TestCall::make("photo_sheet", R"({"job":)" + j + R"(,"known":null,"parts":null})");
  const auto asked_at = Clock::now();
  if (sheet_beside && !pexa_desktop::fenced(app, sheet_beside->call)) return 1;
  if (beside && !pexa_desktop::fenced(app, beside->call)) return 1;
  auto surveyed = call(app, "survey_upload", R"({"job":)" + j + R"(,"asked":true,"fresh":true,"progress":"__CHANNEL__:11"})");
  const auto answered_at = Clock::now();
  if (sheet_beside) {
    auto answer = sheet_beside->wait(std::chrono::minutes(10));
    if (!answer || !answer->ok) return 1;
  }
  if (beside) {
    if (plan_answer.wait_for(std::chrono::minutes(10)) != std::future_status::ready) return 1;
    const auto [ok, at] = plan_answer.get();
    if (!ok) return 1;
    g_timings["plan_beside_ms"] = ms_between(asked_at, at);
  }
  if (!o.answer.empty() && surveyed) {
    const std::string text = surveyed->dump();
    if (std::FILE* f = std::fopen(o.answer.c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  g_timings["survey_asked_s"] = std::chrono::duration<double>(asked_at.time_since_epoch()).count();
  {
    json values = json::array();
    double still = 0;
    auto last = asked_at;
    each_sent(shell, 11, asked_at, answered_at, [&](const std::string& message, Clock::time_point at) {
      values.push_back(json::parse(message, nullptr, false));
      g_timings["survey_at_ms"].push_back(ms_between(asked_at, at));
      still = std::max(still, ms_between(last, at));
      last = at;
    });
    still = std::max(still, ms_between(last, answered_at));
    g_timings["survey_ms"] = ms_between(asked_at, answered_at);
    g_timings["survey_progress"] = values;
    g_timings["survey_still_ms"] = still;
  }
  if (!surveyed || (*surveyed)["outcome"] != "surveyed") {
    std::fprintf(stderr, "pexa-upload-driver: the survey answered %s\n", surveyed ? surveyed->dump().c_str() : "nothing");
    return 1;
  }
  if (o.unpressed) return 0;
  // The job's readiness read as the commit plan reads it, timed each time.
  json readings = json::array();
  for (int n = 0; n < o.readings; ++n) {
    const auto asked = Clock::now();
    auto planned = call(app, "commit_plan", R"({"job":)" + j + "}");
    readings.push_back(ms_between(asked, Clock::now()));
    if (!planned) return 1;
  }
  g_timings["readings_ms"] = readings;
  if (o.run_after) {
    auto worker = pexa_desktop::upload::upload_worker(app);
    if (!worker) return 1;
    pexa_desktop::upload::RunnerSeam seam;
    seam.timing = scaled(o.scale);
    worker->set_runner(pexa_desktop::upload::app_runner(app, seam));
  }
  // The press kicks the queue: with no runner (taken away before the sign-in) it starts nothing,
  // and the job waits queued.
  const json pressed_fields = o.one_album ? json::array() : json::array({"Group"});
  for (const auto& scheme : (*surveyed)["detail"]["schemes"]) {
    if (scheme["fields"] != pressed_fields) continue;
    json presses = json::array();
    Clock::time_point pressed_at_last{};
    for (int n = 0; n < o.presses; ++n) {
      const auto pressed_at = Clock::now();
      pressed_at_last = pressed_at;
      auto pressed = call(app, "upload_job",
                          json{{"job", job}, {"fields", scheme["fields"]}, {"seen", scheme["print"]}}.dump());
      g_timings["press_ms"] = ms_between(pressed_at, Clock::now());
      presses.push_back(g_timings["press_ms"]);
      g_timings["presses_ms"] = presses;
      // The press's start on the monotonic clock, for slicing a profile taken of the run.
      g_timings["pressed_at_s"] = std::chrono::duration<double>(pressed_at.time_since_epoch()).count();
      if (!pressed || (*pressed)["outcome"] != "queued") {
        std::fprintf(stderr, "pexa-upload-driver: the press answered %s\n", pressed ? pressed->dump().c_str() : "nothing");
        return 1;
      }
    }
    if (o.run_after) {
      // The press's instant on the wall clock, which the ledger's lines are stamped with.
      g_timings["pressed_at_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch() -
                                       std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                           Clock::now() - pressed_at_last))
                                       .count();
      write_timings(o);
      if (o.late > 0) return second_press(app, o, login_folder(app));
      // The run goes on in the worker meanwhile. A queue that stops on a file the engine could
      // not write, or on a refused login, runs nothing more by itself: the wait ends there, said
      // as a run of the queue says it, rather than standing silent for the rest of it.
      if (auto why = queue_stopped_within(app, std::chrono::minutes(10))) {
        std::fprintf(stderr, "pexa-upload-driver: the queue stopped: %s\n", why->c_str());
        return 3;
      }
    }
    return 0;
  }
  std::fprintf(stderr, "pexa-upload-driver: the survey shows no scheme %s\n", o.one_album ? "of one album" : "by group");
  return 1;
}

fs::path login_folder(const pexa_desktop::App& app) {
  auto signing = app.state().get<pexa_session::signin::SigningIn>();
  return engine::login_folder(pexa_desktop::upload::uploads_state(app)->scans_folder(), *signing->signed_in_account());
}

// Runs the queue until a pass empties it; a pass that stopped on an unreachable platform is
// started again once the platform answers (what the resume watch does), after a scaled wait.
int run(pexa_desktop::App& app, const Options& o) {
  auto worker = pexa_desktop::upload::upload_worker(app);
  if (!worker) {
    std::fprintf(stderr, "pexa-upload-driver: no upload worker\n");
    return 1;
  }
  // The application's runs, with the engine's waits scaled down.
  pexa_desktop::upload::RunnerSeam seam;
  seam.timing = scaled(o.scale);
  worker->set_runner(pexa_desktop::upload::app_runner(app, seam));
  // The job list as the page reads it after a sign-in: a run finds its job there.
  if (!call(app, "refresh_jobs", R"({"query":"","today":"2024-03-10"})")) return 1;
  auto queue = pexa_desktop::upload::signed_in_queue(app);
  if (!queue) {
    std::fprintf(stderr, "pexa-upload-driver: no runner to run the queue with\n");
    return 77;
  }
  // Shared with the pass callback: the queue may end one more pass after this function returned.
  struct Passes {
    std::mutex lock;
    std::condition_variable ended;
    std::optional<engine::QueueRan> last;
  };
  auto passes = std::make_shared<Passes>();
  queue->on_pass([passes](const engine::QueueRan& ran) {
    std::lock_guard hold(passes->lock);
    passes->last = ran;
    passes->ended.notify_all();
  });
  g_timings["kicked_at_ms"] = epoch_ms();
  write_timings(o);
  queue->kick();
  int unlisted = 0;
  while (true) {
    engine::QueueRan ran;
    {
      std::unique_lock hold(passes->lock);
      passes->ended.wait(hold, [&] { return passes->last.has_value(); });
      ran = *passes->last;
      passes->last.reset();
    }
    if (std::holds_alternative<engine::queue_ran::Emptied>(ran)) {
      auto left = engine::read_queue_file(login_folder(app));
      if (left.ok() && left->empty()) return 0;
      queue->kick();
      continue;
    }
    if (auto* stopped = std::get_if<engine::queue_ran::Stopped>(&ran)) {
      if (std::holds_alternative<engine::QueueStop::Unreachable>(stopped->stop.arm)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max<std::int64_t>(1, 30'000 / o.scale)));
        queue->retry_now();
        continue;
      }
      std::fprintf(stderr, "pexa-upload-driver: the queue stopped\n");
      return 3;
    }
    if (auto* paused = std::get_if<engine::queue_ran::Paused>(&ran)) {
      // A pass the sign-in kicked before the job list was read finds no job listed; the list's own
      // kick runs the queue again, as in the application. A job truly off the list pauses each time.
      if (std::holds_alternative<engine::Pause::NotListed>(paused->pause.arm) && ++unlisted <= 3) {
        queue->kick();
        continue;
      }
      static constexpr const char* kPauses[] = {"signed out", "renewing", "installing", "asked to wait", "not listed"};
      static_assert(std::variant_size_v<engine::Pause::Arm> == std::size(kPauses));
      std::fprintf(stderr, "pexa-upload-driver: the queue paused (%s)\n", kPauses[paused->pause.arm.index()]);
    } else {
      std::fprintf(stderr, "pexa-upload-driver: the queue was stopped\n");
    }
    return 4;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The heap as the program's start sets it up, before any thread starts.
  pexa_platform::bound_heap_arenas(pexa_desktop::kHeapArenas);
  const Options o = options_of(argc, argv);
  TimedShell shell;
  pexa_desktop::Runtime runtime;
  pexa_desktop::App app(shell, runtime, o.data);
  pexa_desktop::SetupSeams seams;
  seams.find_app_data = [d = o.data] { return std::optional<fs::path>(d); };
  seams.signin_settings = pexa_desktop::signin_settings_at(o.platform);
  // The secret items in the data folder under a fixed key, so every start opens what the last kept.
  pexa_core::crypto::AeadKey fixed;
  fixed.fill(0x5A);
  pexa_platform::MasterKey key(fixed);
  const pexa_store::keychain::Keychain kc{[folder = o.data / "secrets"] { return std::optional<fs::path>(folder); },
                                          pexa_platform::in_process_master_key(std::move(key)),
                                          [](std::span<std::uint8_t> out) { return pexa_platform::random_bytes(out).ok(); }};
  seams.secret_items = [kc] { return pexa_session::signin::keychain_items(kc); };
  seams.keychain = [kc] { return kc; };
  if (auto failure = pexa_desktop::setup(app, pexa_desktop::dto::builder(), "Pexa-Desktop/0.4.6 (driver)", seams)) {
    std::fprintf(stderr, "pexa-upload-driver: setup failed: %s\n", failure->c_str());
    return 1;
  }
  // Making a job ready runs nothing: without this, the sign-in's kick would run the jobs an earlier
  // preparation queued, before the test has set the platform up for them.
  if (o.prepare)
    if (auto worker = pexa_desktop::upload::upload_worker(app)) worker->set_runner({});
  auto signing = app.state().get<pexa_session::signin::SigningIn>();
  if (!signing || !signing->sign_in(o.login, o.password, pexa_session::signin::now_ms()).phase.is_signed_in()) {
    std::fprintf(stderr, "pexa-upload-driver: the sign-in was refused\n");
    return 1;
  }
  int code = 0;
  if (!o.prepare) code = run(app, o);
  else if (o.write_only) code = write_again(app, shell, o);
  else if (o.restore_only) code = put_back(app, shell, o);
  else if (o.readings_only) code = read_plans(app, o);
  else if (o.records > 0) code = build_records(app, o);
  else if (o.scans > 0) code = rescan(app, shell, o);
  else code = prepare(app, shell, o);
  if (o.prepare) write_timings(o);
  std::fflush(stderr);
  // Nothing is torn down: the process ends as a killed one would, with the files as they stand.
  std::_Exit(code);
}
