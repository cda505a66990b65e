#include "platform/file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/append.hpp"
#include "platform/file_identity.hpp"
#include "platform/kept_folder.hpp"
#include "platform/lock.hpp"
#include "platform/rename.hpp"
#include "platform/stamped.hpp"
#include "platform/tests/temp_dir.hpp"
#include "tests/support/forked.hpp"

namespace pexa_platform {
namespace {

using testing::TempDir;

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

void put(const std::filesystem::path& p, std::string_view bytes) {
  auto f = File::open(p, File::Mode::WriteTruncate);
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(f->write_all(bytes).ok());
}

TEST(File, OpenModesReadWriteCutAndPosition) {
  TempDir dir;
  const auto p = dir / "a.txt";

  auto missing = File::open(p, File::Mode::Read);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(missing.error().message(), "No such file or directory");
  EXPECT_FALSE(File::open(p, File::Mode::ReadWrite).ok());

  auto f = File::open(p, File::Mode::ReadWriteCreate);
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(f->write_all("hello world").ok());
  EXPECT_EQ(*f->read_all(), "hello world");
  EXPECT_EQ(*f->read_at(6, 100), "world");
  EXPECT_EQ(*f->read_at(11, 4), "");
  ASSERT_TRUE(f->set_length(5).ok());
  EXPECT_EQ(*f->size(), 5u);
  EXPECT_EQ(*f->seek_end(), 5u);
  ASSERT_TRUE(f->write_all("!").ok());
  ASSERT_TRUE(f->sync().ok());
  ASSERT_TRUE(f->close().ok());
  EXPECT_FALSE(f->is_open());
  EXPECT_EQ(*read_file(p), "hello!");

  // Opening for reading and writing never empties the file; CreateNew refuses a taken name.
  ASSERT_TRUE(File::open(p, File::Mode::ReadWriteCreate).ok());
  EXPECT_EQ(*read_file(p), "hello!");
  auto taken = File::open(p, File::Mode::CreateNew);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error(), std::errc::file_exists);
  put(p, "x");
  EXPECT_EQ(*read_file(p), "x");
}

// Files read whole, and compared with bytes piece by piece, past the size of one piece.
TEST(File, ReadsWholeAndComparesWithBytes) {
  TempDir dir;
  std::string big(3 * (1 << 20) + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  std::string last_differs = big;
  last_differs.back() ^= 1;
  struct Case {
    const char* what;
    std::string file, bytes;
    bool holds;
  } cases[] = {
      {"empty", "", "", true},
      {"same small", "abc", "abc", true},
      {"same over several pieces", big, big, true},
      {"one piece exactly", big.substr(0, 1 << 20), big.substr(0, 1 << 20), true},
      {"a byte short of a piece", big.substr(0, (1 << 20) - 1), big.substr(0, (1 << 20) - 1), true},
      {"shorter file", "ab", "abc", false},
      {"longer file", "abcd", "abc", false},
      {"first byte differs", "xbc", "abc", false},
      {"last byte of a large file differs", last_differs, big, false},
  };
  // One string read into again and again, from case to case: what it held before (longer or
  // shorter than the file) never shows through.
  std::string reused(3 << 20, 'z');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put(dir / "f", c.file);
    auto whole = read_file(dir / "f");
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(*whole, c.file);
    ASSERT_TRUE(read_file_into(dir / "f", reused).ok());
    EXPECT_EQ(reused, c.file);
    auto holds = file_holds(dir / "f", c.bytes);
    ASSERT_TRUE(holds.ok());
    EXPECT_EQ(*holds, c.holds);
    // Read once through this thread's buffer in pieces, and whole with its stamp: the same bytes.
    std::string pieces;
    auto around = read_identified(dir / "f", [&](std::string_view piece) { pieces += piece; });
    ASSERT_TRUE(around.ok());
    EXPECT_EQ(pieces, c.file);
    EXPECT_EQ(pexa_core::photo::FileStamp{around->opened}, pexa_core::photo::FileStamp{around->read});
    auto stamped = read_stamped(dir / "f", file_clock_now_ns());
    ASSERT_TRUE(stamped.ok());
    EXPECT_EQ(stamped->bytes, c.file);
    // With its stamp in pieces of at most a megabyte, each told the size the file had: the same
    // bytes and the same stamp; a reader that stops after the first piece settles on none.
    const std::int64_t later = file_clock_now_ns() + (std::int64_t{1} << 40);
    std::string stamped_pieces;
    auto settled = read_stamped_pieces(dir / "f", later,
                                       [&](std::string_view piece, std::uint64_t size) {
                                         EXPECT_LE(piece.size(), std::size_t{1} << 20);
                                         EXPECT_EQ(size, c.file.size());
                                         stamped_pieces += piece;
                                         return true;
                                       });
    ASSERT_TRUE(settled.ok());
    EXPECT_EQ(stamped_pieces, c.file);
    ASSERT_TRUE(settled->has_value());
    EXPECT_EQ(*settled, read_stamped(dir / "f", later)->settled);
    auto stopped = read_stamped_pieces(dir / "f", later,
                                       [&](std::string_view, std::uint64_t) { return false; });
    ASSERT_TRUE(stopped.ok());
    EXPECT_EQ(stopped->has_value(), c.file.empty());
    // A stretch of the open file in pieces: the bytes read_at answers, up to the file's end.
    auto open = File::open(dir / "f", File::Mode::Read);
    ASSERT_TRUE(open.ok());
    const std::uint64_t size = c.file.size();
    for (const auto& [from, length] : {std::pair<std::uint64_t, std::uint64_t>{0, size}, {size / 3, size / 2},
                                       {size / 2, size}, {size, 5}, {0, 0}}) {
      std::string stretch;
      auto handed = open->read_pieces_at(from, length, [&](std::string_view piece) {
        EXPECT_LE(piece.size(), std::size_t{1} << 20);
        stretch += piece;
      });
      ASSERT_TRUE(handed.ok());
      EXPECT_EQ(stretch, *open->read_at(from, static_cast<std::size_t>(length))) << from << "+" << length;
      EXPECT_EQ(*handed, stretch.size());
    }
  }
  auto missing = file_holds(dir / "none", "x");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

// Only a regular file is read in pieces: a FIFO is refused without waiting for a writer.
TEST(File, ReadsInPiecesOnlyARegularFile) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  const auto nothing = [](std::string_view) {};
  EXPECT_EQ(read_identified(dir / "fifo", nothing).error(), not_a_regular_file());
  EXPECT_EQ(read_identified(dir / "folder", nothing).error(), not_a_regular_file());
  EXPECT_EQ(read_identified(dir / "none", nothing).error(), std::errc::no_such_file_or_directory);
}

// A symbolic link, a FIFO or a folder in a file's place is refused by every way of opening,
// reading, appending, locking and replacing through a temporary: a link's target keeps its bytes,
// and a FIFO is not waited on.
TEST(File, OpensOnlyARegularFileAndNeverThroughALink) {
  TempDir dir;
  put(dir / "target", "kept bytes");
  std::filesystem::create_symlink(dir / "target", dir / "link");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  const File::Mode modes[] = {File::Mode::Read,          File::Mode::ReadWrite, File::Mode::ReadWriteCreate,
                              File::Mode::WriteTruncate, File::Mode::CreateNew, File::Mode::ReadRegular};
  for (const char* name : {"link", "dangling", "fifo", "folder"}) {
    SCOPED_TRACE(name);
    const auto p = dir / name;
    for (const File::Mode mode : modes) {
      auto f = File::open(p, mode);
      ASSERT_FALSE(f.ok()) << static_cast<int>(mode);
      const bool link = std::filesystem::is_symlink(p);
      if (link && mode != File::Mode::CreateNew) {
        EXPECT_EQ(f.error(), not_a_regular_file()) << static_cast<int>(mode);
      }
    }
    EXPECT_FALSE(read_file(p).ok());
    EXPECT_FALSE(file_holds(p, "kept bytes").ok());
    EXPECT_FALSE(read_stamped(p, 0).ok());
    EXPECT_FALSE(read_stamped_pieces(p, 0, [](std::string_view, std::uint64_t) { return true; }).ok());
    EXPECT_FALSE(append_lines(p, "{}\n").ok());
    EXPECT_FALSE(try_lock_file(p).ok());
    EXPECT_FALSE(replace_file(dir / "elsewhere", "new", {.temporary = p}).ok());
  }
  EXPECT_EQ(read_file(dir / "target").value(), "kept bytes");
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

// A file that has another name (a hard link planted among the program's files to a file outside
// them) is read as any file, but no mode that writes opens it, and neither an append nor a
// replacement through it as the temporary writes it: the file keeps its bytes.
TEST(File, WritesNoFileThatHasAnotherName) {
  TempDir dir;
  put(dir / "outside", "kept bytes");
  std::filesystem::create_hard_link(dir / "outside", dir / "linked");
  const struct {
    File::Mode mode;
    std::optional<std::error_condition> refusal;
  } cases[] = {
      {File::Mode::Read, std::nullopt},
      {File::Mode::ReadRegular, std::nullopt},
      {File::Mode::ReadWrite, has_other_names().default_error_condition()},
      {File::Mode::ReadWriteCreate, has_other_names().default_error_condition()},
      {File::Mode::WriteTruncate, has_other_names().default_error_condition()},
      {File::Mode::CreateNew, std::errc::file_exists},
  };
  for (const auto& c : cases) {
    auto f = File::open(dir / "linked", c.mode);
    if (c.refusal) {
      ASSERT_FALSE(f.ok()) << static_cast<int>(c.mode);
      EXPECT_EQ(f.error(), *c.refusal) << static_cast<int>(c.mode);
    } else {
      ASSERT_TRUE(f.ok()) << static_cast<int>(c.mode);
      EXPECT_EQ(f->read_all().value(), "kept bytes");
    }
  }
  EXPECT_EQ(append_lines(dir / "linked", "{}\n").error(), has_other_names());
  EXPECT_EQ(replace_file(dir / "elsewhere", "new", {.temporary = dir / "linked"}).error(), has_other_names());
  EXPECT_EQ(read_file(dir / "outside").value(), "kept bytes");
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
  EXPECT_EQ(has_other_names().message(), "the file has another name (a hard link) and is not written");
}

// The name the system gives what a path opens: links on the way followed, none for a link at the
// end (followed or dangling), a missing name, or a file on the way.
TEST(OpenedName, NamesWhatThePathOpensAndNothingForALinkAtItsEnd) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  put(dir / "real" / "x.jpg", "photo x");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  std::filesystem::create_symlink(dir / "real" / "x.jpg", dir / "real" / "alias.jpg");
  std::filesystem::create_symlink(dir / "real" / "nowhere.jpg", dir / "real" / "dangling.jpg");
  const std::filesystem::path real = std::filesystem::canonical(dir / "real");
  const struct {
    std::filesystem::path path;
    std::optional<std::filesystem::path> named;
  } cases[] = {
      {dir / "real" / "x.jpg", real / "x.jpg"},
      {dir / "link" / "x.jpg", real / "x.jpg"},
      {dir / "real" / ".." / "real" / "x.jpg", real / "x.jpg"},
      {dir / "real", real},
      {dir / "real" / "alias.jpg", std::nullopt},
      {dir / "real" / "dangling.jpg", std::nullopt},
      {dir / "real" / "gone.jpg", std::nullopt},
      {dir / "real" / "x.jpg" / "under-a-file.jpg", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(opened_name(c.path), c.named) << c.path;
    // A file opened to be read names itself alike from that open, and so does a read of it whole
    // (a folder, a link at the end or nothing opens no file to read).
    const bool a_file = c.named && std::filesystem::is_regular_file(*c.named);
    auto opened = File::open(c.path, File::Mode::ReadRegular);
    ASSERT_EQ(static_cast<bool>(opened), a_file) << c.path;
    if (opened) {
      EXPECT_EQ(opened->name(), c.named) << c.path;
    }
    // Opened to have its name asked, the path walked with links refused where it is plain: the
    // same name, whether the open knew it or the system was asked.
    auto named = File::open_named(c.path);
    ASSERT_EQ(static_cast<bool>(named), a_file) << c.path;
    if (named) {
      EXPECT_EQ(named->name(), c.named) << c.path;
      std::string piece(16, '\0');
      EXPECT_EQ(piece.substr(0, *named->read_at_into(0, piece)), "photo x") << c.path;
    }
    std::string bytes;
    const auto read = read_identified(c.path, [&](std::string_view piece) { bytes += piece; }, true);
    ASSERT_EQ(static_cast<bool>(read), a_file) << c.path;
    if (!read) continue;
    EXPECT_EQ(read->name, c.named) << c.path;
    EXPECT_EQ(bytes, "photo x") << c.path;
    EXPECT_EQ(read_identified(c.path, [](std::string_view) {})->name, std::nullopt) << "not asked for: " << c.path;
  }
  // A file removed while it is open has no name left.
  put(dir / "real" / "removed.jpg", "photo r");
  auto open = File::open(dir / "real" / "removed.jpg", File::Mode::ReadRegular);
  ASSERT_TRUE(open);
  std::filesystem::remove(dir / "real" / "removed.jpg");
  EXPECT_EQ(open->name(), std::nullopt);
  // One whose name its open knew keeps that name: it was the file's own when it was opened.
  put(dir / "real" / "removed.jpg", "photo r");
  auto known = File::open_named(real / "removed.jpg");
  ASSERT_TRUE(known);
  std::filesystem::remove(dir / "real" / "removed.jpg");
  EXPECT_EQ(known->name(), real / "removed.jpg");
  EXPECT_TRUE(known->close());
  EXPECT_EQ(known->name(), std::nullopt) << "closed";
}

// Below a kept folder a link standing for a folder leads nowhere: every read, write, lock, rename
// and removal through it is refused and what it points at is left as it was. Outside kept folders
// (a card's folders) such a link is walked as before, and the kept folder may itself be a link.
TEST(File, NothingBelowAKeptFolderGoesThroughAFolderLink) {
  TempDir dir;
  const auto data = dir / "data";
  const auto outside = dir / "outside";
  std::filesystem::create_directories(data / "Scans");
  std::filesystem::create_directories(outside / "deeper");
  put(outside / "journal", "kept bytes");
  put(outside / "deeper" / "journal", "kept bytes");
  std::filesystem::create_symlink(outside, data / "Jobs");
  std::filesystem::create_symlink(outside, data / "Scans" / "7");
  std::filesystem::create_directory_symlink(data, dir / "alias");
  keep_links_out_of(dir / "alias");
  const auto names_outside = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(outside)) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto before = names_outside();

  const File::Mode modes[] = {File::Mode::Read,          File::Mode::ReadWrite, File::Mode::ReadWriteCreate,
                              File::Mode::WriteTruncate, File::Mode::CreateNew, File::Mode::ReadRegular};
  const std::vector<std::filesystem::path> through{dir / "alias" / "Jobs" / "journal", dir / "alias" / "Jobs" / "deeper" / "journal",
                                                   dir / "alias" / "Scans" / "7" / "journal",
                                                   dir / "alias" / "Scans" / ".." / "Jobs" / "journal"};
  for (const auto& p : through) {
    SCOPED_TRACE(p.string());
    for (const File::Mode mode : modes) {
      auto f = File::open(p, mode);
      ASSERT_FALSE(f.ok()) << static_cast<int>(mode);
      EXPECT_EQ(f.error(), not_a_regular_file()) << static_cast<int>(mode);
    }
    EXPECT_EQ(read_file(p).error(), not_a_regular_file());
    std::string into;
    EXPECT_FALSE(read_file_into(p, into).ok());
    EXPECT_FALSE(file_holds(p, "kept bytes").ok());
    EXPECT_FALSE(read_stamped(p, 0).ok());
    EXPECT_FALSE(append_lines(p, "{}\n").ok());
    EXPECT_FALSE(try_lock_file(p).ok());
    EXPECT_FALSE(lock_file(p).ok());
    EXPECT_FALSE(replace_file(p, "new").ok());
    EXPECT_FALSE(replace_file(p, "new", {.temporary_prefix = "tmp-"}).ok());
    EXPECT_FALSE(replace_file(data / "state.json", "new", {.temporary = p}).ok());
    EXPECT_FALSE(rename_file(p, data / "taken").ok());
    EXPECT_FALSE(rename_no_replace(p, data / "taken").ok());
    put(data / "given", "given");
    EXPECT_FALSE(rename_file(data / "given", p).ok());
    EXPECT_FALSE(remove_file(p).ok());
  }
  for (const auto& folder : {dir / "alias" / "Jobs", dir / "alias" / "Jobs" / "new" / "newer", dir / "alias" / "Scans" / "7" / "new"})
    EXPECT_EQ(make_folders(folder).error(), not_a_regular_file()) << folder;
  EXPECT_EQ(names_outside(), before);
  EXPECT_EQ(read_file(outside / "journal").value(), "kept bytes");
  EXPECT_EQ(read_file(outside / "deeper" / "journal").value(), "kept bytes");
  EXPECT_FALSE(std::filesystem::exists(data / "taken"));
  EXPECT_FALSE(std::filesystem::exists(data / "state.json"));

  // The kept folder's own files, reached through the kept folder's link, and a card's folders.
  ASSERT_TRUE(make_folders(dir / "alias" / "Scans" / "8" / "thumbs").ok());
  EXPECT_TRUE(std::filesystem::is_directory(data / "Scans" / "8" / "thumbs"));
  ASSERT_TRUE(replace_file(dir / "alias" / "Scans" / "state.json", "own").ok());
  EXPECT_EQ(read_file(data / "Scans" / "state.json").value(), "own");
  std::filesystem::create_directory(dir / "card");
  std::filesystem::create_symlink(outside, dir / "card" / "DCIM");
  EXPECT_EQ(read_file(dir / "card" / "DCIM" / "journal").value(), "kept bytes");
}

// A kernel setting tells no size and answers a read past its start with nothing: it is read whole
// all the same.
TEST(File, ReadsAFileThatTellsNoSizeWhole) {
  const char* setting = "/proc/sys/fs/inotify/max_queued_events";
  std::ifstream in(setting);
  if (!in) GTEST_SKIP() << setting << " is not here";
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(expected.size(), 1u);
  auto read = read_file(setting);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, expected);
}

