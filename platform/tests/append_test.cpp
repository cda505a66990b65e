#include "platform/append.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"

namespace pexa_platform {
namespace {

using testing::TempDir;

TEST(AppendLines, RepairsATornLastLine) {
  const std::string next = "{\"n\":9}\n";
  struct Case {
    const char* what;
    std::string before;  // "<none>": the file does not exist
    std::string after;
  } cases[] = {
      {"missing file is created", "<none>", next},
      {"empty file", "", next},
      {"finished lines stay", "{\"n\":1}\n", "{\"n\":1}\n" + next},
      {"whole object without its line feed is kept", "{\"n\":1}\n{\"n\":2}", "{\"n\":1}\n{\"n\":2}\n" + next},
      {"object cut inside is dropped", "{\"n\":1}\n{\"n\":", "{\"n\":1}\n" + next},
      {"no line feed at all, torn", "{\"n\":", next},
      {"no line feed at all, whole", "{\"n\":1}", "{\"n\":1}\n" + next},
      {"white space alone is not whole", "{\"n\":1}\n\r", "{\"n\":1}\n" + next},
      {"value then other characters", "{\"n\":1}\n{\"n\":2}x", "{\"n\":1}\n" + next},
      {"two values", "{\"n\":1}\n{\"n\":2}{\"n\":3}", "{\"n\":1}\n" + next},
      {"a bare number is a whole value", "{\"n\":1}\n7", "{\"n\":1}\n7\n" + next},
      {"white space around a value", "{\"n\":1}\n {\"n\":2}\t\r", "{\"n\":1}\n {\"n\":2}\t\r\n" + next},
      {"unfinished string", "{\"n\":1}\n\"abc", "{\"n\":1}\n" + next},
      {"invalid UTF-8 inside a string", "{\"n\":1}\n{\"s\":\"\xff\"}", "{\"n\":1}\n" + next},
      {"earlier blank line is left alone", "\n{\"n\":", "\n" + next},
      // What a crash can leave where the last write did not reach the disk.
      {"zero-filled tail", "{\"n\":1}\n" + std::string(4, '\0'), "{\"n\":1}\n" + next},
      {"value then NUL bytes is not whole", "{\"n\":1}\n{\"n\":2}" + std::string(3, '\0'), "{\"n\":1}\n" + next},
      {"byte-order mark before a value is not whole", "\xEF\xBB\xBF{\"n\":1}", next},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto p = dir / "decisions.jsonl";
    if (c.before != "<none>") {
      auto f = File::open(p, File::Mode::WriteTruncate);
      ASSERT_TRUE(f.ok() && f->write_all(c.before).ok());
    }
    ASSERT_TRUE(append_lines(p, next).ok()) << c.what;
    EXPECT_EQ(*read_file(p), c.after) << c.what;
  }
}

TEST(AppendLines, LongTornTailsAcrossReadPieces) {
  TempDir dir;
  const auto p = dir / "hidden.jsonl";
  const std::string big_whole = "{\"s\":\"" + std::string(200000, 'a') + "\"}";
  const std::string head = "[1]\n";
  {
    auto f = File::open(p, File::Mode::WriteTruncate);
    ASSERT_TRUE(f->write_all(head + big_whole).ok());
  }
  ASSERT_TRUE(append_lines(p, "2\n3\n").ok());
  EXPECT_EQ(*read_file(p), head + big_whole + "\n2\n3\n");

  {
    auto f = File::open(p, File::Mode::WriteTruncate);
    ASSERT_TRUE(f->write_all(std::string(150000, '[')).ok());
  }
  ASSERT_TRUE(append_lines(p, "4\n").ok());
  EXPECT_EQ(*read_file(p), "4\n");
}

TEST(AppendLines, MissingFolderFailsAndCreatesNothing) {
  TempDir dir;
  auto r = append_lines(dir / "scan" / "screens.jsonl", "{}\n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), std::errc::no_such_file_or_directory);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Stands in for a full disk: writes past `bytes` fail with EFBIG while the value lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lower = old_;
    lower.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  sighandler_t old_handler_{};
};

TEST(AppendLines, AWriteStoppedPartWayLeavesNoneOfItsLines) {
  const std::string line = "{\"photo\":\"a.jpg\",\"n\":1}\n";
  const std::string press = line + line + line;
  struct Case {
    const char* what;
    std::string before;
    std::string after;  // what the failed append leaves
  } cases[] = {
      {"finished lines", "{\"n\":0}\n", "{\"n\":0}\n"},
      {"a whole tail stays as it was", "{\"n\":0}", "{\"n\":0}"},
      {"a torn tail is still cut", "{\"n\":0}\n{\"n", "{\"n\":0}\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto p = dir / "decisions.jsonl";
    {
      auto f = File::open(p, File::Mode::WriteTruncate);
      ASSERT_TRUE(f.ok() && f->write_all(c.before).ok());
    }
    IoStatus r = io_ok();
    {
      // Room for the file as it stands plus one and a half of the press's three lines.
      FileSizeLimit limit(c.before.size() + 1 + line.size() * 3 / 2);
      r = append_lines(p, press);
    }
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), std::errc::file_too_large) << c.what;
    EXPECT_EQ(*read_file(p), c.after) << c.what;
    // The next append goes on from there.
    ASSERT_TRUE(append_lines(p, line).ok()) << c.what;
    EXPECT_EQ(read_file(p)->substr(c.after.size()), (c.after.empty() || c.after.back() == '\n' ? "" : "\n") + line)
        << c.what;
  }
}

}  // namespace
}  // namespace pexa_platform
