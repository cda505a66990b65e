#include "scan/names/view.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pexa_scan::names {
namespace {

using namespace std::string_literals;
using pexa_core::domain::Group;
using pexa_core::roster::GroupDimension;

Listed person(std::int64_t id, std::string given, std::string family, std::vector<Group> groups) {
  return Listed(pexa_core::roster::Subject{id, std::move(given), std::move(family), std::move(groups)});
}

// Two schools each with a class 4A or 5B, a pupil with no class, a walk-up bound to subject 2,
// and a teacher dimension holding one value.
Opened fixture() {
  Opened o;
  o.job = 7;
  o.account = "anna";
  o.pulled_at_ms = 1'700'000'000'000;
  o.listed = {person(1, "Ann", "Lee", {{"Institution", "South"}, {"Group", "4A"}, {"Teacher", "Ms X"}}),
              person(2, "Bo", "Zed", {{"Institution", "South"}, {"Group", "4A"}}),
              person(3, "Zoze", "Vove", {{"Institution", "North"}, {"Group", "5B"}}),
              person(4, "Cy", "", {{"Institution", "North"}})};
  Listed::WalkUp w;
  w.token = "w1";
  w.given_name = "Wal";
  w.family_name = "Kup";
  w.groups = {{"Institution", "South"}, {"Group", "5B"}};
  w.provisional = pexa_core::event::ProvisionalRef{"phone-1", 4};
  w.provider = pexa_core::WireProviderState{pexa_core::WireProviderState::Created{2}};
  o.listed.emplace_back(std::move(w));
  o.dimensions = {GroupDimension{std::nullopt, "Institution", {"North", "South"}},
                  GroupDimension{std::nullopt, "Group", {"4A", "5B"}},
                  GroupDimension{std::nullopt, "Teacher", {"Ms X"}}};
  o.taps[SubjectRef::issued(2)] = {3, 200};
  o.taps[SubjectRef::provisional("phone-1", 4)] = {2, 300};
  o.taps[SubjectRef::provisional("phone-2", 9)] = {3, 400};  // a colleague's walk-up
  o.flags[SubjectRef::issued(2)] = {FlagKind::ReshootRequested};
  o.flags[SubjectRef::provisional("phone-1", 4)] = {FlagKind::Absent, FlagKind::ReshootRequested};
  o.journals.state = JournalsRead::State::Read;
  return o;
}

Asked ask(std::string query = {}, std::vector<dto::GroupDto> within = {},
          dto::SubjectOrderDto order = dto::SubjectOrderDto::GivenName, std::optional<std::string> group_by = {}) {
  return Asked{std::move(query), std::move(within), order, std::move(group_by)};
}

const SubjectRowDto* row(const std::vector<SubjectRowDto>& rows, std::string_view key) {
  for (const auto& r : rows)
    if (r.key == key) return &r;
  return nullptr;
}

std::vector<std::string> keys(const std::vector<SubjectRowDto>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.key);
  return out;
}

TEST(BuildView, NarrowingIsTrimmedNeverRefused) {
  struct Case {
    const char* what;
    std::vector<dto::GroupDto> asked;
    std::vector<dto::GroupDto> within;
    std::string label;
    std::vector<std::string> rows;
  } cases[] = {
      {"nothing asked", {}, {}, "", {"subject:1", "subject:2", "subject:3", "subject:4", "walk-up:w1"}},
      {"a step off its level", {{"Group", "4A"}}, {}, "", {"subject:1", "subject:2", "subject:3", "subject:4", "walk-up:w1"}},
      {"nobody in both", {{"Institution", "North"}, {"Group", "4A"}}, {{"Institution", "North"}}, "North",
       {"subject:3", "subject:4"}},
      {"both kept", {{"Institution", "South"}, {"Group", "4A"}}, {{"Institution", "South"}, {"Group", "4A"}},
       "South \u00b7 4A", {"subject:1", "subject:2"}},
      {"a value gone", {{"Institution", "East"}}, {}, "", {"subject:1", "subject:2", "subject:3", "subject:4", "walk-up:w1"}},
  };
  const Opened names = fixture();
  for (const auto& c : cases) {
    const SubjectsView v = build_view(names, ask({}, c.asked));
    EXPECT_EQ(v.within, c.within) << c.what;
    EXPECT_EQ(v.within_label, c.label) << c.what;
    EXPECT_EQ(keys(v.rows), c.rows) << c.what;
    // A listed card reads as the same person's card among everyone's.
    for (const auto& r : v.rows) EXPECT_EQ(r, *row(v.destinations, r.key)) << c.what << " " << r.key;
    EXPECT_EQ(v.destinations.size(), 5u) << c.what;
    EXPECT_EQ(v.everyone, 5u) << c.what;
  }
}

