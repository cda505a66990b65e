#include "platform/photo_file.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "tests/support/cards.hpp"
#include "tests/support/forked.hpp"

namespace {

using pexa_platform::PhotoReplacement;

void put(const std::filesystem::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }
std::string slurp(const std::filesystem::path& p) { return *pexa_platform::read_file(p); }
std::size_t entries(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

// Declared first: the counter is process-wide, and each test runs in its own process under CTest.
TEST(PhotoReplacement, NamesPermissionsAndPersist) {
  pexa_platform::testing::TempDir dir;
  const auto a = dir / "a.jpg";
  put(a, "old");
  ASSERT_EQ(::chmod(a.c_str(), 0640), 0);
  const std::string pid = std::to_string(::getpid());
  {
    auto first = PhotoReplacement::write(a, "new");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->temporary().filename(), ".a.jpg." + pid + "-0.pexa-writing");
    struct stat st {};
    ASSERT_EQ(::stat(first->temporary().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(slurp(a), "old");
  }  // dropped unpersisted: the temporary goes
  EXPECT_EQ(entries(dir.path()), 1u);
  EXPECT_EQ(slurp(a), "old");

  auto second = PhotoReplacement::write(a, "new");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->temporary().filename(), ".a.jpg." + pid + "-1.pexa-writing");
  ASSERT_TRUE(second->persist().ok());
  EXPECT_EQ(slurp(a), "new");
  EXPECT_EQ(entries(dir.path()), 1u);

  EXPECT_FALSE(PhotoReplacement::write(dir / "gone.jpg", "x").ok());
}

TEST(PhotoReplacement, AFolderThatWillNotFlushLeavesTheReplacementDone) {
  if (::geteuid() == 0) GTEST_SKIP() << "modes do not stop root from reading a folder";
  pexa_platform::testing::TempDir dir;
  const auto folder = dir / "f";
  std::filesystem::create_directory(folder);
  put(folder / "a.jpg", "old");
  auto r = PhotoReplacement::write(folder / "a.jpg", "new");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(::chmod(folder.c_str(), 0300), 0);
  const bool persisted = r->persist().ok();
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  EXPECT_TRUE(persisted);
  EXPECT_EQ(slurp(folder / "a.jpg"), "new");
}

TEST(PhotoReplacement, ReadOnlyPhotoIsRefused) {
  pexa_platform::testing::TempDir dir;
  const auto a = dir / "a.jpg";
  put(a, "old");
  ASSERT_EQ(::chmod(a.c_str(), 0444), 0);
  auto r = PhotoReplacement::write(a, "new");
  ASSERT_TRUE(r.ok());
  auto p = r->persist();
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error(), std::errc::permission_denied);
  EXPECT_EQ(slurp(a), "old");
  EXPECT_EQ(entries(dir.path()), 1u);
}

// A batch's stages: the rename waits for the flush, the photo keeps its old bytes until the
// rename, and a new file (a kept header) is made through the same stages with its own mode.
TEST(PhotoReplacement, FlushThenPutInPlace) {
  pexa_platform::testing::TempDir dir;
  const auto a = dir / "a.jpg";
  put(a, "old");
  auto r = PhotoReplacement::write(a, "new");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->put_in_place().error(), std::errc::invalid_argument);
  ASSERT_TRUE(r->flush().ok());
  ASSERT_TRUE(r->flush().ok());
  EXPECT_EQ(slurp(a), "old");
  ASSERT_TRUE(r->put_in_place().ok());
  EXPECT_EQ(slurp(a), "new");
  EXPECT_FALSE(r->put_in_place().ok());
  EXPECT_EQ(entries(dir.path()), 1u);

  const auto fresh = dir / "b.bin";
  auto n = PhotoReplacement::write_new(fresh, "header", 0600);
  ASSERT_TRUE(n.ok());
  EXPECT_FALSE(std::filesystem::exists(fresh));
  ASSERT_TRUE(n->flush().ok());
  ASSERT_TRUE(n->put_in_place().ok());
  EXPECT_EQ(slurp(fresh), "header");
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  {
    auto dropped = PhotoReplacement::write_new(dir / "c.bin", "x");
    ASSERT_TRUE(dropped.ok());
    ASSERT_TRUE(dropped->flush().ok());
  }  // flushed but never put in place: the temporary goes
  EXPECT_EQ(entries(dir.path()), 2u);
}

