#include "store/walkup/walkup_annex.hpp"

#include <gtest/gtest.h>

#include "store/walkup/tests/annex_sealer.hpp"

namespace pexa_store {
namespace {

using namespace annex_testing;
using PS = WireProviderState;
using pexa_core::json::compact;

std::string outcome(const pexa_core::Result<WalkUpAnnex, WalkUpAnnexFault>& r) {
  return r ? std::string("opened") : r.error().sentence();
}

std::size_t arm_of(const pexa_core::Result<WalkUpAnnex, WalkUpAnnexFault>& r) {
  return r ? std::size_t(-1) : r.error().arm.index();
}

Annex two_rows() {
  Annex a;
  a.rows = Ordered::array({row("a", created(501), provisional("phone-1", 4)), row("b", sent(3))});
  return a;
}

TEST(WalkUpAnnex, OpensVersion4WithRowsAndOpenedEdits) {
  Annex a = two_rows();
  a.saves = 3;
  a.edits = Ordered::array(
      {edit(subject_target(7), Ordered::array({answered(amendment("  Jo "), 2)})),
       edit(walk_up_target("7"), Ordered::array(), waiting(amendment(nullptr, nullptr, Ordered::array({
                                                                        Ordered{{"field", "Class"}, {"value", " 4A"}},
                                                                        Ordered{{"field", "Class"}, {"value", "4B "}},
                                                                    })),
                                                          0)),
       edit(walk_up_target("nobody"), Ordered::array({answered(amendment(nullptr, "X"), 0)}))});
  a.refused = 999;  // read, never compared
  auto opened = open_walkup_annex(kAnnexKey, "studio", 12, a.sealed());
  ASSERT_TRUE(opened) << outcome(opened);
  EXPECT_EQ(opened->account, "studio");
  EXPECT_EQ(opened->job, 12);
  EXPECT_EQ(opened->saves, 3u);
  ASSERT_EQ(opened->rows.size(), 2u);
  EXPECT_EQ(opened->rows[0].key, "a");
  EXPECT_EQ(opened->rows[0].provider, PS{PS::Created{501}});
  EXPECT_EQ(opened->rows[0].provisional, (pexa_core::event::ProvisionalRef{"phone-1", 4}));
  EXPECT_EQ(opened->rows[1].provider, (PS{PS::Sent{3, std::nullopt}}));
  ASSERT_EQ(opened->edits.size(), 3u);
  EXPECT_EQ(opened->edits[0].answered[0].amendment.given_name, std::optional<std::string>("Jo"));
  const std::map<std::string, std::optional<std::string>> groups = {{"Class", "4B"}};
  EXPECT_EQ(opened->edits[1].pending->amendment.groups, groups);
}

TEST(WalkUpAnnex, Version3ReadsRowsOnly) {
  Annex a = two_rows();
  a.version = 3;
  const std::string preamble = compact(a.preamble());
  // A version 3 body that happens to carry edits and saves skips them.
  const std::string body =
      compact(Ordered{{"rows", a.rows}, {"edits", Ordered::array({7})}, {"saves", "many"}});
  auto opened = open_walkup_annex(kAnnexKey, "studio", 12, seal_text(preamble, body));
  ASSERT_TRUE(opened) << outcome(opened);
  EXPECT_EQ(opened->rows.size(), 2u);
  EXPECT_TRUE(opened->edits.empty());
  EXPECT_EQ(opened->saves, 0u);

  // The array form of both bodies.
  EXPECT_TRUE(open_walkup_annex(kAnnexKey, "studio", 12, seal_text(preamble, compact(Ordered::array({a.rows})))));
  Annex four = two_rows();
  EXPECT_TRUE(open_walkup_annex(kAnnexKey, "studio", 12,
                                seal_text(compact(four.preamble()), compact(Ordered::array({four.rows, Ordered::array(), 0})))));
  EXPECT_EQ(arm_of(open_walkup_annex(kAnnexKey, "studio", 12,
                                     seal_text(compact(four.preamble()), compact(Ordered::array({four.rows, Ordered::array()}))))),
            10u);
}

// One row per fault arm, in the arms' order.
TEST(WalkUpAnnex, EveryFaultArmWithItsWords) {
  const std::string good = two_rows().sealed();
  const std::string line = good.substr(0, good.find('\n'));

  Annex other_job = two_rows();
  other_job.job = 13;
  const std::string other_job_bad_nonce = seal_text(
      [&] {
        Ordered p = other_job.preamble();
        p["nonce"] = "AAAA";
        return compact(p);
      }(),
      compact(other_job.body()));

  Annex zero_nonce = two_rows();
  Annex short_nonce = two_rows();
  Ordered short_p = short_nonce.preamble();
  short_p["nonce"] = std::string(24, 'A');

  Annex row_without_key = two_rows();
  row_without_key.rows[1]["key"] = "";
  Annex counts = two_rows();
  counts.claimed_unanswered = 2;
  counts.claimed_rows = 2;
  Annex edit_without_key = two_rows();
  edit_without_key.edits = Ordered::array({edit(walk_up_target(""), Ordered::array({answered(amendment("x"), 0)}))});
  Annex no_change = two_rows();
  no_change.edits = Ordered::array({edit(subject_target(1), Ordered::array())});
  Annex past = two_rows();
  past.saves = 3;
  past.edits = Ordered::array({edit(subject_target(1), Ordered::array({answered(amendment("x"), 2)}), waiting(amendment("y"), 3))});
  Annex twice = two_rows();
  twice.edits = Ordered::array({edit(walk_up_target("w"), Ordered::array({answered(amendment("x"), 0)})),
                                edit(walk_up_target("w"), Ordered::array(), waiting(amendment("y"), 0))});
  Annex key_twice = two_rows();
  key_twice.rows.push_back(row("a", refused()));

  Annex body_unreadable = two_rows();
  body_unreadable.rows[0].erase("provider");

  struct Case {
    std::string name;
    std::string doc;
    std::size_t arm;
    std::string sentence;
    RosterKey key = kAnnexKey;
  } cases[] = {
      {"zero key", good, 0, "the walk-up annex key is all zero", filled_key(0)},
      {"zero nonce", zero_nonce.sealed(kAnnexKey, filled_nonce(0)), 1, "the walk-up annex nonce is all zero"},
      {"no line feed", line, 2, "the walk-up annex has no preamble line"},
      {"only white space after the preamble", line + "\n \t\r\f\n\n", 2, "the walk-up annex has no preamble line"},
      {"empty preamble", "\n" + good, 3,
       "the walk-up annex preamble would not parse: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 0"},
      {"wrong format", seal_text(R"({"format":"pexa.roster-cache","version":9})", "{}"), 4,
       "the walk-up annex claims format pexa.roster-cache, not pexa.walk-up-annex"},
      {"wrong version", seal_text(R"({"format":"pexa.walk-up-annex","version":5})", "{}"), 5,
       "the walk-up annex is version 5; this build reads 3 to 4"},
      {"short nonce", seal_text(compact(short_p), compact(short_nonce.body())), 6,
       "the walk-up annex nonce is unusable: 18 bytes, not 24"},
      {"other job, nonce broken too", other_job_bad_nonce, 7,
       "the walk-up annex holds account studio's job 13, which was not the one asked for"},
      {"space before the body", line + "\n " + good.substr(line.size() + 1), 8,
       "the walk-up annex body is not base64: Invalid symbol 32, offset 0."},
      {"another key", good, 9, "the walk-up annex was not sealed under this key", filled_key(0x5b)},
      {"row without provider", body_unreadable.sealed(), 10,
       "the sealed walk-up annex would not parse at line 1 column 179"},
      {"row without key", row_without_key.sealed(), 11, "walk-up annex row 1 carries no key"},
      {"counts", counts.sealed(), 12,
       "the walk-up annex claims 2 rows, 2 unanswered and 0 edits; its body holds 2, 1 and 0"},
      {"edit without key", edit_without_key.sealed(), 13, "walk-up annex edit 0 names a walk-up by no key"},
      {"edit without change", no_change.sealed(), 14, "walk-up annex edit 0 holds no change"},
      {"saved past saves", past.sealed(), 15,
       "walk-up annex edit 0 was saved at a place the count of saves has not reached"},
      {"person edited twice", twice.sealed(), 16, "walk-up annex edit 1 changes the person edit 0 already does"},
      {"key repeated", key_twice.sealed(), 17, "walk-up annex row 2 carries the key row 0 already does"},
  };
  for (const auto& c : cases) {
    auto r = open_walkup_annex(c.key, "studio", 12, c.doc);
    EXPECT_EQ(arm_of(r), c.arm) << c.name;
    EXPECT_EQ(outcome(r), c.sentence) << c.name;
  }
}

TEST(WalkUpAnnex, CountsDisagreeCarriesAllSixNumbers) {
  Annex a;
  a.rows = Ordered::array({row("a", created(1)), row("b", unsent())});
  a.claimed_unanswered = 2;
  auto r = open_walkup_annex(kAnnexKey, "studio", 12, a.sealed());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (WalkUpAnnexFault{annex_fault::CountsDisagree{2, 2, 0, 2, 1, 0}}));
  EXPECT_EQ(r.error().sentence(), "the walk-up annex claims 2 rows, 2 unanswered and 0 edits; its body holds 2, 1 and 0");