TEST(BuildView, RowsJoinNamesWithTheirTapsAndFlags) {
  const Opened names = fixture();
  const SubjectsView family = build_view(names, ask({}, {}, dto::SubjectOrderDto::FamilyName));
  EXPECT_EQ(family.arrangement, (std::vector<std::string>{"Institution", "Group"}));
  const SubjectRowDto* vove = row(family.rows, "subject:3");
  ASSERT_TRUE(vove);
  EXPECT_EQ(vove->name, "Vove, Zoze");
  EXPECT_EQ(vove->sort_key, "Vove Zoze");
  EXPECT_EQ(vove->detail, "North \u00b7 5B");
  EXPECT_EQ(vove->taps, 0u);
  EXPECT_EQ(vove->latest_tap_at_ms, std::nullopt);
  EXPECT_EQ(row(family.rows, "subject:4")->name, "Cy");
  EXPECT_EQ(row(family.rows, "subject:4")->sort_key, "Cy");
  // Given name first, a card sorts by the name it draws.
  const SubjectsView given = build_view(names, ask({}, {}, dto::SubjectOrderDto::GivenName));
  EXPECT_EQ(row(given.rows, "subject:3")->name, "Zoze Vove");
  EXPECT_EQ(row(given.rows, "subject:3")->sort_key, "Zoze Vove");

  // The bound walk-up answers to its own reference and to subject 2's: taps summed, the later
  // instant, each flag once and in kind order.
  const SubjectRowDto* walk_up = row(family.rows, "walk-up:w1");
  ASSERT_TRUE(walk_up);
  EXPECT_EQ(walk_up->taps, 5u);
  EXPECT_EQ(walk_up->latest_tap_at_ms, 300);
  EXPECT_EQ(walk_up->flags, (std::vector<dto::FlagKindDto>{dto::FlagKindDto::Absent, dto::FlagKindDto::ReshootRequested}));
  EXPECT_EQ(row(family.rows, "subject:2")->taps, 3u);
  // Only the colleague's walk-up, which no row answers to, is unnamed.
  EXPECT_EQ(family.journals, (JournalsRead{JournalsRead::State::Read, 3}));
}