TEST(ReplaceFile, WritesNewAndReplacesKeepingPermissions) {
  TempDir dir;
  const auto p = dir / "state.json";
  ASSERT_TRUE(replace_file(p, "one").ok());
  EXPECT_EQ(*read_file(p), "one");
  ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
  ASSERT_TRUE(replace_file(p, "two").ok());
  EXPECT_EQ(*read_file(p), "two");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});

  // A named temporary is used (a stale one is overwritten) and is gone afterwards.
  put(dir / "state.json.writing", "stale and longer than the new text");
  ASSERT_TRUE(replace_file(p, "three", {.temporary = dir / "state.json.writing", .sync = false}).ok());
  EXPECT_EQ(*read_file(p), "three");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(ReplaceFile, FailureLeavesTargetAndNoTemporary) {
  TempDir dir;
  // The folder is missing: nothing is made.
  auto r = replace_file(dir / "no" / "x", "data");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), std::errc::no_such_file_or_directory);

  // The rename fails (the target is a folder that is not empty).
  std::filesystem::create_directories(dir / "target" / "inside");
  r = replace_file(dir / "target", "data");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target"});

  // The disk fills while the temporary is written.
  const auto p = dir / "big";
  put(p, "old");
  const int status = pexa_test::run_in_child([&] {
    pexa_test::limit_file_size(4096);
    auto w = replace_file(p, std::string(100000, 'x'));
    return !w.ok() && w.error() == std::errc::file_too_large ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(*read_file(p), "old");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"big", "target"}));

  // A leftover of the named temporary that will not open for writing goes with the failure, so the
  // next write of the file goes through. (An empty folder stands in for it: modes do not stop root.)
  const auto t = dir / "t";
  std::filesystem::create_directory(dir / "t.writing");
  EXPECT_FALSE(replace_file(t, "new", {.temporary = dir / "t.writing"}).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "t.writing"));
  ASSERT_TRUE(replace_file(t, "new", {.temporary = dir / "t.writing"}).ok());
  EXPECT_EQ(*read_file(t), "new");
}

