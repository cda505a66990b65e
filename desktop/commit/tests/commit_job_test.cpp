// Writing a job's codes and putting them back through the page's road, against the stand-in
// platform: where the codes come from, the slot, the progress messages and the put-back.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>

#include <algorithm>
#include <future>
#include <thread>

#include "desktop/commit/commands.hpp"
#include "desktop/dispatch.hpp"
#include "desktop/folders.hpp"
#include "desktop/jobs_commands.hpp"
#include "desktop/photos/sheet.hpp"
#include "desktop/rosters.hpp"
#include "desktop/scan/commands.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "embed/ifd0.hpp"
#include "photo/tests/synth.hpp"
#include "scan/bind.hpp"
#include "scan/tests/helpers.hpp"
#include "store/caches/codes_cache.hpp"
#include "store/caches/keychain.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"
#include "tests/support/fresh_child.hpp"

namespace pexa_desktop::commit {
namespace {

namespace fs = std::filesystem;
namespace synth = pexa_photo::synth;
using pexa_standin::Platform;
using pexa_standin::Step;
using pexa_scan::testing::put;
using pexa_scan::testing::slurp;

std::string photo_bytes(int n) {
  synth::TiffSpec t;
  t.ifd0.entries = {synth::ascii(0x010F, "Maker"), synth::ascii(0x8298, "Photo by X")};
  std::string jpeg = synth::jpeg(synth::app1_exif(synth::tiff(t)));
  jpeg.insert(jpeg.size() - 2, std::string(2000 + n, static_cast<char>('a' + n)));
  return jpeg;
}

std::string sha(std::string_view b) { return pexa_embed::ifd0::sha256_parts({b}); }

// A second copy of the application, a process of its own over the test's data folder and
// stand-in, its secret items under the same master key: it launches, signs in as anna and commits
// job 11 through the page's road. Answers 0 once the commit has answered.
int commit_in_another_copy(const pexa_test::Handed& handed) {
  const auto in = pexa_session::signin::testing::sign_in_handed(handed);
  if (!in) return 2;
  const fs::path dir = in->dir;
  const auto master = in->master;
  const auto items = in->items;
  const auto settings = in->settings;
  const fs::path data = dir / "app";
  testing::FakeShell shell;
  Runtime runtime{2, 2};
  App copy{shell, runtime, data};
  SetupSeams seams;
  seams.find_app_data = [data] { return std::optional<fs::path>(data); };
  seams.signin_settings = [settings](const fs::path&) { return settings; };
  seams.secret_items = [items] { return std::shared_ptr<pexa_session::signin::SecretItems>(items); };
  seams.keychain = [dir, master] {
    return pexa_store::keychain::Keychain{[dir]() -> std::optional<fs::path> { return dir / "secrets"; }, master,
                                          [](std::span<std::uint8_t> out) { return pexa_platform::random_bytes(out).ok(); }};
  };
  if (setup(copy, dto::builder(), "Pexa-Desktop/0.4.6 (test)", seams)) return 3;
  testing::AppFixture::swept(copy);
  auto signing = copy.state().get<pexa_session::signin::SigningIn>();
  if (!signing->sign_in("anna@studio.de", "pass word&1", pexa_session::signin::now_ms()).phase.is_signed_in()) return 4;
  testing::TestCall t = testing::TestCall::make("commit_job", R"({"job":11,"progress":"__CHANNEL__:9"})");
  if (!fenced(copy, t.call)) return 5;
  const bool answered = t.wait(std::chrono::seconds(60)).has_value();
  runtime.stop();
  return answered ? 0 : 6;
}
const pexa_test::ChildEntry commit_in_another_copy_entry("commit.in_another_copy", commit_in_another_copy);

struct Commit : testing::AppFixture {
  std::shared_ptr<pexa_scan::Scans> scans;
  fs::path shoot = dir.path() / "shoot";
  std::map<std::string, std::string> originals;

