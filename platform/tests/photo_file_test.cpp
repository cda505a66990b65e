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

// Only temporaries of ours that no writer is making go: those of an ended process and this one's
// own left behind; never a live writer's, nor another program's file.
TEST(PhotoReplacement, DeadWritersTemporariesGo) {
  pexa_platform::testing::TempDir dir;
  put(dir / "a.jpg", "old");
  const std::string self = std::to_string(::getpid());
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  auto writing = PhotoReplacement::write(dir / "a.jpg", "new");
  ASSERT_TRUE(writing.ok());
  const std::string dead[] = {".a.jpg." + std::to_string(ended) + "-3.pexa-writing", ".a.jpg." + self + "-999.pexa-writing",
                              ".pexa." + std::to_string(ended) + "-0.pexa-writing"};
  const std::string kept[] = {".a.jpg.1-3.pexa-writing",  // a live process (init)
                              "a.jpg.pexa-writing", ".a.jpg.x-3.pexa-writing", ".a.jpg." + self + "-1.tmp",
                              "IMG_1.JPG"};
  for (const auto& n : dead) put(dir / n, "copy");
  for (const auto& n : kept) put(dir / n, "theirs");
  EXPECT_EQ(pexa_platform::remove_dead_temporaries(dir.path()), std::size(dead));
  for (const auto& n : dead) EXPECT_FALSE(std::filesystem::exists(dir / n)) << n;
  for (const auto& n : kept) EXPECT_TRUE(std::filesystem::exists(dir / n)) << n;
  EXPECT_TRUE(std::filesystem::exists(writing->temporary())) << "a live writer's";
  ASSERT_TRUE(writing->persist().ok());
  EXPECT_EQ(slurp(dir / "a.jpg"), "new");
}
