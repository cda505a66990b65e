#include "store/walkup/walkup_records.hpp"

#include <gtest/gtest.h>

namespace pexa_store {
namespace {

namespace json = pexa_core::json;
using PS = WireProviderState;

json::Value parsed(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return *v;
}

template <class T>
std::optional<T> read_or_none(json::Read<T> r) {
  if (!r) return std::nullopt;
  return std::move(r).value();
}

TEST(WalkUpProviderState, ReadsEachArmInEitherFormAndRefusesBrokenOnes) {
  const WireRefusalRun three_no_reply{RefusalClass::NoReply, 3};
  struct Case {
    std::string text;
    std::optional<PS> want;
  } cases[] = {
      {R"({"state":"unsent"})", PS{PS::Unsent{}}},
      {R"({"state":"created","subject_id":42,"at_ms":5})", PS{PS::Created{42}}},
      {R"({"at_ms":7,"refused":null,"state":"sent"})", PS{PS::Sent{7, std::nullopt}}},
      {R"({"state":"sent","at_ms":7,"refused":{"class":"no_reply","consecutive":3}})", PS{PS::Sent{7, three_no_reply}}},
      {R"({"state":"awaiting_credential","subject_id":-4,"at_ms":1,"refused":null})",
       PS{PS::AwaitingCredential{-4, 1, std::nullopt}}},
      {R"({"state":"refused","subject_id":1})", PS{PS::Refused{}}},
      {R"(["created",42])", PS{PS::Created{42}}},
      {R"(["sent",7,["declined",1]])", PS{PS::Sent{7, WireRefusalRun{RefusalClass::Declined, 1}}}},
      {R"(["refused"])", PS{PS::Refused{}}},
      // Refused readings.
      {R"({"state":"sent","at_ms":7})", std::nullopt},          // refused missing
      {R"({"state":"Sent","at_ms":7,"refused":null})", std::nullopt},  // tags are lower case
      {R"({"subject_id":42})", std::nullopt},                   // no tag
      {R"({"state":"created","state":"created","subject_id":1})", std::nullopt},
      {R"({"state":3})", std::nullopt},
      {R"({"state":"created","subject_id":1,"subject_id":2})", std::nullopt},
      {R"({"state":"created","subject_id":1.0})", std::nullopt},
      {R"({"state":"created","subject_id":9223372036854775808})", std::nullopt},
      {R"(["sent",7])", std::nullopt},                          // too few
      {R"(["created"])", std::nullopt},
      {R"(["created",1,2])", std::nullopt},                     // too many
      {R"([])", std::nullopt},
      {R"(null)", std::nullopt},
      {R"("created")", std::nullopt},
      {R"({"state":"sent","at_ms":7,"refused":{"class":"no_reply","consecutive":0}})", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_or_none(read_provider_state(parsed(c.text))), c.want) << c.text;
  }
}

TEST(WalkUpProviderState, UnknownArmListsTheFiveNames) {
  auto r = read_provider_state(parsed(R"({"state":"lost"})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "unknown variant `lost`, expected one of `unsent`, `sent`, `awaiting_credential`, `created`, `refused`");
}

TEST(WalkUpRefusalRun, ReadsClassAndNonzeroCount) {
  struct Case {
    std::string text;
    std::optional<WireRefusalRun> want;
  } cases[] = {
      {R"({"class":"rate_limited","consecutive":4294967295})", WireRefusalRun{RefusalClass::RateLimited, 4294967295u}},
      {R"({"consecutive":2,"note":[1],"class":"unavailable"})", WireRefusalRun{RefusalClass::Unavailable, 2}},
      {R"(["no_reply",3])", WireRefusalRun{RefusalClass::NoReply, 3}},
      {R"({"class":"no_reply","consecutive":0})", std::nullopt},
      {R"({"class":"no_reply","consecutive":-1})", std::nullopt},
      {R"({"class":"no_reply","consecutive":4294967296})", std::nullopt},
      {R"({"class":"No_reply","consecutive":1})", std::nullopt},
      {R"({"class":"no_reply"})", std::nullopt},
      {R"({"class":"no_reply","class":"no_reply","consecutive":1})", std::nullopt},
      {R"(["no_reply"])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_or_none(read_refusal_run(parsed(c.text))), c.want) << c.text;
  auto bad = read_refusal_class(parsed(R"("slow")"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message,
            "unknown variant `slow`, expected one of `rate_limited`, `unavailable`, `no_reply`, `declined`");
}

constexpr const char* kRow =
    R"({"key":"k1","given_name":"","family_name":"","groups":[],"created_at_ms":-5,"provisional":null,)"
    R"("provider":{"state":"unsent"}})";

TEST(WalkUpRow, ReadsBothFormsKeepingValuesAsStored) {
  auto row = read_walk_up(parsed(kRow));
  ASSERT_TRUE(row) << row.error().text();
  EXPECT_EQ(row->key, "k1");
  EXPECT_EQ(row->given_name, "");
  EXPECT_FALSE(row->provisional);
  EXPECT_EQ(row->created_at_ms, -5);

  auto arr = read_walk_up(parsed(
      R"(["k2"," Ada ","Byron",[{"field":"Class","value":" 4B "},["House","Red"]],7,["phone-1",18],["created",99]])"));
  ASSERT_TRUE(arr) << arr.error().text();
  EXPECT_EQ(arr->given_name, " Ada ");  // rows are not trimmed
  ASSERT_EQ(arr->groups.size(), 2u);
  EXPECT_EQ(arr->groups[0].value, " 4B ");
  EXPECT_EQ(arr->groups[1].field, "House");
  EXPECT_EQ(arr->provisional, (pexa_core::event::ProvisionalRef{"phone-1", 18}));
  EXPECT_EQ(arr->provider, PS{PS::Created{99}});

  auto extra = read_walk_up(parsed(
      R"({"note":{"x":1},"key":"k3","given_name":"a","family_name":"b","groups":[],"created_at_ms":1,)"
      R"("provisional":{"seq":0,"device":"d","extra":true},"provider":{"state":"refused"},"note":2})"));
  ASSERT_TRUE(extra) << extra.error().text();
  EXPECT_EQ(extra->provisional, (pexa_core::event::ProvisionalRef{"d", 0}));
}

TEST(WalkUpRow, RefusesBrokenRecords) {
  const std::string tail = R"(,"provider":{"state":"unsent"}})";
  const std::string head = R"({"key":"k","given_name":"a","family_name":"b","groups":[],"created_at_ms":1)";
  const std::string cases[] = {
      head + tail,                                                     // provisional missing
      head + R"(,"provisional":null})",                                // provider missing
      head + R"(,"provisional":{"device":"d","seq":-1})" + tail,       // negative seq
      head + R"(,"provisional":{"device":"d","seq":1.5})" + tail,
      head + R"(,"provisional":{"device":"d"})" + tail,
      head + R"(,"provisional":["d",1,2])" + tail,
      head + R"(,"provisional":null,"provider":null})",
      R"({"key":"k","key":"k","given_name":"a","family_name":"b","groups":[],"created_at_ms":1,"provisional":null)" +
          tail,
      R"({"key":"k","given_name":"a","family_name":"b","groups":[],"created_at_ms":1.5,"provisional":null)" + tail,
      R"({"key":"k","given_name":"a","family_name":"b","groups":null,"created_at_ms":1,"provisional":null)" + tail,
      R"({"key":"k","given_name":"a","family_name":"b","groups":[{"field":"f"}],"created_at_ms":1,"provisional":null)" +
          tail,
      R"({"key":7,"given_name":"a","family_name":"b","groups":[],"created_at_ms":1,"provisional":null)" + tail,
      R"(["k","a","b",[],1,null])",  // six values
      R"(["k","a","b",[],1,null,{"state":"unsent"},0])",
  };
  for (const auto& text : cases) EXPECT_FALSE(read_walk_up(parsed(text))) << text;
}

TEST(WalkUpRow, FirstMissingKeyInDeclaredOrderIsNamed) {
  auto r = read_walk_up(parsed(R"({"key":"k","groups":[]})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "missing field `given_name`");
}

// ---- Edits ----

std::optional<WireEdit> edit_of(const std::string& text) { return read_or_none(read_edit(parsed(text))); }

constexpr const char* kAmend = R"({"given_name":"N","family_name":null,"groups":[]})";

std::string pending_with(const std::string& state) {
  return std::string(R"({"target":{"kind":"subject","subject_id":7},"answered":[],"pending":{"amendment":)") +
         kAmend + R"(,"saved":0,"made_at_ms":-3,"state":)" + state + "}}";
}

TEST(WalkUpEdit, ReadingRules) {
  const std::string answered_only =
      std::string(R"({"target":{"kind":"walk_up","key":"w"},"answered":[{"amendment":)") + kAmend +
      R"(,"saved":2,"at_ms":0}],"pending":null})";
  struct Case {
    std::string name;
    std::string text;
    bool reads;
  } cases[] = {
      {"pending null", answered_only, true},
      {"pending key missing",
       std::string(R"({"target":{"kind":"walk_up","key":"w"},"answered":[]})"), false},
      {"array form", std::string(R"([["subject",7],[[)") + kAmend + R"(,1,5]],null])", true},
      {"pending as three values", std::string(R"([["subject",7],[],[)") + kAmend + R"(,0,1]])", false},
      {"pending state tag only", pending_with(R"({"state":"pending"})"), false},
      {"pending state all null",
       pending_with(R"({"attempted_at_ms":null,"refused":null,"refused_token_expires_at_ms":null,"state":"pending"})"),
       true},
      {"pending state array", pending_with(R"(["pending",4,["declined",2],null])"), true},
      {"refused with keys", pending_with(R"({"state":"refused","attempted_at_ms":"x","note":1})"), true},
      {"refused array with more", pending_with(R"(["refused",1])"), false},
      {"refused array", pending_with(R"(["refused"])"), true},
      {"state tag twice same", pending_with(R"({"state":"refused","state":"refused"})"), false},
      {"state tag unknown", pending_with(R"({"state":"waiting"})"), false},
      {"amendment without groups",
       R"({"target":{"kind":"subject","subject_id":7},"answered":[{"amendment":{"given_name":"a","family_name":null},"saved":0,"at_ms":0}],"pending":null})",
       false},
      {"subject id 1.0", R"({"target":{"kind":"subject","subject_id":1.0},"answered":[],"pending":null})", false},
      {"negative subject id", R"({"target":{"kind":"subject","subject_id":-1},"answered":[],"pending":null})", true},
      {"saved -1",
       std::string(R"({"target":{"kind":"subject","subject_id":7},"answered":[{"amendment":)") + kAmend +
           R"(,"saved":-1,"at_ms":0}],"pending":null})",
       false},
      {"kind in capitals", R"({"target":{"kind":"Subject","subject_id":7},"answered":[],"pending":null})", false},
      {"kind twice", R"({"target":{"kind":"subject","kind":"subject","subject_id":7},"answered":[],"pending":null})",
       false},
      {"kind not a string", R"({"target":{"kind":1,"subject_id":7},"answered":[],"pending":null})", false},
      {"target empty array", R"({"target":[],"answered":[],"pending":null})", false},
      {"target null", R"({"target":null,"answered":[],"pending":null})", false},
      {"answered null", R"({"target":["subject",7],"answered":null,"pending":null})", false},
      {"extra keys everywhere",
       R"({"note":1,"target":{"note":1,"kind":"walk_up","key":"w"},"answered":[{"note":[],"amendment":{"note":0,"given_name":null,"family_name":"F","groups":[{"note":0,"field":"f","value":null}]},"saved":0,"at_ms":0}],"pending":null,"note":2})",
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(edit_of(c.text).has_value(), c.reads) << c.name;
}

TEST(WalkUpEdit, ArrayFormReadsLikeObjectForm) {
  auto object = edit_of(std::string(R"({"target":{"kind":"subject","subject_id":7},"answered":[{"amendment":)") +
                        kAmend + R"(,"saved":1,"at_ms":5}],"pending":null})");
  auto array = edit_of(R"([["subject",7],[[["N",null,[]],1,5]],null])");
  ASSERT_TRUE(object && array);
  EXPECT_EQ(*object, *array);
  auto state = edit_of(pending_with(R"(["pending",4,["declined",2],null])"));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->pending->state,
            (WireEditState{WireEditState::Pending{4, WireRefusalRun{RefusalClass::Declined, 2}, std::nullopt}}));
}

TEST(WalkUpEdit, OpenedFormTrimsNamesAndValuesAndKeepsTheLaterGroupEntry) {
  WireAmendment wire;
  wire.given_name = "  ";
  wire.family_name = "\u00a0Byron\u3000";
  wire.groups = {{"Class", std::string("4A")}, {"House", std::string("  ")}, {"Class", std::string(" 4B ")},
                 {" Sport ", std::nullopt}};
  const Amendment a = opened_amendment(wire);
  EXPECT_EQ(a.given_name, std::optional<std::string>(""));
  EXPECT_EQ(a.family_name, std::optional<std::string>("Byron"));
  const std::map<std::string, std::optional<std::string>> want = {
      {" Sport ", std::nullopt}, {"Class", "4B"}, {"House", std::nullopt}};
  EXPECT_EQ(a.groups, want);
  EXPECT_FALSE(a.empty());

  WireAmendment only_null_group;
  only_null_group.groups = {{"f", std::nullopt}};
  EXPECT_EQ(opened_amendment(only_null_group).groups.size(), 1u);
  EXPECT_TRUE(opened_amendment(WireAmendment{}).empty());
}

TEST(WalkUpEdit, SamePersonNeedsTheSameArmAndValue) {
  const WireEditTarget subject7{WireEditTarget::Subject{7}};
  const WireEditTarget key7{WireEditTarget::WalkUp{"7"}};
  EXPECT_FALSE(same_person(subject7, key7));
  EXPECT_TRUE(same_person(subject7, WireEditTarget{WireEditTarget::Subject{7}}));
  EXPECT_FALSE(same_person(WireEditTarget{WireEditTarget::WalkUp{"ab"}}, WireEditTarget{WireEditTarget::WalkUp{"AB"}}));
  EXPECT_TRUE(same_person(key7, WireEditTarget{WireEditTarget::WalkUp{"7"}}));
}

}  // namespace
}  // namespace pexa_store