  void SetUp() override {
    AppFixture::SetUp();
    platform.set_codes(11, {{1, 1000, "ab12", true}, {2, 1001, "cd34", true}, {3, 1002, "ef56", true}});
    scans = folders::scans_state(app);
    ASSERT_NO_FATAL_FAILURE(downloaded_job(
        11, {{1000, "Zelda", "Quist", "Class 1"}, {1001, "Ada", "Berg", "Class 1"}, {1002, "Cy", "Dorn", "Class 1"}}));
    scanned();
  }
  fs::path codes_file() {
    auto rosters = roster::rosters_state(app);
    return pexa_store::codes_cache_path(rosters->roster_dir(*app_signing().signed_in_account()), 11);
  }

  // A scanned job of `n` photos, each carrying one person's code as the scan read it.
  void scanned(int n = 3) {
    const auto held = photos::roster_state(app, 11).held;
    ASSERT_TRUE(held);
    pexa_store::scan::PhotoIndex rows;
    const std::int64_t people[] = {1000, 1001, 1002};
    for (int i = 0; i < n; ++i) {
      const std::string name =
          std::string(1, static_cast<char>('a' + i % 26)) + (i < 26 ? "" : std::to_string(i)) + ".jpg";
      originals[name] = photo_bytes(i);
      put(shoot / name, originals[name]);
      pexa_store::scan::PhotoRow r;
      r.id = name;
      pexa_core::photo::PhotoMeta meta;
      meta.model = "Model B";
      meta.body = "B";
      meta.shot_at_ms = 1'000'000 + i;
      r.meta = meta;
      r.tag = pexa_core::photo::TagState::Subjects{{people[i % 3]}, {held->codes, held->roster, std::nullopt, std::nullopt}};
      rows.emplace(name, r);
    }
    ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir(), pexa_scan::testing::scanned_once(shoot)));
    ASSERT_TRUE(pexa_store::scan::write_photos(scan_dir(), rows).ok());
  }