// A staged replacement has its bytes beside the target and the target as it was until it is put
// in place; one dropped, or moved over, before that removes its temporary and leaves the target.
TEST(ReplaceFile, AStagedReplacementChangesTheTargetOnlyWhenPutInPlace) {
  TempDir dir;
  const auto p = dir / "photos.jsonl";
  const auto t = dir / "photos.jsonl.writing";
  put(p, "old");
  {
    auto staged = stage_replacement(p, "new", {.temporary = t});
    ASSERT_TRUE(staged.ok());
    EXPECT_EQ(*read_file(p), "old");
    EXPECT_EQ(*read_file(t), "new") << "written before it is put in place";
  }
  EXPECT_EQ(*read_file(p), "old") << "dropped";
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"photos.jsonl"});

  {
    auto first = stage_replacement(p, "first");
    auto second = stage_replacement(p, "second");
    ASSERT_TRUE(first.ok() && second.ok());
    *first = std::move(*second);
    EXPECT_EQ(names_in(dir.path()).size(), 2u) << "the one moved over is removed";
    ASSERT_TRUE(first->put_in_place().ok());
    EXPECT_FALSE(first->put_in_place().ok()) << "once only";
  }
  EXPECT_EQ(*read_file(p), "second");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"photos.jsonl"});
}

