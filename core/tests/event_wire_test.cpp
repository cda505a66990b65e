#include <gtest/gtest.h>

#include "core/event.hpp"

namespace pexa_core::event {
namespace {

SubjectSet set_of(std::initializer_list<SubjectRef> refs) { return SubjectSet::from(refs).value(); }

LogEvent event_with(LogEventKind kind) {
  return LogEvent{.job_id = 77,
                  .device_id = "cam-2",
                  .seq = 41,
                  .wall_ms = 1'700'000'000'123,
                  .wall_offset_minutes = -300,
                  .monotonic_ms = 9'000,
                  .boot_id = "B00T",
                  .kind = std::move(kind),
                  .actor_id = "actor-1"};
}

std::vector<LogEventKind> one_of_each_kind() {
  return {
      LogEventKind::Tap{set_of({SubjectRef::provisional("cam-2", 5), SubjectRef::issued(-9)})},
      LogEventKind::GroupTap{12, DimensionField::from(" Class ").value()},
      LogEventKind::ClockSync{-5000, -1, std::numeric_limits<std::int64_t>::max()},
      LogEventKind::Correction{EventId{"cam-1", 3}, set_of({SubjectRef::issued(4)})},
      LogEventKind::Void{EventId{"", 0}},
      LogEventKind::SubjectBound{ProvisionalRef{"cam-2", 5}, 88},
      LogEventKind::SessionEnd{std::numeric_limits<std::uint64_t>::max()},
      LogEventKind::Resume{10, 4294967295u},
      LogEventKind::Coverage{SubjectRef::issued(3), CoverageState::Owed},
      LogEventKind::SubjectFlag{SubjectRef::issued(2), FlagKind::EyesClosed, FlagState::Raised,
                                std::numeric_limits<std::int64_t>::min()},
      LogEventKind::SubjectFlag{SubjectRef::provisional("p\"q", 1), FlagKind::ReshootRequested, FlagState::Cleared,
                                std::nullopt},
  };
}

Result<LogEvent, std::string> read_text(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return err(v.error().text());
  return read_event(*v);
}

Result<LogEventKind, std::string> read_kind_text(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return err(v.error().text());
  return read_kind(*v);
}

TEST(EventWire, WritesTheCanonicalForm) {
  const LogEvent e = event_with(LogEventKind::SubjectFlag{SubjectRef::issued(5), FlagKind::NeedsReview,
                                                          FlagState::Raised, std::nullopt});
  EXPECT_EQ(write_event(e),
            R"({"job_id":77,"device_id":"cam-2","seq":41,"wall_ms":1700000000123,"wall_offset_minutes":-300,)"
            R"("monotonic_ms":9000,"boot_id":"B00T","kind":{"type":"subject_flag","subject":{"type":"issued",)"
            R"("subject_id":5},"flag":"needs_review","state":"raised","after_ms":null},"actor_id":"actor-1"})");

  json::Ordered line = json::Ordered::object();
  line["record"] = "event";
  write_event_members(event_with(LogEventKind::Tap{set_of({SubjectRef::provisional("cam-2", 5), SubjectRef::issued(9)})}),
                      line);
  EXPECT_EQ(json::compact(line),
            R"({"record":"event","job_id":77,"device_id":"cam-2","seq":41,"wall_ms":1700000000123,)"
            R"("wall_offset_minutes":-300,"monotonic_ms":9000,"boot_id":"B00T","kind":{"type":"tap","subjects":[)"
            R"({"type":"issued","subject_id":9},{"type":"provisional","device":"cam-2","seq":5}]},"actor_id":"actor-1"})");

  EXPECT_EQ(json::compact(write_kind(LogEventKind::Correction{EventId{"a", 1}, set_of({SubjectRef::issued(1)})})),
            R"({"type":"correction","supersedes":{"device":"a","seq":1},"subjects":[{"type":"issued","subject_id":1}]})");
  EXPECT_EQ(json::compact(write_kind(LogEventKind::SubjectBound{ProvisionalRef{"c", 2}, 3})),
            R"({"type":"subject_bound","provisional":{"device":"c","seq":2},"subject_id":3})");
  EXPECT_EQ(json::compact(write_kind(LogEventKind::Resume{1, 0})),
            R"({"type":"resume","recovered_through":1,"discarded":0})");
  EXPECT_EQ(json::compact(write_kind(LogEventKind::Coverage{SubjectRef::issued(1), CoverageState::Settled})),
            R"({"type":"coverage","subject":{"type":"issued","subject_id":1},"state":"settled"})");
}

TEST(EventWire, EveryKindRoundTrips) {
  for (const auto& kind : one_of_each_kind()) {
    const LogEvent e = event_with(kind);
    const std::string text = write_event(e);
    auto back = read_text(text);
    ASSERT_TRUE(back.ok()) << text << ": " << back.error();
    EXPECT_EQ(*back, e) << text;
    EXPECT_EQ(write_event(*back), text);
  }
}

TEST(EventWire, ReadingGivesTheCanonicalForm) {
  // Members out of order, "type" last, an unknown member in the event and in the kind,
  // subjects unsorted with a repeat, after_ms missing.
  auto e = read_text(
      R"({"actor_id":"","kind":{"subject":{"seq":4,"extra":[1,{"x":null}],"device":"d","type":"provisional"},)"
      R"("flag":"absent","colour":"red","state":"cleared","type":"subject_flag"},"record":"event","boot_id":"b",)"
      R"("monotonic_ms":0,"wall_offset_minutes":0,"wall_ms":-1,"seq":1,"device_id":"d","job_id":-3,"note":{}})");
  ASSERT_TRUE(e.ok()) << e.error();
  EXPECT_EQ(write_event(*e),
            R"({"job_id":-3,"device_id":"d","seq":1,"wall_ms":-1,"wall_offset_minutes":0,"monotonic_ms":0,)"
            R"("boot_id":"b","kind":{"type":"subject_flag","subject":{"type":"provisional","device":"d","seq":4},)"
            R"("flag":"absent","state":"cleared","after_ms":null},"actor_id":""})");

  auto tap = read_kind_text(
      R"({"subjects":[{"type":"issued","subject_id":7},{"type":"issued","subject_id":3},{"subject_id":7,"type":"issued"}],"type":"tap"})");
  ASSERT_TRUE(tap.ok()) << tap.error();
  EXPECT_EQ(json::compact(write_kind(*tap)),
            R"({"type":"tap","subjects":[{"type":"issued","subject_id":3},{"type":"issued","subject_id":7}]})");

  auto null_after = read_kind_text(
      R"({"type":"subject_flag","subject":{"type":"issued","subject_id":1},"flag":"absent","state":"raised","after_ms":null})");
  ASSERT_TRUE(null_after.ok());
  EXPECT_FALSE(null_after->get<LogEventKind::SubjectFlag>()->after_ms.has_value());

  auto spaced = read_kind_text(R"({"type":"group_tap","anchor":1,"field":" Class 3 "})");
  ASSERT_TRUE(spaced.ok());
  EXPECT_EQ(json::compact(write_kind(*spaced)), R"({"type":"group_tap","anchor":1,"field":" Class 3 "})");
}

TEST(EventWire, RefusesWithTheReadersTexts) {
  const std::string head =
      R"("job_id":1,"device_id":"d","wall_ms":0,"wall_offset_minutes":0,"monotonic_ms":0,"boot_id":"b","actor_id":"a")";
  const std::string tap = R"("kind":{"type":"tap","subjects":[{"type":"issued","subject_id":1}]})";
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"{" + head + R"(,"seq":-1,)" + tap + "}", "invalid value: integer `-1`, expected u64"},
      {"{" + head + R"(,"seq":7.0,)" + tap + "}", "invalid type: floating point `7.0`, expected u64"},
      {"{" + head + R"(,"seq":1,"seq":2,)" + tap + "}", "duplicate field `seq`"},
      {"{" + head + R"(,"seq":1})", "missing field `kind`"},
      {"{" + head + R"(,"seq":1,)" + tap + R"(,"boot_id":"c"})", "duplicate field `boot_id`"},
      {R"({"seq":1,)" + tap + "}", "missing field `job_id`"},
      // The first member that will not read refuses the line before any missing one is named.
      {R"({"seq":-1})", "invalid value: integer `-1`, expected u64"},
      {R"([1,2])", "invalid type: sequence, expected struct LogEvent"},
      {"{" + head + R"(,"seq":1,"kind":"tap"})", "invalid type: string \"tap\", expected internally tagged enum LogEventKind"},
      {std::string("{") + R"("job_id":1,"device_id":"d","wall_ms":0,"wall_offset_minutes":2147483648,"monotonic_ms":0,)" +
           R"("boot_id":"b","actor_id":"a","seq":1,)" + tap + "}",
       "invalid value: integer `2147483648`, expected i32"},
      {std::string("{") + R"("job_id":1,"device_id":"d","wall_ms":0,"wall_offset_minutes":0,"monotonic_ms":-4,)" +
           R"("boot_id":"b","actor_id":"a","seq":1,)" + tap + "}",
       "invalid value: integer `-4`, expected u64"},
      {std::string("{") + R"("job_id":1,"device_id":5,"wall_ms":0,"wall_offset_minutes":0,"monotonic_ms":0,)" +
           R"("boot_id":"b","actor_id":"a","seq":1,)" + tap + "}",
       "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = read_text(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }

  const std::string who = R"("subject":{"type":"issued","subject_id":1})";
  struct KindCase {
    std::string text;
    std::string message;
  } kinds[] = {
      {R"({"type":"resume","recovered_through":1,"discarded":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"session_end","last_seq":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"subjects":[]})", "missing field `type`"},
      // Without its tag no member of a kind is read.
      {R"({"subjects":5})", "missing field `type`"},
      {R"({"type":"subject_flag","state":"up","flag":"bad",)" + who + "}", "unknown variant `up`, expected `cleared` or `raised`"},
      {R"({"type":"tap","type":"tap","subjects":[]})", "duplicate field `type`"},
      {R"({"type":"Tap","subjects":[]})",
       "unknown variant `Tap`, expected one of `tap`, `group_tap`, `clock_sync`, `correction`, `void`, "
       "`subject_bound`, `session_end`, `resume`, `coverage`, `subject_flag`"},
      {R"({"type":"tap","subjects":[]})", "a subject set names at least one subject"},
      {R"({"type":"tap","subjects":{}})", "invalid type: map, expected a sequence"},
      {R"({"type":"tap"})", "missing field `subjects`"},
      {R"({"type":"tap","subjects":[{"type":"provisional","device":"b","seq":1},{"type":"provisional","device":"a","seq":9},)"
       R"({"type":"provisional","device":"b","seq":1},{"type":"provisional","device":"a","seq":9}]})",
       "walk-up a:9 is named twice; two walk-ups need two references"},
      {R"({"type":"group_tap","anchor":1,"field":"   "})", "a dimension field names a dimension"},
      {R"({"type":"group_tap","anchor":1,"field":""})", "a dimension field names a dimension"},
      {R"({"type":"group_tap","anchor":1,"field":"\t"})", "a dimension field names a dimension"},
      {"{\"type\":\"group_tap\",\"anchor\":1,\"field\":\"\\u3000\\u00a0\\u0085\"}", "a dimension field names a dimension"},
      {R"({"type":"group_tap","field":" ","anchor":"x"})", "a dimension field names a dimension"},
      {R"({"type":"group_tap","anchor":1,"anchor":2,"field":"x"})", "duplicate field `anchor`"},
      {R"({"type":"coverage",)" + who + R"(,"state":"Owed"})", "unknown variant `Owed`, expected `settled` or `owed`"},
      {R"({"type":"subject_flag",)" + who + R"(,"flag":"absent","state":"up","after_ms":null})",
       "unknown variant `up`, expected `cleared` or `raised`"},
      {R"({"type":"subject_flag",)" + who + R"(,"flag":"Absent","state":"raised"})",
       "unknown variant `Absent`, expected one of `absent`, `needs_review`, `eyes_closed`, `reshoot_requested`"},
      {R"({"type":"subject_flag",)" + who + R"(,"flag":"absent","after_ms":1})", "missing field `state`"},
      {R"({"type":"subject_flag",)" + who + R"(,"flag":"absent","state":"raised","after_ms":1.5})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"type":"coverage","subject":{"type":"walkup","subject_id":1},"state":"owed"})",
       "unknown variant `walkup`, expected `issued` or `provisional`"},
      {R"({"type":"coverage","subject":{"subject_id":1},"state":"owed"})", "missing field `type`"},
      {R"({"type":"coverage","subject":{"type":"issued"},"state":"owed"})", "missing field `subject_id`"},
      {R"({"type":"coverage","subject":{"type":"provisional","device":"d","seq":-2},"state":"owed"})",
       "invalid value: integer `-2`, expected u64"},
      {R"({"type":"coverage","subject":{"type":"issued","type":"issued","subject_id":1},"state":"owed"})",
       "duplicate field `type`"},
      {R"({"type":"coverage","subject":[],"state":"owed"})",
       "invalid type: sequence, expected internally tagged enum WireSubjectRef"},
      {R"({"type":"coverage","subject":{"type":"issued","subject_id":9223372036854775808},"state":"owed"})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"type":"void","supersedes":{"device":"d"}})", "missing field `seq`"},
      {R"({"type":"void","supersedes":{"device":"d","seq":1,"seq":2}})", "duplicate field `seq`"},
      {R"({"type":"void","supersedes":7})", "invalid type: integer `7`, expected struct EventId with 2 elements"},
      {R"({"type":"subject_bound","provisional":null,"subject_id":1})",
       "invalid type: null, expected struct ProvisionalRef with 2 elements"},
      {R"(null)", "invalid type: null, expected internally tagged enum LogEventKind"},
  };
  for (const auto& c : kinds) {
    auto r = read_kind_text(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }

  // Widths that read.
  EXPECT_TRUE(read_kind_text(R"({"type":"resume","recovered_through":0,"discarded":4294967295})").ok());
  EXPECT_TRUE(read_kind_text(R"({"type":"clock_sync","delta_ms":-5000,"wall_before_ms":-1,"wall_after_ms":0})").ok());
}

TEST(SubjectSet, BuildsSortedAndRepeatFree) {
  using R = SubjectRef;
  EXPECT_EQ(SubjectSet::from({R::issued(7), R::issued(3), R::issued(7)})->refs(),
            (std::vector<R>{R::issued(3), R::issued(7)}));
  EXPECT_EQ(SubjectSet::from({R::provisional("cam-2", 5), R::issued(9)})->refs(),
            (std::vector<R>{R::issued(9), R::provisional("cam-2", 5)}));
  EXPECT_EQ(SubjectSet::from({R::issued(3), R::issued(-5)})->refs(), (std::vector<R>{R::issued(-5), R::issued(3)}));
  EXPECT_TRUE(SubjectSet::from({R::provisional("cam-2", 5), R::provisional("cam-2", 6)}).ok());
  EXPECT_TRUE(SubjectSet::from({R::provisional("cam-1", 5), R::provisional("cam-2", 5)}).ok());

  auto twice = SubjectSet::from({R::provisional("cam-2", 5), R::provisional("cam-2", 5)});
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error(), (SubjectSetError{SubjectSetError::Kind::WalkUpTwice, ProvisionalRef{"cam-2", 5}}));
  EXPECT_EQ(twice.error().text(), "walk-up cam-2:5 is named twice; two walk-ups need two references");
  EXPECT_EQ(SubjectSet::from(std::vector<R>{}).error().kind, SubjectSetError::Kind::NoSubject);

  // Devices order bytewise, a prefix first.
  EXPECT_LT(R::provisional("cam-10", 1), R::provisional("cam-2", 0));
  EXPECT_LT(R::provisional("cam", 9), R::provisional("cam-1", 0));
  EXPECT_LT(R::provisional("z", 0), R::provisional("\xc3\xa9", 0));
  EXPECT_LT(R::issued(std::numeric_limits<std::int64_t>::max()), R::provisional("", 0));
  EXPECT_EQ(ProvisionalRef({"cam-2", 41}).text(), "cam-2:41");
}

TEST(SubjectRefWire, ReadsKeysInAnyOrder) {
  auto v = json::parse(R"({"seq":41,"device":"cam-2","type":"provisional","subject_id":"ignored"})");
  ASSERT_TRUE(v.ok());
  auto r = read_subject_ref(*v);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, SubjectRef::provisional("cam-2", 41));
  EXPECT_EQ(json::compact(write_subject_ref(*r)), R"({"type":"provisional","device":"cam-2","seq":41})");

