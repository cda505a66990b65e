#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include "platform/tests/temp_dir.hpp"
#include "store/tests/test_files.hpp"
#include "provider/provider.hpp"
#include "upload/run_end.hpp"
#include "upload/survey_support.hpp"

namespace pexa_upload::engine {
namespace {

using pexa_platform::testing::TempDir;
using pexa_provider::FrameKind;
using pexa_provider::PlannedFrame;

ledger::Event begun() {
  ledger::Event e;
  e.kind = ledger::Kind::Begun;
  return e;
}

TEST(SurveyLedgerRead, TheSetUpReadFillsTheSurveysRecordOrStopsTheJob) {
  TempDir scratch;
  ASSERT_TRUE(ledger::UploadLedger::at(scratch.path())->append_locked({begun()}, 7).ok());
  const std::string line = pexa_store::testing::slurp(scratch / "upload.jsonl");
  struct Case {
    std::string bytes;
    bool reads;
    std::uint32_t press;
  };
  const std::vector<Case> cases = {
      {"", true, 0},
      {line + line, true, 2},
      {line + line.substr(0, line.size() - 5), true, 1},  // a torn last line is as if not there
      {line + "not json\n" + line, false, 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (!c.bytes.empty()) pexa_store::testing::put(dir / "upload.jsonl", c.bytes);
    asio::thread_pool workers(1);
    asio::thread_pool blocking(1);
    BuildInput input;
    input.plan = job_key(1234);
    input.handle = ledger::UploadLedger::at(dir.path());
    auto flag = std::make_shared<std::atomic<bool>>(false);
    auto set_up = ledger_read_setup(blocking.get_executor(), std::move(input), flag);
    EXPECT_EQ(set_up.record->refresh_limit, 3u);
    EXPECT_EQ(set_up.record->requests->total(), 10u);
    // Set up but not started: nothing read yet.
    EXPECT_EQ(set_up.record->reading.copy().lines, 0u);
    std::optional<pexa_core::Result<pexa_core::Unit, Halt>> answer;
    auto run = [&]() -> asio::awaitable<void> { answer = co_await std::move(set_up.read); };
    asio::co_spawn(workers, run, asio::use_future).get();
    ASSERT_EQ(answer->ok(), c.reads) << c.bytes;
    if (c.reads) {
      EXPECT_EQ(set_up.record->reading.copy().press, c.press);
    } else {
      // Kept with the read's own words.
      const auto* stop = std::get_if<JobStop>(&answer->error().arm);
      ASSERT_TRUE(stop);
      const auto* unreadable = std::get_if<JobStop::LedgerUnreadable>(&stop->arm);
      ASSERT_TRUE(unreadable);
      EXPECT_FALSE(unreadable->why.empty());
      EXPECT_EQ(stop_cause(*stop)->text, unreadable->why);
    }
  }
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
        return LeftMerge<std::string>{{"dropped"}, {{"Class 1", "entry 1"}, {"Whole school", "entry whole"}}};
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

TEST(SurveyNames, TheFirstFailureEndsTheWalkAndIsKept) {
  using Ask = NamesForItems<int, std::string, std::string>::Ask;
  std::vector<int> asked;
  Ask ask = [&](const int& item) -> pexa_core::Result<std::optional<std::string>, std::string> {
    asked.push_back(item);
    if (item == 2) return pexa_core::err("item 2 failed");
    if (item == 4) return std::optional<std::string>{};
    return std::optional<std::string>("name " + std::to_string(item));
  };
  {
    std::optional<std::string> failure = "earlier";
    NamesForItems<int, std::string, std::string> names(1, {2, 3}, ask, failure);
    EXPECT_EQ(names.next(), "name 1");
    EXPECT_EQ(names.next(), std::nullopt);
    EXPECT_EQ(names.next(), std::nullopt);
    EXPECT_EQ(failure, "item 2 failed");
    EXPECT_EQ(asked, (std::vector<int>{1, 2}));  // the third is never asked for
  }
  asked.clear();
  {
    std::optional<std::string> failure;
    NamesForItems<int, std::string, std::string> names(std::nullopt, {4, 5}, ask, failure);
    EXPECT_EQ(names.next(), "name 5");  // an item that gives nothing is passed over
    EXPECT_EQ(names.next(), std::nullopt);
    EXPECT_FALSE(failure);
    EXPECT_EQ(asked, (std::vector<int>{4, 5}));
  }
}

TEST(SurveyAlbumNames, ItemsTakeTheirOwnNameOrTheRecordsThenTheFurtherNames) {
  const pexa_core::Upload rules = pexa_provider::GotPhoto().upload_rules().upload;
  AlbumNames names({{"Class 4/5", {std::nullopt, std::string("Choir\\A")}}, {"Empty", {}}, {std::string(130, 'x'), {std::nullopt}}},
                   {"As/is"}, rules);
  std::vector<std::string> all;
  while (auto name = names.next()) all.push_back(*name);
  EXPECT_EQ(all, (std::vector<std::string>{"Class 4-5", "Choir-A", std::string(120, 'x'), "As/is"}));
}

TEST(SurveyFrameClass, TheRowsContainerByteWithRawsAsOneAndAbsentAsThree) {
  std::map<std::string, pexa_store::scan::PhotoRow> rows;
  const std::vector<std::pair<pexa_core::photo::Container, std::uint8_t>> cases = {
      {pexa_core::photo::Container::Jpeg, 0},
      {pexa_core::photo::Container::Png, 1},
      {pexa_core::photo::Container::Tiff, 2},
      {pexa_core::photo::Container::Cr3, 2},
  };
  for (const auto& [container, expected] : cases) {
    pexa_store::scan::PhotoRow row;
    row.container = container;
    rows["IMG_1.jpg"] = row;
    EXPECT_EQ(frame_class(rows, "IMG_1.jpg"), expected);
  }
  EXPECT_EQ(frame_class(rows, "img_1.jpg"), 3);
  EXPECT_EQ(frame_class({}, "IMG_1.jpg"), 3);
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