TEST(PhotoReplacement, FullDiskLeavesThePhoto) {
  pexa_platform::testing::TempDir dir;
  const auto a = dir / "a.jpg";
  put(a, "old");
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tight = before;
  tight.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  auto r = PhotoReplacement::write(a, std::string(100'000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), std::errc::file_too_large);
  EXPECT_EQ(slurp(a), "old");
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(PhotoReplacement, MtimeTruncatesTowardZero) {
  pexa_platform::testing::TempDir dir;
  const auto a = dir / "a.jpg";
  put(a, "x");
  struct Case {
    std::int64_t s, ns, ms;
  } cases[] = {{1717410930, 512'999'999, 1717410930512}, {-2, 500'000'001, -1499}, {0, 0, 0}};
  for (const auto& c : cases) {
    const struct timespec times[2] = {{c.s, c.ns}, {c.s, c.ns}};
    ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
    EXPECT_EQ(*pexa_platform::mtime_ms(a), c.ms);
  }
}

}  // namespace

// A photo whose name leaves no room for the temporary's tag is written through a short name.
TEST(PhotoReplacement, ALongNameTakesAShortTemporary) {
  pexa_platform::testing::TempDir dir;
  for (const std::size_t length : {200u, 236u, 250u, 255u}) {
    SCOPED_TRACE(length);
    const auto photo = dir / (std::string(length - 4, 'n') + ".jpg");
    put(photo, "old");
    auto r = PhotoReplacement::write(photo, "new");
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_LE(r->temporary().filename().string().size(), 255u);
    EXPECT_TRUE(r->temporary().filename().string().ends_with(".pexa-writing"));
    ASSERT_TRUE(r->persist().ok());
    EXPECT_EQ(slurp(photo), "new");
  }
}

// Only temporaries of ours that no writer is making go: a writer shows it is alive by its lock,
// whatever its process id names now (a process ended, this one's own left behind, a live
// stranger's or the first process's id handed out again after a restart, or the id of a process on
// the computer that wrote the card). Never a live writer's, here or in another process, nor another
// program's file; one whose photo is missing stays and is answered.
TEST(PhotoReplacement, DeadWritersTemporariesGo) {
  pexa_platform::testing::TempDir dir;
  put(dir / "a.jpg", "old");
  const std::string self = std::to_string(::getpid());
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  // A stranger alive all through the sweep.
  const pid_t stranger = ::fork();
  if (stranger == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(stranger, 0);
  // A writer in another process, between its write and its rename.
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_TRUE(pexa_test::alone_to_fork("the other writer"));
  const pid_t other = ::fork();
  if (other == 0) {
    auto w = PhotoReplacement::write(dir / "a.jpg", "other's");
    (void)!::write(ready[1], "r", 1);
    char c;
    (void)!::read(go[0], &c, 1);
    ::_exit(w.ok() ? 0 : 1);
  }
  ASSERT_GT(other, 0);
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  std::string others;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename().string().starts_with(".a.jpg." + std::to_string(other) + "-")) others = e.path().filename();
  ASSERT_FALSE(others.empty());

  auto writing = PhotoReplacement::write(dir / "a.jpg", "new");
  ASSERT_TRUE(writing.ok());
  const std::string dead[] = {".a.jpg." + std::to_string(ended) + "-3.pexa-writing", ".a.jpg." + self + "-999.pexa-writing",
                              ".pexa." + std::to_string(ended) + "-0.pexa-writing", ".a.jpg.1-3.pexa-writing",
                              ".a.jpg." + std::to_string(stranger) + "-7.pexa-writing"};
  const std::string kept[] = {"a.jpg.pexa-writing", ".a.jpg.x-3.pexa-writing", ".a.jpg." + self + "-1.tmp", "IMG_1.JPG"};
  const std::string photo_missing = ".gone.jpg." + std::to_string(ended) + "-0.pexa-writing";
  for (const auto& n : dead) put(dir / n, "copy");
  for (const auto& n : kept) put(dir / n, "theirs");
  put(dir / photo_missing, "the photo, renamed part-way");
  const auto swept = pexa_platform::sweep_dead_temporaries(dir.path());
  EXPECT_EQ(swept.removed, std::size(dead));
  for (const auto& n : dead) EXPECT_FALSE(std::filesystem::exists(dir / n)) << n;
  for (const auto& n : kept) EXPECT_TRUE(std::filesystem::exists(dir / n)) << n;
  EXPECT_TRUE(std::filesystem::exists(writing->temporary())) << "a live writer's";
  EXPECT_TRUE(std::filesystem::exists(dir / others)) << "a live writer's in another process";
  ASSERT_EQ(swept.photo_missing.size(), 1u);
  EXPECT_EQ(swept.photo_missing[0].temporary, dir / photo_missing);
  EXPECT_EQ(swept.photo_missing[0].photo, dir / "gone.jpg");
  EXPECT_EQ(slurp(dir / photo_missing), "the photo, renamed part-way");
  ASSERT_TRUE(writing->persist().ok());
  EXPECT_EQ(slurp(dir / "a.jpg"), "new");

  // The other writer killed before its rename: its temporary is a leftover now.
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  ::kill(stranger, SIGKILL);
  ::waitpid(stranger, nullptr, 0);
  EXPECT_EQ(pexa_platform::sweep_dead_temporaries(dir.path()).removed, 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / others));

  // Put back onto its photo; refused where a photo is there meanwhile.
  ASSERT_TRUE(pexa_platform::put_dead_temporary_in_place(swept.photo_missing[0]).ok());
  EXPECT_EQ(slurp(dir / "gone.jpg"), "the photo, renamed part-way");
  put(dir / photo_missing, "again");
  EXPECT_FALSE(pexa_platform::put_dead_temporary_in_place(swept.photo_missing[0]).ok());
  EXPECT_EQ(slurp(dir / "gone.jpg"), "the photo, renamed part-way");
}

// On the file systems cameras format their cards with: modes are not kept (FAT32's driver refuses
// a mode change outright), and a leftover temporary is known by its lock there too.
TEST(PhotoReplacementOnCards, WritesAndSweepsOnACard) {
  for (const auto kind : {pexa_test::CardKind::ExFat, pexa_test::CardKind::Fat32}) {
    SCOPED_TRACE(pexa_test::card_name(kind));
    pexa_test::CardDir card(kind);
    PEXA_NEED_CARD(card);
    put(card / "IMG_0001.JPG", "old");
    auto w = PhotoReplacement::write(card / "IMG_0001.JPG", "new");
    ASSERT_TRUE(w.ok()) << w.error().message();
    ASSERT_TRUE(w->persist().ok());
    EXPECT_EQ(slurp(card / "IMG_0001.JPG"), "new");
    const std::string left = ".IMG_0001.JPG." + std::to_string(::getpid()) + "-999999.pexa-writing";
    put(card / left, "copy");
    auto live = PhotoReplacement::write(card / "IMG_0001.JPG", "newer");
    ASSERT_TRUE(live.ok());
    EXPECT_EQ(pexa_platform::sweep_dead_temporaries(card.path()).removed, 1u);
    EXPECT_TRUE(std::filesystem::exists(live->temporary()));
    ASSERT_TRUE(live->persist().ok());
    EXPECT_EQ(slurp(card / "IMG_0001.JPG"), "newer");
    EXPECT_EQ(entries(card.path()), 1u);

    // A leftover holding the photo's very bytes may be its other name on one chain of clusters
    // (a rename cut short there): removing it would free the photo's data. One of the same size
    // with other bytes goes.
    const std::string both = ".IMG_0001.JPG." + std::to_string(::getpid()) + "-999998.pexa-writing";
    const std::string other = ".IMG_0001.JPG." + std::to_string(::getpid()) + "-999997.pexa-writing";
    put(card / both, "newer");
    put(card / other, "older");
    const auto swept = pexa_platform::sweep_dead_temporaries(card.path());
    EXPECT_EQ(swept.removed, 1u);
    ASSERT_EQ(swept.sharing.size(), 1u);
    EXPECT_EQ(swept.sharing[0].temporary, card / both);
    EXPECT_EQ(swept.sharing[0].photo, card / "IMG_0001.JPG");
    EXPECT_FALSE(std::filesystem::exists(card / other));
    EXPECT_EQ(slurp(card / "IMG_0001.JPG"), "newer");
  }
}
