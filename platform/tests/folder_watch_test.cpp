// The folder watch a kept listing trusts: each kind of change to a folder's entries reads
// changed, a write into a file does not, and whatever it cannot tell reads changed.
#include "platform/folder_watch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"

namespace pexa_platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

void put(const fs::path& p, const std::string& bytes = "x") {
  std::ofstream(p, std::ios::binary | std::ios::app) << bytes;
}

TEST(FolderWatch, EachChangeOfEntriesReadsChanged) {
  const struct {
    const char* name;
    std::function<void(const fs::path& folder, const fs::path& outside)> change;
  } cases[] = {
      {"a file made", [](const fs::path& f, const fs::path&) { put(f / "new"); }},
      {"a file removed", [](const fs::path& f, const fs::path&) { fs::remove(f / "kept"); }},
      {"a file renamed in it", [](const fs::path& f, const fs::path&) { fs::rename(f / "kept", f / "renamed"); }},
      {"a file moved in", [](const fs::path& f, const fs::path& o) { fs::rename(o / "loose", f / "arrived"); }},
      {"a file moved out", [](const fs::path& f, const fs::path& o) { fs::rename(f / "kept", o / "left"); }},
      {"a folder made", [](const fs::path& f, const fs::path&) { fs::create_directory(f / "sub"); }},
      {"its permissions", [](const fs::path& f, const fs::path&) { fs::permissions(f, fs::perms(0500)); }},
      {"the folder removed", [](const fs::path& f, const fs::path&) { fs::remove_all(f); }},
      {"the folder renamed", [](const fs::path& f, const fs::path& o) { fs::rename(f, o / "moved"); }},
      {"a file put in its place",
       [](const fs::path& f, const fs::path&) {
         fs::remove_all(f);
         put(f);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path folder = dir / "folder";
    const fs::path outside = dir / "outside";
    fs::create_directories(folder);
    fs::create_directories(outside);
    put(folder / "kept");
    put(outside / "loose");
    FolderWatch watch;
    const auto mark = watch.mark(folder);
    ASSERT_TRUE(mark);
    put(outside / "elsewhere");  // a change in another folder is not this one's
    EXPECT_FALSE(watch.changed_since(mark));
    c.change(folder, outside);
    EXPECT_TRUE(watch.changed_since(mark));
    EXPECT_TRUE(watch.changed_since(mark));  // it stays changed until marked again
    std::error_code ignored;
    fs::permissions(folder, fs::perms(0700), ignored);
  }
}

TEST(FolderWatch, AWriteIntoAFileIsNoChangeAndANewMarkStartsOver) {
  TempDir dir;
  put(dir / "journal", "one");
  FolderWatch watch;
  auto mark = watch.mark(dir.path());
  ASSERT_TRUE(mark);
  put(dir / "journal", "two");
  EXPECT_FALSE(watch.changed_since(mark));
  put(dir / "other");
  EXPECT_TRUE(watch.changed_since(mark));
  mark = watch.mark(dir.path());
  EXPECT_FALSE(watch.changed_since(mark));
}

TEST(FolderWatch, WhatItCannotTellReadsChanged) {
  TempDir dir;
  FolderWatch watch;
  EXPECT_FALSE(watch.mark(dir / "missing"));
  put(dir / "a-file");
  EXPECT_FALSE(watch.mark(dir / "a-file"));
  EXPECT_TRUE(watch.changed_since(std::nullopt));

  // Events dropped by a full queue: a quiet folder's mark reads changed too.
  fs::create_directories(dir / "quiet");
  fs::create_directories(dir / "busy");
  const auto quiet = watch.mark(dir / "quiet");
  const auto busy = watch.mark(dir / "busy");
  ASSERT_TRUE(quiet && busy);
  std::size_t queue = 16'384;
  if (auto limit = read_file("/proc/sys/fs/inotify/max_queued_events")) queue = std::stoul(*limit);
  for (std::size_t i = 0; i <= queue / 2; ++i) {
    put(dir / "busy" / "f");
    fs::remove(dir / "busy" / "f");
  }
  EXPECT_TRUE(watch.changed_since(quiet));
  EXPECT_TRUE(watch.changed_since(busy));
  EXPECT_FALSE(watch.changed_since(watch.mark(dir / "quiet")));
}

}  // namespace
}  // namespace pexa_platform
