#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <fstream>
#include <sstream>

#include "tests/standin/test_ca.hpp"
#include "upload/run/run_ledger.hpp"
#include "upload/tests/virtual_time.hpp"

namespace {

using namespace pexa_upload::engine;
namespace ul = pexa_store::upload_ledger;
namespace ledger = pexa_upload::ledger;

struct Ledger {
  pexa_standin::TempDir dir;
  asio::thread_pool blocking;
  std::shared_ptr<JobRun> run;
  RunSpend spend;

  explicit Ledger(std::size_t threads = 1) : blocking(threads) {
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

// Tasks that append at once share writes: each task's lines stay together, in the order the
// reading folded them, and nothing is counted twice or lost.
TEST(RunLedger, TasksAppendingAtOnceKeepTheirLinesTogetherAndTheReadingInStep) {
  Ledger l(8);
  constexpr int kTasks = 64;
  asio::io_context io;
  int done = 0;
  std::uint64_t bytes = 0;
  for (int i = 0; i < kTasks; ++i) {
    const std::string frame = "f" + std::to_string(i);
    bytes += 100 + i;
    asio::co_spawn(io, append_run_events(l.blocking.get_executor(), *l.run, {sending(frame, 100 + i), answered(frame)}, 5, &l.spend),
                   [&](std::exception_ptr e, std::optional<Halt> halt) {
                     EXPECT_FALSE(e);
                     EXPECT_FALSE(halt);
                     ++done;
                   });
  }
  io.run();
  ASSERT_EQ(done, kTasks);
  EXPECT_EQ(l.spend.bytes_answered.load(), bytes);
  const auto file = l.run->record->handle->read().value();
  auto reading = l.run->record->ledger_lock();
  EXPECT_EQ(reading->lines, file.lines);
  EXPECT_EQ(reading->lines, 1u + 2 * kTasks);
  EXPECT_EQ(reading->frame_states, file.frame_states);
  const auto counts = l.run->record->event_counts.copy();
  for (int i = 0; i < kTasks; ++i) EXPECT_EQ(counts.at("f" + std::to_string(i)), 2u);
  std::istringstream lines(l.text());
  std::string line, sent;
  while (std::getline(lines, line)) {
    const auto at = line.find("\"frame\":\"");
    if (at == std::string::npos) continue;
    const std::string frame = line.substr(at + 9, line.find('"', at + 9) - at - 9);
    if (line.find("\"kind\":\"sending\"") != std::string::npos) {
      EXPECT_TRUE(sent.empty()) << "a task's lines were split: " << line;
      sent = frame;
    } else {
      EXPECT_EQ(frame, sent) << "answered without its sending just before";
      sent.clear();
    }
  }
}

TEST(RunLedger, AFileThatWillNotTakeTheLinesStopsTheRunAndFoldsNothing) {
  Ledger l;
  const auto before = l.run->record->ledger_lock()->lines;
  std::filesystem::remove(l.dir.path() / "upload.jsonl");
  std::filesystem::create_directory(l.dir.path() / "upload.jsonl");
  const auto halt = l.append({sending("a", 300)});
  ASSERT_TRUE(halt);
  const auto* stop = halt->get<JobStop>();
  ASSERT_TRUE(stop);
  EXPECT_TRUE(stop->is<JobStop::LedgerNotKept>());
  EXPECT_EQ(l.run->record->ledger_lock()->lines, before);
  EXPECT_TRUE(l.run->record->event_counts.copy().empty());
  EXPECT_EQ(l.spend.bytes_answered.load(), 0u);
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