  a.claimed_unanswered.reset();
  a.claimed_edits = 1;
  EXPECT_EQ(open_walkup_annex(kAnnexKey, "studio", 12, a.sealed()).error(),
            (WalkUpAnnexFault{annex_fault::CountsDisagree{2, 1, 1, 2, 1, 0}}));
}

TEST(WalkUpAnnex, PreambleShapes) {
  Annex v3 = two_rows();
  v3.version = 3;
  Ordered v3_with_edits = v3.preamble();
  v3_with_edits["edits"] = 0;
  Annex v4 = two_rows();
  Ordered v4_without_edits = v4.preamble();
  v4_without_edits.erase("edits");
  Ordered v4_extra = v4.preamble();
  v4_extra["note"] = 1;
  Ordered v4_negative_job = v4.preamble();
  v4_negative_job["job"] = -12;
  struct Case {
    std::string name;
    std::string preamble;
    std::string sentence;
  } cases[] = {
      {"version 3 with edits", compact(v3_with_edits),
       "the walk-up annex preamble would not parse: unknown field `edits`, expected one of `format`, `version`, "
       "`account`, `job`, `rows`, `unanswered`, `refused`, `nonce` at line 1 column 160"},
      {"version 4 without edits", compact(v4_without_edits),
       "the walk-up annex preamble would not parse: missing field `edits` at line 1 column 150"},
      {"extra key", compact(v4_extra), ""},
      {"array of more than two", R"(["pexa.walk-up-annex",4,"studio"])", ""},
      {"array of format and version", R"(["pexa.walk-up-annex",4])", ""},
      {"trailing characters", compact(v4.preamble()) + "x", ""},
  };
  for (const auto& c : cases) {
    auto r = open_walkup_annex(kAnnexKey, "studio", 12, seal_text(c.preamble, compact(v4.body())));
    EXPECT_EQ(arm_of(r), 3u) << c.name << ": " << outcome(r);
    if (!c.sentence.empty()) {
      EXPECT_EQ(outcome(r), c.sentence) << c.name;
    }
  }
  v4.job = -12;
  EXPECT_EQ(outcome(open_walkup_annex(kAnnexKey, "studio", 12, v4.sealed())),
            "the walk-up annex holds account studio's job -12, which was not the one asked for");
}

TEST(WalkUpAnnex, OrderOfTheBodyChecks) {
  // Repeated keys and an edit without change: the edit is judged first.
  Annex a = two_rows();
  a.rows.push_back(row("a", refused()));
  a.edits = Ordered::array({edit(subject_target(1), Ordered::array({answered(amendment(nullptr), 0)}))});
  EXPECT_EQ(outcome(open_walkup_annex(kAnnexKey, "studio", 12, a.sealed())), "walk-up annex edit 0 holds no change");

  // A keyless row and a repeated key: the keyless row first.
  Annex b = two_rows();
  b.rows.push_back(row("", refused()));
  b.rows.push_back(row("b", refused()));
  EXPECT_EQ(outcome(open_walkup_annex(kAnnexKey, "studio", 12, b.sealed())), "walk-up annex row 2 carries no key");

  // Within one edit: no change before the same person before saved past saves.
  Annex c = two_rows();
  c.saves = 1;
  c.edits = Ordered::array({edit(subject_target(1), Ordered::array({answered(amendment("x"), 5)})),
                            edit(subject_target(1), Ordered::array({answered(amendment("y"), 7)}))});
  EXPECT_EQ(outcome(open_walkup_annex(kAnnexKey, "studio", 12, c.sealed())),
            "walk-up annex edit 0 was saved at a place the count of saves has not reached");
  c.edits[0]["answered"][0]["saved"] = 0;
  EXPECT_EQ(outcome(open_walkup_annex(kAnnexKey, "studio", 12, c.sealed())),
            "walk-up annex edit 1 changes the person edit 0 already does");

  // Edits are judged one after the other: the first edit's fault before a later edit's.
  Annex e = two_rows();
  e.saves = 1;
  e.edits = Ordered::array({edit(subject_target(1), Ordered::array({answered(amendment("x"), 4)})),
                            edit(walk_up_target(""), Ordered::array({answered(amendment("y"), 0)}))});
  EXPECT_EQ(outcome(open_walkup_annex(kAnnexKey, "studio", 12, e.sealed())),
            "walk-up annex edit 0 was saved at a place the count of saves has not reached");

  // Counts are compared last.
  Annex d = two_rows();
  d.rows.push_back(row("a", refused()));
  d.claimed_rows = 9;
  EXPECT_EQ(arm_of(open_walkup_annex(kAnnexKey, "studio", 12, d.sealed())), 17u);
}

TEST(WalkUpAnnex, EditRules) {
  struct Case {
    std::string name;
    std::uint64_t saves;
    Ordered edits;
    std::string want;
  } cases[] = {
      {"saved 2 under 3 saves", 3, Ordered::array({edit(subject_target(1), Ordered::array({answered(amendment("x"), 2)}))}),
       "opened"},
      {"no edits under 0 saves", 0, Ordered::array(), "opened"},
      {"any edit under 0 saves", 0, Ordered::array({edit(subject_target(1), Ordered::array({answered(amendment("x"), 0)}))}),
       "walk-up annex edit 0 was saved at a place the count of saves has not reached"},
      {"subject 7 and walk-up 7", 1,
       Ordered::array({edit(subject_target(7), Ordered::array({answered(amendment("x"), 0)})),
                       edit(walk_up_target("7"), Ordered::array({answered(amendment("y"), 0)}))}),
       "opened"},
      {"keys differing in case", 1,
       Ordered::array({edit(walk_up_target("ab"), Ordered::array({answered(amendment("x"), 0)})),
                       edit(walk_up_target("AB"), Ordered::array({answered(amendment("y"), 0)}))}),
       "opened"},
      {"white-space name is a change", 1, Ordered::array({edit(subject_target(1), Ordered::array({answered(amendment("  "), 0)}))}),
       "opened"},
      {"null group value is a change", 1,
       Ordered::array({edit(subject_target(1), Ordered::array({answered(
                                                  amendment(nullptr, nullptr,
                                                            Ordered::array({Ordered{{"field", "f"}, {"value", nullptr}}})),
                                                  0)}))}),
       "opened"},
      {"empty pending is not judged", 1,
       Ordered::array({edit(subject_target(1), Ordered::array(), waiting(amendment(nullptr), 0))}), "opened"},
      {"one empty answered among others", 1,
       Ordered::array({edit(subject_target(1), Ordered::array({answered(amendment("x"), 0), answered(amendment(nullptr), 0)}))}),
       "walk-up annex edit 0 holds no change"},
  };
  for (const auto& c : cases) {
    Annex a = two_rows();
    a.saves = c.saves;
    a.edits = c.edits;
    EXPECT_EQ(outcome(open_walkup_annex(kAnnexKey, "studio", 12, a.sealed())), c.want) << c.name;
  }
}

TEST(WalkUpAnnex, RowRules) {
  // Equal provisional references under different keys, empty names, any refused count.
  Annex a;
  a.rows = Ordered::array({row("a", created(1), provisional("p", 1)), row("b", awaiting(2), provisional("p", 1))});
  a.rows[0]["given_name"] = "";
  a.rows[0]["family_name"] = "";
  a.rows[0]["groups"] = Ordered::array();
  a.refused = 4000000000u;
  auto opened = open_walkup_annex(kAnnexKey, "studio", 12, a.sealed());
  ASSERT_TRUE(opened) << outcome(opened);
  EXPECT_EQ(opened->rows[0].provisional, opened->rows[1].provisional);
}

}  // namespace
}  // namespace pexa_store
