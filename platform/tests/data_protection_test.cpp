#include "platform/data_protection.hpp"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/tests/temp_dir.hpp"
#include "tests/support/forked.hpp"

namespace pexa_platform {
namespace {

namespace status = protection_status;
using testing::TempDir;

MasterKey key_of(std::uint8_t b) {
  std::array<std::uint8_t, 32> k;
  k.fill(b);
  return MasterKey(k);
}

TEST(DataProtection, RoundTripsAndBindsTheName) {
  auto source = in_process_master_key();
  EXPECT_FALSE(source->find()->has_value());
  auto sealed = protect(*source, "the value", "photo.pexa.Pexa/roster.key");
  ASSERT_TRUE(sealed);
  EXPECT_TRUE(source->find()->has_value());
  EXPECT_EQ(sealed->find("the value"), std::string::npos);
  EXPECT_EQ(*unprotect(*source, *sealed, "photo.pexa.Pexa/roster.key"), "the value");
  EXPECT_NE(*protect(*source, "the value", "photo.pexa.Pexa/roster.key"), *sealed);  // a fresh nonce each time
  EXPECT_EQ(*unprotect(*source, *protect(*source, "", "n"), "n"), "");

  std::string flipped = *sealed;
  flipped[30] ^= 1;
  for (const std::string& bad : {flipped, std::string(), sealed->substr(0, 40), std::string(1, '\x02') + sealed->substr(1)}) {
    auto r = unprotect(*source, bad, "photo.pexa.Pexa/roster.key");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), status::kNotProtected);
  }
  EXPECT_EQ(unprotect(*source, *sealed, "photo.pexa.Pexa/device.seed").error(), status::kNotProtected);
  auto other = in_process_master_key(key_of(9));
  EXPECT_EQ(unprotect(*other, *sealed, "photo.pexa.Pexa/roster.key").error(), status::kNotProtected);
}

TEST(DataProtection, UnprotectNeverCreatesAKey) {
  auto source = in_process_master_key();
  auto sealed = protect(*in_process_master_key(key_of(1)), "v", "n");
  EXPECT_EQ(unprotect(*source, *sealed, "n").error(), status::kNotProtected);
  EXPECT_FALSE(source->find()->has_value());
}

TEST(DataProtection, RefusesWithoutASecretService) {
  TempDir dir;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
  auto source = secret_service_master_key(dir / "secrets" / "keyring.lock");
  auto sealed = protect(*source, "v", "n");
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error(), status::kNoCredentialStore);
  EXPECT_EQ(source->find().error(), status::kNoCredentialStore);
}

// Runs the given test of this program again inside a private D-Bus session with a gnome-keyring
// of its own (throw-away home), and answers its exit status. This process becomes the reaper of
// the daemons the session leaves behind.
int run_inside_keyring_session(const std::string& test) {
  auto home = create_temp_directory("pexa-keyring-home-");
  if (!home) return -1;
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  if (!pexa_test::alone_to_fork("the keyring session's copy")) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string h = home->string();
    ::setenv("HOME", h.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (h + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (h + "/config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", h.c_str(), 1);
    ::setenv("PEXA_INSIDE_KEYRING_SESSION", "1", 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
#if defined(__SANITIZE_THREAD__)
    ::setenv("TSAN_OPTIONS", "suppressions=" PEXA_SOURCE_DIR "/platform/tests/glib.tsan-suppressions", 1);
#endif
    const std::string filter = "--gtest_filter=" + test;
    const char* script =
        "printf %s pexa-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 90; "
        "\"$0\" \"$1\" || exit $?; "
        "secret-tool search --all application photo.pexa.Pexa 2>&1 | grep -q 'photo.pexa.Pexa' || exit 91";
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ::execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c", script, self.c_str(), filter.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  const bool waited = pid > 0 && ::waitpid(pid, &status, 0) == pid;
  // The bus and the keyring daemon end with the session; collect them.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    const pid_t done = ::waitpid(-1, nullptr, WNOHANG);
    if (done < 0) break;
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::error_code ignored;
  std::filesystem::remove_all(*home, ignored);
  if (!waited) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LiveKeyring, OneMasterKeyInARealSecretService) {
  if (std::getenv("PEXA_INSIDE_KEYRING_SESSION") == nullptr) {
    EXPECT_EQ(run_inside_keyring_session("LiveKeyring.OneMasterKeyInARealSecretService"), 0);
    return;
  }
  TempDir dir;
  const auto lock = dir / "secrets" / "keyring.lock";
  auto a = secret_service_master_key(lock);
  auto b = secret_service_master_key(lock);
  ASSERT_TRUE(a->find().ok()) << a->find().error();
  EXPECT_FALSE(a->find()->has_value());

  pexa_core::Result<MasterKey, std::int32_t> first = pexa_core::err(0);
  pexa_core::Result<MasterKey, std::int32_t> second = pexa_core::err(0);
  std::thread t1([&] { first = a->get_or_create(); });
  std::thread t2([&] { second = b->get_or_create(); });
  t1.join();
  t2.join();
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(first->bytes(), second->bytes());

  auto later = secret_service_master_key(lock);
  auto found = later->find();
  ASSERT_TRUE(found && found->has_value());
  EXPECT_EQ((*found)->bytes(), first->bytes());
  auto sealed = protect(*a, "secret value", "photo.pexa.Pexa/roster.key");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(*unprotect(*later, *sealed, "photo.pexa.Pexa/roster.key"), "secret value");
}

}  // namespace
}  // namespace pexa_platform
