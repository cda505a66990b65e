#include "scan/steps.hpp"

#include <gtest/gtest.h>

namespace pexa_scan {
namespace {

TEST(ScanRecords, WireForms) {
  struct Case {
    pexa_core::json::Ordered written;
    std::string expected;
  };
  const BodyCountDto body{"SN1", "Cam", 4};
  const std::vector<Case> cases = {
      {ScanStep::write({ScanStep::Counting{}}), R"({"step":"counting"})"},
      {ScanStep::write({ScanStep::Pausing{}}), R"({"step":"pausing"})"},
      {ScanStep::write({ScanStep::Canceling{}}), R"({"step":"canceling"})"},
      {ScanStep::write({ScanStep::Found{5, 1, 2, 3}}),
       R"({"step":"found","detail":{"photos":5,"skippedBackups":1,"skippedOther":2,"unreadableDirs":3}})"},
      {ScanStep::write({ScanStep::Read{1, 5, {body}}}),
       R"({"step":"read","detail":{"done":1,"of":5,"bodies":[{"body":"SN1","model":"Cam","photos":4}]}})"},
      {ScanStep::write({ScanStep::Thumbnailed{2, 5, {{"a.jpg", "t", "n", "SN1", "Cam", -7}}}}),
       R"({"step":"thumbnailed","detail":{"done":2,"of":5,"recent":[{"id":"a.jpg","tile":"t","thumbnail":"n","body":"SN1","model":"Cam","shotAtMs":-7}]}})"},
      {Scanned::write({Scanned::Finished{4, {body}, 1, {"a/IMG_1.JPG"}, {"IMG_2.JPG", "IMG_3.JPG"}, {"IMG_4.JPG"}}}),
       R"({"outcome":"finished","detail":{"photos":4,"bodies":[{"body":"SN1","model":"Cam","photos":4}],"unreadable":1,"recovered":["a/IMG_1.JPG"],"missing":["IMG_2.JPG","IMG_3.JPG"],"sharing":["IMG_4.JPG"]}})"},
      {Scanned::write({Scanned::Paused{0, 0}}), R"({"outcome":"paused","detail":{"done":0,"of":0}})"},
      {Scanned::write({Scanned::CanceledAndKept{}}), R"({"outcome":"canceled-and-kept"})"},
      {Scanned::write({Scanned::CouldNotBeRemoved{}}), R"({"outcome":"could-not-be-removed"})"},
      {Scanned::write(Scanned::folder_not_there()), R"({"outcome":"refused","detail":{"refusal":"folder-not-there"}})"},
      {Scanned::write(Scanned::kept_fault("disk full")),
       R"({"outcome":"refused","detail":{"refusal":"could-not-be-kept","why":"disk full"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written.dump(), c.expected);
  EXPECT_EQ(capped(std::uint64_t{1} << 40), 4294967295u);
}

}  // namespace
}  // namespace pexa_scan
