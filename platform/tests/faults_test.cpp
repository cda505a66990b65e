// The fault layer: calls counted and failed on demand, and the files a power cut leaves.
#include "platform/faults.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/append.hpp"
#include "platform/file.hpp"
#include "platform/photo_file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "tests/support/forked.hpp"
#include "tests/support/sweep.hpp"

namespace pexa_platform {
namespace {

namespace fs = std::filesystem;
using Call = faults::Call;
using testing::TempDir;

std::string slurp(const fs::path& p) {
  auto bytes = read_file(p);
  return bytes ? *bytes : "<none>";
}

void put(const fs::path& p, std::string_view bytes) { ASSERT_TRUE(replace_file(p, bytes).ok()); }

std::vector<Call> kinds(const std::vector<faults::Recorded>& log) {
  std::vector<Call> out;
  for (const auto& r : log) out.push_back(r.call);
  return out;
}

TEST(Faults, OffTheLayerCountsNothingAndArmedItRecordsEveryCall) {
  TempDir dir;
  EXPECT_FALSE(faults::armed());
  EXPECT_TRUE(faults::disarm().empty());
  put(dir / "a", "old");
  faults::arm({});
  ASSERT_TRUE(replace_file(dir / "a", "new").ok());
  EXPECT_EQ(*read_file(dir / "a"), "new");
  const auto log = faults::disarm();
  EXPECT_EQ(kinds(log), (std::vector{Call::Open, Call::Write, Call::Flush, Call::Rename, Call::FolderFlush, Call::Open,
                                     Call::Read}));
  EXPECT_EQ(log[3].path, dir / "a");
  EXPECT_FALSE(faults::armed());
}

// A folder removed whole goes one name at a time through the layer, which can fail any of them; a
// link inside it is removed, never followed.
TEST(Faults, AFolderRemovedWholeIsRemovedNameByName) {
  TempDir dir;
  fs::create_directories(dir / "gone" / "thumbs");
  fs::create_directories(dir / "kept");
  put(dir / "gone" / "a", "a");
  put(dir / "gone" / "thumbs" / "b", "b");
  put(dir / "kept" / "c", "c");
  fs::create_directory_symlink(dir / "kept", dir / "gone" / "link");
  faults::arm({.kind = Call::Remove, .fail_at = 3, .error = std::errc::io_error});
  auto failed = remove_tree(dir / "gone");
  faults::disarm();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), std::errc::io_error);
  faults::arm({});
  ASSERT_TRUE(remove_tree(dir / "gone").ok());
  const auto log = faults::disarm();
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "gone")));
  EXPECT_EQ(slurp(dir / "kept" / "c"), "c");
  EXPECT_FALSE(log.empty());
  for (const auto& r : log) EXPECT_EQ(r.call, Call::Remove) << r.path;
  EXPECT_EQ(log.back().path, dir / "gone");
  EXPECT_TRUE(remove_tree(dir / "gone").ok()) << "nothing there is nothing to do";
  EXPECT_FALSE(remove_if_present(dir / "gone").value());
}

// Each call of a replacement made to fail in turn: the error is answered and the file is as it
// was, with no temporary left, except for the folder's flush after the rename (the new content is
// in place by then and the replacement holds). The same for a replacement staged first and put in
// place after.
TEST(Faults, EachCallOfAReplacementFailedInTurn) {
  TempDir dir;
  const struct {
    Call kind;
    std::errc error;
    bool holds;
  } cases[] = {{Call::Open, std::errc::no_space_on_device, false},
               {Call::Write, std::errc::no_space_on_device, false},
               {Call::Flush, std::errc::io_error, false},
               {Call::Rename, std::errc::permission_denied, false},
               {Call::FolderFlush, std::errc::io_error, true}};
  const struct {
    const char* name;
    std::function<IoStatus(const fs::path&, std::string_view)> replace;
  } ways[] = {{"whole", [](const fs::path& p, std::string_view b) { return replace_file(p, b); }},
              {"staged", [](const fs::path& p, std::string_view b) -> IoStatus {
                 auto staged = stage_replacement(p, b);
                 if (!staged) return pexa_core::err(staged.error());
                 return staged->put_in_place();
               }}};
  for (const auto& way : ways)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(way.name) + " " + faults::call_name(c.kind));
      put(dir / "a", "old");
      faults::arm({.kind = c.kind, .fail_at = 1, .error = c.error});
      const auto r = way.replace(dir / "a", "new");
      const auto log = faults::disarm();
      EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const auto& x) { return x.failed; }), 1);
      if (c.holds) {
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(slurp(dir / "a"), "new");
      } else {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(slurp(dir / "a"), "old");
      }
      std::size_t names = 0;
      for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++names;
      EXPECT_EQ(names, 1u) << "no temporary left";
    }
}

