#include "store/scan/journal.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "store/scan/hidden.hpp"
#include "store/tests/test_files.hpp"
#include "tests/support/text.hpp"

namespace pexa_store::scan {
namespace {

using pexa_platform::testing::TempDir;
using pexa_store::testing::put;
using pexa_store::testing::slurp;

const std::string kA = R"({"photo":"a.jpg","hidden":true,"at_ms":1})";
const std::string kB = R"({"photo":"b.jpg","hidden":true,"at_ms":2})";
const std::string kC = R"({"photo":"c.jpg","hidden":true,"at_ms":3})";

// The append and the reading rule together, on the hidden-photos journal: what the file holds
// before, what one append of line C leaves, and what a read then answers (the photos read, or
// the fault's text).
TEST(ScanJournal, AppendAndReadRules) {
  struct Case {
    const char* what;
    std::optional<std::string> before;  // none: no file
    std::string after;                  // the file after appending C
    std::string read;                   // the photos read after the append, or the fault's text
    std::string read_before;            // the same, before the append
  } cases[] = {
      {"no file: created with the lines", std::nullopt, kC + "\n", "c.jpg", ""},
      {"empty file", "", kC + "\n", "c.jpg", ""},
      {"finished lines stay", kA + "\n" + kB + "\n", kA + "\n" + kB + "\n" + kC + "\n", "a.jpg b.jpg c.jpg",
       "a.jpg b.jpg"},
      {"whole last line without its line feed is kept", kA + "\n" + kB, kA + "\n" + kB + "\n" + kC + "\n",
       "a.jpg b.jpg c.jpg", "a.jpg b.jpg"},
      {"last line cut inside the object", kA + "\n" + kB.substr(0, 10), kA + "\n" + kC + "\n", "a.jpg c.jpg", "a.jpg"},
      {"no line feed at all, torn", kB.substr(0, 10), kC + "\n", "c.jpg", ""},
      {"a whole last line with white space around it is kept", kA + "\n " + kB + "\t", kA + "\n " + kB + "\t\n" + kC + "\n",
       "a.jpg b.jpg c.jpg", "a.jpg b.jpg"},
      {"a tail that is only a space is cut", kA + "\n ", kA + "\n" + kC + "\n", "a.jpg c.jpg", "a.jpg"},
      {"a lone carriage return is cut", kA + "\n\r", kA + "\n" + kC + "\n", "a.jpg c.jpg", "a.jpg"},
      {"a value then other characters is cut", kA + "\n{}x", kA + "\n" + kC + "\n", "a.jpg c.jpg", "a.jpg"},
      {"a bare number is kept, then refused", kA + "\n7", kA + "\n7\n" + kC + "\n",
       "line 2: invalid type: integer `7`, expected struct HiddenLine at line 1 column 1", "a.jpg"},
      {"a bare 7 alone", "7", "7\n" + kC + "\n",
       "line 1: invalid type: integer `7`, expected struct HiddenLine at line 1 column 1", ""},
      {"a blank line between two good lines fails", kA + "\n\n" + kB + "\n", kA + "\n\n" + kB + "\n" + kC + "\n",
       "line 2: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 0", "line 2: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 0"},
      {"CR LF ends a line like LF", kA + "\r\n" + kB + "\r\n", kA + "\r\n" + kB + "\r\n" + kC + "\n",
       "a.jpg b.jpg c.jpg", "a.jpg b.jpg"},
  };
  auto photos = [](const std::filesystem::path& dir) -> std::string {
    auto lines = read_hidden_lines(dir);
    if (!lines) return lines.error().text();
    std::string out;
    for (const auto& l : *lines) out += (out.empty() ? "" : " ") + l.photo;
    return out;
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.before) put(dir / "hidden.jsonl", *c.before);
    EXPECT_EQ(photos(dir.path()), c.read_before) << c.what;
    ASSERT_TRUE(append_journal(dir.path(), kHiddenFile, kC + "\n").ok()) << c.what;
    EXPECT_EQ(slurp(dir / "hidden.jsonl"), c.after) << c.what;
    EXPECT_EQ(photos(dir.path()), c.read) << c.what;
  }
}

TEST(ScanJournal, MissingScanDirectoryFailsAndCreatesNothing) {
  TempDir dir;
  auto r = append_journal(dir / "9", kDecisionsFile, kA + "\n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), std::errc::no_such_file_or_directory);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ScanJournal, AFileThatWillNotOpenIsAFault) {
  TempDir dir;
  std::filesystem::create_directory(dir / "hidden.jsonl");
  auto r = read_hidden(dir.path());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().line, 0u);
  EXPECT_EQ(r.error().text(), std::make_error_code(std::errc::is_a_directory).message());
}

TEST(ScanJournal, ConcurrentAppendsToOneJournalStayWhole) {
  TempDir dir;
  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const HiddenLine line{pexa_test::cat("t", t, "/", i, ".jpg"), true, i};
        ASSERT_TRUE(append_hidden(dir.path(), {line}).ok());
      }
    });
  }
  for (auto& t : threads) t.join();
  auto lines = read_hidden_lines(dir.path());
  ASSERT_TRUE(lines.ok()) << lines.error().text();
  ASSERT_EQ(lines->size(), static_cast<std::size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  for (const auto& l : *lines) {
    // Each thread's lines come in the order it wrote them.
    const int t = l.photo[1] - '0';
    EXPECT_EQ(l.photo, "t" + std::to_string(t) + "/" + std::to_string(next[t]) + ".jpg");
    ++next[t];
  }
}

}  // namespace
}  // namespace pexa_store::scan
