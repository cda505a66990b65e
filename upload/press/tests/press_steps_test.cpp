#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "upload/ledger/confirmed_file.hpp"
#include "upload/press/press_steps.hpp"
#include "upload/ledger/queue_file.hpp"

namespace {

using namespace pexa_upload::engine;
namespace fs = std::filesystem;
namespace ul = pexa_store::upload_ledger;
using pexa_provider::PasswordEntry;
using pexa_provider::PlannedFrame;

constexpr std::int64_t kJob = 7;

// A login's scans folder with job 7's scan directory, its ledger and a plan of two frames.
struct Rig {
  fs::path scans = fs::temp_directory_path() / ("press_" + std::to_string(::getpid()));
  pexa_session::account::AccountHandle login = *pexa_session::account::AccountHandle::parse("acct1");
  std::shared_ptr<pexa_upload::ledger::UploadLedger> ledger;

  Rig() {
    fs::remove_all(scans);
    fs::create_directories(job_folder(scans, login, kJob));
    ledger = pexa_upload::ledger::UploadLedger::at(job_folder(scans, login, kJob));
  }
  ~Rig() { fs::remove_all(scans); }
  PressFiles files(std::uint32_t press, std::int64_t job = kJob) const {
    PressFiles f{scans, login, job, {}, 40, 1'700'000'000'000};
    f.plan.folder = "/photos/job7";
    f.plan.upload.job = kJob;
    f.plan.upload.one_album = "Job 7";
    f.plan.upload.frames = {PlannedFrame{"a.jpg", {1}, std::nullopt, 0, {}, {}},
                            PlannedFrame{"b.jpg", {2}, std::nullopt, 1, {}, {}}};
    f.plan.press = press;
    return f;
  }
  std::uint32_t record() {
    auto press = record_press(*ledger, 2, PressRows{300, {{1, 11}}}, 1'000);
    EXPECT_TRUE(press.ok());
    return press.ok() ? *press : 0;
  }
  std::vector<QueueEntry> queue() const { return read_queue_file(login_folder(scans, login)).value(); }
};

TEST(Press, APressNamesTheSchemeWithExactlyItsFields) {
  using pexa_core::album::AlbumScheme;
  using pexa_core::album::FieldScheme;
  struct Case {
    std::vector<std::string> fields;
    std::size_t arm;  // 0 nothing pressed, 1 not offered, 2 the scheme
  };
  const std::vector<Case> cases = {
      {{}, 0}, {{"Teacher", "Group"}, 1}, {{"Group", "Teacher", "Group"}, 1}, {{"Group", "Teach"}, 1},
      {{"group"}, 1}, {{"Group"}, 2}, {{"Teacher"}, 2}, {{"Group", "Teacher"}, 2},
  };
  for (const auto& c : cases) {
    const PressedScheme got = pressed_scheme(c.fields);
    ASSERT_EQ(got.index(), c.arm) << testing::PrintToString(c.fields);
    if (const auto* scheme = std::get_if<AlbumScheme>(&got)) {
      EXPECT_EQ(std::get<FieldScheme>(*scheme).fields, c.fields);
    }
  }
}

TEST(Press, PlannedFigures) {
  const std::vector<PlannedFrame> frames{{"a.jpg", {1}, {}, 0, {}, {}}, {"b.jpg", {2}, {}, 0, {}, {}},
                                         {"c.jpg", {3}, {}, 0, {}, {}}};
  const std::vector<PasswordEntry> rows{{11, 1, true}, {std::nullopt, 2, true}, {13, 3, false}};
  EXPECT_EQ(press_rows(frames, {{"a.jpg", 100}, {"c.jpg", 5}}, rows),
            (PressRows{105, {{1, 11}, {3, 13}}}));
  // The bytes by each frame's size, whatever the frames' order: out of name order, a frame twice,
  // a frame with no size between two with one.
  const auto named = [](std::vector<std::string> names) {
    std::vector<PlannedFrame> out;
    for (auto& n : names) out.push_back(PlannedFrame{std::move(n), {}, {}, 0, {}, {}});
    return out;
  };
  const std::map<std::string, std::uint64_t> sizes{{"a.jpg", 1}, {"b.jpg", 10}, {"c.jpg", 100}, {"d.jpg", 1000}};
  const std::vector<std::pair<std::vector<std::string>, std::uint64_t>> bytes_cases{
      {{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}, 1111},
      {{"d.jpg", "c.jpg", "a.jpg", "b.jpg"}, 1111},
      {{"a.jpg", "a.jpg", "b.jpg", "a.jpg"}, 13},
      {{"a.jpg", "b2.jpg", "c.jpg", "zz.jpg", "d.jpg"}, 1101},
      {{"0.jpg", "d.jpg", "e.jpg", "a.jpg"}, 1001},
      {{}, 0},
  };
  for (const auto& [names, bytes] : bytes_cases)
    EXPECT_EQ(press_rows(named(names), sizes, {}).bytes, bytes) << testing::PrintToString(names);
  EXPECT_EQ(press_rows(frames, {}, {}).bytes, 0u);
  EXPECT_EQ(press_rows(frames, {{"a.jpg", ~0ull}, {"b.jpg", 2}}, {}).bytes, ~0ull);
  EXPECT_EQ(no_scheme_fault(7, {"Teacher", "Group"}), R"(upload of job 7: no scheme ["Teacher", "Group"])");
  EXPECT_EQ(no_scheme_fault(7, {}), "upload of job 7: no scheme []");
}

TEST(Press, RecordedAndQueuedInPlace) {
  Rig rig;
  // Another job is queued first; this job's presses keep their one place behind it.
  ASSERT_TRUE(write_queue_file(login_folder(rig.scans, rig.login), {QueueEntry{3, 40, 5, 1}}).ok());
  const auto first = rig.record();
  EXPECT_EQ(first, 1u);
  auto record = rig.ledger->read();
  ASSERT_TRUE(record.ok());
  EXPECT_TRUE(record->in_progress);
  EXPECT_EQ(record->frames, 2u);
  EXPECT_EQ(record->planned_bytes, 300u);
  EXPECT_EQ(hand_to_queue(*rig.ledger, rig.files(first), first, 2'000).outcome, Handed::Queued);
  EXPECT_EQ(rig.queue(), (std::vector<QueueEntry>{{3, 40, 5, 1}, {kJob, 40, 1'700'000'000'000, 1}}));
  EXPECT_TRUE(fs::exists(job_folder(rig.scans, rig.login, kJob) / "upload.confirmed.json"));

  const auto second = rig.record();
  EXPECT_EQ(second, 2u);
  auto files = rig.files(second);
  files.pressed_at_ms += 9;
  EXPECT_EQ(hand_to_queue(*rig.ledger, files, second, 3'000).outcome, Handed::Queued);
  EXPECT_EQ(rig.queue(), (std::vector<QueueEntry>{{3, 40, 5, 1}, {kJob, 40, 1'700'000'000'009, 2}}));

  // A press that another press overtook is not queued.
  const auto third = rig.record();
  auto late = hand_to_queue(*rig.ledger, rig.files(second), second, 4'000);
  EXPECT_EQ(late.outcome, Handed::ConfirmedAgain);
  EXPECT_EQ(late.words, "upload of job 7: confirmed again since");
  EXPECT_EQ(hand_to_queue(*rig.ledger, rig.files(third, 8), third, 4'000).outcome, Handed::ConfirmedAgain);
}

TEST(Press, AQueueThatCannotBeKeptEndsThePressAsDiscarded) {
  Rig rig;
  std::ofstream(login_folder(rig.scans, rig.login) / "upload-queue.json") << R"({"version":9,"entries":[]})";
  const auto press = rig.record();
  auto handed = hand_to_queue(*rig.ledger, rig.files(press), press, 2'000);
  EXPECT_EQ(handed.outcome, Handed::NotKept);
  EXPECT_EQ(handed.words, "a queue of another format");
  EXPECT_TRUE(fs::exists(job_folder(rig.scans, rig.login, kJob) / "upload.confirmed.json"));  // written first
  auto record = rig.ledger->read();
  ASSERT_TRUE(record.ok());
  EXPECT_FALSE(record->in_progress);
  EXPECT_TRUE(record->discarded);
  EXPECT_EQ(record->press, 1u);
  // The next press counts past it.
  EXPECT_EQ(rig.record(), 2u);
}

}  // namespace