TEST(BuildView, EveryPersonsTapsAndFlagsWhateverOrderTheyAreListedIn) {
  // Subject 9 is listed twice over (as itself and as a walk-up bound to it); subject 5 is not
  // listed at all, its taps between listed ids.
  const auto walk_up = [] {
    Listed::WalkUp w;
    w.token = "w9";
    w.given_name = "Wal";
    w.family_name = "Kup";
    w.provisional = pexa_core::event::ProvisionalRef{"phone-1", 1};
    w.provider = pexa_core::WireProviderState{pexa_core::WireProviderState::Created{9}};
    return Listed(std::move(w));
  };
  struct Case {
    const char* what;
    std::vector<Listed> listed;
  } cases[] = {
      {"ids ascending", {person(3, "Ann", "Lee", {}), person(7, "Bo", "Zed", {}), person(9, "Cy", "Vove", {}), walk_up()}},
      {"ids descending", {walk_up(), person(9, "Cy", "Vove", {}), person(7, "Bo", "Zed", {}), person(3, "Ann", "Lee", {})}},
      {"the walk-up between", {person(9, "Cy", "Vove", {}), walk_up(), person(3, "Ann", "Lee", {}), person(7, "Bo", "Zed", {})}},
  };
  for (auto& c : cases) {
    Opened names;
    names.job = 7;
    names.listed = std::move(c.listed);
    names.journals.state = JournalsRead::State::Read;
    names.taps[SubjectRef::issued(3)] = {1, 100};
    names.taps[SubjectRef::issued(5)] = {4, 150};
    names.taps[SubjectRef::issued(9)] = {2, 500};
    names.taps[SubjectRef::provisional("phone-1", 1)] = {6, 400};
    names.taps[SubjectRef::provisional("phone-2", 1)] = {1, 50};
    names.flags[SubjectRef::issued(7)] = {FlagKind::EyesClosed};
    names.flags[SubjectRef::issued(9)] = {FlagKind::NeedsReview};
    names.flags[SubjectRef::provisional("phone-1", 1)] = {FlagKind::Absent, FlagKind::NeedsReview};
    const SubjectsView v = build_view(names, ask());
    const auto card = [&](std::string_view key) { return *row(v.destinations, key); };
    EXPECT_EQ(card("subject:3").taps, 1u) << c.what;
    EXPECT_EQ(card("subject:3").latest_tap_at_ms, 100) << c.what;
    EXPECT_EQ(card("subject:7").taps, 0u) << c.what;
    EXPECT_EQ(card("subject:7").latest_tap_at_ms, std::nullopt) << c.what;
    EXPECT_EQ(card("subject:7").flags, (std::vector<dto::FlagKindDto>{dto::FlagKindDto::EyesClosed})) << c.what;
    EXPECT_EQ(card("subject:9").taps, 2u) << c.what;
    EXPECT_EQ(card("subject:9").flags, (std::vector<dto::FlagKindDto>{dto::FlagKindDto::NeedsReview})) << c.what;
    EXPECT_EQ(card("walk-up:w9").taps, 8u) << c.what;
    EXPECT_EQ(card("walk-up:w9").latest_tap_at_ms, 500) << c.what;
    EXPECT_EQ(card("walk-up:w9").flags, (std::vector<dto::FlagKindDto>{dto::FlagKindDto::Absent, dto::FlagKindDto::NeedsReview}))
        << c.what;
    EXPECT_EQ(v.journals, (JournalsRead{JournalsRead::State::Read, 5})) << c.what;
  }
}

TEST(BuildView, AFoundCardReadsAsTheSamePersonsCardAmongEveryone) {
  const Opened names = fixture();
  for (const auto& [query, within] : std::vector<std::pair<std::string, std::vector<dto::GroupDto>>>{
           {"wal", {}}, {"bo", {}}, {"z", {}}, {"a", {{"Institution", "North"}}}, {"k", {{"Institution", "North"}}}}) {
    const SubjectsView v = build_view(names, ask(query, within));
    EXPECT_FALSE(v.rows.empty() && v.elsewhere.empty()) << query;
    for (const auto* found : {&v.rows, &v.elsewhere})
      for (SubjectRowDto r : *found) {
        EXPECT_TRUE(r.rank.has_value()) << query << " " << r.key;
        r.rank.reset();
        EXPECT_EQ(r, *row(v.destinations, r.key)) << query << " " << r.key;
      }
  }
}

TEST(BuildView, QueryRanksHitsAndListsOnesOutsideTheNarrowing) {
  const Opened names = fixture();
  const SubjectsView blank = build_view(names, ask("  \t"));
  EXPECT_EQ(blank.rows.size(), 5u);
  EXPECT_TRUE(blank.elsewhere.empty());
  for (const auto& r : blank.rows) EXPECT_EQ(r.rank, std::nullopt);

  const SubjectsView narrowed = build_view(names, ask("zoze", {{"Institution", "South"}}));
  EXPECT_TRUE(narrowed.rows.empty());
  EXPECT_EQ(keys(narrowed.elsewhere), (std::vector<std::string>{"subject:3"}));
  EXPECT_EQ(narrowed.elsewhere[0].rank, 0u);
  EXPECT_EQ(narrowed.destinations.size(), 5u);

  const SubjectsView nobody = build_view(names, ask("qqq"));
  EXPECT_TRUE(nobody.rows.empty());
  EXPECT_TRUE(nobody.elsewhere.empty());
}

