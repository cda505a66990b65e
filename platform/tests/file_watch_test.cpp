// The file watch a kept copy of a file's bytes trusts: each kind of change to the file reads
// changed, whatever touches only other files does not, and whatever it cannot tell reads changed.
#include "platform/file_watch.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "tests/support/forked.hpp"

namespace pexa_platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

void write_whole(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

TEST(FileWatch, EachChangeOfTheFileReadsChanged) {
  const struct {
    const char* name;
    std::function<void(const fs::path& file, const fs::path& dir)> change;
  } cases[] = {
      {"the same length written in place", [](const fs::path& f, const fs::path&) { write_whole(f, "state-2"); }},
      {"one byte written over",
       [](const fs::path& f, const fs::path&) {
         std::fstream(f, std::ios::binary | std::ios::in | std::ios::out).put('S');
       }},
      {"cut short", [](const fs::path& f, const fs::path&) { fs::resize_file(f, 3); }},
      {"its permissions", [](const fs::path& f, const fs::path&) { fs::permissions(f, fs::perms(0600)); }},
      {"its times", [](const fs::path& f, const fs::path&) { fs::last_write_time(f, fs::file_time_type{}); }},
      {"another name linked to it", [](const fs::path& f, const fs::path& d) { fs::create_hard_link(f, d / "also"); }},
      {"removed", [](const fs::path& f, const fs::path&) { fs::remove(f); }},
      {"renamed away", [](const fs::path& f, const fs::path& d) { fs::rename(f, d / "away"); }},
      {"another file renamed onto its path",
       [](const fs::path& f, const fs::path& d) {
         write_whole(d / "next", "state-1");
         fs::rename(d / "next", f);
       }},
      {"a link put at its path",
       [](const fs::path& f, const fs::path& d) {
         fs::rename(f, d / "target");
         fs::create_symlink(d / "target", f);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir / "peer.state";
    write_whole(file, "state-1");
    FileWatch watch;
    const auto mark = watch.mark(file);
    ASSERT_TRUE(mark);
    write_whole(dir / "other.state", "other");  // another file's change is not this one's
    (void)read_file(file);                      // nor is a read
    EXPECT_FALSE(watch.changed_since(*mark, file));
    c.change(file, dir.path());
    EXPECT_TRUE(watch.changed_since(*mark, file));
    EXPECT_TRUE(watch.changed_since(*mark, file));  // it stays changed
  }
}

TEST(FileWatch, MarksComeAndGoWithoutTouchingEachOther) {
  TempDir dir;
  write_whole(dir / "a", "a");
  write_whole(dir / "b", "b");
  FileWatch watch;
  auto a = watch.mark(dir / "a");
  auto b = watch.mark(dir / "b");
  ASSERT_TRUE(a && b);
  {
    // A second mark of the same file, let go: the first still watches it.
    const auto again = watch.mark(dir / "a");
    ASSERT_TRUE(again);
  }
  EXPECT_FALSE(watch.changed_since(*a, dir / "a"));
  write_whole(dir / "a", "A");
  EXPECT_TRUE(watch.changed_since(*a, dir / "a"));
  EXPECT_FALSE(watch.changed_since(*b, dir / "b"));
  // A mark taken after a change counts from then; one moved keeps counting.
  a = watch.mark(dir / "a");
  ASSERT_TRUE(a);
  std::optional<FileWatch::Mark> moved = std::move(*a);
  a.reset();
  EXPECT_FALSE(watch.changed_since(*moved, dir / "a"));
  write_whole(dir / "a", "a");
  EXPECT_TRUE(watch.changed_since(*moved, dir / "a"));
}

TEST(FileWatch, WhatItCannotTellReadsChanged) {
  TempDir dir;
  FileWatch watch;
  EXPECT_FALSE(watch.mark(dir / "missing"));
  EXPECT_FALSE(watch.mark(dir.path()));
  write_whole(dir / "target", "x");
  fs::create_symlink(dir / "target", dir / "link");
  EXPECT_FALSE(watch.mark(dir / "link"));

  // Asked about another path than the one marked.
  write_whole(dir / "other", "x");
  const auto mark = watch.mark(dir / "target");
  ASSERT_TRUE(mark);
  EXPECT_TRUE(watch.changed_since(*mark, dir / "other"));

  // Events dropped by a full queue: a quiet file's mark reads changed too.
  write_whole(dir / "busy", "x");
  const auto busy = watch.mark(dir / "busy");
  ASSERT_TRUE(busy);
  std::size_t queue = 16'384;
  if (auto limit = read_file("/proc/sys/fs/inotify/max_queued_events")) queue = std::stoul(*limit);
  for (std::size_t i = 0; i <= queue / 2; ++i) {  // a write and a change of permissions: two events at least
    write_whole(dir / "busy", "x");
    fs::permissions(dir / "busy", fs::perms(i % 2 ? 0600 : 0644));
  }
  EXPECT_TRUE(watch.changed_since(*mark, dir / "target"));
  const auto after = watch.mark(dir / "target");
  ASSERT_TRUE(after);
  EXPECT_FALSE(watch.changed_since(*after, dir / "target"));

  // In a forked child, which shares the parent's queue of events, nothing reads unchanged, and
  // the parent's watch goes on as before.
  ASSERT_TRUE(pexa_test::alone_to_fork("the watching copy"));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(watch.changed_since(*after, dir / "target") ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(watch.changed_since(*after, dir / "target"));
  write_whole(dir / "target", "y");
  EXPECT_TRUE(watch.changed_since(*after, dir / "target"));
}

}  // namespace
}  // namespace pexa_platform