  std::string commit(std::uint32_t channel = 9) {
    return raw("commit_job", R"({"job":11,"progress":"__CHANNEL__:)" + std::to_string(channel) + "\"}");
  }
  nlohmann::json committed(std::uint32_t channel = 9) { return nlohmann::json::parse(commit(channel)); }
  nlohmann::json restore(std::uint32_t channel = 10) {
    return call("restore_job", R"({"job":11,"progress":"__CHANNEL__:)" + std::to_string(channel) + "\"}");
  }
  std::vector<nlohmann::json> messages(std::uint32_t channel) {
    std::lock_guard lock(shell.mutex);
    std::vector<nlohmann::json> out;
    for (const auto& s : shell.sent) {
      if (s.channel != channel) continue;
      const auto j = nlohmann::json::parse(s.message);
      if (j.contains("message")) out.push_back(j["message"]);
    }
    return out;
  }
  long rereads() {
    std::lock_guard lock(shell.mutex);
    return std::count_if(shell.events.begin(), shell.events.end(), [](const auto& e) { return e.first == "photos-reread"; });
  }
  // A re-tag owed by the download or by a refused run takes the slot as soon as it is free: waits
  // until that has run, so that a slot a test holds has the holder the test names.
  void settle() {
    for (int i = 0; i < 500 && (scans->holder() || scans->retag_pending(account(), 11)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Starts a second copy of the application committing job 11 (commit_in_another_copy).
  pexa_test::FreshChild committing_in_a_copy() {
    return pexa_test::FreshChild("commit.in_another_copy",
                                 pexa_session::signin::testing::handed_sign_in(dir.path(), platform, *master));
  }
  std::int64_t sealed_at() {
    auto key = roster::read_roster_key(app);
    auto cache = pexa_store::read_codes_cache(codes_file().parent_path(), key->bytes(), account(), 11);
    return cache ? cache->pulled_at_ms : -1;
  }
};

TEST_F(Commit, WritesEveryPhotoOnFreshCodesAndPutsThemBack) {
  const std::int64_t before = pexa_session::signin::now_ms();
  EXPECT_EQ(commit(), R"({"outcome":"written","detail":{"written":3,"putBack":0,"refused":[],"readOnly":false,"sharing":[],"codesAsOfMs":null,)"
                      R"("overCodeLimit":null}})");
  const std::int64_t after = pexa_session::signin::now_ms();
  EXPECT_GE(sealed_at(), before) << "the fresh codes are sealed at the run's clock";
  EXPECT_LE(sealed_at(), after);
  for (int i = 0; i < 500 && rereads() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(rereads(), 1) << "the re-tag on the fresh codes is told to the page";
  const auto steps = messages(9);
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0], nlohmann::json::parse(R"({"step":"preparing"})"));
  EXPECT_EQ(steps[3], nlohmann::json::parse(R"({"step":"written","detail":{"done":3,"of":3}})"));
  for (const auto& [name, bytes] : originals) EXPECT_NE(sha(*slurp(shoot / name)), sha(bytes)) << name;
  EXPECT_EQ(call("commit_plan", R"({"job":11})")["committed"], 3);

  const auto back = restore();
  EXPECT_EQ(back["outcome"], "restored");
  EXPECT_EQ(back["detail"]["restored"], 3);
  for (const auto& [name, bytes] : originals) EXPECT_EQ(sha(*slurp(shoot / name)), sha(bytes)) << name;
  EXPECT_EQ(messages(10).back(), nlohmann::json::parse(R"({"step":"put-back","detail":{"done":3,"of":3}})"));
  EXPECT_EQ(restore(11)["detail"]["restored"], 0) << "a second run restores nothing";
  EXPECT_TRUE(messages(11).empty());
}

// An upload survey's hold on the slot, let go at the first look of a wait that finds it; that look
// then waits until what the let-go set going (a re-reading owed meanwhile, run by the watcher, and
// its word to the page) has run out, so that the wait goes on with the slot as it then stands.
struct SurveyLetGo {
  std::shared_ptr<std::optional<pexa_scan::Scans::Hold>> hold = std::make_shared<std::optional<pexa_scan::Scans::Hold>>();

  static asio::awaitable<void> sleep(std::shared_ptr<std::optional<pexa_scan::Scans::Hold>> hold,
                                     std::function<bool()> owed, std::function<bool()> told,
                                     std::function<bool()> busy, std::chrono::milliseconds d) {
    if (*hold) {
      hold->reset();
      const bool was_owed = owed();
      for (int i = 0; i < 500 && (busy() || (was_owed && !told())); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const pexa_scan::SlotClock real = pexa_scan::SlotClock::real();
    co_await real.sleep(d);
  }
  pexa_scan::SlotClock clock(std::function<bool()> owed, std::function<bool()> told, std::function<bool()> busy) const {
    pexa_scan::SlotClock c = pexa_scan::SlotClock::real();
    c.sleep = [hold = hold, owed, told, busy](std::chrono::milliseconds d) { return sleep(hold, owed, told, busy, d); };
    return c;
  }
};

// The re-tag on the fresh codes runs before the pass, but the page hears of it only once the pass
// has ended: the photos' read it makes on hearing would otherwise run beside the pass. So too where
// an upload survey holds the slot at the press and lets it go while the run waits: the re-reading
// is still the run's own, not left owed for the watcher to run, and tell of, as the survey lets go.
TEST_F(Commit, ThePageHearsOfTheReTagOnceThePassHasEnded) {
  const SurveyLetGo survey;
  auto told_before = std::make_shared<std::atomic<long>>(0);
  auto seams = std::make_shared<scan_cmd::Seams>();
  seams->clock = survey.clock([this] { return scans->retag_pending(account(), 11); },
                              [this, told_before] { return rereads() > told_before->load(); },
                              [this] { return scans->holder().has_value() || scans->retag_pending(account(), 11); });
  app.state().put(seams);
  auto heard_at_pass = std::make_shared<std::atomic<long>>(-1);
  app.state().put(std::make_shared<PassSeam>(PassSeam{[this, heard_at_pass] { *heard_at_pass = rereads(); }}));
  for (const bool surveyed : {false, true}) {
    SCOPED_TRACE(surveyed ? "an upload survey holds the slot at the press" : "the slot is free at the press");
    settle();
    const long before = rereads();
    *told_before = before;
    if (surveyed) {
      auto held = scans->hold(11, pexa_scan::Purpose::Upload);
      ASSERT_TRUE(held);
      survey.hold->emplace(std::move(held).value());
    }
    *heard_at_pass = -1;
    EXPECT_EQ(committed()["outcome"], "written");
    EXPECT_FALSE(*survey.hold) << "the survey was waited for";
    EXPECT_EQ(heard_at_pass->load(), before) << "told while the pass runs";
    EXPECT_EQ(rereads(), before + 1) << "told by the time the commit answers";
  }
}

TEST_F(Commit, FallsBackToTheSealedCodesWhenThePlatformCannotBeAsked) {
  const std::int64_t sealed = sealed_at();
  const struct {
    const char* what;
    std::function<void(Commit&)> arrange;
  } cases[] = {
      // Every try of the fetch, its retries included, meets the fault.
      {"answered 500",
       [](Commit& c) {
         for (int i = 0; i < 8; ++i)
           c.standin.script("GET", Platform::kPasswordsPath, Step::answer(pexa_standin::Reply::json(500, "{}")));
       }},
      {"connection dropped",
       [](Commit& c) {
         for (int i = 0; i < 8; ++i) c.standin.script("GET", Platform::kPasswordsPath, Step::drop());
       }},
      {"job not listed", [](Commit& c) { jobs::listing_state(c.app)->clear(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange(*this);
    const auto out = committed();
    standin.clear_script();
    EXPECT_EQ(out["outcome"], "written");
    EXPECT_EQ(out["detail"]["codesAsOfMs"], sealed);
    EXPECT_EQ(sealed_at(), sealed) << "nothing resealed";
  }
  fs::remove(codes_file());
  EXPECT_EQ(commit(), R"({"outcome":"refused","detail":{"refusal":"no-codes"}})");
}

// The slot wait's clock: the real one, until `fast` is set; then milliseconds slept are counted
// and no real time passes.
struct WaitClock {
  std::shared_ptr<std::atomic<bool>> fast = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::int64_t>> slept = std::make_shared<std::atomic<std::int64_t>>(0);

  static asio::awaitable<void> sleep(std::shared_ptr<std::atomic<bool>> fast,
                                     std::shared_ptr<std::atomic<std::int64_t>> slept, std::chrono::milliseconds d) {
    if (fast->load()) {
      *slept += d.count();
      co_return;
    }
    const pexa_scan::SlotClock real = pexa_scan::SlotClock::real();
    co_await real.sleep(d);
  }
  pexa_scan::SlotClock clock() const {
    pexa_scan::SlotClock c;
    c.now = [fast = fast, slept = slept] {
      return fast->load() ? std::chrono::steady_clock::time_point(std::chrono::milliseconds(slept->load()))
                          : std::chrono::steady_clock::now();
    };
    c.sleep = [fast = fast, slept = slept](std::chrono::milliseconds d) { return sleep(fast, slept, d); };
    return c;
  }
};

TEST_F(Commit, RefusalsBeforeAnyPhotoIsTouched) {
  const WaitClock wait;
  auto seams = std::make_shared<scan_cmd::Seams>();
  seams->clock = wait.clock();
  app.state().put(seams);
  settle();
  {
    auto hold = scans->hold(11, pexa_scan::Purpose::Scan);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(commit(), R"({"outcome":"refused","detail":{"refusal":"a-scan-is-running"}})");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "refused at once";
    EXPECT_TRUE(messages(9).empty()) << "nothing sent before the slot is taken";
  }
  settle();
  {
    auto hold = scans->hold(12, pexa_scan::Purpose::Scan);
    EXPECT_EQ(commit(), R"({"outcome":"refused","detail":{"refusal":"a-scan-is-running"}})") << "another job's scan";
  }
  settle();
  {
    auto hold = scans->hold(11, pexa_scan::Purpose::Upload);
    *wait.fast = true;
    EXPECT_EQ(commit(), R"({"outcome":"refused","detail":{"refusal":"a-scan-is-running"}})");
    *wait.fast = false;
    EXPECT_GE(wait.slept->load(), 10'000) << "the survey was waited for";
    EXPECT_LT(wait.slept->load(), 12'000) << "and given up on after ten seconds";
  }
  for (const auto& [name, bytes] : originals) EXPECT_EQ(*slurp(shoot / name), bytes);

  settle();
  app.state().put(std::make_shared<PassSeam>(PassSeam{[] { throw std::runtime_error("injected"); }}));
  EXPECT_EQ(commit(), R"({"outcome":"refused","detail":{"refusal":"could-not-be-read"}})");
  EXPECT_FALSE(scans->holder()) << "the slot is let go";
  EXPECT_EQ(restore()["detail"]["restored"], 0) << "a later run takes the slot";

  // The put-back's own refusals: the slot held, and no scan record to name the folder.
  settle();
  {
    auto hold = scans->hold(12, pexa_scan::Purpose::Scan);
    EXPECT_EQ(restore()["detail"], nlohmann::json::parse(R"({"refusal":"a-scan-is-running"})"));
  }
  settle();
  const fs::path record = scan_dir() / "scan.json";
  const fs::path aside = scan_dir() / "scan.aside";
  fs::rename(record, aside);
  EXPECT_EQ(restore()["detail"], nlohmann::json::parse(R"({"refusal":"no-folder"})"));
  fs::rename(aside, record);

  // A roster key that cannot be used: refused before anything is asked.
  ASSERT_TRUE(pexa_store::keychain::write_secret(keychain(), pexa_store::keychain::kRosterKeyItem, std::string(31, 'k')).ok());
  EXPECT_EQ(commit(), R"({"outcome":"refused","detail":{"refusal":"no-key"}})");
  EXPECT_EQ(call("commit_plan", R"({"job":11})")["reading"]["detail"], nlohmann::json::parse(R"({"refusal":"no-key"})"));

  app_signing().sign_out();
  EXPECT_EQ(commit(), R"({"outcome":"refused","detail":{"refusal":"no-login"}})");
  EXPECT_EQ(restore()["detail"], nlohmann::json::parse(R"({"refusal":"no-login"})"));
  for (const auto& [name, bytes] : originals) EXPECT_EQ(*slurp(shoot / name), bytes);
}

// Fresh codes that cannot be sealed: the commit still runs on them, says they are fresh, keeps
// the sealed ones as they were and asks for no re-reading.
TEST_F(Commit, FreshCodesThatCannotBeSealedAreStillWritten) {
  settle();
  const std::int64_t sealed = sealed_at();
  const long before = rereads();
  // The names' lock cannot be taken: nothing can be sealed beside them.
  const fs::path lock = codes_file().parent_path() / "11.roster.lock";
  fs::remove(lock);
  fs::create_directory(lock);
  const auto out = committed();
  fs::remove(lock);
  EXPECT_EQ(out["outcome"], "written");
  EXPECT_EQ(out["detail"]["written"], 3);
  EXPECT_EQ(out["detail"]["codesAsOfMs"], nullptr);
  EXPECT_EQ(sealed_at(), sealed);
  EXPECT_EQ(restore()["detail"]["restored"], 3) << "the put-back's slot comes after any re-reading";
  EXPECT_EQ(rereads(), before);
}

// A ledger that will not read: the readiness still reads, and counts nothing as carried.
TEST_F(Commit, ADamagedLedgerStillGivesAReading) {
  put(scan_dir() / "commit.jsonl", "not a row\n");
  const auto plan = call("commit_plan", R"({"job":11})");
  EXPECT_EQ(plan["committed"], 0);
  EXPECT_EQ(plan["reading"]["status"], "read");
  EXPECT_EQ(plan["reading"]["detail"]["committed"], 0);
  EXPECT_EQ(plan["reading"]["detail"]["codeFrames"], 3);
}

// A commit through the page's road in a second copy of the application, killed outright (no
// clean-up of any kind) once it has written some of the photos, then the put-back in this one:
// every photo holds its original bytes again.
TEST_F(Commit, AKilledCommitIsPutBackToEveryOriginal) {
  scanned(40);
  settle();
  const fs::path rows = scan_dir() / "commit.jsonl";
  const auto lines = [&] {
    const auto text = slurp(rows).value_or("");
    return static_cast<long>(std::count(text.begin(), text.end(), '\n'));
  };
  int struck = 0;
  for (const long written : {1, 8, 20}) {
    SCOPED_TRACE(written);
    const long before = lines();
    bool reached = false;
    pexa_test::FreshChild copy = committing_in_a_copy();
    struck += copy.kill_when([&] { return reached = lines() >= before + written; }, std::chrono::seconds(60));
    EXPECT_TRUE(reached) << "the copy wrote photos before it was killed";
    const auto back = restore();
    EXPECT_EQ(back["outcome"], "restored");
    EXPECT_EQ(back["detail"]["refused"], nlohmann::json::array());
    for (const auto& [name, bytes] : originals) EXPECT_EQ(sha(slurp(shoot / name).value_or("")), sha(bytes)) << name;
  }
  EXPECT_GT(struck, 0) << "at least one kill struck mid-commit";
}

TEST_F(Commit, SigningOutDuringTheFetchRefusesNoLogin) {
  standin.script("GET", Platform::kPasswordsPath, Step::stall(std::chrono::milliseconds(1500)));
  auto call = start("commit_job", R"({"job":11,"progress":"__CHANNEL__:9"})");
  ASSERT_TRUE(standin.wait_for("GET", Platform::kPasswordsPath, 1, std::chrono::seconds(10)));
  app_signing().sign_out();
  const auto answer = call.wait(std::chrono::seconds(60));
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_EQ(answer->json, R"({"outcome":"refused","detail":{"refusal":"no-login"}})");
  for (const auto& [name, bytes] : originals) EXPECT_EQ(*slurp(shoot / name), bytes);
}


TEST_F(Commit, TheUploadPlannersReadingPassesTheSubjectCeilingToTheGate) {
  const auto plan = call("commit_plan", R"({"job":11})");
  EXPECT_EQ(plan["reading"]["detail"]["blockers"], nlohmann::json::array());
  const auto read = [&](Ceilings ceilings) {
    auto key = roster::read_roster_key(app);
    std::promise<UploadReading> got;
    asio::co_spawn(runtime.workers(),
                   read_readiness(app, *app_signing().signed_in_account(), key->bytes(), 11, ceilings, {}),
                   [&got](std::exception_ptr, UploadReading r) { got.set_value(std::move(r)); });
    return got.get_future().get();
  };
  const auto open = read(kPlatformCeilings);
  ASSERT_TRUE(open.reading.read());
  EXPECT_EQ(open.reading.read()->code_frames, 3u);
  // What the upload planning takes of the reading.
  EXPECT_EQ(open.plan.folder, shoot);
  EXPECT_EQ(open.plan.deliveries.size(), 3u);
  EXPECT_EQ(open.plan.rows->size(), 3u);
  EXPECT_EQ(open.plan.sizes.size(), 3u);  // as the scan recorded each file
  EXPECT_FALSE(open.plan.subjects.empty());
  for (const auto& s : open.plan.subjects) EXPECT_TRUE(open.plan.names.contains(s.id));
  const auto tight = read({12, 0});
  ASSERT_TRUE(tight.reading.read());
  EXPECT_EQ(tight.reading.read()->blockers.size(), 3u) << "every photo names more than none";
  EXPECT_TRUE(tight.plan.deliveries.empty());
}

}  // namespace
}  // namespace pexa_desktop::commit
