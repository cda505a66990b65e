// The default-browser opener through GIO, against a recording handler registered in throw-away
// desktop folders: never a real browser. Each run is in a forked copy of this process, so that
// GIO reads the folders afresh and the handler's processes are reaped here.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/temp_dir.hpp"
#include "platform/uri_opener.hpp"
#include "tests/support/forked.hpp"

namespace pexa_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string read(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the handler was started with, one record per start: the argument count and the first.
std::multiset<std::string> recorded(const fs::path& dir) {
  std::multiset<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind("opened.", 0) == 0 && entry.path().extension() != ".tmp")
      out.insert(read(entry.path()));
  return out;
}

// Points GIO at the folder's own desktop data only (no system applications, no session bus) and
// opens each address; answers one bit per address, set when the opener answered true. Waits for
// `starts` handler runs and reaps every process they left.
int open_in_child(const fs::path& home, const std::vector<std::string>& addresses, std::size_t starts) {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  if (::chdir(home.c_str()) != 0) return 255;
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (home / "no-data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (home / "no-config").c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home / "no-bus").string()).c_str(), 1);
  ::setenv("GIO_USE_VFS", "local", 1);
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  std::shared_ptr<UriOpener> opener = default_browser();
  int answers = 0;
  for (std::size_t i = 0; i < addresses.size(); ++i)
    if (opener->open(addresses[i])) answers |= 1 << i;
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (recorded(home).size() < starts && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  int status = 0;
  while (::waitpid(-1, &status, 0) > 0 || errno == EINTR) {
  }
  return answers;
}

class DefaultBrowser : public ::testing::Test {
 protected:
  void register_handler() {
    const fs::path script = dir.path() / "record";
    write(script,
          "#!/bin/sh\n"
          "out=\"" + dir.path().string() + "/opened.$$\"\n"
          "printf '%s|%s' \"$#\" \"$1\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
    fs::permissions(script, fs::perms::owner_all);
    write(dir.path() / "data/applications/pexa-recorder.desktop",
          "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script.string() +
              " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/ftp;\n");
    write(dir.path() / "config/mimeapps.list",
          "[Default Applications]\nx-scheme-handler/http=pexa-recorder.desktop\n"
          "x-scheme-handler/https=pexa-recorder.desktop\nx-scheme-handler/ftp=pexa-recorder.desktop\n");
  }

  testing::TempDir dir;
};

TEST_F(DefaultBrowser, HandsWebAddressesToTheHandlerAsOneArgumentAndNothingElse) {
  register_handler();
  // Bits 0 and 1 are web addresses; the rest are refused before the system is asked, although
  // the handler is registered for ftp too.
  const std::vector<std::string> addresses = {
      "https://app.example.test/config_jobs_photos/index/4711",
      "http://help.example.test/a?x=1&y='$(touch%20pwned)';z=`id`",
      "ftp://files.example.test/photo.jpg",
      "file:///etc/passwd",
      "javascript:alert(1)",
      "app.example.test/no-scheme",
      "",
  };
  const fs::path home = dir.path();
  EXPECT_EQ(pexa_test::run_in_child([&] { return open_in_child(home, addresses, 2); }), 0b11);
  EXPECT_EQ(recorded(home), (std::multiset<std::string>{"1|" + addresses[0], "1|" + addresses[1]}));
  EXPECT_FALSE(fs::exists(home / "pwned"));
}

TEST_F(DefaultBrowser, AnswersFalseWhenNoBrowserIsRegistered) {
  const fs::path home = dir.path();
  EXPECT_EQ(pexa_test::run_in_child([&] { return open_in_child(home, {"https://app.example.test/"}, 0); }), 0);
  EXPECT_TRUE(recorded(home).empty());
}

}  // namespace
}  // namespace pexa_platform
