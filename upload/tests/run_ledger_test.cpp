#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>

#include <fstream>
#include <sstream>

#include "tests/standin/test_ca.hpp"
#include "upload/run_ledger.hpp"
#include "upload/tests/virtual_time.hpp"

namespace {

using namespace pexa_upload::engine;
namespace ul = pexa_store::upload_ledger;
namespace ledger = pexa_upload::ledger;

struct Ledger {
  pexa_standin::TempDir dir;
  asio::thread_pool blocking{1};
  std::shared_ptr<JobRun> run;
  RunSpend spend;

  Ledger() {
    auto record = std::make_shared<RunRecord>();
    record->handle = ledger::UploadLedger::at(dir.path());
    ul::Event begun;
    begun.kind = ul::Kind::Begun;
    begun.frames = 1;
    EXPECT_TRUE(record->handle->append({begun}, 1, false).ok());
    record->reading.set(record->handle->read().value());
    record->press.store(1);
    run = std::make_shared<JobRun>(record);
  }
  std::optional<Halt> append(std::vector<ul::Event> events) {
    return virtual_time::run_task<std::optional<Halt>>(
        [&] { return append_run_events(blocking.get_executor(), *run, events, 5, &spend); });
  }
  std::string text() {
    std::ifstream in(dir.path() / "upload.jsonl");
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }
  std::size_t count(std::string_view what) {
    const std::string t = text();
    std::size_t n = 0;
    for (auto at = t.find(what); at != std::string::npos; at = t.find(what, at + 1)) ++n;
    return n;
  }
};

ul::Event sending(std::string frame, std::uint64_t size) {
  ul::Event e;
  e.kind = ul::Kind::Sending;
  e.frame = std::move(frame);
  e.name = "a.jpg";
  e.album = 10;
  e.sha256 = std::string(64, 'a');
  e.sent = {size, 1};
  e.original = {size, 1};
  return e;
}

ul::Event answered(std::string frame) {
  ul::Event e;
  e.kind = ul::Kind::Answered;
  e.frame = std::move(frame);
  e.photo = "0f8fad5b-d9cb-469f-a165-70867728950e";
  return e;
}

TEST(RunLedger, AppendsFoldAndCountTheBytesAnswered) {
  Ledger l;
  EXPECT_FALSE(l.append({sending("a", 300)}));
  EXPECT_FALSE(l.append({answered("a")}));
  EXPECT_EQ(l.spend.bytes_answered.load(), 300u);
  EXPECT_EQ(l.run->record->event_counts.copy()["a"], 2u);
  EXPECT_EQ(l.run->record->ledger_lock()->lines, l.run->record->handle->read()->lines) << "the reading keeps step";
  EXPECT_TRUE(l.run->record->ledger_lock()->frame_states["a"].copy);
}

TEST(RunLedger, SpentOnlyWhenSomethingAccruedThenEndedByReadBack) {
  Ledger l;
  auto spent = [&] {
    return virtual_time::run_task<std::optional<Halt>>([&] {
      return append_spent(l.blocking.get_executor(), *l.run, l.spend, 6, std::chrono::steady_clock::now());
    });
  };
  EXPECT_FALSE(spent());
  EXPECT_EQ(l.count("\"spent\""), 0u) << "nothing sent, no time active";
  EXPECT_FALSE(l.append({sending("a", 300), answered("a")}));
  EXPECT_FALSE(spent());
  EXPECT_EQ(l.count("\"spent\""), 1u);
  EXPECT_NE(l.text().find("\"bytes\":300"), std::string::npos) << l.text();
  EXPECT_FALSE(spent());
  EXPECT_EQ(l.count("\"spent\""), 1u) << "nothing more accrued";
  EXPECT_EQ(l.run->record->ledger_lock()->lines, l.run->record->handle->read()->lines) << "the reading folds it";

  auto end = [&] {
    return virtual_time::run_task<pexa_core::Result<ledger::Ending, Halt>>(
        [&] { return end_upload(l.blocking.get_executor(), *l.run, {}, 7); });
  };
  // A line the run did not write moves the ledger on: nothing is written, the run reads again.
  ul::Event seen;
  seen.kind = ul::Kind::FixDone;
  seen.frame = "a";
  seen.photo = "0f8fad5b-d9cb-469f-a165-70867728950e";
  ASSERT_TRUE(l.run->record->handle->append({seen}, 6, false).ok());
  EXPECT_EQ(*end(), ledger::Ending::LedgerMoved);
  l.run->record->reading.set(l.run->record->handle->read().value());
  EXPECT_EQ(*end(), ledger::Ending::Appended);
  EXPECT_NE(l.text().find("\"kind\":\"ended\",\"how\":\"read-back\""), std::string::npos) << l.text();
  EXPECT_EQ(*end(), ledger::Ending::LedgerMoved) << "the run has not read its own end";
  l.run->record->reading.set(l.run->record->handle->read().value());
  EXPECT_EQ(*end(), ledger::Ending::NotInProgress);
}

TEST(RunLedger, NoSpentLineAfterTheUploadWasDiscardedOrPressedAgain) {
  for (const auto kind : {ul::Kind::Ended, ul::Kind::Begun}) {
    Ledger l;
    EXPECT_FALSE(l.append({sending("a", 300), answered("a")}));
    // Another hand ends the upload (a discard), or presses it again, while the run stops.
    ul::Event other;
    other.kind = kind;
    if (kind == ul::Kind::Ended) other.how = ul::How::Discarded;
    else other.frames = 1;
    ASSERT_TRUE(l.run->record->handle->append({other}, 6, false).ok());
    EXPECT_FALSE(virtual_time::run_task<std::optional<Halt>>([&] {
      return append_spent(l.blocking.get_executor(), *l.run, l.spend, 7, std::chrono::steady_clock::now());
    }));
    EXPECT_EQ(l.count("\"spent\""), 0u) << l.text();
  }
}

}  // namespace
