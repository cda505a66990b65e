#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <thread>

#include "platform/tests/temp_dir.hpp"
#include "store/tests/test_files.hpp"
#include "tests/support/forked.hpp"
#include "upload/ledger/ledger.hpp"

namespace pexa_upload::ledger {
namespace {

using pexa_platform::testing::TempDir;
using pexa_store::testing::put;
using pexa_store::testing::slurp;
namespace json = pexa_core::json;

constexpr const char* kPhoto = "11111111-1111-1111-1111-111111111111";

Event of(Kind k) {
  Event e;
  e.kind = k;
  return e;
}
Event ended(How how = How::ReadBack) {
  Event e = of(Kind::Ended);
  e.how = how;
  return e;
}
Event to_fix(const std::string& frame) {
  Event e = of(Kind::ToFix);
  e.frame = frame;
  e.photo = kPhoto;
  e.name = frame;
  return e;
}
Event failed_end(int n) {
  Event e = ended();
  for (int i = 0; i < n; ++i) e.failed.push_back("X" + std::to_string(i));
  return e;
}

class Ledger : public ::testing::Test {
 protected:
  Registry registry;
  TempDir dir;
  std::shared_ptr<UploadLedger> handle = registry.get(dir.path());
  void add(const std::vector<Event>& events) { ASSERT_TRUE(handle->append_locked(events, 1).ok()); }
  std::uint64_t lines() { return handle->read()->lines; }
};

TEST_F(Ledger, RegistryHandsOutOneHandlePerFolderAndMarksAppends) {
  EXPECT_EQ(registry.get(dir.path()), handle);
  EXPECT_NE(registry.get(dir / "other"), handle);
  add({of(Kind::Begun)});
  add({of(Kind::Cleared)});
  // Two marks before the watcher runs: one wake, the folder once.
  EXPECT_TRUE(registry.changed().wait_for(std::chrono::milliseconds(0)));
  EXPECT_FALSE(registry.changed().wait_for(std::chrono::milliseconds(0)));
  EXPECT_EQ(registry.changed().take(), (std::set<std::filesystem::path>{dir.path()}));
  EXPECT_TRUE(registry.changed().take().empty());
  // A handle of its own marks nothing.
  ASSERT_TRUE(UploadLedger::at(dir.path())->append_locked({of(Kind::Cleared)}, 1).ok());
  EXPECT_FALSE(registry.changed().wait_for(std::chrono::milliseconds(0)));
}

TEST_F(Ledger, RecordAppendsTheFurtherEventOnlyUnderItsPress) {
  EXPECT_FALSE(*handle->record({}, of(Kind::Spent), 1, 1));
  EXPECT_EQ(lines(), 0u);
  add({of(Kind::Begun)});
  EXPECT_TRUE(*handle->record({}, of(Kind::Spent), 1, 1));
  EXPECT_FALSE(*handle->record({of(Kind::Named)}, of(Kind::Spent), 2, 1));
  EXPECT_EQ(lines(), 3u);
}

TEST_F(Ledger, EndByReadBack) {
  struct Case {
    std::vector<Event> before;
    Expectation expected;
    Ending ending;
  };
  const std::vector<Case> cases = {
      {{of(Kind::Begun)}, {1, 1}, Ending::Appended},
      {{of(Kind::Begun)}, {std::nullopt, 1}, Ending::Appended},
      {{of(Kind::Begun)}, {5, 1}, Ending::LedgerMoved},
      {{of(Kind::Begun), of(Kind::Begun)}, {7, 1}, Ending::AnotherPress},
      {{of(Kind::Begun), ended()}, {2, 1}, Ending::NotInProgress},
      {{}, {0, 0}, Ending::NotInProgress},
  };
  for (const auto& c : cases) {
    TempDir d;
    auto h = UploadLedger::at(d.path());
    ASSERT_TRUE(h->append_locked(c.before, 1).ok());
    FailedFrame f{"A", FailedWhy{FailedWhy::Arm::Unplaced, 0, {}}, {}, false};
    auto r = h->end_by_read_back(How::ReadBack, {f}, c.expected, 9);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.ending);
    if (*r == Ending::Appended) {
      EXPECT_EQ(h->read()->failed, (std::vector<std::string>{"A"}));
    }
  }
}

TEST_F(Ledger, ClearAndStopOnlyWhereTheyMean) {
  EXPECT_FALSE(*handle->clear(1));  // no press
  add({of(Kind::Begun)});
  EXPECT_TRUE(*handle->record_stop(Remedy{}, StopCause{StopCause::Arm::Unreachable}, 1, 1));
  EXPECT_FALSE(*handle->record_stop(Remedy{}, StopCause{}, 2, 1));
  EXPECT_FALSE(*handle->clear(1));  // stopped, still in progress
  add({ended(How::Discarded)});
  EXPECT_TRUE(*handle->clear(1));
  EXPECT_FALSE(*handle->clear(1));
  add({of(Kind::Begun), ended()});
  EXPECT_TRUE(*handle->clear(1));

  // An unreadable ledger: the stop is dropped, reads and clears fail, appends go ahead.
  put(dir / "upload.jsonl", "bad\n" + slurp(dir / "upload.jsonl"));
  const auto before = slurp(dir / "upload.jsonl");
  EXPECT_FALSE(*handle->record_stop(Remedy{}, StopCause{}, 2, 1));
  EXPECT_EQ(slurp(dir / "upload.jsonl"), before);
  EXPECT_FALSE(handle->clear(1).ok());
  EXPECT_FALSE(*handle->record({of(Kind::Named)}, of(Kind::Spent), 2, 1));
  EXPECT_EQ(slurp(dir / "upload.jsonl").size(), before.size() + std::string(R"({"at_ms":1,"kind":"named","frame":"","album":0,"name":""})").size() + 1);
}

TEST_F(Ledger, SetAsideMovesOnlyAnUnreadableLedger) {
  EXPECT_FALSE(*handle->set_aside(5));  // missing
  add({of(Kind::Begun)});
  put(dir / "upload.jsonl", slurp(dir / "upload.jsonl") + "{\"torn");
  EXPECT_FALSE(*handle->set_aside(5));  // a torn tail alone still reads
  (void)registry.changed().take();
  (void)registry.changed().wait_for(std::chrono::milliseconds(0));
  put(dir / "upload.jsonl", "bad\n");
  EXPECT_EQ(in_progress(dir.path()), Hold::Unreadable);
  auto moved = handle->set_aside(-5);
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(*moved, dir / "upload.unreadable--5.jsonl");
  EXPECT_EQ(pexa_store::testing::names_in(dir.path()), (std::vector<std::string>{"upload.unreadable--5.jsonl"}));
  EXPECT_TRUE(registry.changed().wait_for(std::chrono::milliseconds(0)));
  EXPECT_EQ(in_progress(dir.path()), std::nullopt);

  // A second set-aside under the same stamp takes the next free name; the first stays whole.
  put(dir / "upload.jsonl", "worse\n");
  std::filesystem::create_directory(dir / "upload.unreadable--5-1.jsonl");
  moved = handle->set_aside(-5);
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(*moved, dir / "upload.unreadable--5-2.jsonl");
  EXPECT_EQ(slurp(dir / "upload.unreadable--5.jsonl"), "bad\n");
  EXPECT_EQ(slurp(dir / "upload.unreadable--5-2.jsonl"), "worse\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "upload.jsonl"));
}

TEST_F(Ledger, SummariesAndLetGo) {
  EXPECT_EQ(in_progress(dir.path()), std::nullopt);
  EXPECT_EQ(left_beyond(dir.path(), std::nullopt).arm, Beyond::Arm::Covered);
  EXPECT_EQ(let_go(*handle, 0, 0, 1)->arm, Beyond::Arm::Covered);
  EXPECT_FALSE(std::filesystem::exists(dir / "upload.jsonl"));

  add({of(Kind::Begun), to_fix("A")});
  EXPECT_EQ(in_progress(dir.path()), Hold::InProgress);
  add({of(Kind::Stopped), of(Kind::Cleared)});
  EXPECT_EQ(in_progress(dir.path()), Hold::InProgress);
  EXPECT_EQ(left_beyond(dir.path(), std::nullopt), (Beyond{Beyond::Arm::Held, Hold::InProgress, {}}));
  add({to_fix("B"), to_fix("C"), ended()});

  // Left 3 to fix and 0 failed against warnings.
  const Beyond left3{Beyond::Arm::Left, Hold::InProgress, {3, 0}};
  EXPECT_EQ(left_beyond(dir.path(), std::nullopt), left3);
  EXPECT_EQ(left_beyond(dir.path(), Left{3, 0}).arm, Beyond::Arm::Covered);
  EXPECT_EQ(left_beyond(dir.path(), Left{2, 0}), left3);
  EXPECT_EQ(left_beyond(dir.path(), Left{5, 5}).arm, Beyond::Arm::Covered);

  // Left 3 and 1: let go once with the counts left, not the warned ones.
  add({of(Kind::Begun), failed_end(1)});
  EXPECT_EQ(let_go(*handle, 2, 1, 1)->left, (Left{3, 1}));
  const auto before = lines();
  EXPECT_EQ(let_go(*handle, 5, 5, 1)->arm, Beyond::Arm::Covered);
  EXPECT_EQ(lines(), before + 1);
  EXPECT_EQ(handle->read()->let_go, (LetGoCounts{3, 1}));
  EXPECT_EQ(let_go(*handle, 0, 0, 1)->arm, Beyond::Arm::Covered);
  EXPECT_EQ(lines(), before + 1);
  EXPECT_EQ(left_beyond(dir.path(), std::nullopt).arm, Beyond::Arm::Covered);
  add({to_fix("D")});
  EXPECT_EQ(left_beyond(dir.path(), std::nullopt), (Beyond{Beyond::Arm::Left, Hold::InProgress, {4, 1}}));

  put(dir / "upload.jsonl", "bad\n" + slurp(dir / "upload.jsonl"));
  EXPECT_EQ(left_beyond(dir.path(), std::nullopt), (Beyond{Beyond::Arm::Held, Hold::Unreadable, {}}));
  EXPECT_EQ(let_go(*handle, 9, 9, 1)->arm, Beyond::Arm::Held);
}

TEST_F(Ledger, NothingLeftIsCoveredWithoutALine) {
  add({of(Kind::Begun), ended()});
  EXPECT_EQ(let_go(*handle, 2, 2, 1)->arm, Beyond::Arm::Covered);
  EXPECT_EQ(lines(), 2u);
}

TEST(UploadLeft, PageFormAndWarned) {
  EXPECT_EQ(UploadLeftDto::of(Left{5000000000ull, 2}), (UploadLeftDto{4294967295u, 2}));
  struct Case {
    std::string args;
    std::optional<UploadLeftDto> read;
    bool fails;
  };
  const std::vector<Case> cases = {
      {R"({"warned":{"toFix":2,"failed":1}})", UploadLeftDto{2, 1}, false},
      {R"({"warned":[2,1]})", UploadLeftDto{2, 1}, false},
      {R"({"warned":{"toFix":2,"failed":1,"note":0}})", UploadLeftDto{2, 1}, false},
      {R"({"warned":{"toFix":2}})", std::nullopt, true},
      {R"({"warned":{"toFix":2,"toFix":2,"failed":1}})", std::nullopt, true},
      {R"({"warned":[2]})", std::nullopt, true},
      {R"({"warned":[2,1,0]})", std::nullopt, true},
      {R"({"warned":{"toFix":-1,"failed":1}})", std::nullopt, true},
      {R"({"warned":{"toFix":1.5,"failed":1}})", std::nullopt, true},
      {R"({"warned":{"toFix":4294967296,"failed":1}})", std::nullopt, true},
      {R"({"warned":"x"})", std::nullopt, true},
      {R"({"warned":null})", std::nullopt, false},
      {R"({"job":1})", std::nullopt, false},
      {R"([1])", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.args);
    ASSERT_TRUE(v.ok());
    auto r = read_warned(&*v);
    EXPECT_EQ(!r.ok(), c.fails) << c.args;
    if (r.ok()) {
      EXPECT_EQ(*r, c.read) << c.args;
    }
  }
  const auto one = json::parse(R"({"warned":[2]})");
  EXPECT_NE(read_warned(&*one).error().message.find("struct UploadLeftDto with 2 elements"), std::string::npos);
  const auto three = json::parse(R"({"warned":[1,2,3]})");
  EXPECT_NE(read_warned(&*three).error().message.find("fewer elements in array"), std::string::npos);
  EXPECT_FALSE(read_warned(nullptr).ok());
}

TEST(UploadLedgerCrash, KilledWhileFourThreadsAppendLosesNothingThatReturned) {
  // Each thread appends "spent" lines numbered thread * 1000000 + n, in order, and once an append
  // has returned notes its number in a progress file of its own. Whatever the kill leaves, the
  // ledger reads, each thread's lines are a gap-free run from its first, and every append whose
  // return was noted is in it. The last kill comes once some append has returned, however slowly
  // the copy runs (under ThreadSanitizer on a loaded machine none may return within a fixed wait).
  bool returned_seen = false;
  for (int delay_ms : {5, 20, 45, -1}) {
    TempDir dir;
    const auto some_returned = [&] {
      for (int t = 0; t < 4; ++t) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(dir / ("returned." + std::to_string(t)), ec);
        if (!ec && size > 0) return true;
      }
      return false;
    };
    const auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
    const bool killed = pexa_test::kill_child_when(
        [&] {
          auto handle = UploadLedger::at(dir.path());
          std::vector<std::thread> threads;
          for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
              std::ofstream progress(dir / ("returned." + std::to_string(t)), std::ios::binary);
              for (int n = 0; n < 100000; ++n) {
                Event e;
                e.kind = Kind::Spent;
                e.bytes = static_cast<std::uint64_t>(t) * 1000000 + n;
                if (!handle->append_locked({e, e}, n).ok()) return;
                // Written through to the kernel at once: a killed process loses none of it.
                progress << n << '\n' << std::flush;
              }
            });
          }
          for (auto& th : threads) th.join();
        },
        [&] { return delay_ms < 0 ? some_returned() : std::chrono::steady_clock::now() >= at; },
        std::chrono::minutes(2));
    EXPECT_TRUE(killed);
    auto bytes = pexa_platform::read_file(dir / "upload.jsonl");
    if (!bytes) continue;
    std::vector<std::uint64_t> next(4, 0);
    std::size_t start = 0;
    int whole = 0;
    while (true) {
      const auto end = bytes->find('\n', start);
      if (end == std::string::npos) break;
      auto row = pexa_store::upload_ledger::parse_line(std::string_view(*bytes).substr(start, end - start));
      ASSERT_TRUE(row.ok()) << "line " << whole;
      const auto t = row->event.bytes / 1000000;
      const auto n = row->event.bytes % 1000000;
      ASSERT_LT(t, 4u);
      // Each append writes its two lines together.
      EXPECT_EQ(n, next[t] / 2);
      ++next[t];
      ++whole;
      start = end + 1;
    }
    // The last append each thread saw return, from the whole lines of its progress file.
    for (int t = 0; t < 4; ++t) {
      auto noted = pexa_platform::read_file(dir / ("returned." + std::to_string(t)));
      if (!noted || noted->empty()) continue;
      const auto last_end = noted->rfind('\n');
      if (last_end == std::string::npos) continue;
      const auto from = noted->rfind('\n', last_end - 1);
      const auto last = std::stoull(noted->substr(from == std::string::npos ? 0 : from + 1));
      EXPECT_GE(next[t] / 2, last + 1) << "thread " << t << " saw append " << last << " return";
      returned_seen = true;
    }
    auto handle = UploadLedger::at(dir.path());
    ASSERT_TRUE(handle->read().ok());
    ASSERT_TRUE(handle->append_locked({of(Kind::Cleared)}, 1).ok());
    auto after = handle->read();
    ASSERT_TRUE(after.ok());
    EXPECT_GE(after->lines, static_cast<std::uint64_t>(whole) + 1);
    for (auto count : next) EXPECT_EQ(count % 2, 0u);
  }
  EXPECT_TRUE(returned_seen);
}

}  // namespace
}  // namespace pexa_upload::ledger