// Files looked at through their folders are answered as a look by path answers them: a regular
// file its identity; none for a link, a folder, a file gone, a path through a linked folder or one
// not plainly absolute. A folder its path no longer reaches once looked through is told.
TEST(DirectLooks, AnswerAsALookByPathAndTellAFolderItsPathNoLongerReaches) {
  TempDir dir;
  namespace fs = std::filesystem;
  const auto a = dir / "a";
  fs::create_directories(a / "sub");
  put(a / "x.jpg", "one");
  fs::create_symlink(a / "x.jpg", a / "link.jpg");
  fs::create_directory_symlink(a, dir / "linked");
  DirectLooks looks;
  const auto direct = direct_identity(a / "x.jpg");
  ASSERT_TRUE(direct);
  const auto looked = looks.identity(a / "x.jpg");
  ASSERT_TRUE(looked);
  EXPECT_EQ(pexa_core::photo::FileStamp{*looked}, pexa_core::photo::FileStamp{*direct});
  for (const fs::path& p : {a / "link.jpg", a / "sub", a / "gone.jpg", dir / "linked" / "x.jpg", a / "sub" / ".." / "x.jpg"}) {
    EXPECT_FALSE(direct_identity(p)) << p;
    EXPECT_FALSE(looks.identity(p)) << p;
  }
  EXPECT_TRUE(looks.still_reached());

  // The folder moved away and another put at its path: the look through the folder opened first
  // still finds the old file, and the looks tell so.
  fs::rename(a, dir / "moved");
  fs::create_directory(a);
  put(a / "x.jpg", "two");
  const auto now = direct_identity(a / "x.jpg");
  ASSERT_TRUE(now);
  EXPECT_NE(pexa_core::photo::FileStamp{*looks.identity(a / "x.jpg")}, pexa_core::photo::FileStamp{*now});
  EXPECT_FALSE(looks.still_reached());
}

