// The four journals' records: what each writer puts in the file and what each reader takes.
#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "store/scan/calibration_inputs.hpp"
#include "store/scan/decisions.hpp"
#include "store/scan/hidden.hpp"
#include "store/scan/screens.hpp"
#include "store/tests/test_files.hpp"

namespace pexa_store::scan {
namespace {

namespace json = pexa_core::json;
using pexa_platform::testing::TempDir;
using pexa_store::testing::slurp;

// A reader over one line's text: the record, or the reader's message.
template <class T, class Reader>
pexa_core::Result<T, std::string> line(std::string_view text, Reader reader) {
  auto r = read_line_as<T>(text, reader);
  if (!r) return pexa_core::err(r.error().message);
  return std::move(r).value();
}

// One line's text and the record it reads as, or the reader's message.
template <class T>
struct LineCase {
  std::string text;
  std::optional<T> record;
  std::string message = "";
};

template <class T, std::size_t N, class Reader>
void check_lines(const LineCase<T> (&cases)[N], Reader reader) {
  for (const auto& c : cases) {
    auto r = line<T>(c.text, reader);
    if (c.record) {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
      EXPECT_EQ(*r, *c.record) << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), c.message) << c.text;
    }
  }
}

// ---- calibration.jsonl ----

TEST(CalibrationJournal, WritesEachArmInItsOrder) {
  TempDir dir;
  const std::vector<OperatorInput> inputs{
      OperatorInput::Typed{"a.jpg", "dev-1", "10:00:05", 5},
      OperatorInput::Picked{"b.jpg", PickedReading{1714557600250, "0042"}, 6},
      OperatorInput::Picked{"c.jpg", std::nullopt, 7},
      OperatorInput::Designated{"d.jpg", 8},
      OperatorInput::Excluded{"b.jpg", -9},
  };
  ASSERT_TRUE(append_inputs(dir.path(), inputs).ok());
  EXPECT_EQ(slurp(dir / "calibration.jsonl"),
            R"({"input":"typed","photo":"a.jpg","device":"dev-1","hh_mm_ss":"10:00:05","at_ms":5})"
            "\n"
            R"({"input":"picked","photo":"b.jpg","decoded":[1714557600250,"0042"],"at_ms":6})"
            "\n"
            R"({"input":"picked","photo":"c.jpg","decoded":null,"at_ms":7})"
            "\n"
            R"({"input":"designated","photo":"d.jpg","at_ms":8})"
            "\n"
            R"({"input":"excluded","photo":"b.jpg","at_ms":-9})"
            "\n");
  auto read = read_inputs(dir.path());
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, inputs);
  // No inputs: nothing is written and no file made.
  TempDir empty;
  ASSERT_TRUE(append_inputs(empty.path(), {}).ok());
  EXPECT_TRUE(std::filesystem::is_empty(empty.path()));
  EXPECT_TRUE(read_inputs(empty.path())->empty());
}

