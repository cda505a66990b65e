#include <gtest/gtest.h>

#include "upload/board/set_aside.hpp"
#include "platform/tests/temp_dir.hpp"
#include "store/tests/test_files.hpp"
#include "tests/support/text.hpp"

namespace pexa_upload::board {
namespace {

namespace fs = std::filesystem;
using pexa_platform::testing::TempDir;
using pexa_store::testing::put;
using pexa_store::testing::slurp;
using Outcome = SetAside::Outcome;

constexpr std::int64_t kJob = 1234;
const std::string kBegun = "{\"at_ms\":1,\"kind\":\"begun\",\"frames\":0}\n";

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class SetAsideStep : public ::testing::Test {
 protected:
  TempDir scans_folder;
  fs::path login = scans_folder / "login";
  fs::path job_dir = login / std::to_string(kJob);
  pexa_scan::Scans scans{scans_folder.path()};
  pexa_upload::engine::Uploads uploads{scans_folder.path()};
  void SetUp() override { fs::create_directories(job_dir); }
  SetAside run(std::int64_t stamp = 1700000000123,
               const std::function<void(std::chrono::milliseconds)>& sleep = {}) {
    return set_aside_step(scans, uploads, login, kJob, [stamp] { return stamp; }, sleep);
  }
};

TEST_F(SetAsideStep, AnUnreadableRecordIsRenamedOnceAndTheSlotGivenBack) {
  const std::string bytes = "garbage\n" + kBegun;
  put(job_dir / "upload.jsonl", bytes);
  EXPECT_EQ(run(), (SetAside{Outcome::SetAside, {}}));
  EXPECT_EQ(names_in(job_dir), (std::set<std::string>{"upload.unreadable-1700000000123.jsonl"}));
  EXPECT_EQ(slurp(job_dir / "upload.unreadable-1700000000123.jsonl"), bytes);
  EXPECT_FALSE(scans.holder());
  // The job's ledger now reads empty: nothing more to set aside.
  EXPECT_EQ(run(1700000000999), (SetAside{Outcome::NothingToSetAside, {}}));
  EXPECT_EQ(names_in(job_dir).size(), 1u);
  // The engine's watcher hears of the change.
  EXPECT_EQ(uploads.registry().changed().take(), (std::set<fs::path>{job_dir}));
}

TEST_F(SetAsideStep, AReadableOrMissingRecordIsLeftAsItIs) {
  for (const std::string& bytes : {std::string(), kBegun, kBegun + "{\"at_ms\":2,\"ki"}) {
    fs::remove(job_dir / "upload.jsonl");
    if (!bytes.empty()) put(job_dir / "upload.jsonl", bytes);
    const auto before = names_in(job_dir);
    EXPECT_EQ(run(), (SetAside{Outcome::NothingToSetAside, {}})) << bytes;
    EXPECT_EQ(names_in(job_dir), before);
  }
}

TEST_F(SetAsideStep, AnotherJobsScanHoldingTheSlotRefusesWithoutTouchingTheRecord) {
  put(job_dir / "upload.jsonl", "garbage\n" + kBegun);
  auto other = scans.hold(99, pexa_scan::Purpose::Scan);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(run(), (SetAside{Outcome::AScanIsRunning, {}}));
  EXPECT_TRUE(fs::exists(job_dir / "upload.jsonl"));
  EXPECT_EQ(scans.holder(), (pexa_scan::Holder{99, pexa_scan::Purpose::Scan}));
}

TEST_F(SetAsideStep, AnUploadLettingGoOfTheSlotIsWaitedFor) {
  put(job_dir / "upload.jsonl", "garbage\n" + kBegun);
  std::optional<pexa_scan::Scans::Hold> upload;
  upload.emplace(std::move(scans.hold(kJob, pexa_scan::Purpose::Upload)).value());
  std::chrono::milliseconds slept{0};
  auto sleep = [&](std::chrono::milliseconds step) {
    slept += step;
    if (slept >= std::chrono::seconds(2)) upload.reset();  // the upload lets go after 2 s
  };
  // The instant is read once the slot is the set-aside's, not before the wait.
  const auto answer = set_aside_step(scans, uploads, login, kJob, [&] { return std::int64_t{slept.count()}; }, sleep);
  EXPECT_EQ(answer, (SetAside{Outcome::SetAside, {}}));
  EXPECT_GE(slept, std::chrono::seconds(2));
  EXPECT_TRUE(fs::exists(job_dir / ("upload.unreadable-" + std::to_string(slept.count()) + ".jsonl")));
}

TEST_F(SetAsideStep, NobodySignedInIsAnsweredBeforeTheSlot) {
  put(job_dir / "upload.jsonl", "garbage\n" + kBegun);
  auto upload = scans.hold(kJob, pexa_scan::Purpose::Upload);
  ASSERT_TRUE(upload.ok());
  bool waited = false;
  auto answer = set_aside_step(scans, uploads, std::nullopt, kJob, [] { return std::int64_t{1}; },
                               [&](std::chrono::milliseconds) { waited = true; });
  EXPECT_EQ(answer, (SetAside{Outcome::NoLogin, {}}));
  EXPECT_FALSE(waited);
  EXPECT_TRUE(fs::exists(job_dir / "upload.jsonl"));
}

TEST_F(SetAsideStep, ARefusedRenameIsTheFileSystemsWords) {
  put(job_dir / "upload.jsonl", "garbage\n" + kBegun);
  // Folders already hold every set-aside name: a rename over them is refused.
  for (int n = 0; n < pexa_upload::ledger::UploadLedger::kSetAsideNames; ++n)
    fs::create_directories(job_dir / pexa_test::cat("upload.unreadable-7", n ? pexa_test::cat("-", n) : std::string(), ".jsonl") / "inside");
  const auto answer = run(7);
  EXPECT_EQ(answer.outcome, Outcome::CouldNot);
  EXPECT_FALSE(answer.why.empty());
  EXPECT_TRUE(fs::exists(job_dir / "upload.jsonl"));
  EXPECT_FALSE(scans.holder());
}

}  // namespace
}  // namespace pexa_upload::board