TEST(BuildView, SectionsCarryNulKeysAndKeptGroupCards) {
  const Opened names = fixture();
  const SubjectsView v = build_view(names, ask({}, {}, dto::SubjectOrderDto::GivenName, "Group"));
  EXPECT_EQ(v.group_by, "Group");
  EXPECT_EQ(v.group_scope, "Institution");
  std::vector<std::string> section_keys;
  for (const auto& s : v.sections) section_keys.push_back(s.key);
  EXPECT_EQ(section_keys, (std::vector<std::string>{"value\0"s "4A\0within\0"s "South", "value\0"s "5B\0within\0"s "North",
                                                    "value\0"s "5B\0within\0"s "South", "none"}));
  EXPECT_EQ(v.sections.back().value, std::nullopt);
  EXPECT_EQ(v.sections.back().rows, (std::vector<std::string>{"subject:4"}));
  EXPECT_EQ(v.sections[0].groups, (std::vector<std::string>{"\0group\0"s "group\0"s "4A\0within\0"s "South"}));

  // The query leaves class 4A's people out; its card still gets a section, after those with rows.
  const SubjectsView searched = build_view(names, ask("zoze", {}, dto::SubjectOrderDto::GivenName, "Group"));
  ASSERT_EQ(searched.sections.size(), 3u);
  EXPECT_EQ(searched.sections[0].rows, (std::vector<std::string>{"subject:3"}));
  EXPECT_TRUE(searched.sections[2].rows.empty());
  EXPECT_EQ(searched.sections[2].key, "value\0"s "5B\0within\0"s "South");
  EXPECT_TRUE(searched.sections[1].rows.empty());
  EXPECT_EQ(searched.sections[1].key, "value\0"s "4A\0within\0"s "South");

  // A dimension holding one value cannot section the list.
  const SubjectsView teacher = build_view(names, ask({}, {}, dto::SubjectOrderDto::GivenName, "Teacher"));
  EXPECT_EQ(teacher.group_by, std::nullopt);
  EXPECT_TRUE(teacher.sections.empty());
}

// A pupil in class 6C of no school joins the fixture.
TEST(BuildView, SectionsBySchoolTakeEachClassToItsSchoolAndACardNobodyListedComesFirstWithoutAValue) {
  Opened names = fixture();
  names.listed.push_back(person(9, "Ed", "Orr", {{"Group", "6C"}}));
  names.dimensions[1].values.push_back("6C");
  // Each section as "key | rows | group keys".
  auto shape = [](const SubjectsView& v) {
    std::vector<std::string> out;
    for (const auto& s : v.sections) {
      std::string line = s.key + " |";
      for (const auto& r : s.rows) line += " " + r;
      line += " |";
      for (const auto& g : s.groups) line += " " + g;
      out.push_back(line);
    }
    return out;
  };
  const std::string c4a = "\0group\0group\0"s "4A\0within\0South", c5n = "\0group\0group\0"s "5B\0within\0North",
                    c5s = "\0group\0group\0"s "5B\0within\0South", c6 = "\0group\0group\0"s "6C\0unassigned",
                    teacher = "\0group\0teacher\0"s "Ms X\0within\0South";
  const SubjectsView schools = build_view(names, ask({}, {}, dto::SubjectOrderDto::GivenName, "Institution"));
  EXPECT_EQ(schools.group_by, "Institution");
  EXPECT_EQ(schools.group_scope, std::nullopt);
  EXPECT_EQ(shape(schools), (std::vector<std::string>{"value\0North | subject:3 subject:4 | "s + c5n,
                                                      "value\0South | subject:1 subject:2 walk-up:w1 | "s + c4a + " " + c5s + " " + teacher,
                                                      "none | subject:9 | " + c6}));
  // A query nobody answers leaves only the sections kept cards need: the one without a value first.
  EXPECT_EQ(shape(build_view(names, ask("qqq", {}, dto::SubjectOrderDto::GivenName, "Institution"))),
            (std::vector<std::string>{"none | | " + c6, "value\0North | | "s + c5n,
                                      "value\0South | | "s + c4a + " " + c5s + " " + teacher}));
  EXPECT_EQ(shape(build_view(names, ask("qqq", {}, dto::SubjectOrderDto::GivenName, "Group"))),
            (std::vector<std::string>{"value\0"s "4A\0within\0South | | " + c4a, "value\0"s "5B\0within\0North | | " + c5n,
                                      "value\0"s "5B\0within\0South | | " + c5s, "value\0"s "6C\0unassigned | | " + c6}));
}