TEST(CalibrationJournal, ReadsLinesStrictly) {
  const LineCase<OperatorInput> cases[] = {
      {R"({"at_ms":3,"photo":"a.jpg","input":"picked","extra":[1]})", OperatorInput::Picked{"a.jpg", std::nullopt, 3}},
      {R"({"input":"picked","photo":"a.jpg","decoded":null,"at_ms":3})", OperatorInput::Picked{"a.jpg", std::nullopt, 3}},
      {R"({"input":"designated","photo":"a.jpg","at_ms":-3,"device":7})", OperatorInput::Designated{"a.jpg", -3}},
      {R"(["excluded","a.jpg",4])", OperatorInput::Excluded{"a.jpg", 4}},
      {R"(["picked","a.jpg",[1,"0042"],4])", OperatorInput::Picked{"a.jpg", PickedReading{1, "0042"}, 4}},
      {R"(["excluded","a.jpg"])", std::nullopt,
       "invalid length 1, expected struct variant OperatorInput::Excluded with 2 elements"},
      {R"(["typed","a.jpg","d","10:00:00"])", std::nullopt,
       "invalid length 3, expected struct variant OperatorInput::Typed with 4 elements"},
      {R"(["picked","a.jpg",4])", std::nullopt,
       "invalid length 2, expected struct variant OperatorInput::Picked with 3 elements"},
      {R"(["designated","a.jpg",4,5])", std::nullopt,
       "invalid length 3, expected struct variant OperatorInput::Designated with 2 elements"},
      {R"({"input":"Typed","photo":"a.jpg","device":"d","hh_mm_ss":"1","at_ms":1})", std::nullopt,
       "unknown variant `Typed`, expected one of `typed`, `picked`, `designated`, `excluded`"},
      {R"({"input":"typed","photo":"a.jpg","hh_mm_ss":"1","at_ms":1})", std::nullopt, "missing field `device`"},
      {R"({"photo":"a.jpg","at_ms":1})", std::nullopt, "missing field `input`"},
      {R"({"input":"designated","photo":"a.jpg","at_ms":1.5})", std::nullopt,
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"input":"designated","photo":"a.jpg","at_ms":1e12})", std::nullopt,
       "invalid type: floating point `1e12`, expected i64"},
      {R"({"input":"designated","photo":"a.jpg","photo":"b.jpg","at_ms":1})", std::nullopt, "duplicate field `photo`"},
      {R"({"input":"picked","photo":"a.jpg","decoded":[1],"at_ms":1})", std::nullopt,
       "invalid length 1, expected a tuple of size 2"},
      {R"("typed")", std::nullopt, "invalid type: string \"typed\", expected internally tagged enum OperatorInput"},
  };
  check_lines(cases, input_from);
}

// ---- screens.jsonl ----

TEST(ScreensJournal, WritesABatchInOneAppendAndReadsItBack) {
  TempDir dir;
  ASSERT_TRUE(append_screens(dir.path(), {}).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "screens.jsonl"));

  const std::vector<ScreenLine> lines{
      ScreenLine::Seen{"0042", "SN 1", 1714557600250, 10},
      ScreenLine::Seen{"0042", "SN 2", 1714557600000, 10},
      ScreenLine::Dismissed{"0042", 11},
  };
  ASSERT_TRUE(append_screens(dir.path(), lines).ok());
  EXPECT_EQ(slurp(dir / "screens.jsonl"),
            R"({"line":"seen","session":"0042","body":"SN 1","shot_at_ms":1714557600250,"at_ms":10})"
            "\n"
            R"({"line":"seen","session":"0042","body":"SN 2","shot_at_ms":1714557600000,"at_ms":10})"
            "\n"
            R"({"line":"dismissed","session":"0042","at_ms":11})"
            "\n");
  EXPECT_EQ(*read_screens(dir.path()), lines);
}

TEST(ScreensJournal, ReadsLinesStrictly) {
  const LineCase<ScreenLine> cases[] = {
      {R"({"line":"seen","session":"0042","body":"B","shot_at_ms":null,"at_ms":1})",
       ScreenLine::Seen{"0042", "B", std::nullopt, 1}},
      {R"({"line":"seen","session":"0042","body":"B","at_ms":1})", ScreenLine::Seen{"0042", "B", std::nullopt, 1}},
      {R"({"session":"0042","line":"dismissed","at_ms":1,"body":"B","shot_at_ms":"x"})",
       ScreenLine::Dismissed{"0042", 1}},
      {R"(["seen","0042","B",5,1])", ScreenLine::Seen{"0042", "B", 5, 1}},
      {R"(["seen","0042","B",1])", std::nullopt,
       "invalid length 3, expected struct variant ScreenLine::Seen with 4 elements"},
      {R"(["dismissed","0042"])", std::nullopt,
       "invalid length 1, expected struct variant ScreenLine::Dismissed with 2 elements"},
      {R"({"line":"Seen","session":"0042","body":"B","at_ms":1})", std::nullopt,
       "unknown variant `Seen`, expected `seen` or `dismissed`"},
      {R"({"line":"seen","session":"0042","at_ms":1})", std::nullopt, "missing field `body`"},
      {R"({"line":"seen","session":"0042","body":"B","shot_at_ms":1.5,"at_ms":1})", std::nullopt,
       "invalid type: floating point `1.5`, expected i64"},
      {"null", std::nullopt, "invalid type: null, expected internally tagged enum ScreenLine"},
  };
  check_lines(cases, screen_line_from);
}