TEST(Faults, OnceOrFromThenOn) {
  TempDir dir;
  const auto p = dir / "j.jsonl";
  for (const bool from_then_on : {false, true}) {
    SCOPED_TRACE(from_then_on);
    fs::remove(p);
    faults::arm({.kind = Call::Write, .fail_at = 1, .error = std::errc::no_space_on_device, .from_then_on = from_then_on});
    const auto first = append_lines(p, "{\"a\":1}\n");
    const auto second = append_lines(p, "{\"b\":2}\n");
    faults::disarm();
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), std::errc::no_space_on_device);
    EXPECT_EQ(second.ok(), !from_then_on);
    EXPECT_EQ(slurp(p), from_then_on ? "" : "{\"b\":2}\n");
  }
}

// A power cut once `work` is done, laid out with `tail`; answers the child's exit status.
int cut_after(const std::function<void()>& work, faults::Tail tail) {
  return pexa_test::run_in_child([&]() -> int {
    faults::arm({.tail = tail});
    work();
    faults::cut_power();
  });
}

// What each kind of change leaves after a power cut that follows it at once.
TEST(Faults, APowerCutKeepsWhatWasFlushedOnly) {
  TempDir dir;
  const fs::path j = dir / "j.jsonl";
  const fs::path a = dir / "a";
  const std::string line(3000, 'x');
  const std::string flushed = "{\"kept\":1}\n";
  const struct {
    const char* name;
    std::function<void()> work;  // run twice: once to count its calls, then to the cut
    faults::Tail tail;
    std::string journal;  // after the cut
    std::string file;
  } cases[] = {
      {"an append flushed and its folder", [&] { (void)append_lines(j, flushed); }, faults::Tail::Drop, flushed + flushed,
       "old"},
      {"writes unflushed dropped whole",
       [&] {
         auto f = File::open(j, File::Mode::ReadWrite);
         (void)f->seek_end();
         (void)f->write_all(line + line + line);
       },
       faults::Tail::Drop, flushed, "old"},
      {"writes unflushed cut at a 4 KiB boundary",
       [&] {
         auto f = File::open(j, File::Mode::ReadWrite);
         (void)f->seek_end();
         (void)f->write_all(line + line + line);
       },
       faults::Tail::Cut, (flushed + line + line + line).substr(0, 4096), "old"},
      {"a replacement flushed and renamed stands", [&] { (void)replace_file(a, "new"); }, faults::Tail::Drop, flushed,
       "new"},
      {"a rename whose folder was not flushed does not",
       [&] { (void)replace_file(a, "new", {.sync = false}); }, faults::Tail::Cut, flushed, "old"},
      {"a removal whose folder was not flushed does not", [&] { (void)remove_file(a); }, faults::Tail::Drop, flushed,
       "old"},
      {"a file made without its folder's flush is not there",
       [&] {
         fs::remove(a);
         auto f = File::open(a, File::Mode::CreateNew);
         (void)f->write_all("made");
         (void)f->sync();
       },
       faults::Tail::Drop, flushed, "<none>"},
      {"a power cut before the n-th call", [&] { (void)append_lines(j, flushed); }, faults::Tail::Drop, flushed, "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(j);
    ASSERT_TRUE(append_lines(j, flushed).ok());
    put(a, "old");
    // The file made in the last case goes first, as the disk knows it.
    if (std::string(c.name).starts_with("a file made")) {
      fs::remove(a);
      ASSERT_TRUE(sync_directory(dir.path()).ok());
    }
    if (std::string(c.name).starts_with("a power cut before")) {
      // Before the append's second call: nothing of it; the cut run names that call as a
      // counting run makes it.
      faults::arm({});
      c.work();
      const auto counted = faults::disarm();
      ASSERT_GE(counted.size(), 2u);
      fs::remove(j);
      ASSERT_TRUE(append_lines(j, flushed).ok());
      pexa_test::sweep::CutCall met;
      faults::Plan plan{.power_cut_at = 2};
      met.take(plan);
      EXPECT_EQ(pexa_test::run_in_child([&] {
                  faults::arm(plan);
                  c.work();
                  return 0;
                }),
                faults::kPowerCutExit);
      EXPECT_EQ(met.text(), std::string(faults::call_name(counted[1].call)) +
                                (counted[1].path.empty() ? "" : " " + counted[1].path.string()));
    } else {
      EXPECT_EQ(cut_after(c.work, c.tail), faults::kPowerCutExit);
    }
    EXPECT_EQ(slurp(j), c.journal);
    EXPECT_EQ(slurp(a), c.file);
  }
}

// A photo replaced in the right order is whole after a cut; replaced without the temporary's flush
// before the rename it is empty, though the folder was flushed.
TEST(Faults, APhotoRenamedUnflushedIsLostToAPowerCut) {
  TempDir dir;
  const fs::path photo = dir / "p.jpg";
  const std::string written(10000, 'w');
  for (const bool broken : {false, true}) {
    SCOPED_TRACE(broken);
    put(photo, "original");
    const int status = pexa_test::run_in_child([&]() -> int {
      faults::arm({.photo_rename_unflushed = broken});
      auto r = PhotoReplacement::write(photo, written);
      if (!r || !r->persist()) return 1;
      faults::cut_power();
    });
    EXPECT_EQ(status, faults::kPowerCutExit);
    EXPECT_EQ(slurp(photo), broken ? "" : written);
  }
}

// A file that ends gives up its inode number, which the file system soon hands to a file made
// after it: the name, unflushed in its folder, still comes back with the file it held (or, ended
// behind the layer's back, as the disk holds it), never with the new one.
TEST(Faults, AFileMadeWithTheNumberOfOneEndedLeavesTheOldNameItsOwn) {
  TempDir dir;
  const fs::path a = dir / "a";
  const auto through_the_library = [](const fs::path& b) {
    auto f = File::open(b, File::Mode::CreateNew);
    return f && f->write_all("made later").ok() && f->sync().ok();
  };
  const auto behind_its_back = [](const fs::path& b) {
    const int fd = ::open(b.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool wrote = fd >= 0 && ::write(fd, "made later", 10) == 10;
    if (fd >= 0) ::close(fd);
    return wrote;
  };
  const auto replaced = [&] { return replace_file(a, "new", {.sync = false}).ok(); };
  const auto removed_behind_its_back = [&] {
    // A file made first, so that the layer knows the folder's names.
    return through_the_library(dir / "c") && ::unlink(a.c_str()) == 0;
  };
  const struct {
    const char* name;
    std::function<bool()> end;
    std::function<bool(const fs::path&)> make;
    std::string after;
  } cases[] = {
      {"replaced, the new file made through the library", replaced, through_the_library, "old"},
      {"replaced, the new file made behind its back", replaced, behind_its_back, "old"},
      {"removed behind its back, the new file made through the library", removed_behind_its_back,
       through_the_library, "<none>"},
  };
  constexpr int kNoReuse = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path());
    put(a, "old");
    struct stat st {};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    const ino_t freed = st.st_ino;
    const int status = pexa_test::run_in_child([&]() -> int {
      faults::arm({.tail = faults::Tail::Cut});
      if (!c.end()) return 1;
      for (int k = 0; k < 64; ++k) {
        const fs::path b = dir / ("b" + std::to_string(k));
        if (!c.make(b)) return 1;
        struct stat made {};
        if (::stat(b.c_str(), &made) != 0) return 1;
        if (made.st_ino == freed) faults::cut_power();
      }
      return kNoReuse;
    });
    if (status == kNoReuse) GTEST_SKIP() << "this file system gave the freed number to none of 64 new files";
    EXPECT_EQ(status, faults::kPowerCutExit);
    EXPECT_EQ(slurp(a), c.after);
    EXPECT_FALSE(fs::exists(dir / "b0"));
  }
}

}  // namespace
}  // namespace pexa_platform