  auto id = json::parse(R"({"seq":3,"x":1,"device":"d"})");
  EXPECT_EQ(*read_event_id(*id), (EventId{"d", 3}));
  EXPECT_EQ(*read_provisional_ref(*id), (ProvisionalRef{"d", 3}));
}

TEST(EventOrder, KindsOrderByArmThenMembers) {
  const auto kinds = one_of_each_kind();
  for (std::size_t i = 1; i < kinds.size(); ++i) EXPECT_LE(kinds[i - 1], kinds[i]) << i;
  using F = LogEventKind::SubjectFlag;
  const auto who = SubjectRef::issued(1);
  EXPECT_LT(LogEventKind(F{who, FlagKind::Absent, FlagState::Raised, std::nullopt}),
            LogEventKind(F{who, FlagKind::Absent, FlagState::Raised, std::numeric_limits<std::int64_t>::min()}));
  EXPECT_LT(LogEventKind(LogEventKind::Tap{set_of({who})}),
            LogEventKind(LogEventKind::Tap{set_of({who, SubjectRef::issued(2)})}));
  EXPECT_EQ(effective_ms(100, std::nullopt), 100);
  EXPECT_EQ(effective_ms(50, 100), 101);
  EXPECT_EQ(effective_ms(500, 100), 500);
  EXPECT_EQ(effective_ms(5, std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace pexa_core::event