// ---- hidden.jsonl ----

TEST(HiddenJournal, APressIsOneWriteInIdOrderAndTheFoldGoesByPosition) {
  TempDir dir;
  ASSERT_TRUE(append_hidden(dir.path(), hidden_lines({"c.jpg", "a.jpg", "b.jpg"}, true, 100)).ok());
  EXPECT_EQ(slurp(dir / "hidden.jsonl"),
            R"({"photo":"a.jpg","hidden":true,"at_ms":100})"
            "\n"
            R"({"photo":"b.jpg","hidden":true,"at_ms":100})"
            "\n"
            R"({"photo":"c.jpg","hidden":true,"at_ms":100})"
            "\n");
  // Shown again by a line with an earlier instant: position decides.
  ASSERT_TRUE(append_hidden(dir.path(), hidden_lines({"b.jpg"}, false, 5)).ok());
  ASSERT_TRUE(append_hidden(dir.path(), hidden_lines({"c.jpg"}, true, 6)).ok());
  EXPECT_EQ(*read_hidden(dir.path()), (std::set<std::string>{"a.jpg", "c.jpg"}));

  // An empty batch still creates a missing journal and repairs a torn tail.
  TempDir other;
  ASSERT_TRUE(append_hidden(other.path(), {}).ok());
  EXPECT_EQ(slurp(other / "hidden.jsonl"), "");
  pexa_store::testing::put(other / "hidden.jsonl", R"(["z.jpg",true,1])");
  ASSERT_TRUE(append_hidden(other.path(), {}).ok());
  EXPECT_EQ(slurp(other / "hidden.jsonl"), "[\"z.jpg\",true,1]\n");
  EXPECT_EQ(*read_hidden(other.path()), (std::set<std::string>{"z.jpg"}));
}

TEST(HiddenJournal, ReadsLinesStrictly) {
  const LineCase<HiddenLine> cases[] = {
      {R"({"at_ms":1,"hidden":false,"photo":"a.jpg","x":null})", HiddenLine{"a.jpg", false, 1}},
      {R"(["a.jpg",true,-1])", HiddenLine{"a.jpg", true, -1}},
      {R"(["a.jpg",true])", std::nullopt, "invalid length 2, expected struct HiddenLine with 3 elements"},
      {R"(["a.jpg",true,1,2])", std::nullopt, "invalid length 4, expected struct HiddenLine with 3 elements"},
      {R"({"hidden":true})", std::nullopt, "missing field `photo`"},
      {R"({"photo":"a.jpg","at_ms":1})", std::nullopt, "missing field `hidden`"},
      {R"({"photo":"a.jpg","hidden":true,"at_ms":1.0})", std::nullopt,
       "invalid type: floating point `1.0`, expected i64"},
      {R"({"photo":"a.jpg","hidden":true,"at_ms":9223372036854775808})", std::nullopt,
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"photo":"a.jpg","photo":"b.jpg","hidden":true,"at_ms":1})", std::nullopt, "duplicate field `photo`"},
      {R"("a.jpg")", std::nullopt, "invalid type: string \"a.jpg\", expected struct HiddenLine"},
  };
  check_lines(cases, hidden_line_from);
}

// ---- decisions.jsonl ----

SubjectRef person(std::int64_t id) { return SubjectRef::issued(id); }
GroupAnchor group(std::int64_t anchor, std::string field) {
  return GroupAnchor{anchor, *DimensionField::from(std::move(field))};
}

