// Installing the build a check found: the download and its signature, the slot and the upload
// mark, the swap of the program file and the restart.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "desktop/folders.hpp"
#include "desktop/instance.hpp"
#include "desktop/lib.hpp"
#include "desktop/scan/commands.hpp"
#include "tests/support/display_child.hpp"
#include "desktop/tests/update_fixture.hpp"
#include "desktop/update_install.hpp"
#include "upload/queue/hold.hpp"
#include "platform/file.hpp"
#include "platform/app_data.hpp"
#include "platform/program_swap.hpp"
#include "scan/slot.hpp"
#include "tests/support/forked.hpp"

namespace pexa_desktop::update {
namespace {

using namespace std::chrono_literals;
using testing::UpdateChecks;

// A build whose program file is a script in a test folder, so an install can replace it.
struct UpdateInstall : UpdateChecks {
  std::filesystem::path program = dir.path() / "bin" / "pexa-desktop";
  // The program file the configuration names, which an install replaces.
  std::filesystem::path target = program;
  const std::string old_build = "#!/bin/sh\necho 0.4.6\n";
  static std::string build(std::string_view says) { return "#!/bin/sh\necho " + std::string(says) + "\n"; }
  void adjust(SetupSeams& seams) override {
    std::filesystem::create_directories(program.parent_path());
    ASSERT_TRUE(pexa_platform::replace_file(program, old_build).ok());
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    seams.update_config = UpdateConfig{server.key().pubkey(), {server.endpoint()}, false, false, 1h, target};
  }
  // Publishes a build and lets a menu check find it.
  void find(std::string version, std::string content, pexa_standin::UpdateServer::Delivery delivery = {}) {
    server.publish(std::move(version), std::move(content), delivery);
    const auto before = checked().size();
    press();
    eventually([&] { return checked().size() == before + 1; });
    ASSERT_TRUE(app.state().get<Updates>()->found());
  }
  std::string install() { return raw("install_update"); }
  static std::string refused(std::string_view why) {
    return R"({"outcome":"refused","detail":{"refusal":")" + std::string(why) + R"("}})";
  }
  static std::string file(const std::filesystem::path& p) {
    auto read = pexa_platform::read_file(p);
    return read ? *read : "(none)";
  }
  // Whether the slot and the install mark are both free again.
  bool all_free() {
    auto activity = app.state().get<pexa_upload::hold::Activity>();
    if (folders::scans_state(app)->holder() || activity->begin_worker() != pexa_upload::hold::Begin::Taken) return false;
    activity->end_worker();
    return true;
  }
};

TEST_F(UpdateInstall, NothingFoundIsNothingToInstallWithoutARequest) {
  EXPECT_EQ(install(), refused("nothing-to-install"));
  EXPECT_EQ(server.program_requests(), 0u);
}

TEST_F(UpdateInstall, ASignedBuildIsPutInPlaceAndTheProgramRestarts) {
  struct Case {
    pexa_standin::UpdateServer::Delivery delivery;
    bool total_known;
  };
  const std::string next = build("0.4.7");
  for (const auto& [delivery, total_known] :
       {Case{{0, 0ms, false}, true}, Case{{24, 15ms, false}, false}}) {
    std::filesystem::remove(program.string() + ".previous");
    ASSERT_TRUE(pexa_platform::replace_file(program, old_build).ok());
    {
      std::lock_guard lock(shell.mutex);
      shell.events.clear();
      shell.quits.clear();
    }
    find("0.4.7", next, delivery);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(install(), R"({"outcome":"restarting"})");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(file(program), next);
    EXPECT_EQ(file(program.string() + ".previous"), old_build);
    EXPECT_FALSE(std::filesystem::exists(program.string() + ".new"));
    EXPECT_EQ(restart_program(), program);
    EXPECT_FALSE(app.state().get<Updates>()->found());
    {
      std::lock_guard lock(shell.mutex);
      EXPECT_EQ(shell.quits, std::vector<int>{kRestartCode});
    }
    // Progress: the first piece at once, then at most one a tenth of a second, then the install.
    auto progress = events("update-progress");
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.back(), R"({"step":{"step":"installing"}})");
    progress.pop_back();
    const auto total = total_known ? nlohmann::json(next.size()) : nlohmann::json(nullptr);
    std::uint64_t last = 0;
    for (const auto& p : progress) {
      const auto step = nlohmann::json::parse(p)["step"];
      EXPECT_EQ(step["step"], "downloading");
      EXPECT_EQ(step["total"], total) << p;
      EXPECT_GT(step["downloaded"].get<std::uint64_t>(), last);
      last = step["downloaded"];
    }
    EXPECT_LE(progress.size(), 1 + static_cast<std::size_t>(took / 100ms));
    // The slot stays held, and the install marked, while the process winds down.
    EXPECT_FALSE(all_free());
    // A second install in this process finds the slot held; what the first holds goes with the app.
    app.state().get<Updates>()->hold_until_exit(nullptr);
    EXPECT_TRUE(all_free());
  }
}

// An install whose program folder cannot be written: a file stands where the folder would be.
struct UnwritableInstall : UpdateInstall {
  void adjust(SetupSeams& seams) override {
    target = dir.path() / "packaged" / "pexa-desktop";
    ASSERT_TRUE(pexa_platform::replace_file(target.parent_path(), "").ok());
    UpdateInstall::adjust(seams);
  }
};

struct Failure {
  std::string name;
  std::string says;  // what the new build answers to --version
  bool tampered;
  std::string refusal;
};

// Finds a build, presses Install and checks that the refusal left the target and the slot as
// they were.
void refused_leaves_all(UpdateInstall& t, const Failure& c) {
  auto config = t.app.state().get<Updates>();
  t.find("0.4.7", UpdateInstall::build(c.says), {0, 0ms, c.tampered});
  const std::string before = UpdateInstall::file(t.target);
  EXPECT_EQ(t.install(), UpdateInstall::refused(c.refusal)) << c.name;
  EXPECT_EQ(UpdateInstall::file(t.target), before) << c.name;
  EXPECT_EQ(UpdateInstall::file(t.program), t.old_build) << c.name;
  EXPECT_FALSE(std::filesystem::exists(t.target.string() + ".new")) << c.name;
  EXPECT_FALSE(std::filesystem::exists(t.target.string() + ".previous")) << c.name;
  EXPECT_TRUE(t.all_free()) << c.name;
  EXPECT_TRUE(t.app.state().get<Updates>()->found()) << c.name;
  EXPECT_FALSE(config->fetched_for("0.4.7")) << c.name;
}

TEST_F(UpdateInstall, AFailedDownloadOrInstallChangesNothingAndFreesEverything) {
  for (const auto& c : {Failure{"tampered", "0.4.7", true, "could-not-download"},
                        Failure{"says another version", "0.4.8", false, "could-not-install"}}) {
    refused_leaves_all(*this, c);
  }
}

TEST_F(UnwritableInstall, AProgramFolderThatCannotBeWrittenIsCouldNotInstall) {
  refused_leaves_all(*this, Failure{"folder not writable", "0.4.7", false, "could-not-install"});
}

TEST_F(UpdateInstall, ABusySlotKeepsTheDownloadForTheNextPress) {
  find("0.4.7", build("0.4.7"));
  auto scans = folders::scans_state(app);
  auto held = scans->hold(7, pexa_scan::Purpose::Scan);
  ASSERT_TRUE(held);
  EXPECT_EQ(install(), refused("a-scan-is-running"));
  EXPECT_EQ(server.program_requests(), 1u);
  EXPECT_EQ(file(program), old_build);
  held.value().release();
  // Photos uploading refuse it the same way.
  auto activity = app.state().get<pexa_upload::hold::Activity>();
  ASSERT_EQ(activity->begin_worker(), pexa_upload::hold::Begin::Taken);
  EXPECT_EQ(install(), refused("a-scan-is-running"));
  activity->end_worker();
  EXPECT_TRUE(all_free());
  {
    std::lock_guard lock(shell.mutex);
    shell.events.clear();
  }
  EXPECT_EQ(install(), R"({"outcome":"restarting"})");
  EXPECT_EQ(server.program_requests(), 1u);
  EXPECT_EQ(events("update-progress"), std::vector<std::string>{R"({"step":{"step":"installing"}})"});
  EXPECT_EQ(file(program), build("0.4.7"));
  app.state().get<Updates>()->hold_until_exit(nullptr);
}

// A download kept for another version is not used for this one, and a download that fails
// leaves it as it was.
TEST_F(UpdateInstall, ADownloadKeptForAnotherVersionIsNeitherUsedNorLost) {
  auto config = app.state().get<Updates>();
  config->keep_fetched(std::pair<std::string, std::string>{"0.4.6", "kept"});
  find("0.4.7", build("0.4.7"), {0, 0ms, true});
  EXPECT_EQ(install(), refused("could-not-download"));
  EXPECT_EQ(server.program_requests(), 1u);
  EXPECT_EQ(config->fetched_for("0.4.6"), std::optional<std::string>("kept"));
  EXPECT_FALSE(config->fetched_for("0.4.7"));
}

// A re-tag or an upload holding the slot is waited out on the slot wait's clock: let go
// meanwhile, the install goes through; kept past the ten seconds, the press is refused and the
// download kept for the next one.
TEST_F(UpdateInstall, AReTagOrUploadHoldingTheSlotIsWaitedOut) {
  using P = pexa_scan::Purpose;
  auto scans = folders::scans_state(app);
  auto held = std::make_shared<std::optional<pexa_scan::Scans::Hold>>();
  auto slept = std::make_shared<std::int64_t>(0);
  auto let_go_at = std::make_shared<std::optional<std::int64_t>>();
  auto seams = std::make_shared<scan_cmd::Seams>();
  pexa_scan::SlotClock clock;
  clock.now = [slept] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(*slept)); };
  clock.sleep = [slept, held, let_go_at](std::chrono::milliseconds d) -> asio::awaitable<void> {
    *slept += d.count();
    if (*let_go_at && *slept >= **let_go_at) held->reset();
    co_return;
  };
  seams->clock = clock;
  app.state().put(seams);
  find("0.4.7", build("0.4.7"));

  const struct {
    P purpose;
    std::optional<std::int64_t> let_go_at;
    bool installs;
  } cases[] = {{P::Retag, std::nullopt, false}, {P::Upload, std::nullopt, false}, {P::Retag, 45, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.purpose)) + (c.installs ? " let go" : " kept"));
    *slept = 0;
    *let_go_at = c.let_go_at;
    auto hold = scans->hold(12, c.purpose);
    ASSERT_TRUE(hold);
    held->emplace(std::move(hold).value());
    // The call's answer orders the clock's writes before these reads.
    EXPECT_EQ(install(), c.installs ? R"({"outcome":"restarting"})" : refused("a-scan-is-running"));
    if (c.installs) {
      EXPECT_GE(*slept, 45);
      EXPECT_LT(*slept, 100);
      EXPECT_EQ(file(program), build("0.4.7"));
    } else {
      EXPECT_GE(*slept, 10'000);
      EXPECT_LT(*slept, 10'100);
      EXPECT_EQ(file(program), old_build);
      held->reset();
      EXPECT_TRUE(all_free());
    }
    EXPECT_EQ(server.program_requests(), 1u);
  }
  app.state().get<Updates>()->hold_until_exit(nullptr);
}

