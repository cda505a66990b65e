#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/faults.hpp"
#include "platform/stamped.hpp"
#include "platform/tests/temp_dir.hpp"
#include "store/ledger/upload_file.hpp"
#include "store/tests/test_files.hpp"

namespace pexa_store::upload_ledger {
namespace {

using pexa_platform::testing::TempDir;
using pexa_store::testing::put;
using pexa_store::testing::slurp;

const std::string kLine1 = R"({"at_ms":1,"kind":"begun"})";
const std::string kLine2 = R"({"at_ms":2,"kind":"planned","bytes":3})";
const std::string kNew = R"({"at_ms":7,"kind":"cleared"})";

std::vector<Event> cleared() {
  Event e;
  e.kind = Kind::Cleared;
  return {e};
}

TEST(UploadFile, AppendsRepairATornTailByTheLineReader) {
  struct Case {
    std::string before;
    std::string after;
    std::uint64_t lines_read_before;
  };
  const std::vector<Case> cases = {
      {"", kNew + "\n", 0},
      {kLine1 + "\n", kLine1 + "\n" + kNew + "\n", 1},
      {kLine1 + "\n" + kLine2, kLine1 + "\n" + kLine2 + "\n" + kNew + "\n", 2},     // whole: kept
      {kLine1 + "\n" + R"({"at_ms":2,"kin)", kLine1 + "\n" + kNew + "\n", 1},          // torn: cut
      {kLine1 + "\n" + R"({"at_ms":2,"kind":"nope"})", kLine1 + "\n" + kNew + "\n", 1},  // JSON, not a line: cut
      {R"({"at_ms":2,"ki)", kNew + "\n", 0},
      {kLine1 + "\r", kLine1 + "\r\n" + kNew + "\n", 1},
      {kLine1 + "\n   ", kLine1 + "\n" + kNew + "\n", 1},
      {kLine1, kLine1 + "\n" + kNew + "\n", 1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (!c.before.empty()) put(dir / "upload.jsonl", c.before);
    auto before = read_record(dir.path());
    ASSERT_TRUE(before.ok()) << c.before;
    EXPECT_EQ(before->lines, c.lines_read_before) << c.before;
    ASSERT_TRUE(append_events(dir.path(), cleared(), 7).ok());
    EXPECT_EQ(slurp(dir / "upload.jsonl"), c.after) << c.before;
  }
}

TEST(UploadFile, ABadLineBeforeTheLastMakesTheLedgerUnreadableButTakesAppends) {
  for (const std::string& bad : {std::string("garbage\n") + kLine1 + "\n", kLine1 + "\n\n" + kLine2 + "\n"}) {
    TempDir dir;
    put(dir / "upload.jsonl", bad);
    auto r = read_record(dir.path());
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().invalid_data());
    ASSERT_TRUE(append_events(dir.path(), cleared(), 7).ok());
    EXPECT_EQ(slurp(dir / "upload.jsonl"), bad + kNew + "\n");
  }
}

TEST(UploadFile, MissingFilesAndFolders) {
  TempDir dir;
  EXPECT_EQ(read_record(dir.path())->lines, 0u);
  EXPECT_EQ(read_record(dir / "absent")->lines, 0u);
  put(dir / "upload.jsonl", "");
  EXPECT_EQ(read_record(dir.path())->lines, 0u);
  EXPECT_FALSE(append_events(dir / "absent", cleared(), 1).ok());
  // All lines of one append carry its instant; a line that cannot be written writes nothing.
  Event bad;
  bad.kind = Kind::Failed;
  bad.frame = "\xff";
  auto refused = append_events(dir.path(), {cleared()[0], bad}, 3);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().invalid_data());
  EXPECT_EQ(slurp(dir / "upload.jsonl"), "");
}

// A kept record read again after each change to the file answers what a whole read answers. One
// read for its growth answers the same, except that it never sees bytes before the last kept line
// written over in place: it answers what a whole read answers of a file that had every change but
// those.
TEST(UploadFile, AKeptRecordReadsAsTheWholeFileAfterEachChange) {
  enum class Op { Put, Append, SetAside, Replace, WriteAt, Cut };
  struct Step {
    Op op;
    std::string bytes;
    std::uint64_t at = 0;  // WriteAt's offset; Cut's length, `bytes` then appended
    bool over = false;     // writes over kept bytes before the last kept line in place
  };
  const std::string kLine2Other = R"({"at_ms":2,"kind":"planned","bytes":4})";  // kLine2's length
  const std::string torn = kLine2.substr(0, 11);
  // Over a megabyte in a few long lines, so that the kept lines are checked in several pieces and
  // a byte written over in any name changes the record.
  std::string many;
  std::uint64_t deep = 0;  // the start of a line past the first megabyte
  for (int i = 0; i < 28; ++i) {
    if (i == 27) deep = many.size();
    many += R"({"at_ms":3,"kind":"named","frame":"F)" + std::to_string(i) + R"(","album":1,"name":")" +
            std::string(40'000, 'n') + "\"}\n";
  }
  ASSERT_GT(deep, std::uint64_t{1} << 20);
  std::string past_cut;  // longer than what the cut at `deep` takes off
  while (past_cut.size() <= many.size() - deep) past_cut += kLine2 + "\n";
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"appends", {{Op::Put, ""}, {Op::Append, kLine1 + "\n"}, {Op::Append, kLine2 + "\n" + kNew + "\n"}}},
      {"a torn tail, then completed",
       {{Op::Put, kLine1 + "\n" + torn}, {Op::Append, kLine2.substr(torn.size()) + "\n"}, {Op::Append, kNew}, {Op::Append, "\n"}}},
      {"set aside and begun again",
       {{Op::Put, kLine1 + "\n" + kLine2 + "\n"}, {Op::SetAside, ""}, {Op::Put, kNew + "\n"}, {Op::Append, kLine1 + "\n"}}},
      {"replaced by a shorter one", {{Op::Put, kLine1 + "\n" + kLine2 + "\n"}, {Op::Replace, kNew + "\n"}}},
      {"replaced by one of the same length",
       {{Op::Put, kLine1 + "\n" + kLine2 + "\n"}, {Op::Replace, kLine1 + "\n" + kLine2Other + "\n"}}},
      {"written over in place at the same length",
       {{Op::Put, kLine1 + "\n" + kLine2 + "\n"}, {Op::Put, kLine1 + "\n" + kLine2Other + "\n"}}},
      {"replaced by a longer one", {{Op::Put, kLine2 + "\n"}, {Op::Replace, kLine1 + "\n" + kLine2 + "\n" + kNew + "\n"}}},
      {"written over in place past the first megabyte",
       {{Op::Put, many}, {Op::Append, kLine2 + "\n"}, {Op::WriteAt, "m", deep + 1'000, true}}},
      {"written over in place in the last kept line",
       {{Op::Put, many + kLine2 + "\n"}, {Op::WriteAt, "4", many.size() + kLine2.size() - 2}, {Op::Append, kNew + "\n"}}},
      {"cut in place", {{Op::Put, many}, {Op::Cut, "", deep}, {Op::Append, kNew + "\n"}}},
      {"cut in place and appended past the old length at once",
       {{Op::Put, many}, {Op::Cut, past_cut, deep}, {Op::Append, kNew + "\n"}}},
      {"a bad line appended, then set aside",
       {{Op::Put, kLine1 + "\n"}, {Op::Append, "garbage\n"}, {Op::Append, kLine2 + "\n"}, {Op::SetAside, ""},
        {Op::Put, kLine2 + "\n"}}},
  };
  const auto apply = [](const TempDir& dir, const Step& step, int at) {
    const auto ledger = dir / "upload.jsonl";
    switch (step.op) {
      case Op::Put: put(ledger, step.bytes); break;
      case Op::Append: std::ofstream(ledger, std::ios::binary | std::ios::app) << step.bytes; break;
      case Op::SetAside: std::filesystem::rename(ledger, dir / set_aside_name(at)); break;
      case Op::Replace:
        put(dir / "upload.jsonl.tmp", step.bytes);
        std::filesystem::rename(dir / "upload.jsonl.tmp", ledger);
        break;
      case Op::WriteAt: {
        std::fstream f(ledger, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(step.at));
        f << step.bytes;
        break;
      }
      case Op::Cut:
        std::filesystem::resize_file(ledger, step.at);
        std::ofstream(ledger, std::ios::binary | std::ios::app) << step.bytes;
        break;
    }
  };
  const auto expect_as_whole = [](const FileResult<const Record*>& read, const FileResult<Record>& whole,
                                  const std::string& where) {
    ASSERT_EQ(read.ok(), whole.ok()) << where;
    if (whole.ok()) {
      EXPECT_EQ(**read, *whole) << where;
    } else {
      EXPECT_EQ(read.error().message(), whole.error().message()) << where;
    }
  };
  for (const auto& c : cases) {
    TempDir dir;
    TempDir unwritten;  // every step but those written over in place
    KeptRecord kept;
    KeptRecord growing;
    int at = 0;
    for (const auto& step : c.steps) {
      apply(dir, step, at);
      if (!step.over) apply(unwritten, step, at);
      const std::string where = c.name + ", step " + std::to_string(++at);
      expect_as_whole(kept.read(dir.path()), read_record(dir.path()), where);
      expect_as_whole(growing.read_growth(dir.path()), read_record(unwritten.path()), where + ", for its growth");
    }
  }
}

// A kept record answers without reading a file whose stamp it last saw settled on exactly the
// lines it keeps; any other file is read and answers what a whole read answers. A change is made
// to move the file's modification time to a time of its own, as a later step of the file system's
// clock would: two writes inside one step can leave the same stamp, which is why a stamp stands
// for the bytes only once it has settled.
TEST(UploadFile, AKeptRecordReadsNothingOfAFileItsSettledStampStandsFor) {
  enum class Change { None, Touched, WrittenOver, Appended, Replaced };
  struct Case {
    std::string name;
    std::string first;  // the file as first read
    bool settled;       // read long after its last change
    Change change;
    bool growth;        // the second read is the one for the growth
    bool reads;         // the second read reads the file
  };
  const std::string lines = kLine1 + "\n" + kLine2 + "\n";
  const std::vector<Case> cases = {
      {"settled, unchanged", lines, true, Change::None, false, false},
      {"settled, unchanged, read for its growth", lines, true, Change::None, true, false},
      {"changed too recently", lines, false, Change::None, false, true},
      {"settled, then its times moved", lines, true, Change::Touched, false, true},
      {"settled, then written over in place at the same length", lines, true, Change::WrittenOver, false, true},
      {"settled, then appended to", lines, true, Change::Appended, false, true},
      {"settled, then replaced by the same bytes", lines, true, Change::Replaced, false, true},
      {"settled with a torn last line that reads", kLine1 + "\n" + kLine2, true, Change::None, false, true},
  };
  const auto ahead = [] { return pexa_platform::file_clock_now_ns() + std::int64_t{3600} * 1'000'000'000; };
  for (const auto& c : cases) {
    TempDir dir;
    const auto ledger = dir / "upload.jsonl";
    put(ledger, c.first);
    KeptRecord kept = c.settled ? KeptRecord(ahead) : KeptRecord();
    const auto first = kept.read(dir.path());
    ASSERT_TRUE(first.ok()) << c.name;
    switch (c.change) {
      case Change::None: break;
      case Change::Touched: break;
      case Change::WrittenOver: {
        std::fstream f(ledger, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(lines.size() - 3));
        f << "4";
        break;
      }
      case Change::Appended: std::ofstream(ledger, std::ios::binary | std::ios::app) << kNew << "\n"; break;
      case Change::Replaced:
        put(dir / "upload.jsonl.tmp", c.first);
        std::filesystem::rename(dir / "upload.jsonl.tmp", ledger);
        break;
    }
    if (c.change != Change::None)
      std::filesystem::last_write_time(ledger, std::filesystem::file_time_type(std::chrono::hours(100'000)));
    pexa_platform::faults::arm({});
    const auto second = c.growth ? kept.read_growth(dir.path()) : kept.read(dir.path());
    const auto calls = pexa_platform::faults::disarm();
    const auto reads = std::count_if(calls.begin(), calls.end(),
                                     [](const auto& call) { return call.call == pexa_platform::faults::Call::Read; });
    EXPECT_EQ(reads != 0, c.reads) << c.name;
    const auto whole = read_record(dir.path());
    ASSERT_TRUE(second.ok() && whole.ok()) << c.name;
    EXPECT_EQ(**second, *whole) << c.name;
  }
}

TEST(UploadFile, SetAsideNames) {
  EXPECT_EQ(set_aside_name(1718000000000), "upload.unreadable-1718000000000.jsonl");
  EXPECT_EQ(set_aside_name(-5), "upload.unreadable--5.jsonl");
}

}  // namespace
}  // namespace pexa_store::upload_ledger
