#include "scan/screens.hpp"

#include <gtest/gtest.h>

#include <set>

#include "platform/tests/temp_dir.hpp"
#include "scan/tests/helpers.hpp"
#include "store/scan/screens.hpp"
#include "tests/support/text.hpp"

namespace pexa_scan {
namespace {

using pexa_core::photo::CodeState;
using pexa_core::photo::PhotoMeta;
using pexa_store::scan::PhotoIndex;
using pexa_store::scan::PhotoRow;
using pexa_store::scan::ScreenLine;

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kNoon = 20'000 * kDay + kDay / 2;  // a day far from 1970, at noon UTC

void add(PhotoIndex& index, const std::string& id, const std::string& body, std::int64_t shot, CodeState code = {}) {
  PhotoRow row;
  row.id = id;
  PhotoMeta m;
  m.body = body;
  m.model = "M";
  m.shot_at_ms = shot;
  row.meta = m;
  row.code = std::move(code);
  index[id] = row;
}

TEST(ScreenCandidates, WindowEdgesZonesAndCaps) {
  struct Case {
    const char* what;
    std::function<void(PhotoIndex&)> photos;
    std::vector<PassInstant> passes;
    std::set<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"900,000 ms in, 900,001 out",
       [](PhotoIndex& i) {
         add(i, "in", "A", kNoon + 900'000);
         add(i, "out", "A", kNoon - 900'001);
       },
       {{kNoon, std::nullopt}},
       {"in"}},
      {"the hour shifts take a camera an hour off",
       [](PhotoIndex& i) { add(i, "hour", "A", kNoon + 3'600'000 + 5); },
       {{kNoon, std::nullopt}},
       {"hour"}},
      {"23:50 UTC at +120 lies on the next day",
       [](PhotoIndex& i) {
         // Photos on the next day but more than an hour and a quarter from the pass: only the day
         // rule could take them, and that day has a pass.
         for (int n = 0; n < 3; ++n) add(i, "next" + std::to_string(n), "A", 20'001 * kDay + 6 * 3'600'000 + n);
       },
       {{20'001 * kDay - 600'000, 120}},
       {}},
      {"a passless day gives each body its first 10, ties by id",
       [](PhotoIndex& i) {
         for (int n = 0; n < 25; ++n) add(i, pexa_test::cat("p", 100 + n), "A", kNoon + (n < 2 ? 0 : n));
         add(i, "other", "B", kNoon + 99);
         PhotoRow unreadable;
         unreadable.id = "bad";
         i["bad"] = unreadable;
       },
       {},
       {"other", "p100", "p101", "p102", "p103", "p104", "p105", "p106", "p107", "p108", "p109"}},
  };
  for (const auto& c : cases) {
    PhotoIndex index;
    c.photos(index);
    EXPECT_EQ(screen_candidates(index, c.passes), c.expected) << c.what;
  }
}

TEST(ScreenCandidates, FortyNearestPerBodyAndMoment) {
  PhotoIndex index;
  for (int n = 0; n < 55; ++n) add(index, pexa_test::cat("p", 100 + n), "A", kNoon + n * 1000);
  const auto chosen = screen_candidates(index, {{kNoon, std::nullopt}});
  ASSERT_EQ(chosen.size(), 40u);
  EXPECT_TRUE(chosen.contains("p139"));
  EXPECT_FALSE(chosen.contains("p140"));
}

TEST(PassReadings, NearestFirstTiesByIdOfTheOneBodyOnly) {
  PhotoIndex index;
  add(index, "b", "A", kNoon + 5);
  add(index, "a", "A", kNoon - 5);
  add(index, "c", "A", kNoon + 1);
  add(index, "d", "a", kNoon);
  add(index, "e", "A", kNoon + 900'001);
  std::vector<std::string> ids;
  for (const auto& r : pass_readings(index, "A", kNoon)) ids.push_back(r.row->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "a", "b"}));
}

// The photos the search beyond the first reads over a shoot where no photo shows a screen but
// those given: every answered photo is read as no screen, until nothing is answered.
std::size_t further_reads(PhotoIndex index, const std::vector<PassInstant>& passes) {
  const auto first = screen_candidates(index, passes);
  for (const auto& id : first)
    if (index[id].code.is<CodeState::NotACandidate>()) index[id].code = CodeState::None{};
  std::size_t n = 0;
  for (;;) {
    std::set<std::string> next;
    for (const auto& s : further_screen_searches(index, passes, first, [](const PhotoRow&) { return true; }))
      next.insert(s.batch.begin(), s.batch.end());
    if (next.empty()) return n;
    for (const auto& id : next) index[id].code = CodeState::None{};
    n += next.size();
  }
}

TEST(FurtherScreenCandidates, LookFurtherOnlyWhereTheFirstSearchFoundNoScreenAndNoFurtherThanTheirShare) {
  const CodeState phone_1 = CodeState::Decoded{kNoon, "1111", {}}, phone_2 = CodeState::Decoded{kNoon + 3'600'000, "2222", {}};
  const std::vector<PassInstant> two_phones = {{kNoon, std::nullopt, "1111"}, {kNoon + 3'600'000, std::nullopt, "2222"}};
  const auto busy = [](PhotoIndex& i, const std::string& body, std::int64_t from) {
    for (int n = 0; n < 800; ++n) add(i, body + std::to_string(1000 + n), body, from + n * 30'000);
  };
  struct Case {
    const char* what;
    std::function<void(PhotoIndex&)> photos;
    std::vector<PassInstant> passes;
    std::size_t reads;
  };
  const std::vector<Case> cases = {
      {"each body's screen found at its phone's pass, whatever it shot at the other phone's",
       [&](PhotoIndex& i) {
         busy(i, "A", kNoon - 3'600'000);
         busy(i, "B", kNoon - 3'600'000);
         add(i, "screen-a", "A", kNoon, phone_1);
         add(i, "screen-b", "B", kNoon + 3'600'000, phone_2);
       },
       two_phones, 0},
      {"no pass: nothing to look near", [&](PhotoIndex& i) { busy(i, "A", kNoon); }, {}, 0},
      {"a body that never shows a screen: its share of the day", [&](PhotoIndex& i) { busy(i, "A", kNoon - 3'600'000); },
       two_phones, kFurtherPerSearch},
      {"a pass of its phone the body did not shoot during",
       [&](PhotoIndex& i) {
         busy(i, "A", kNoon - 5 * 3'600'000);
         add(i, "screen-a", "A", kNoon - 4 * 3'600'000, CodeState::Decoded{kNoon - 4 * 3'600'000, "1111", {}});
       },
       {{kNoon - 4 * 3'600'000, std::nullopt, "1111"}, {kNoon + 3 * 3'600'000, std::nullopt, "1111"}}, 0},
      {"a later pass of its phone it shot during: photos within two hours, its share",
       [&](PhotoIndex& i) {
         busy(i, "A", kNoon - 3'600'000);
         add(i, "screen-a", "A", kNoon - 3'600'000, CodeState::Decoded{kNoon - 3'600'000, "1111", {}});
       },
       {{kNoon - 3'600'000, std::nullopt, "1111"}, {kNoon + 2 * 3'600'000, std::nullopt, "1111"}}, kFurtherPerSearch},
  };
  for (const auto& c : cases) {
    PhotoIndex index;
    c.photos(index);
    EXPECT_EQ(further_reads(index, c.passes), c.reads) << c.what;
  }
}

TEST(ReconcileScreens, AppendsEachNewPairOnceWithItsEarliestShot) {
  pexa_platform::testing::TempDir tmp;
  PhotoIndex index;
  add(index, "a", "A", 500, CodeState::Decoded{1, "0042", {}});
  add(index, "b", "A", 300, CodeState::Decoded{1, "0042", {}});
  add(index, "c", "B", 700, CodeState::Decoded{1, "0042", {}});
  add(index, "d", "B", 900, CodeState::Decoded{1, "0007", {}});
  ASSERT_TRUE(pexa_store::scan::append_screens(tmp.path(), {ScreenLine::Seen{"0007", "B", 1, 1}, ScreenLine::Dismissed{"0042", 2}}));
  for (int round = 0; round < 2; ++round) {
    auto r = reconcile_screens(tmp.path(), index, 99);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
  }
  const auto lines = pexa_store::scan::read_screens(tmp.path());
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, (std::vector<ScreenLine>{ScreenLine::Seen{"0007", "B", 1, 1}, ScreenLine::Dismissed{"0042", 2},
                                             ScreenLine::Seen{"0042", "A", 300, 99}, ScreenLine::Seen{"0042", "B", 700, 99}}));
}

TEST(ReconcileScreens, AnUnreadableFileIsANote) {
  pexa_platform::testing::TempDir tmp;
  testing::put(tmp.path() / "screens.jsonl", "not json\n");
  PhotoIndex index;
  add(index, "a", "A", 500, CodeState::Decoded{1, "0042", {}});
  auto r = reconcile_screens(tmp.path(), index, 99);
  ASSERT_TRUE(r);
  ASSERT_TRUE(*r);
  EXPECT_TRUE(r->value().starts_with("screens.jsonl: ")) << r->value();
}

}  // namespace
}  // namespace pexa_scan