TEST(BuildView, GroupVerdictsFollowTheNarrowingsOwnFields) {
  const Opened names = fixture();
  auto verdicts = [&](std::vector<dto::GroupDto> within) {
    std::map<std::string, GroupNarrowed> out;
    for (const auto& g : build_view(names, ask({}, std::move(within))).groups)
      out[g.group.value + "/" + g.group.scope.scope.value] = g.narrowed;
    return out;
  };
  using enum GroupNarrowed;
  EXPECT_EQ(verdicts({}), (std::map<std::string, GroupNarrowed>{{"4A/South", Kept}, {"5B/North", Kept},
                                                                   {"5B/South", Kept}, {"Ms X/South", Kept}}));
  EXPECT_EQ(verdicts({{"Institution", "South"}}),
            (std::map<std::string, GroupNarrowed>{{"4A/South", Kept}, {"5B/North", Hidden}, {"5B/South", Kept},
                                                   {"Ms X/South", Kept}}));
  EXPECT_EQ(verdicts({{"Institution", "South"}, {"Group", "4A"}}),
            (std::map<std::string, GroupNarrowed>{{"4A/South", Kept}, {"5B/North", Hidden}, {"5B/South", Hidden},
                                                   {"Ms X/South", Other}}));
}

// The view's reply text as the page reads it.
nlohmann::ordered_json written_text(const SubjectsView& v) {
  std::string text;
  SubjectsView::write_text(text, v);
  return nlohmann::ordered_json::parse(text);
}

TEST(BuildView, WrittenWithEveryKeyInOrder) {
  Opened names = fixture();
  const nlohmann::ordered_json written = written_text(build_view(names, ask()));
  std::vector<std::string> got;
  for (const auto& [k, _] : written.items()) got.push_back(k);
  EXPECT_EQ(got, (std::vector<std::string>{"job", "query", "within", "withinLabel", "order", "arrangement", "offeredFlags",
                                           "flagsOffer", "menu", "roots", "rows", "groupBy", "groupScope", "groups",
                                           "sections", "elsewhere", "destinations", "everyone", "pulledAtMs", "journals",
                                           "refusal"}));
  EXPECT_EQ(written["offeredFlags"], nlohmann::json::parse(R"(["absent","needs-review","reshoot-requested"])"));
  EXPECT_EQ(written["flagsOffer"]["offer"], "not-offered");
  EXPECT_EQ(written["rows"][3]["latestTapAtMs"], nullptr);
  EXPECT_EQ(written["menu"][0].dump(), R"({"path":[{"field":"Institution","value":"North"}],"deeper":[1],"subjects":2})");

  names.device_id = "desk";
  names.me = OperatorIdentity{"person-1", "Pat"};
  names.studio = 55;
  names.directory_held = true;
  EXPECT_EQ(written_text(build_view(names, ask()))["flagsOffer"].dump(), R"({"offer":"offered"})");

  const SubjectsView refused = empty_opened(9, ask("an", {{"Group", "4A"}}), SubjectsRefusal::NoLogin);
  const auto r = written_text(refused);
  EXPECT_EQ(r["refusal"], "no-login");
  EXPECT_EQ(r["query"], "an");
  EXPECT_EQ(r["within"].dump(), "[]");
  EXPECT_EQ(r["journals"].dump(), R"({"state":"nothing-here"})");
  EXPECT_EQ(r["everyone"], 0);
}