TEST(ReplaceFile, ConcurrentReplacersNeverMix) {
  TempDir dir;
  const auto p = dir / "shared";
  std::array<std::string, 6> contents;
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = std::string(200000, static_cast<char>('a' + i));
  std::vector<std::thread> threads;
  for (const auto& c : contents)
    threads.emplace_back([&, c] {
      for (int i = 0; i < 5; ++i) EXPECT_TRUE(replace_file(p, c, {.sync = false}).ok());
    });
  for (auto& t : threads) t.join();
  const std::string final = *read_file(p);
  EXPECT_NE(std::find(contents.begin(), contents.end(), final), contents.end());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"shared"});
}

TEST(RenameNoReplace, MovesToAFreeNameAndRefusesATakenOne) {
  TempDir dir;
  put(dir / "a", "first");
  put(dir / "c", "second");
  ASSERT_TRUE(rename_no_replace(dir / "a", dir / "b").ok());
  auto taken = rename_no_replace(dir / "c", dir / "b");
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error(), std::errc::file_exists);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(*read_file(dir / "b"), "first");
  EXPECT_EQ(rename_no_replace(dir / "gone", dir / "d").error(), std::errc::no_such_file_or_directory);
}

TEST(NamesStartingWith, ListsOnlyTheNamesOfThePrefix) {
  TempDir dir;
  for (const char* name : {"12.roster", "12.roster.writing.63", "120.roster", "x12.roster"}) {
    std::ofstream(dir / name) << "x";
  }
  std::filesystem::create_directory(dir / "12.roster.annex.writing");
  struct Case {
    std::string prefix;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"12.roster", {"12.roster", "12.roster.annex.writing", "12.roster.writing.63"}},
      {"12.roster.", {"12.roster.annex.writing", "12.roster.writing.63"}},
      {"13.roster", {}},
      {"", {"12.roster", "12.roster.annex.writing", "12.roster.writing.63", "120.roster", "x12.roster"}},
  };
  for (const auto& c : cases) {
    auto listed = names_starting_with(dir.path(), c.prefix);
    ASSERT_TRUE(listed.ok()) << c.prefix;
    std::sort(listed->begin(), listed->end());
    EXPECT_EQ(*listed, c.want) << c.prefix;
  }
  EXPECT_EQ(names_starting_with(dir / "none", "12").error(), std::errc::no_such_file_or_directory);
}