TEST(DecisionsJournal, WritesEachKindOfLine) {
  struct Case {
    Decision d;
    const char* line;
  } cases[] = {
      {{"a.jpg", person(501), {}, std::nullopt, 1714557600250, Decision::Mark::None},
       R"({"photo":"a.jpg","to":{"type":"issued","subject_id":501},"from":[],"at_ms":1714557600250})"},
      {{"b.jpg", Decision::To{}, {}, std::nullopt, 0, Decision::Mark::None},
       R"({"photo":"b.jpg","to":null,"from":[],"at_ms":0})"},
      {{"c.jpg", person(7), {person(7)}, std::nullopt, 3, Decision::Mark::Confirmed},
       R"({"photo":"c.jpg","to":{"type":"issued","subject_id":7},"from":[{"type":"issued","subject_id":7}],"at_ms":3,"confirmed":true})"},
      {{"d.jpg", group(7, "Class"), {}, group(7, "Class"), 4, Decision::Mark::Withdrawn},
       R"({"photo":"d.jpg","to":{"type":"group","anchor":7,"field":"Class"},"from":[],"from_group":{"type":"group","anchor":7,"field":"Class"},"at_ms":4,"withdrawn":true})"},
      {{"e.jpg", SubjectRef::provisional("dev", 12), {person(1), person(2)}, std::nullopt, 5, Decision::Mark::None},
       R"({"photo":"e.jpg","to":{"type":"provisional","device":"dev","seq":12},"from":[{"type":"issued","subject_id":1},{"type":"issued","subject_id":2}],"at_ms":5})"},
  };
  TempDir dir;
  std::vector<Decision> press;
  std::string expected;
  for (const auto& c : cases) {
    EXPECT_EQ(decision_line(c.d), std::string(c.line) + "\n");
    press.push_back(c.d);
    expected += std::string(c.line) + "\n";
  }
  ASSERT_TRUE(append_decisions(dir.path(), press).ok());
  EXPECT_EQ(slurp(dir / "decisions.jsonl"), expected);
  auto read = read_decisions(dir.path());
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(*read, press);
}

TEST(DecisionsJournal, ReadsLinesStrictly) {
  const std::string ok_to = R"("to":{"type":"issued","subject_id":5})";
  const LineCase<Decision> cases[] = {
      {R"({"photo":"a","from":[],"at_ms":1})", Decision{"a", Decision::To{}, {}, std::nullopt, 1}},
      {R"({"photo":"a","to":null,"from":[],"from_group":null,"at_ms":1,"confirmed":false,"x":{}})",
       Decision{"a", Decision::To{}, {}, std::nullopt, 1}},
      {R"({"photo":"a","to":{"anchor":9,"field":"Class"},"from":[],"at_ms":1})",
       Decision{"a", group(9, "Class"), {}, std::nullopt, 1}},
      {R"({"photo":"a","to":{"type":"team","anchor":9,"field":"Class"},"from":[],"at_ms":1})",
       Decision{"a", group(9, "Class"), {}, std::nullopt, 1}},
      {R"({"photo":"a","to":["issued",5],"from":[["provisional","d",2]],"from_group":[9,"Class"],"at_ms":1})",
       Decision{"a", person(5), {SubjectRef::provisional("d", 2)}, group(9, "Class"), 1}},
      {R"({"photo":"a",)" + ok_to + R"(,"from":[],"at_ms":1,"withdrawn":true})",
       Decision{"a", person(5), {}, std::nullopt, 1, Decision::Mark::Withdrawn}},
      {R"({"photo":"a","to":{"anchor":9,"field":"   "},"from":[],"at_ms":1})", std::nullopt,
       "data did not match any variant of untagged enum WireMovedTo"},
      {R"({"photo":"a","to":{"type":"issued"},"from":[],"at_ms":1})", std::nullopt,
       "data did not match any variant of untagged enum WireMovedTo"},
      {R"({"photo":"a","from":[],"from_group":{"anchor":9,"field":"   "},"at_ms":1})", std::nullopt,
       "a dimension field names a dimension"},
      {R"({"photo":"a","from":[],"from_group":{"field":"Class"},"at_ms":1})", std::nullopt, "missing field `anchor`"},
      {R"({"photo":"a","from":[],"from_group":{"anchor":9},"at_ms":1})", std::nullopt, "missing field `field`"},
      {R"({"photo":"a","from":[],"from_group":[9],"at_ms":1})", std::nullopt,
       "invalid length 1, expected struct WireGroup with 2 elements"},
      {R"({"photo":"a","from":null,"at_ms":1})", std::nullopt, "invalid type: null, expected a sequence"},
      {R"({"photo":"a","at_ms":1})", std::nullopt, "missing field `from`"},
      {R"({"from":[],"at_ms":1})", std::nullopt, "missing field `photo`"},
      {R"({"photo":"a","from":[]})", std::nullopt, "missing field `at_ms`"},
      {R"({"photo":"a","from":[],"at_ms":1,"confirmed":null})", std::nullopt,
       "invalid type: null, expected a boolean"},
      {R"({"photo":"a","from":[],"at_ms":1,"confirmed":true,"confirmed":true})", std::nullopt,
       "duplicate field `confirmed`"},
      {R"({"photo":"a","from":[],"at_ms":1,"confirmed":true,"withdrawn":true})", std::nullopt,
       "a decision line is both a confirmation and a withdrawal"},
      {R"({"photo":"a","from":[],"from":[],"at_ms":1})", std::nullopt, "duplicate field `from`"},
      {R"({"photo":"a","from":[],"at_ms":1.5})", std::nullopt, "invalid type: floating point `1.5`, expected i64"},
      {R"(["a",null,[],null,1])", std::nullopt, "invalid type: sequence, expected struct Decision"},
  };
  check_lines(cases, decision_from);
}

