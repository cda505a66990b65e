#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include "platform/tests/temp_dir.hpp"
#include "store/tests/test_files.hpp"
#include "upload/queue/run_end.hpp"
#include "upload/survey/names_for_plan.hpp"
#include "upload/survey/survey_support.hpp"

namespace pexa_upload::engine {
namespace {

using pexa_platform::testing::TempDir;
using pexa_provider::FrameKind;
using pexa_provider::PlannedFrame;

// A ledger that will not read stops the job with the read's own words, which its stop keeps.
TEST(SurveyLedgerRead, AnUnreadableLedgerStopsTheJobWithTheReadsWords) {
  TempDir dir;
  pexa_store::testing::put(dir / "upload.jsonl", "not json\n");
  auto record = std::make_shared<RunRecord>();
  record->handle = ledger::UploadLedger::at(dir.path());
  asio::thread_pool workers(1), blocking(1);
  std::optional<pexa_core::Result<pexa_core::Unit, Halt>> answer;
  auto run = [&]() -> asio::awaitable<void> { answer = co_await read_ledger(blocking.get_executor(), record); };
  asio::co_spawn(workers, run, asio::use_future).get();
  ASSERT_TRUE(answer && !answer->ok());
  const auto* stop = std::get_if<JobStop>(&answer->error().arm);
  ASSERT_TRUE(stop);
  const auto* unreadable = std::get_if<JobStop::LedgerUnreadable>(&stop->arm);
  ASSERT_TRUE(unreadable);
  EXPECT_FALSE(unreadable->why.empty());
  EXPECT_EQ(stop_cause(*stop)->text, unreadable->why);
}

PlannedFrame planned(std::string name, FrameKind kind, std::optional<std::string> album = std::nullopt) {
  PlannedFrame f;
  f.frame = std::move(name);
  f.kind = kind;
  f.album = std::move(album);
  if (kind == FrameKind::Person) f.passwords = {1};
  return f;
}

TEST(SurveyLeftByKey, OnlyGroupPhotosOfTheKeptKindWithAnAlbumEntryAreKept) {
  ConfirmedPlan plan = job_key(5);
  plan.upload.one_album = "Whole school";
  plan.upload.frames = {
      planned("z.jpg", FrameKind::Group, "Class 1"),
      planned("a.jpg", FrameKind::Group),              // the plan's one album
      planned("p.jpg", FrameKind::Person, "Class 1"),  // not a group photo
      planned("k.jpg", FrameKind::Group, "Class 1"),   // another kind
      planned("m.jpg", FrameKind::Group, "Class 9"),   // no album entry
      planned("n.jpg", FrameKind::Group, "Class 1"),   // not in the read's map
  };
  const std::map<std::string, int> standings = {{"z.jpg", 3}, {"a.jpg", 3}, {"p.jpg", 3}, {"k.jpg", 1}, {"m.jpg", 3}};
  TempDir dir;
  BuildInput input;
  input.handle = ledger::UploadLedger::at(dir.path());
  auto record = build_frames(std::move(input));
  int merged = 0;
  std::function<LeftMerge<std::string>(RunRecord&, const std::map<std::string, int>&)> merge =
      [&](RunRecord&, const std::map<std::string, int>&) {
        ++merged;
        return LeftMerge<std::string>{{"dropped"}, {{"class 1", "entry 1"}, {"whole school", "entry whole"}}};
      };
  auto kind = [](const int& s) { return static_cast<std::uint8_t>(s); };
  auto left = left_by_key<std::string, int>(plan, standings, *record, merge, kind);
  EXPECT_EQ(merged, 1);
  EXPECT_EQ(left, (std::map<std::string, std::string>{{"a.jpg", "entry whole"}, {"z.jpg", "entry 1"}}));

  // No group photos: nothing.
  ConfirmedPlan people = job_key(5);
  people.upload.frames = {planned("p.jpg", FrameKind::Person)};
  EXPECT_TRUE((left_by_key<std::string, int>(people, standings, *record, merge, kind).empty()));

  // Two frames of one text: the later one's entry.
  ConfirmedPlan twice = job_key(5);
  twice.upload.one_album = "Whole school";
  twice.upload.frames = {planned("g.jpg", FrameKind::Group, "Class 1"), planned("g.jpg", FrameKind::Group)};
  EXPECT_EQ((left_by_key<std::string, int>(twice, {{"g.jpg", 3}}, *record, merge, kind)),
            (std::map<std::string, std::string>{{"g.jpg", "entry whole"}}));
}

TEST(SurveyFrameClass, TheRowsContainerByteWithRawsAsOneAndAbsentAsThree) {
  std::map<std::string, pexa_store::scan::PhotoRow> rows;
  const std::vector<std::pair<pexa_core::photo::Container, std::uint8_t>> cases = {
      {pexa_core::photo::Container::Jpeg, 0},
      {pexa_core::photo::Container::Png, 1},
      {pexa_core::photo::Container::Tiff, 2},
      {pexa_core::photo::Container::Cr3, 2},
  };
  // As the planning looks a frame up: among the reading's rows, each looked up once.
  const auto class_of = [](const std::map<std::string, pexa_store::scan::PhotoRow>& rows, std::string_view frame) {
    PlanReading reading;
    reading.rows = std::make_shared<const pexa_store::scan::PhotoIndex>(rows);
    return plan_frames(reading, PlanFiles{}).class_of(frame);
  };
  for (const auto& [container, expected] : cases) {
    pexa_store::scan::PhotoRow row;
    row.container = container;
    rows["IMG_1.jpg"] = row;
    EXPECT_EQ(row_class(row), expected);
    EXPECT_EQ(class_of(rows, "IMG_1.jpg"), expected);
  }
  EXPECT_EQ(class_of(rows, "img_1.jpg"), 3);
  EXPECT_EQ(class_of({}, "IMG_1.jpg"), 3);
}

TEST(SurveyOrderCeiling, TheCallbackAsksOverTheCapturedRecord) {
  auto record = std::make_shared<ledger::Record>();
  record->press = 9;
  auto ceiling = album_order_ceiling_for(record, [](const ledger::Record& r, const std::string& album) {
    return r.press * 100 + static_cast<std::uint32_t>(album.size());
  });
  EXPECT_EQ(ceiling("abc"), 903u);
}

}  // namespace
}  // namespace pexa_upload::engine