TEST_F(UpdateInstall, TwoOverlappingPressesInstallOnce) {
  find("0.4.7", build("0.4.7"), {24, 15ms, false});
  auto first = start("install_update", "{}");
  auto second = start("install_update", "{}");
  // A check ending while both download: each install goes on with its own copy of the find.
  press();
  std::multiset<std::string> answers;
  for (auto* call : {&first, &second}) {
    const auto answer = call->wait(60s);
    ASSERT_TRUE(answer && answer->ok);
    answers.insert(answer->json);
  }
  EXPECT_EQ(answers, (std::multiset<std::string>{R"({"outcome":"restarting"})", refused("a-scan-is-running")}));
  EXPECT_EQ(server.program_requests(), 2u);
  EXPECT_EQ(file(program), build("0.4.7"));
  EXPECT_EQ(file(program.string() + ".previous"), old_build);
  {
    std::lock_guard lock(shell.mutex);
    EXPECT_EQ(shell.quits, std::vector<int>{kRestartCode});
  }
  app.state().get<Updates>()->hold_until_exit(nullptr);
}

// The restart's last step: the old build's process, still holding the single-copy lock, becomes
// the new build put in place by the swap, and the new build takes the lock and answers a later
// launch. The new build is this tree's own program, run under a virtual display. It is a
// sanitizer build starting a web view, which on a machine busy with other tests can take many
// times as long as alone: every wait here is a long deadline on the clock, never a count of tries.
// It keeps its own data, settings and cache folders, so nothing it writes meets another test's
// programs, and what it says is shown when the test fails.
TEST(UpdateRestart, TheNewBuildTakesTheSingleCopyLockInTheOldOnesProcess) {
  if (!pexa_test::in_child()) return pexa_test::run_in_display(pexa_test::current_test());
  const char* build_dir = std::getenv("PEXA_BUILD_DIR");
  ASSERT_NE(build_dir, nullptr);
  const auto built = pexa_platform::read_file(std::filesystem::path(build_dir) / "desktop" / "pexa-desktop");
  ASSERT_TRUE(built) << "the program is built with the tests";

  const std::filesystem::path work = pexa_platform::create_temp_directory("pexa-restart-").value();
  struct Cleanup {
    std::filesystem::path work;
    pid_t child = -1;
    ~Cleanup() {
      if (child > 0) {
        ::kill(child, SIGTERM);
        int status = 0;
        ::waitpid(child, &status, 0);
      }
      std::error_code ignored;
      std::filesystem::remove_all(work, ignored);
    }
  } cleanup{work};
  const std::filesystem::path program = work / "bin" / "pexa-desktop";
  std::filesystem::create_directories(program.parent_path());
  ASSERT_TRUE(pexa_platform::replace_file(program, "#!/bin/sh\necho 0.4.5\n").ok());
  std::filesystem::permissions(program, std::filesystem::perms(0755));
  // The install's own check runs the new build with --version; a loaded machine is given longer.
  ASSERT_EQ(pexa_platform::swap_program(program, *built, kVersion, 120s), std::nullopt);
  for (const char* folder : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
    ::setenv(folder, (work / folder).c_str(), 1);
  const std::filesystem::path folder = *pexa_platform::app_data_dir();
  const std::filesystem::path log = work / "new-build.log";
  const auto said = [&] { return "the new build said:\n" + UpdateInstall::file(log); };

  ASSERT_TRUE(pexa_test::alone_to_fork("the old build's copy"));
  const pid_t old_build = ::fork();
  ASSERT_GE(old_build, 0);
  if (old_build == 0) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out >= 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
    }
    instance::Acquired held = instance::acquire(folder);
    if (held.kind != instance::Acquired::Kind::Held) ::_exit(3);
    pexa_platform::exec_program(program);
    ::_exit(4);
  }
  cleanup.child = old_build;
  bool published = false;
  const auto started = std::chrono::steady_clock::now();
  while (!published && std::chrono::steady_clock::now() - started < 240s) {
    int status = 0;
    if (::waitpid(old_build, &status, WNOHANG) != 0) {
      // Reaped: its number is no longer ours to end.
      cleanup.child = -1;
      FAIL() << "the process ended with " << status << "; " << said();
    }
    published = std::filesystem::exists(folder / instance::kPortFile);
    if (!published) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(published) << said();
  // A later launch finds the lock taken, and the new build comes forward when asked. Each launch
  // asks for two seconds; a new build still starting may answer only a later one.
  instance::Acquired later = instance::acquire(folder);
  const auto asking = std::chrono::steady_clock::now();
  while (later.kind == instance::Acquired::Kind::HeldElsewhere && !later.asked &&
         std::chrono::steady_clock::now() - asking < 60s)
    later = instance::acquire(folder);
  EXPECT_EQ(later.kind, instance::Acquired::Kind::HeldElsewhere) << said();
  EXPECT_TRUE(later.asked) << said();
}

}  // namespace
}  // namespace pexa_desktop::update
