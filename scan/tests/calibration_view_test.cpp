#include "scan/calibration_view.hpp"

#include <gtest/gtest.h>

#include "photo/image_key.hpp"
#include "scan/tests/placement_fixture.hpp"

namespace pexa_scan::calibration {
namespace {

using namespace pexa_scan::testing;
using O = BodyOutcomeDto;

constexpr std::int64_t kMark = kDay + 10 * kHour;

struct Fixture {
  PhotoIndex rows;
  DeviceJournals journals;
  CalibrationView build() const {
    const auto placement = placement_inputs(rows, {}, {}, journals);
    return view(7, rows, journals, placement, [](const std::string& d) -> std::optional<std::string> {
      if (d == "p") return "Pat";
      return std::nullopt;
    });
  }
  void none_row(std::string id, std::string body, std::int64_t at) {
    auto r = row(std::move(id), std::move(body), at);
    r.code = pexa_core::photo::CodeState::None{pexa_core::photo::Rung::Third};
    add(rows, std::move(r));
  }
};

const BodyRowDto* row_of(const CalibrationView& v, const std::string& day, const std::string& device,
                         const std::string& body) {
  for (const auto& d : v.days)
    if (d.day == day)
      for (const auto& p : d.passes)
        if (p.device == device)
          for (const auto& r : p.bodies)
            if (r.body == body) return &r;
  return nullptr;
}

TEST(CalibrationView, NoPassNoDays) {
  Fixture f;
  add(f.rows, row("a", "B", kMark));
  const auto v = f.build();
  EXPECT_TRUE(v.days.empty());
  EXPECT_EQ(v.attention, 0u);
  EXPECT_FALSE(v.refused);
  EXPECT_EQ(pexa_core::json::compact(to_json(v)), R"({"days":[],"refused":null,"attention":0})");
}

TEST(CalibrationView, TheSearchReachesExactlyFifteenMinutes) {
  for (const std::int64_t away : {900'000, 900'001}) {
    Fixture f;
    phone(f.journals, "p", "0001", 0, kMark);
    f.none_row("c", "C", kMark + away);
    const auto v = f.build();
    const auto* r = row_of(v, "2026-03-10", "p", "C");
    EXPECT_EQ(v.attention, 1u) << away;
    if (away == 900'000) {
      ASSERT_NE(r, nullptr);
      const auto& n = std::get<O::NoneDecoded>(r->outcome.arm);
      EXPECT_EQ(n.looked_at, 1u);
      EXPECT_EQ(n.from_ms, kMark - 900'000);
      EXPECT_EQ(n.to_ms, kMark + 900'000);
    } else {
      EXPECT_EQ(r, nullptr) << "shot nowhere near the pass: no row";
    }
  }
}

TEST(CalibrationView, ASecondUnreadPhotoBesideTheOnlyReading) {
  for (const std::int64_t away : {10'000, 10'001}) {
    Fixture f;
    phone(f.journals, "p", "0001", 60, kMark);
    // The camera runs on the phone's local time, 2.1 s behind it.
    add(f.rows, screen("s", "B", kMark + kHour + 3'400, kMark + 5'000, "0001"));
    f.none_row("t", "B", kMark + kHour + 3'400 + away);
    const auto v = f.build();
    const auto* r = row_of(v, "2026-03-10", "p", "B");
    ASSERT_NE(r, nullptr);
    const auto& found = std::get<O::Found>(r->outcome.arm);
    EXPECT_EQ(found.offset_ms, 2'100) << "in the display coordinate";
    EXPECT_EQ(found.window_ms, 1'000);
    EXPECT_FALSE(found.typed);
    ASSERT_EQ(found.photos.size(), 1u);
    EXPECT_EQ(found.photos[0].tile.substr(0, 30), "http://pexa-thumb.localhost/7/");
    EXPECT_EQ(found.second_undecoded.has_value(), away == 10'000) << away;
    EXPECT_EQ(v.attention, away == 10'000 ? 1u : 0u);
    EXPECT_EQ(v.days[0].passes[0].phone, "Pat");
    EXPECT_EQ(v.days[0].passes[0].at_ms, kMark + 3'600'000);
  }
}

TEST(CalibrationView, NineCandidatesListTheSixNearest) {
  Fixture f;
  phone(f.journals, "p", "0001", 0, kMark);
  for (int i = 0; i < 9; ++i) {
    const std::string id = "c" + std::to_string(i);
    if (i % 2)
      f.none_row(id, "C", kMark + (9 - i) * 1'000);
    else
      add(f.rows, row(id, "C", kMark + (9 - i) * 1'000));
  }
  const auto v = f.build();
  const auto* r = row_of(v, "2026-03-10", "p", "C");
  ASSERT_NE(r, nullptr);
  const auto& n = std::get<O::NoneDecoded>(r->outcome.arm);
  EXPECT_EQ(n.looked_at, 4u) << "only the photos tried and unread";
  std::vector<std::string> ids;
  for (const auto& p : n.nearest) ids.push_back(p.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"c8", "c7", "c6", "c5", "c4", "c3"}));
}

// A pass's search finds its body's photos on both sides of its mark out to fifteen minutes, among
// other bodies' photos and photos far off, nearest first and, at equal distances, by id.
TEST(CalibrationView, TheSearchListsItsBodysPhotosNearestThenById) {
  const struct {
    std::string what;
    std::vector<std::pair<std::string, std::int64_t>> c_photos;  // id, from the mark
    std::vector<std::string> nearest;
    std::uint32_t looked_at;
  } cases[] = {
      {"equal distances either side, the earlier with the later id",
       {{"b", -2'000}, {"a", 2'000}, {"d", -1'000}, {"c", 1'000}},
       {"c", "d", "a", "b"},
       4},
      {"the edges of the search both ways, and just past them",
       {{"in-early", -900'000}, {"in-late", 900'000}, {"out-early", -900'001}, {"out-late", 900'001}},
       {"in-early", "in-late"},
       2},
      {"many at one instant, by id, six at most",
       {{"f", 5}, {"b", 5}, {"e", 5}, {"a", 5}, {"d", 5}, {"c", 5}, {"g", 5}, {"near", -4}},
       {"near", "a", "b", "c", "d", "e"},
       8},
      {"far on both sides",
       {{"x", -40 * kHour / 10}, {"y", 3 * kHour}, {"z", 100}},
       {"z"},
       1},
  };
  for (const auto& c : cases) {
    Fixture f;
    phone(f.journals, "p", "0001", 0, kMark);
    for (const auto& [id, away] : c.c_photos) f.none_row(id, "C", kMark + away);
    // Another body's photos right at the mark and all about it.
    for (int i = -3; i <= 3; ++i) f.none_row("other-" + std::to_string(i + 3), "D", kMark + i * 1'000);
    const auto v = f.build();
    const auto* r = row_of(v, "2026-03-10", "p", "C");
    ASSERT_NE(r, nullptr) << c.what;
    const auto& n = std::get<O::NoneDecoded>(r->outcome.arm);
    std::vector<std::string> ids;
    for (const auto& p : n.nearest) ids.push_back(p.id);
    EXPECT_EQ(ids, c.nearest) << c.what;
    EXPECT_EQ(n.looked_at, c.looked_at) << c.what;
    const auto* d = row_of(v, "2026-03-10", "p", "D");
    ASSERT_NE(d, nullptr) << c.what;
    EXPECT_EQ(std::get<O::NoneDecoded>(d->outcome.arm).nearest.size(), 6u) << c.what;
  }
}

TEST(CalibrationView, APhoneWithoutAPassThatDay) {
  Fixture f;
  phone(f.journals, "p", "0001", 0, kMark);            // Monday only
  phone(f.journals, "q", "0002", std::nullopt, kMark);  // Monday
  f.journals.passes.push_back({"q", std::nullopt, kMark + 24 * kHour, "2026-03-11", std::nullopt});
  add(f.rows, row("tue-1", "C", kMark + 30 * kHour));
  add(f.rows, row("tue-2", "C", kMark + 29 * kHour));
  const auto v = f.build();
  const auto* r = row_of(v, "2026-03-11", "p", "C");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::get<O::NoPassOnThisPhone>(r->outcome.arm).photos, 2u);
  EXPECT_EQ(row_of(v, "2026-03-11", "q", "C"), nullptr) << "shot nowhere near q's Tuesday pass";
  ASSERT_EQ(v.days.size(), 1u) << "Monday has no photos, so no rows";
  const auto& tuesday = v.days.at(0);
  EXPECT_EQ(tuesday.day, "2026-03-11");
  ASSERT_EQ(tuesday.passes.size(), 1u);
  EXPECT_EQ(tuesday.passes[0].at_ms, kMark + 29 * kHour);
  EXPECT_TRUE(tuesday.passes[0].zone_known);
  EXPECT_EQ(v.attention, 1u);
}

// The photos a body shot on a pass's day, counted for a phone without a pass that day: the day runs
// from its first millisecond to its last, before 1970 as after.
TEST(CalibrationView, ADaysPhotosAreThoseShotWithinIt) {
  const struct {
    std::string day;
    std::int64_t starts;
  } cases[] = {{"2026-03-11", kDay + 24 * kHour}, {"1969-12-31", -24 * kHour}, {"1970-01-01", 0}};
  for (const auto& c : cases) {
    Fixture f;
    phone(f.journals, "p", "0001", 0, kMark);
    f.journals.passes.push_back({"q", std::nullopt, c.starts + 10 * kHour, c.day, std::nullopt});
    for (const std::int64_t at : {c.starts, c.starts + 24 * kHour - 1, c.starts + 12 * kHour})
      add(f.rows, row("in-" + std::to_string(at), "C", at));
    for (const std::int64_t at : {c.starts - 1, c.starts + 24 * kHour})
      add(f.rows, row("out-" + std::to_string(at), "C", at));
    const auto v = f.build();
    const auto* r = row_of(v, c.day, "p", "C");
    ASSERT_NE(r, nullptr) << c.day;
    EXPECT_EQ(std::get<O::NoPassOnThisPhone>(r->outcome.arm).photos, 3u) << c.day;
  }
}

// Passes with equal marks by device; a reading under its phone's nearer pass; a reading of a phone
// without a pass still counts for its body's day; the second unread photo and the foreign screen
// each the nearest of their kind.
TEST(CalibrationView, WhereReadingsAndCandidatesStand) {
  {  // equal marks, device order; Contradicted adds attention
    Fixture f;
    phone(f.journals, "q", "0002", 0, kMark);
    phone(f.journals, "p", "0001", 0, kMark);
    f.none_row("c", "C", kMark + 1'000);
    const auto v = f.build();
    ASSERT_EQ(v.days.size(), 1u);
    ASSERT_EQ(v.days[0].passes.size(), 2u);
    EXPECT_EQ(v.days[0].passes[0].device, "p");
    EXPECT_EQ(v.days[0].passes[1].device, "q");
    EXPECT_EQ(v.attention, 1u);
  }
  {  // a reading 13 min from one pass and 2 min from the other files under the nearer
    Fixture f;
    phone(f.journals, "p", "0001", 0, kMark);
    f.journals.passes.push_back({"p", std::nullopt, kMark + 15 * 60'000, day_of(kMark), 0});
    add(f.rows, screen("s", "B", kMark + 13 * 60'000, kMark + 13 * 60'000, "0001"));
    const auto v = f.build();
    ASSERT_EQ(v.days.size(), 1u);
    ASSERT_EQ(v.days[0].passes.size(), 1u) << "only the nearer pass has a row";
    EXPECT_EQ(v.days[0].passes[0].at_ms, kMark + 15 * 60'000);
    EXPECT_TRUE(std::holds_alternative<O::Found>(v.days[0].passes[0].bodies.at(0).outcome.arm));
    EXPECT_EQ(v.attention, 0u);
  }
  {  // a reading of a phone with no pass: the body does not lack a reading that day
    Fixture f;
    phone(f.journals, "p", "0001", 0, kMark);
    phone(f.journals, "q", "0002", 0);
    add(f.rows, screen("s", "B", kMark + 5 * kHour, kMark + 5 * kHour, "0002"));
    add(f.rows, row("t", "B", kMark + 5 * kHour + 1000));
    const auto v = f.build();
    EXPECT_EQ(v.attention, 0u);
    EXPECT_TRUE(v.days.empty());
  }
  {  // second undecoded: tie gives the smaller id; another reading's photo is passed over
    Fixture f;
    phone(f.journals, "p", "0001", 0, kMark);
    add(f.rows, screen("s", "B", kMark, kMark, "0001"));
    f.none_row("y", "B", kMark + 4'000);
    f.none_row("x", "B", kMark - 4'000);
    const auto v = f.build();
    const auto* r = row_of(v, day_of(kMark), "p", "B");
    ASSERT_NE(r, nullptr);
    const auto& found = std::get<O::Found>(r->outcome.arm);
    ASSERT_TRUE(found.second_undecoded);
    EXPECT_EQ(found.second_undecoded->id, "x");
  }
  {  // nothing tried: lookedAt 0; a foreign code among candidates wins, first in candidate order
    Fixture f;
    phone(f.journals, "p", "0001", 0, kMark);
    add(f.rows, row("n", "C", kMark + 2'000));
    add(f.rows, screen("far", "D", kMark + 8'000, kMark, "7777"));
    add(f.rows, screen("near", "D", kMark + 3'000, kMark, "6666"));
    const auto v = f.build();
    const auto* c = row_of(v, day_of(kMark), "p", "C");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::get<O::NoneDecoded>(c->outcome.arm).looked_at, 0u);
    const auto* d = row_of(v, day_of(kMark), "p", "D");
    ASSERT_NE(d, nullptr);
    const auto& fc = std::get<O::ForeignCode>(d->outcome.arm);
    EXPECT_EQ(fc.photo.id, "near");
    EXPECT_EQ(fc.session, "6666");
  }
}

TEST(CalibrationView, OutcomesOnTheWire) {
  EXPECT_EQ(pexa_core::json::compact(to_json(O{O::NothingShotNearby{}})), R"({"outcome":"nothing-shot-nearby"})");
  EXPECT_EQ(pexa_core::json::compact(to_json(O{O::NoPassOnThisPhone{3}})),
            R"({"outcome":"no-pass-on-this-phone","detail":{"photos":3}})");
  EXPECT_EQ(pexa_core::json::compact(to_json(O{O::Found{{}, 5, 0, true, std::nullopt}})),
            R"({"outcome":"found","detail":{"photos":[],"offsetMs":5,"windowMs":0,"typed":true,"secondUndecoded":null}})");
}

// The whole view as the page reads it: every member in order, a phone nobody names as null.
TEST(CalibrationView, TheViewOnTheWire) {
  Fixture f;
  phone(f.journals, "r", "0003", std::nullopt, kMark);
  add(f.rows, row("c", "C", kMark + 1'000));
  const std::string key = pexa_photo::image_key(f.rows.at("c"));
  EXPECT_EQ(pexa_core::json::compact(to_json(f.build())),
            R"({"days":[{"day":"2026-03-10","passes":[{"device":"r","phone":null,"atMs":1773136800000,"zoneKnown":false,)"
            R"("bodies":[{"body":"C","model":"Model C","outcome":{"outcome":"none-decoded","detail":{"lookedAt":0,)"
            R"("fromMs":1773135900000,"toMs":1773137700000,"nearest":[{"id":"c","tile":"http://pexa-thumb.localhost/7/)" +
                key + R"(.tile.jpg","thumbnail":"http://pexa-thumb.localhost/7/)" + key +
                R"(.jpg","body":"C","model":"Model C","shotAtMs":1773136801000}]}},"designated":[]}]}]}],"refused":null,"attention":1})");
}

TEST(CalibrationView, ARefusalIsReportedWithoutPasses) {
  Fixture f;
  phone(f.journals, "p", "0001", 0);
  phone(f.journals, "q", "0002", 0);
  add(f.rows, screen("s1", "B", kMark, kMark, "0001"));
  add(f.rows, screen("s2", "B", kMark, kMark, "0002"));
  const auto v = f.build();
  ASSERT_TRUE(v.refused);
  EXPECT_EQ(v.refused->body, "B");
  EXPECT_EQ(v.refused->devices, (std::vector<std::string>{"p", "q"}));
}

}  // namespace
}  // namespace pexa_scan::calibration