TEST(DecisionsJournal, StandingDecisionsTakeEachPhotosLastLineThatDecides) {
  const Decision move_a{"a", person(5), {person(4)}, std::nullopt, 1};
  const Decision withdraw_a{"a", person(5), {person(5)}, std::nullopt, 2, Decision::Mark::Withdrawn};
  const Decision same_b{"b", person(6), {person(6)}, std::nullopt, 3};
  const Decision confirm_c{"c", person(6), {person(6)}, std::nullopt, 4, Decision::Mark::Confirmed};
  const Decision group_d{"d", group(1, "Class"), {}, group(1, "Class"), 5};
  const Decision split_e{"e", Decision::To{}, {}, std::nullopt, 0};
  const Decision move_f{"f", group(1, "Class"), {person(2)}, std::nullopt, 6};
  EXPECT_TRUE(move_a.decides());
  EXPECT_FALSE(withdraw_a.decides());
  EXPECT_FALSE(same_b.decides());
  EXPECT_TRUE(confirm_c.decides());
  EXPECT_FALSE(group_d.decides());
  EXPECT_TRUE(split_e.decides());
  // Its own origin only where nothing else was: a person filed under a group too, a group under
  // another field, and walk-ups by their device and sequence.
  EXPECT_TRUE((Decision{"g", person(6), {person(6)}, group(1, "Class"), 7}.decides()));
  EXPECT_TRUE((Decision{"g", group(1, "Class"), {}, group(1, "Room"), 7}.decides()));
  EXPECT_TRUE((Decision{"g", group(1, "Class"), {person(1)}, group(1, "Class"), 7}.decides()));
  EXPECT_FALSE((Decision{"g", SubjectRef::provisional("d", 2), {SubjectRef::provisional("d", 2)}, std::nullopt, 7}.decides()));
  EXPECT_TRUE((Decision{"g", SubjectRef::provisional("d", 2), {SubjectRef::provisional("e", 2)}, std::nullopt, 7}.decides()));
  EXPECT_TRUE((Decision{"g", person(6), {person(6), person(7)}, std::nullopt, 7}.decides()));
  auto standing = standing_decisions({move_a, withdraw_a, same_b, confirm_c, group_d, split_e, move_f});
  EXPECT_EQ(standing, (std::map<std::string, Decision>{{"c", confirm_c}, {"e", split_e}, {"f", move_f}}));
  // A later move after a withdrawal stands again.
  EXPECT_EQ(standing_decisions({withdraw_a, move_a}).at("a"), move_a);
}

}  // namespace
}  // namespace pexa_store::scan
