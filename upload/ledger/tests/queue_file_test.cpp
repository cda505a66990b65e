#include <gtest/gtest.h>

#include "platform/tests/temp_dir.hpp"
#include "store/tests/test_files.hpp"
#include "upload/ledger/queue_file.hpp"

namespace pexa_upload::engine {
namespace {

using pexa_platform::testing::TempDir;
using pexa_store::testing::put;
using pexa_store::testing::slurp;

ConfirmedPlan plan_of(std::int64_t job, std::uint32_t press) {
  ConfirmedPlan p;
  p.folder = "/shoot";
  p.upload.job = job;
  p.upload.one_album = std::to_string(job);
  p.upload.scheme = pexa_core::album::One{};
  p.press = press;
  return p;
}

TEST(QueueFile, PressesKeepTheirPlaceAndTheGoldenForm) {
  TempDir scans;
  ASSERT_TRUE(keep_press(scans / "anna", 11, plan_of(11, 1), 5, 100).ok());
  ASSERT_TRUE(keep_press(scans / "anna", 22, plan_of(22, 1), 5, 200).ok());
  ASSERT_TRUE(keep_press(scans / "anna", 11, plan_of(11, 2), 6, 300).ok());
  EXPECT_EQ(*read_queue_file(scans / "anna"),
            (std::vector<QueueEntry>{{11, 6, 300, 2}, {22, 5, 200, 1}}));
  EXPECT_TRUE(std::filesystem::exists(scans / "anna" / "11" / "upload.confirmed.json"));

  ASSERT_TRUE(write_queue_file(scans / "bo", {{7, 1, -3, std::nullopt}}).ok());
  EXPECT_EQ(slurp(scans / "bo" / "upload-queue.json"), R"({
  "version": 1,
  "jobs": [
    {
      "job": 7,
      "studio": 1,
      "pressed_at_ms": -3,
      "press": null
    }
  ]
})");
  EXPECT_TRUE(read_queue_file(scans / "nobody")->empty());
}

TEST(QueueFile, AnotherFormatKeepsThePlanAndLeavesTheQueue) {
  TempDir scans;
  std::filesystem::create_directories(scans / "anna");
  for (const std::string& text : {std::string(R"({"version": 2, "jobs": []})"), std::string("{"),
                                  std::string(R"({"version": 1, "jobs": [{"job": 1}]})")}) {
    put(scans / "anna" / "upload-queue.json", text);
    auto kept = keep_press(scans / "anna", 11, plan_of(11, 1), 5, 100);
    ASSERT_FALSE(kept.ok());
    EXPECT_EQ(kept.error(), "a queue of another format");
    EXPECT_EQ(slurp(scans / "anna" / "upload-queue.json"), text);
    EXPECT_TRUE(std::filesystem::exists(scans / "anna" / "11" / "upload.confirmed.json"));
  }
}

}  // namespace
}  // namespace pexa_upload::engine
