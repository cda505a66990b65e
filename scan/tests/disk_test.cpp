#include "scan/disk.hpp"

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.hpp"
#include "scan/tests/helpers.hpp"

namespace pexa_scan::disk {
namespace {

namespace fs = std::filesystem;
using pexa_platform::testing::TempDir;
using testing::put;

TEST(ClearRegenerable, NamesPicked) {
  const struct {
    std::string_view name;
    bool picked;
  } cases[] = {
      {"thumbs", true},           {"rescan-sources", true},       {"provenance.jsonl", true},
      {"upload.digests.json", true}, {"source-versions.json", true}, {"upload.confirmed.json", true},
      {"upload.digests.unreadable.json", true},
      {"a.writing", true},        {".writing", true},             {"writing", false},
      {".tmp", true},             {".tmpX", true},                {".tm", false},
      {"photos.jsonl", false},    {"scan.json", false},           {"upload.jsonl", false},
      {"commit.jsonl", false},    {"Thumbs", false},              {"thumbs2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(regenerable(c.name), c.picked) << c.name;
}

struct Guard {
  explicit Guard(ledgers::Left a) : answer(std::move(a)) {}
  ledgers::Left answer;
  int asked = 0;
  ledgers::Asked warned;
  UploadGuard fn() {
    return [this](const fs::path&, const ledgers::Asked& a) {
      ++asked;
      warned = a;
      return answer;
    };
  }
};

TEST(ClearRegenerable, KeepsTheOperatorsWorkAndAsksTheLedgerFirst) {
  TempDir dir;
  const fs::path scan = dir / "7";
  Guard idle{ledgers::NothingBeyond{}};

  // No directory, or nothing regenerable: Nothing, and the ledger is not asked.
  EXPECT_EQ(clear_regenerable(scan, std::nullopt, idle.fn()).arm, ClearOutcome::Arm::Nothing);
  put(scan / "photos.jsonl", "index");
  put(scan / "scan.json", "state");
  EXPECT_EQ(clear_regenerable(scan, std::nullopt, idle.fn()).arm, ClearOutcome::Arm::Nothing);
  EXPECT_EQ(idle.asked, 0);

  put(scan / "thumbs" / "ab" / "1.jpg", "tile");
  put(scan / "upload.digests.json", "{}");
  put(scan / "x.writing", "half");
  put(scan / "upload.jsonl", "ledger");

  // The ledger holds it: nothing removed, whatever its answer.
  const struct {
    ledgers::Left answer;
    ClearOutcome expected;
  } held[] = {
      {ledgers::UploadNow::InProgress, {ClearOutcome::Arm::UploadBusy, false, 0, 0, ""}},
      {ledgers::UploadNow::WillNotRead, {ClearOutcome::Arm::UploadBusy, true, 0, 0, ""}},
      {ledgers::LeftWork{2, 1}, {ClearOutcome::Arm::UploadLeftWork, false, 2, 1, ""}},
  };
  for (const auto& c : held) {
    Guard g{c.answer};
    EXPECT_EQ(clear_regenerable(scan, ledgers::Asked{5, 0}, g.fn()), c.expected);
    EXPECT_EQ(g.warned.to_fix, 5u);
    EXPECT_TRUE(fs::exists(scan / "thumbs" / "ab" / "1.jpg"));
  }

  EXPECT_EQ(clear_regenerable(scan, std::nullopt, idle.fn()).arm, ClearOutcome::Arm::Cleared);
  EXPECT_EQ(idle.warned.to_fix, 0u);
  for (const char* gone : {"thumbs", "upload.digests.json", "x.writing"}) EXPECT_FALSE(fs::exists(scan / gone)) << gone;
  for (const char* kept : {"photos.jsonl", "scan.json", "upload.jsonl"}) EXPECT_TRUE(fs::exists(scan / kept)) << kept;
  // Cleared once: nothing regenerable left.
  EXPECT_EQ(clear_regenerable(scan, std::nullopt, idle.fn()).arm, ClearOutcome::Arm::Nothing);
}

TEST(ClearRegenerable, ALinkGoesAloneAndRefusalsAreReported) {
  TempDir dir;
  const fs::path scan = dir / "8";
  put(dir / "elsewhere" / "keep.jpg", "mine");
  fs::create_directories(scan);
  fs::create_directory_symlink(dir / "elsewhere", scan / "thumbs");
  Guard idle{ledgers::NothingBeyond{}};
  EXPECT_EQ(clear_regenerable(scan, std::nullopt, idle.fn()).arm, ClearOutcome::Arm::Cleared);
  EXPECT_TRUE(fs::exists(dir / "elsewhere" / "keep.jpg"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(scan / "thumbs")));

  // A scan "directory" that is a file will not list.
  put(dir / "9", "file");
  EXPECT_EQ(clear_regenerable(dir / "9", std::nullopt, idle.fn()).arm, ClearOutcome::Arm::Refused);
}

}  // namespace
}  // namespace pexa_scan::disk