// Names that cannot take a mark say which of what a mark is written with is missing, the first of
// them in the order a mark needs them.
TEST(BuildView, SaysWhyMarksCannotBeMade) {
  struct Case {
    const char* what;
    bool device, studio, directory, me;
    const char* why;
  };
  const Case cases[] = {
      {"no device key", false, true, true, true,
       "Marks can't be made on this computer until it has a device key, which signing in again makes."},
      {"no device key nor directory", false, true, false, false,
       "Marks can't be made on this computer until it has a device key, which signing in again makes."},
      {"names without their studio", true, false, true, true,
       "Marks can't be made on this job because its names do not say which studio it is for; download it again."},
      {"no member directory yet", true, true, false, false,
       "Marks can't be made on this computer until the studio's member list has reached it, which it asks for while "
       "connected."},
      {"a directory without the operator", true, true, true, false,
       "Marks can't be made on this computer because the studio's member list does not name the person signed in."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened names = fixture();
    if (c.device) names.device_id = "desk";
    if (c.studio) names.studio = 55;
    names.directory_held = c.directory;
    if (c.me) names.me = OperatorIdentity{"person-1", "Pat"};
    const auto offer = written_text(build_view(names, ask()))["flagsOffer"];
    EXPECT_EQ(offer["offer"], "not-offered");
    EXPECT_EQ(offer["detail"]["why"], c.why);
  }
}

// The reply's text reads back as the view it was written from, kept after whatever the buffer
// held: escapes, names beyond ASCII, empty fields, sections, searches, refusals, both orders.
TEST(BuildView, TextReadsBackAsTheView) {
  Opened odd = fixture();
  odd.job = -12;
  odd.pulled_at_ms = -1;
  odd.listed.push_back(person(5, "Zo\u00eb \"Jo\"", "M\u00fcller\\Kr\u00f6\t\n\x01", {{"Institution", "S\u00fcd \u00e9cole"}, {"Group", ""}}));
  odd.listed.push_back(person(6, "", "\u674e\u5c0f\u9f99 \U0001F600", {{"Institution", ""}, {"Group", "4A\r\b\f\x1f"}}));
  odd.listed.push_back(person(7, "\u00c5sa", "", {}));
  odd.listed.push_back(person(8, "\u00dcnal", "O'Neil", {{"Group", "5B"}}));
  odd.dimensions[0].values.push_back("S\u00fcd \u00e9cole");
  odd.dimensions[1].values.push_back("4A\r\b\f\x1f");
  odd.taps[SubjectRef::issued(5)] = {4'294'967'295u, 9'007'199'254'740'993};
  odd.flags[SubjectRef::issued(6)] = {FlagKind::Absent, FlagKind::NeedsReview, FlagKind::EyesClosed};
  Opened offered = fixture();
  offered.device_id = "desk";
  offered.me = OperatorIdentity{"person-1", "Pat"};
  offered.studio = 55;
  offered.directory_held = true;
  offered.journals.state = JournalsRead::State::CouldNotBeRead;
  Opened unread = fixture();
  unread.journals.state = JournalsRead::State::NothingHere;
  const auto family = dto::SubjectOrderDto::FamilyName;
  const auto given = dto::SubjectOrderDto::GivenName;
  struct Case {
    const char* what;
    SubjectsView view;
  };
  const Case cases[] = {
      {"everyone, given name first", build_view(odd, ask())},
      {"everyone, family name first", build_view(odd, ask({}, {}, family))},
      {"sections by class within schools", build_view(odd, ask({}, {}, given, "Group"))},
      {"sections by school", build_view(odd, ask({}, {}, family, "Institution"))},
      {"narrowed and sectioned", build_view(odd, ask({}, {{"Institution", "South"}}, given, "Group"))},
      {"a search with hits inside and out", build_view(odd, ask("zo\u00eb", {{"Institution", "South"}}, family))},
      {"a search finding nobody", build_view(odd, ask("qqq\"\\", {}, given, "Group"))},
      {"a query of spaces", build_view(odd, ask(" \t", {}, family))},
      {"marks offered, journals unread", build_view(offered, ask({}, {}, given, "Nowhere"))},
      {"nothing beside the roster", build_view(unread, ask("a"))},
      {"a refusal", empty_opened(9, ask("an\u00e9\n", {{"Group", "4A"}}, family, "Group"), SubjectsRefusal::NotHere)},
      {"a refusal without a question", empty_opened(0, ask(), SubjectsRefusal::NobodyOnThisJob)},
      {"nothing at all", SubjectsView{}},
  };
  const auto rows_read = [](const nlohmann::ordered_json& rows, const std::vector<SubjectRowDto>& want) {
    std::vector<std::string> got, wanted;
    for (const auto& r : rows) got.push_back(r.dump());
    for (const auto& r : want) {
      nlohmann::ordered_json j = {{"key", r.key}, {"name", r.name}, {"sortKey", r.sort_key}, {"detail", r.detail}, {"taps", r.taps}};
      j["latestTapAtMs"] = r.latest_tap_at_ms ? nlohmann::ordered_json(*r.latest_tap_at_ms) : nlohmann::ordered_json(nullptr);
      j["flags"] = nlohmann::ordered_json::array();
      for (const auto f : r.flags) j["flags"].push_back(Wire<dto::FlagKindDto>::tag(f));
      j["rank"] = r.rank ? nlohmann::ordered_json(*r.rank) : nlohmann::ordered_json(nullptr);
      wanted.push_back(j.dump());
    }
    return got == wanted;
  };
  for (const auto& c : cases) {
    std::string text = "kept ";
    SubjectsView::write_text(text, c.view);
    ASSERT_EQ(text.substr(0, 5), "kept ") << c.what;
    const auto r = nlohmann::ordered_json::parse(text.substr(5));
    const SubjectsView& v = c.view;
    EXPECT_EQ(r["job"], v.job) << c.what;
    EXPECT_EQ(r["query"], v.query) << c.what;
    EXPECT_EQ(r["withinLabel"], v.within_label) << c.what;
    EXPECT_EQ(r["arrangement"], v.arrangement) << c.what;
    EXPECT_EQ(r["everyone"], v.everyone) << c.what;
    EXPECT_EQ(r["pulledAtMs"], v.pulled_at_ms) << c.what;
    EXPECT_TRUE(rows_read(r["rows"], v.rows)) << c.what;
    EXPECT_TRUE(rows_read(r["elsewhere"], v.elsewhere)) << c.what;
    EXPECT_TRUE(rows_read(r["destinations"], v.destinations)) << c.what;
    ASSERT_EQ(r["sections"].size(), v.sections.size()) << c.what;
    for (std::size_t i = 0; i < v.sections.size(); ++i) {
      const auto& s = r["sections"][i];
      EXPECT_EQ(s["key"], v.sections[i].key) << c.what;
      EXPECT_EQ(s["value"], v.sections[i].value ? nlohmann::ordered_json(*v.sections[i].value) : nlohmann::ordered_json(nullptr)) << c.what;
      EXPECT_EQ(s["rows"], v.sections[i].rows) << c.what;
      EXPECT_EQ(s["groups"], v.sections[i].groups) << c.what;
    }
    ASSERT_EQ(r["groups"].size(), v.groups.size()) << c.what;
    for (std::size_t i = 0; i < v.groups.size(); ++i) {
      const auto& g = r["groups"][i]["group"];
      EXPECT_EQ(g["key"], v.groups[i].group.key) << c.what;
      EXPECT_EQ(g["value"], v.groups[i].group.value) << c.what;
      EXPECT_EQ(g["dimension"], v.groups[i].group.dimension) << c.what;
    }
    ASSERT_EQ(r["menu"].size(), v.menu.size()) << c.what;
    for (std::size_t i = 0; i < v.menu.size(); ++i) {
      ASSERT_EQ(r["menu"][i]["path"].size(), v.menu[i].path.size()) << c.what;
      for (std::size_t k = 0; k < v.menu[i].path.size(); ++k)
        EXPECT_EQ(r["menu"][i]["path"][k]["value"], v.menu[i].path[k].value) << c.what;
    }
  }
}

TEST(HeldLookups, ReferencesAndRowKeys) {
  Opened names = fixture();
  Listed::WalkUp untapped;
  untapped.token = "w2";
  names.listed.emplace_back(untapped);
  EXPECT_EQ(reference_of(names, "subject:2"), SubjectRef::issued(2));
  EXPECT_EQ(reference_of(names, "SUBJECT:2"), std::nullopt);
  EXPECT_EQ(reference_of(names, "walk-up:w1"), SubjectRef::provisional("phone-1", 4));
  EXPECT_EQ(reference_of(names, "walk-up:w2"), std::nullopt);
  const auto keys = row_keys_by_reference(names);
  EXPECT_EQ(keys.at(SubjectRef::provisional("phone-1", 4)), "walk-up:w1");
  EXPECT_EQ(keys.at(SubjectRef::issued(2)), "walk-up:w1");  // the later row wins
  EXPECT_EQ(keys.at(SubjectRef::issued(1)), "subject:1");
}

}  // namespace
}  // namespace pexa_scan::names
