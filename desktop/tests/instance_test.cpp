// The single running copy's pieces that need no second process, and the user-agent string's check.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "desktop/instance.hpp"
#include "desktop/lib.hpp"
#include "platform/file.hpp"
#include "platform/tests/unwritable.hpp"
#include "session/user_agent.hpp"

namespace pexa_desktop {
namespace {

using namespace std::chrono_literals;

class Instance : public ::testing::Test {
 protected:
  void SetUp() override { folder = pexa_platform::create_temp_directory("pexa-instance-").value(); }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
};

TEST(InstancePort, ReadsTheNumberWithBlanksAndOnePlus) {
  struct Case {
    std::string_view text;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {
      {"8080", 8080}, {" 8080\n", 8080}, {"+8080", 8080}, {"\t65535 ", 65535}, {"0", 0},
      {"", std::nullopt}, {"+", std::nullopt}, {"++80", std::nullopt}, {"-80", std::nullopt},
      {"80a", std::nullopt}, {"65536", std::nullopt}, {"8 0", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(instance::parse_port(c.text), c.port) << "'" << c.text << "'";
}

// A listener on its own thread that serves one connection with `serve`.
template <class Serve>
std::thread serve_once(pexa_platform::LoopbackSocket& listener, Serve serve) {
  return std::thread([&listener, serve] {
    auto c = listener.accept();
    if (c) serve(*c);
  });
}

TEST(InstanceReply, ReadsExactlyTheExpectedBytesBeforeTheDeadline) {
  struct Case {
    std::string sent;
    bool close_after;
    bool matched;
  };
  const Case cases[] = {
      {"ok\n", false, true},
      {"ok\nmore", false, true},  // bytes beyond the expected ones are never read
      {"no\n", false, false},
      {"ok", true, false},        // the peer closed early
      {"", false, false},         // nothing before the deadline
  };
  for (const Case& c : cases) {
    auto listener = pexa_platform::listen_loopback(0, 4).value();
    std::uint16_t port = listener.port().value();
    std::thread peer = serve_once(listener, [c](pexa_platform::LoopbackSocket& s) {
      if (!c.sent.empty()) (void)s.send_all(c.sent);
      if (!c.close_after) std::this_thread::sleep_for(400ms);
    });
    auto connection = pexa_platform::connect_loopback(port, 1s).value();
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(instance::read_reply(connection, "ok\n", started + 200ms), c.matched) << c.sent;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 350ms) << c.sent;
    peer.join();
  }
}

TEST_F(Instance, AskingFindsAPortPublishedLateAndGivesUpAtItsLimit) {
  auto listener = pexa_platform::listen_loopback(0, 4).value();
  std::uint16_t port = listener.port().value();
  std::string received;
  std::thread first([&] {
    std::this_thread::sleep_for(250ms);
    ASSERT_TRUE(pexa_platform::replace_file(folder / "instance.port", std::to_string(port)));
    auto c = listener.accept();
    ASSERT_TRUE(c);
    received.resize(6);
    ASSERT_TRUE(instance::read_reply(*c, "focus\n", std::chrono::steady_clock::now() + 1s));
    ASSERT_TRUE(c->send_all("ok\n"));
  });
  EXPECT_TRUE(instance::ask_first_to_focus(folder, 2s));
  first.join();

  // Nobody listens on the published port any more.
  listener.close();
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(instance::ask_first_to_focus(folder, 300ms));
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 1s);
}

TEST_F(Instance, TakesTheLockOrSaysWhyNot) {
  instance::Acquired first = instance::acquire(folder / "app");
  ASSERT_EQ(first.kind, instance::Acquired::Kind::Held);
  ASSERT_TRUE(first.lock);
  EXPECT_TRUE(std::filesystem::exists(folder / "app" / "instance.lock"));
  EXPECT_EQ(std::filesystem::file_size(folder / "app" / "instance.lock"), 0u);

  // A lock file left unwritable is still locked, through an open for reading.
  std::filesystem::create_directories(folder / "kept");
  ASSERT_TRUE(pexa_platform::replace_file(folder / "kept" / "instance.lock", ""));
  {
    const pexa_platform::testing::Unwritable unwritable(folder / "kept" / "instance.lock");
    if (unwritable.made()) {
      instance::Acquired kept = instance::acquire(folder / "kept");
      EXPECT_EQ(kept.kind, instance::Acquired::Kind::Held);
      EXPECT_TRUE(kept.lock);
    }
  }

  std::filesystem::create_directories(folder / "odd" / "instance.lock");
  instance::Acquired odd = instance::acquire(folder / "odd");
  EXPECT_EQ(odd.kind, instance::Acquired::Kind::CouldNotLock);
  EXPECT_EQ(pexa_platform::io_kind_text(odd.failure), "is a directory");

  ASSERT_TRUE(pexa_platform::replace_file(folder / "file", "x"));
  instance::Acquired under_file = instance::acquire(folder / "file" / "app");
  EXPECT_EQ(under_file.kind, instance::Acquired::Kind::CouldNotLock);
  EXPECT_EQ(pexa_platform::io_kind_text(under_file.failure), "not a directory");
}

// The data folder is its owner's alone: made so, and a folder made before with the usual modes is
// set so with everything in it at the next start. A link inside is left as it is, and so is what
// it points at.
TEST_F(Instance, TheDataFolderIsKeptForItsOwnerAlone) {
  namespace fs = std::filesystem;
  const auto mode = [](const fs::path& p) { return fs::symlink_status(p).permissions() & fs::perms::all; };
  constexpr fs::perms kUsual = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
  constexpr fs::perms kUsualFile = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                   fs::perms::others_read;
  constexpr fs::perms kFile = fs::perms::owner_read | fs::perms::owner_write;

  instance::Acquired fresh = instance::acquire(folder / "fresh");
  ASSERT_EQ(fresh.kind, instance::Acquired::Kind::Held);
  EXPECT_EQ(mode(folder / "fresh"), fs::perms::owner_all);

  const fs::path before = folder / "before";
  fs::create_directories(before / "Scans" / "job" / "thumbs");
  ASSERT_TRUE(pexa_platform::replace_file(before / "Scans" / "job" / "thumbs" / "tile.jpg", "tile"));
  ASSERT_TRUE(pexa_platform::replace_file(before / "jobs.json", "[]"));
  ASSERT_TRUE(pexa_platform::replace_file(folder / "outside", "x"));
  fs::create_symlink(folder / "outside", before / "link");
  for (const fs::path& p : {before, before / "Scans", before / "Scans" / "job", before / "Scans" / "job" / "thumbs"})
    fs::permissions(p, kUsual, fs::perm_options::replace);
  for (const fs::path& p : {before / "Scans" / "job" / "thumbs" / "tile.jpg", before / "jobs.json", folder / "outside"})
    fs::permissions(p, kUsualFile, fs::perm_options::replace);

  instance::Acquired again = instance::acquire(before);
  ASSERT_EQ(again.kind, instance::Acquired::Kind::Held);
  for (const fs::path& p : {before, before / "Scans", before / "Scans" / "job", before / "Scans" / "job" / "thumbs"})
    EXPECT_EQ(mode(p), fs::perms::owner_all) << p;
  for (const fs::path& p : {before / "Scans" / "job" / "thumbs" / "tile.jpg", before / "jobs.json"})
    EXPECT_EQ(mode(p), kFile) << p;
  EXPECT_EQ(mode(folder / "outside"), kUsualFile);
  EXPECT_TRUE(fs::is_symlink(before / "link"));

  // A data folder that is a link: the folder it leads to is kept so, with what it holds.
  const fs::path real = folder / "real";
  fs::create_directories(real / "Jobs");
  ASSERT_TRUE(pexa_platform::replace_file(real / "Jobs" / "jobs.json", "[]"));
  for (const fs::path& p : {real, real / "Jobs"}) fs::permissions(p, kUsual, fs::perm_options::replace);
  fs::permissions(real / "Jobs" / "jobs.json", kUsualFile, fs::perm_options::replace);
  fs::create_directory_symlink(real, folder / "linked");
  instance::Acquired linked = instance::acquire(folder / "linked");
  ASSERT_EQ(linked.kind, instance::Acquired::Kind::Held);
  for (const fs::path& p : {real, real / "Jobs"}) EXPECT_EQ(mode(p), fs::perms::owner_all) << p;
  EXPECT_EQ(mode(real / "Jobs" / "jobs.json"), kFile);
  EXPECT_TRUE(fs::is_symlink(folder / "linked"));
}

TEST(HeaderValue, TheUserAgentIsOne) {
  EXPECT_TRUE(valid_header_value(pexa_session::transport::user_agent("0.4.6", pexa_platform::os_info())));
  EXPECT_TRUE(valid_header_value("a\tb \x80\xff"));
  EXPECT_FALSE(valid_header_value("a\x7f"));
  EXPECT_FALSE(valid_header_value("a\nb"));
}

}  // namespace
}  // namespace pexa_desktop
