#include "scan/hiding.hpp"

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.hpp"
#include "scan/tests/helpers.hpp"
#include "scan/tests/placement_fixture.hpp"
#include "store/scan/hidden.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_scan::hiding {
namespace {

namespace fs = std::filesystem;
using namespace pexa_scan::testing;
using Why = HideRefusal::Why;

// "a.jpg", "b.jpg" and "c.jpg" shown, "h.jpg" hidden, "gone.jpg" hidden and no longer indexed.
struct HideDir {
  pexa_platform::testing::TempDir tmp;
  fs::path dir = tmp.path();
  std::string before;

  HideDir() {
    EXPECT_TRUE(pexa_store::scan::write_scan_file(dir, pexa_store::scan::ScanFile::bound("/shoot", kDay)));
    PhotoIndex rows;
    for (const char* id : {"a.jpg", "b.jpg", "c.jpg", "h.jpg"}) add(rows, row(id, "B", kDay));
    EXPECT_TRUE(pexa_store::scan::write_photos(dir, rows).ok());
    EXPECT_TRUE(pexa_store::scan::append_hidden(dir, {{"h.jpg", true, 1}, {"gone.jpg", true, 1}}).ok());
    before = bytes();
  }
  std::string bytes() const { return slurp(dir / pexa_store::scan::kHiddenFile).value_or("<none>"); }
};

Hid done(std::uint32_t n) { return {Hid::Done{n}}; }

std::string lines(std::initializer_list<const char*> photos, bool hidden, std::int64_t at) {
  std::string out;
  for (const char* p : photos)
    out += std::string(R"({"photo":")") + p + R"(","hidden":)" + (hidden ? "true" : "false") +
           R"(,"at_ms":)" + std::to_string(at) + "}\n";
  return out;
}

TEST(Hide, EachPressCheckedWholeThenKeptAsOneLinePerDistinctPhoto) {
  const struct {
    const char* name;
    std::vector<std::string> photos;
    bool hidden;
    Hid answer;
    std::string appended;
  } cases[] = {
      {"repeats named out of order", {"b.jpg", "a.jpg", "b.jpg"}, true, done(2), lines({"a.jpg", "b.jpg"}, true, 9)},
      {"an empty press", {}, true, done(0), ""},
      {"shown again", {"h.jpg"}, false, done(1), lines({"h.jpg"}, false, 9)},
      {"one not indexed", {"a.jpg", "x.jpg"}, true, refused(Why::NoSuchPhoto, "x.jpg"), ""},
      {"one hidden already, the first bad one named", {"a.jpg", "h.jpg", "x.jpg"}, true,
       refused(Why::NoSuchPhoto, "h.jpg"), ""},
      {"showing one that is shown", {"h.jpg", "a.jpg"}, false, refused(Why::NoSuchPhoto, "a.jpg"), ""},
      {"showing one hidden but gone from the folder", {"gone.jpg"}, false, refused(Why::NoSuchPhoto, "gone.jpg"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HideDir d;
    EXPECT_EQ(hide_blocking(d.dir, c.photos, c.hidden, 9, {}), c.answer);
    EXPECT_EQ(d.bytes(), d.before + c.appended);
  }
}

TEST(Hide, WhatStopsAPressBeforeItsPhotosAreLookedAt) {
  const auto upload = [](ledgers::UploadNow now) { return UploadNow([now](const fs::path&) { return now; }); };
  const struct {
    const char* name;
    std::function<void(HideDir&)> arrange;
    UploadNow upload_now;
    Why why;
  } cases[] = {
      {"the job's upload runs", [](HideDir&) {}, upload(ledgers::UploadNow::InProgress), Why::Uploading},
      {"the upload record will not read", [](HideDir&) {}, upload(ledgers::UploadNow::WillNotRead), Why::Uploading},
      {"no scan file", [](HideDir& d) { fs::remove(d.dir / "scan.json"); }, {}, Why::NoFolder},
      {"an unreadable index", [](HideDir& d) { put(d.dir / "photos.jsonl", "no\n"); }, {}, Why::CouldNotBeRead},
      {"an unreadable hidden record",
       [](HideDir& d) {
         put(d.dir / "hidden.jsonl", "no\n");
         d.before = d.bytes();
       },
       {}, Why::CouldNotBeRead},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HideDir d;
    c.arrange(d);
    for (const bool hidden : {true, false}) {
      EXPECT_EQ(hide_blocking(d.dir, {hidden ? "a.jpg" : "h.jpg"}, hidden, 9, c.upload_now), refused(c.why));
      EXPECT_EQ(d.bytes(), d.before);
    }
  }
  HideDir d;
  EXPECT_EQ(hide_blocking(d.dir, {"a.jpg"}, true, 9, upload(ledgers::UploadNow::Idle)), done(1));
}

TEST(Hide, OnlyThisJobsOwnWorkButItsUploadRefusesAtTheSlot) {
  using P = Purpose;
  const struct {
    std::optional<Holder> held;
    std::optional<SlotHolder> by;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {Holder{4, P::Scan}, SlotHolder::ThisScan},
      {Holder{4, P::Bind}, SlotHolder::ThisScan},
      {Holder{4, P::Change}, SlotHolder::ThisScan},
      {Holder{4, P::Retag}, SlotHolder::ThisScan},
      {Holder{4, P::Codes}, SlotHolder::ThisCodes},
      {Holder{4, P::Upload}, std::nullopt},
      {Holder{5, P::Scan}, std::nullopt},
      {Holder{std::nullopt, P::Sweep}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = slot_refusal(c.held, 4);
    EXPECT_EQ(r.has_value(), c.by.has_value()) << (c.held ? static_cast<int>(c.held->purpose) : -1);
    if (r && c.by) {
      EXPECT_EQ(*r, (HideRefusal{Why::SlotHeld, {}, *c.by}));
    }
  }
}

TEST(HiddenPhotos, ThoseThatReadInShutterOrderThenThoseThatDidNot) {
  HideDir d;
  PhotoIndex rows;
  add(rows, row("z.jpg", "B", kDay + 1));
  add(rows, row("y.jpg", "B", kDay + 2));
  add(rows, row("x.jpg", "B", kDay + 2));
  add(rows, row("shown.jpg", "B", kDay));
  add(rows, unreadable("u2.jpg"));
  add(rows, unreadable("u1.jpg"));
  ASSERT_TRUE(pexa_store::scan::write_photos(d.dir, rows).ok());
  ASSERT_TRUE(pexa_store::scan::append_hidden(
                  d.dir, pexa_store::scan::hidden_lines({"u2.jpg", "u1.jpg", "x.jpg", "y.jpg", "z.jpg"}, true, 2))
                  .ok());
  const auto listed = hidden_blocking(d.dir, 4, "http://pexa-thumb.localhost");
  ASSERT_TRUE(listed.ok());
  std::vector<std::string> ids;
  for (const auto& p : listed->photos) ids.push_back(p.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"z.jpg", "x.jpg", "y.jpg"}));
  ASSERT_EQ(listed->unreadable.size(), 2u);
  EXPECT_EQ(listed->unreadable[0].id, "u1.jpg");
  EXPECT_EQ(listed->unreadable[1].id, "u2.jpg");
  EXPECT_EQ(listed->photos[0].tile.rfind("http://pexa-thumb.localhost/4/", 0), 0u) << listed->photos[0].tile;
}

TEST(HiddenPhotos, AFailureSaysWhetherTheHiddenRecordIsToBlame) {
  HideDir d;
  put(d.dir / "photos.jsonl", "no\n");
  EXPECT_EQ(hidden_blocking(d.dir, 4, "").error(), false);
  put(d.dir / "hidden.jsonl", "no\n");
  EXPECT_EQ(hidden_blocking(d.dir, 4, "").error(), true);
  // No scan file is not looked at: the index alone decides.
  HideDir none;
  fs::remove(none.dir / "scan.json");
  EXPECT_EQ(hidden_blocking(none.dir, 4, "")->photos.size(), 1u);
}

TEST(Hide, Wire) {
  EXPECT_EQ(to_json(done(2)).dump(), R"({"outcome":"done","detail":{"count":2}})");
  EXPECT_EQ(to_json(Hid{HideRefusal{Why::SlotHeld, {}, SlotHolder::ThisCodes}}).dump(),
            R"({"outcome":"refused","detail":{"refusal":"slot-held","by":"this-codes"}})");
  EXPECT_EQ(to_json(refused(Why::NoSuchPhoto, "x")).dump(),
            R"({"outcome":"refused","detail":{"refusal":"no-such-photo","photo":"x"}})");
  EXPECT_EQ(to_json(refused(Why::CouldNotBeKept, "disk full")).dump(),
            R"({"outcome":"refused","detail":{"refusal":"could-not-be-kept","why":"disk full"}})");
  EXPECT_EQ(to_json(refused(Why::Uploading)).dump(), R"({"outcome":"refused","detail":{"refusal":"uploading"}})");
  EXPECT_EQ(to_json(HiddenPhotos{}).dump(), R"({"photos":[],"unreadable":[]})");
}

}  // namespace
}  // namespace pexa_scan::hiding