TEST(TempDirectory, IsNewAndEmpty) {
  auto a = create_temp_directory("pexa-x-");
  auto b = create_temp_directory("pexa-x-");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(std::filesystem::is_empty(*a));
  EXPECT_TRUE(sync_directory(*a).ok());
  std::filesystem::remove(*a);
  std::filesystem::remove(*b);
}

}  // namespace
}  // namespace pexa_platform

namespace pexa_platform {
namespace {

// A replacement first removes the temporaries earlier replacements of the same file left: an ended
// process's, and this one's no longer written; never another file's, nor another program's name.
TEST(ReplaceFile, TemporariesLeftBesideTheTargetGo) {
  TempDir dir;
  const auto p = dir / "TileSize";
  put(p, "100");
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  const std::string self = std::to_string(::getpid());
  const std::string left[] = {".TileSize." + std::to_string(ended) + "-0.tmp", ".TileSize." + self + "-900.tmp"};
  const std::string kept[] = {".TileSize.1-0.tmp", ".Tips." + self + "-901.tmp", ".TileSize.x-1.tmp", "TileSize.tmp"};
  for (const auto& n : left) put(dir / n, "left");
  for (const auto& n : kept) put(dir / n, "kept");
  ASSERT_TRUE(replace_file(p, "200").ok());
  EXPECT_EQ(*read_file(p), "200");
  std::vector<std::string> expected(std::begin(kept), std::end(kept));
  expected.push_back("TileSize");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir.path()), expected);
}

}  // namespace
}  // namespace pexa_platform
