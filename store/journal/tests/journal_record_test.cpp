#include "store/journal/journal_record.hpp"

#include <gtest/gtest.h>

#include "store/journal/journal_framing.hpp"

namespace pexa_store {
namespace {

const std::string kBoot = "C5A3E1F0-2B7D-4E19-9A44-7D0C13F2B6E8";

Header example_header() { return Header{"pexa.device-journal", 5, 81234, 5521, "desk-4c1e", "person-1187"}; }

LogEvent example_event() {
  LogEvent e;
  e.job_id = 81234;
  e.device_id = "desk-4c1e";
  e.seq = 7;
  e.wall_ms = 1717405200000;
  e.wall_offset_minutes = 120;
  e.monotonic_ms = 5400321;
  e.boot_id = kBoot;
  e.kind = LogEventKind::Resume{6, 1};
  e.actor_id = "person-1187";
  return e;
}

TEST(JournalRecord, ExampleLinesByteForByte) {
  struct Case {
    Record record;
    std::string line;
  } cases[] = {
      {{example_header()},
       "f891aed9\t{\"record\":\"header\",\"format\":\"pexa.device-journal\",\"version\":5,\"job_id\":81234,\"studio_id\":"
       "5521,\"device_id\":\"desk-4c1e\",\"actor_id\":\"person-1187\"}\n"},
      {{example_event()},
       "517da15a\t{\"record\":\"event\",\"job_id\":81234,\"device_id\":\"desk-4c1e\",\"seq\":7,\"wall_ms\":1717405200000,"
       "\"wall_offset_minutes\":120,\"monotonic_ms\":5400321,\"boot_id\":\"C5A3E1F0-2B7D-4E19-9A44-7D0C13F2B6E8\","
       "\"kind\":{\"type\":\"resume\",\"recovered_through\":6,\"discarded\":1},\"actor_id\":\"person-1187\"}\n"},
      {{ClockSample{"desk-4c1e", 1717405199000, 120, 5399321, kBoot}},
       "c4ba4f39\t{\"record\":\"clock_sample\",\"device_id\":\"desk-4c1e\",\"at_ms\":1717405199000,\"wall_offset_minutes\":"
       "120,\"monotonic_ms\":5399321,\"boot_id\":\"C5A3E1F0-2B7D-4E19-9A44-7D0C13F2B6E8\"}\n"},
      {{CalibrationMark{"phone-77b2", 1717404000000, MarkClock{120, 912004, "launch-5E0D2C7A91B34F68A0C1D9E27B4F3A10"}}},
       "9330e71f\t{\"record\":\"calibration_mark\",\"device_id\":\"phone-77b2\",\"at_ms\":1717404000000,"
       "\"wall_offset_minutes\":120,\"monotonic_ms\":912004,\"boot_id\":\"launch-5E0D2C7A91B34F68A0C1D9E27B4F3A10\"}\n"},
      {{CalibrationMark{"phone-77b2", 1717404000000, std::nullopt}},
       "37a5ece6\t{\"record\":\"calibration_mark\",\"device_id\":\"phone-77b2\",\"at_ms\":1717404000000}\n"},
      {{RosterLoad{"phone-77b2", 1717403000000, {312, 2864434397u}}},
       "e05c1b37\t{\"record\":\"roster_load\",\"device_id\":\"phone-77b2\",\"at_ms\":1717403000000,\"digest\":{"
       "\"subjects\":312,\"checksum\":2864434397}}\n"},
      {{StudioResolution{"phone-77b2", 1717403000500, 5521}},
       "31ece444\t{\"record\":\"studio_resolution\",\"device_id\":\"phone-77b2\",\"at_ms\":1717403000500,\"studio_id\":"
       "5521}\n"},
  };
  for (const auto& c : cases) {
    auto line = serialize_journal_record(c.record);
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(*line, c.line);
    // And back.
    auto lines = split_journal_lines(c.line);
    ASSERT_EQ(lines.size(), 1u);
    auto payload = unframe_journal_line(lines[0]);
    ASSERT_TRUE(payload.ok());
    EXPECT_EQ(parse_record_line(*payload), c.record) << c.line;
  }

  // The header as bring_forward writes it: members sorted by name.
  const std::string v3 = *serialize_journal_record(Record{Header{"pexa.device-journal", 3, 81234, 5521, "desk-4c1e",
                                                                  "person-1187"}});
  auto forward = bring_forward(v3 + "tail bytes\n");
  ASSERT_TRUE(forward.ok());
  EXPECT_EQ(*forward,
            "652f0e12\t{\"actor_id\":\"person-1187\",\"device_id\":\"desk-4c1e\",\"format\":\"pexa.device-journal\","
            "\"job_id\":81234,\"record\":\"header\",\"studio_id\":5521,\"version\":5}\ntail bytes\n");
  auto sorted_lines = split_journal_lines(*forward);
  EXPECT_EQ(parse_record_line(*unframe_journal_line(sorted_lines[0])), Record{example_header()});
}

std::string event_json(std::string_view extra_before, std::string_view extra_after = "") {
  return std::string("{\"record\":\"event\",") + std::string(extra_before) +
         "\"job_id\":81234,\"device_id\":\"d\",\"seq\":7,\"wall_ms\":1,\"wall_offset_minutes\":0,\"monotonic_ms\":2,"
         "\"boot_id\":\"b\",\"kind\":{\"type\":\"resume\",\"recovered_through\":6,\"discarded\":1}" +
         std::string(extra_after) + "}";
}

TEST(JournalRecord, ReaderRefusals) {
  struct Case {
    std::string text;
    bool reads;
  } cases[] = {
      {event_json("", ",\"actor_id\":\"a\""), true},
      {event_json("\"note\":[1,{\"x\":null}],", ",\"actor_id\":\"a\""), true},
      {event_json(""), false},  // no actor_id
      {event_json("", ",\"actor_id\":\"a\",\"actor_id\":\"a\""), false},
      {event_json("\"note\":1,\"note\":2,", ",\"actor_id\":\"a\""), false},
      {event_json("", ",\"actor_id\":\"a\"") + " ", true},
      {event_json("", ",\"actor_id\":\"a\"") + " x", false},
      {"{\"device_id\":\"d\",\"at_ms\":5,\"studio_id\":7,\"record\":\"studio_resolution\"}", true},
      {"{\"record\":\"studio\\u005fresolution\",\"device_id\":\"d\",\"at_ms\":5,\"studio_id\":7}", true},  // unescaped first
      {"{\"record\":\"Header\",\"device_id\":\"d\",\"at_ms\":5,\"studio_id\":7}", false},
      {"{\"record\":\"heading\",\"device_id\":\"d\",\"at_ms\":5,\"studio_id\":7}", false},
      {"{\"record\":\"studio_resolution\",\"record\":\"studio_resolution\",\"device_id\":\"d\",\"at_ms\":5,\"studio_id\":7}",
       false},
      {"{\"record\":7,\"device_id\":\"d\",\"at_ms\":5,\"studio_id\":7}", false},
      {"{\"device_id\":\"d\",\"at_ms\":5,\"studio_id\":7}", false},
      {"[\"studio_resolution\",\"d\",5,7]", false},
      {"{\"record\":\"studio_resolution\",\"device_id\":\"d\",\"at_ms\":1.5,\"studio_id\":7}", false},
      {"{\"record\":\"studio_resolution\",\"device_id\":\"d\",\"at_ms\":1e3,\"studio_id\":7}", false},
      {"{\"record\":\"studio_resolution\",\"device_id\":\"d\",\"at_ms\":5.0,\"studio_id\":7}", false},
      {"{\"record\":\"studio_resolution\",\"device_id\":5,\"at_ms\":5,\"studio_id\":7}", false},
      {"{\"record\":\"studio_resolution\",\"device_id\":null,\"at_ms\":5,\"studio_id\":7}", false},
      {"{\"record\":\"studio_resolution\",\"device_id\":\"d\",\"at_ms\":5,\"studio_id\":9223372036854775808}", false},
      {"{\"record\":\"header\",\"format\":\"f\",\"version\":4294967296,\"job_id\":1,\"studio_id\":2,\"device_id\":\"d\","
       "\"actor_id\":\"a\"}",
       false},
      {"{\"record\":\"header\",\"format\":\"f\",\"version\":4294967295,\"job_id\":-5,\"studio_id\":2,\"device_id\":\"d\","
       "\"actor_id\":\"a\"}",
       true},
      {"{\"record\":\"clock_sample\",\"device_id\":\"d\",\"at_ms\":1,\"monotonic_ms\":-1,\"boot_id\":\"b\"}", false},
      {"{\"record\":\"clock_sample\",\"device_id\":\"d\",\"at_ms\":1,\"wall_offset_minutes\":2147483648,"
       "\"monotonic_ms\":1,\"boot_id\":\"b\"}",
       false},
      {"{\"record\":\"clock_sample\",\"device_id\":\"d\",\"at_ms\":1,\"wall_offset_minutes\":\"1\",\"monotonic_ms\":1,"
       "\"boot_id\":\"b\"}",
       false},
      {"{\"record\":\"roster_load\",\"device_id\":\"d\",\"at_ms\":1,\"digest\":{\"subjects\":1,\"checksum\":2,\"x\":3}}",
       true},
      {"{\"record\":\"roster_load\",\"device_id\":\"d\",\"at_ms\":1,\"digest\":{\"subjects\":1}}", false},
      {"{\"record\":\"roster_load\",\"device_id\":\"d\",\"at_ms\":1,\"digest\":{\"subjects\":1,\"checksum\":2,"
       "\"checksum\":2}}",
       false},
      {"{\"record\":\"roster_load\",\"device_id\":\"d\",\"at_ms\":1,\"digest\":[1,2]}", false},
      {"{\"record\":\"roster_load\",\"device_id\":\"d\",\"at_ms\":1,\"digest\":{\"subjects\":1,\"checksum\":-2}}", false},
      {"", false},
      {"[]", false},
      {"null", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_record(c.text).has_value(), c.reads) << c.text;
}

TEST(JournalRecord, OptionalMembersAndRewriting) {
  // A clock sample without an offset, or with null, reads without one and is written without one.
  for (const char* text : {"{\"record\":\"clock_sample\",\"device_id\":\"d\",\"at_ms\":1,\"monotonic_ms\":2,\"boot_id\":\"b\"}",
                           "{\"record\":\"clock_sample\",\"device_id\":\"d\",\"at_ms\":1,\"wall_offset_minutes\":null,"
                           "\"monotonic_ms\":2,\"boot_id\":\"b\"}"}) {
    auto r = read_record(text);
    ASSERT_TRUE(r.has_value()) << text;
    EXPECT_FALSE(r->get<ClockSample>()->wall_offset_minutes.has_value());
    EXPECT_EQ(*record_json(*r),
              "{\"record\":\"clock_sample\",\"device_id\":\"d\",\"at_ms\":1,\"monotonic_ms\":2,\"boot_id\":\"b\"}");
  }

  // A calibration mark whose clock part is incomplete, repeated or mistyped reads without it.
  const std::string base = "{\"record\":\"calibration_mark\",\"device_id\":\"p\",\"at_ms\":9";
  for (const std::string extra : {",\"wall_offset_minutes\":60,\"monotonic_ms\":5",
                                  ",\"wall_offset_minutes\":60,\"monotonic_ms\":5,\"boot_id\":\"b\",\"boot_id\":\"b\"",
                                  ",\"wall_offset_minutes\":60,\"monotonic_ms\":5,\"boot_id\":null",
                                  ",\"wall_offset_minutes\":60.5,\"monotonic_ms\":5,\"boot_id\":\"b\""}) {
    auto r = read_record(base + extra + "}");
    ASSERT_TRUE(r.has_value()) << extra;
    EXPECT_FALSE(r->get<CalibrationMark>()->clock.has_value()) << extra;
    EXPECT_EQ(*record_json(*r), base + "}");
  }
  auto full = read_record(base + ",\"boot_id\":\"b\",\"monotonic_ms\":5,\"wall_offset_minutes\":-60}");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->get<CalibrationMark>()->clock, (MarkClock{-60, 5, "b"}));

  // An unknown member does not survive a rewrite.
  auto noted = read_record(event_json("\"note\":\"x\",", ",\"actor_id\":\"a\""));
  ASSERT_TRUE(noted.has_value());
  EXPECT_EQ(*record_json(*noted), event_json("", ",\"actor_id\":\"a\""));

  // Texts are escaped so that a record always fits on one line.
  Header h = example_header();
  h.actor_id = "line\nbreak\r\x01/é\"\\";
  auto line = serialize_journal_record(Record{h});
  ASSERT_TRUE(line.ok());
  EXPECT_NE(line->find("\"actor_id\":\"line\\nbreak\\r\\u0001/é\\\"\\\\\"}"), std::string::npos) << *line;
  EXPECT_EQ(line->find('\n'), line->size() - 1);

  // Text that is not UTF-8 will not serialise.
  h.actor_id = "\xff";
  auto bad = serialize_journal_record(Record{h});
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().is<FramingFault::Serialize>());
  EXPECT_EQ(framing_fault_text(bad.error()).rfind("a journal record would not serialize: ", 0), 0u);
}

}  // namespace
}  // namespace pexa_store
