#include "store/walkup/walkup_annex_file.hpp"

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "store/walkup/tests/annex_sealer.hpp"

namespace pexa_store {
namespace {

using namespace annex_testing;
using pexa_core::event::ProvisionalRef;
using pexa_platform::testing::TempDir;
using Standing = AnnexStanding;

void store_bytes(const std::filesystem::path& p, const std::string& bytes) { ASSERT_TRUE(pexa_platform::replace_file(p, bytes)); }

Standing standing(const TempDir& dir, const std::string& roster = "12.roster", std::set<ProvisionalRef> retired = {}) {
  return read_walkup_annex(dir / roster, kAnnexKey, "studio", retired);
}

TEST(WalkUpAnnexFile, StandingCountsUnansweredAndUnretiredRows) {
  TempDir dir;
  EXPECT_EQ(standing(dir), Standing{Standing::Clear{}});

  Annex a;
  a.rows = Ordered::array({row("s", sent(1)), row("c1", created(501), provisional("phone-1", 4)),
                           row("c2", created(502), provisional("phone-1", 9)), row("c3", created(503)),
                           row("r", refused())});
  store_bytes(dir / "12.roster.annex", a.sealed());
  EXPECT_EQ(standing(dir, "12.roster", {{"phone-1", 9}}), (Standing{Standing::Outstanding{1, 1}}));
  EXPECT_EQ(standing(dir, "12.roster", {{"phone-1", 9}, {"phone-1", 4}}), (Standing{Standing::Outstanding{1, 0}}));
  // A reference is compared whole: the same seq on another device is not retired.
  EXPECT_EQ(standing(dir, "12.roster", {{"phone-2", 4}, {"phone-1", 9}}), (Standing{Standing::Outstanding{1, 1}}));

  Annex answered;
  answered.rows = Ordered::array({row("r1", refused()), row("r2", refused()), row("c", created(5))});
  store_bytes(dir / "12.roster.annex", answered.sealed());
  EXPECT_EQ(standing(dir), Standing{Standing::Clear{}});

  // With nothing outstanding, a leftover temporary is an interrupted write.
  store_bytes(dir / "12.roster.annex.writing.5", "partial");
  EXPECT_EQ(standing(dir), Standing{Standing::InterruptedWrite{}});
  std::filesystem::remove(dir / "12.roster.annex");
  EXPECT_EQ(standing(dir), Standing{Standing::InterruptedWrite{}});
  // Outstanding work is reported before temporaries are looked at.
  store_bytes(dir / "12.roster.annex", a.sealed());
  EXPECT_EQ(standing(dir), (Standing{Standing::Outstanding{1, 2}}));
}

TEST(WalkUpAnnexFile, FaultsAndTheirWords) {
  TempDir dir;
  Annex other_job;
  other_job.job = 9;
  Annex v5;
  v5.version = 5;
  Annex v2;
  v2.version = 2;
  Annex counts;
  counts.claimed_rows = 3;

  struct Case {
    std::string name;
    std::string bytes;
    AnnexFault want;
    std::string sentence;
  } cases[] = {
      {"other job", other_job.sealed(), AnnexFault{AnnexFault::OtherJob{"studio", 9}},
       "the walk-up annex holds account studio's job 9, which was not the one asked for"},
      {"version 5", v5.sealed(), AnnexFault{AnnexFault::Version{5}},
       "the walk-up annex is version 5, which this build does not read"},
      {"version 2", v2.sealed(), AnnexFault{AnnexFault::Version{2}},
       "the walk-up annex is version 2, which this build does not read"},
      {"another key", Annex{}.sealed(filled_key(1)), AnnexFault{AnnexFault::NotSealed{}},
       "the walk-up annex was not sealed under this key"},
      {"counts", counts.sealed(),
       AnnexFault{AnnexFault::Damaged{"the walk-up annex claims 3 rows, 0 unanswered and 0 edits; its body holds 0, 0 and 0"}},
       "the walk-up annex is unreadable: the walk-up annex claims 3 rows, 0 unanswered and 0 edits; its body holds 0, 0 "
       "and 0"},
      {"not json", "hello\nworld\n", AnnexFault{AnnexFault::Damaged{""}}, ""},
      {"over the limit", std::string(kWalkUpAnnexLimit + 1, 'x'),
       AnnexFault{AnnexFault::Damaged{"the walk-up annex is larger than 1048576 bytes"}},
       "the walk-up annex is unreadable: the walk-up annex is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    store_bytes(dir / "12.roster.annex", c.bytes);
    const Standing s = standing(dir);
    const auto* f = std::get_if<Standing::Fault>(&s.arm);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->fault.arm.index(), c.want.arm.index()) << c.name;
    if (!c.sentence.empty()) {
      EXPECT_EQ(f->fault, c.want) << c.name;
      EXPECT_EQ(f->fault.sentence(), c.sentence) << c.name;
    }
  }

  // A file of exactly the limit is read (and then judged by its content).
  store_bytes(dir / "12.roster.annex", std::string(kWalkUpAnnexLimit, 'x'));
  auto at_limit = read_walkup_annex_bytes(dir / "12.roster.annex");
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->size(), kWalkUpAnnexLimit);

  EXPECT_EQ(read_walkup_annex_bytes(dir / "none.annex").error(), AnnexFault{AnnexFault::Missing{}});
  EXPECT_EQ(AnnexFault{AnnexFault::Missing{}}.sentence(), "there is no walk-up annex here");
  EXPECT_EQ(AnnexFault{AnnexFault::ZeroKey{}}.sentence(), "the walk-up annex key is all zero");
  EXPECT_EQ(AnnexFault{AnnexFault::Unreadable{"Permission denied"}}.sentence(),
            "the walk-up annex could not be read: Permission denied");
  // A folder in the annex's place cannot be read.
  std::filesystem::remove(dir / "12.roster.annex");
  std::filesystem::create_directory(dir / "12.roster.annex");
  const Standing folder = standing(dir);
  ASSERT_TRUE(std::holds_alternative<Standing::Fault>(folder.arm));
  EXPECT_TRUE(std::holds_alternative<AnnexFault::Unreadable>(std::get<Standing::Fault>(folder.arm).fault.arm));
}

TEST(WalkUpAnnexFile, TheJobComesFromTheRosterFileName) {
  TempDir dir;
  Annex minus;
  minus.job = -3;
  store_bytes(dir / "-3.roster.annex", minus.sealed());
  EXPECT_EQ(standing(dir, "-3.roster"), Standing{Standing::Clear{}});
  store_bytes(dir / "+12.roster.annex", Annex{}.sealed());
  EXPECT_EQ(standing(dir, "+12.roster"), Standing{Standing::Clear{}});
  for (const char* bad : {"x.roster", ".roster", "+-3.roster", "12roster"}) {
    EXPECT_TRUE(std::holds_alternative<Standing::Fault>(standing(dir, bad).arm)) << bad;
  }
}

TEST(WalkUpAnnexFile, ReadAtOpensForTheJobAskedFor) {
  TempDir dir;
  Annex a;
  a.rows = Ordered::array({row("c", created(77), provisional("phone-1", 4))});
  store_bytes(dir / "12.roster.annex", a.sealed());
  auto opened = read_walkup_annex_at(dir / "12.roster", kAnnexKey, "studio", 12);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->rows.at(0).provider.subject_id(), 77);
  EXPECT_EQ(read_walkup_annex_at(dir / "12.roster", kAnnexKey, "other", 12).error(),
            (AnnexFault{AnnexFault::OtherJob{"studio", 12}}));
  EXPECT_EQ(read_walkup_annex_at(dir / "12.roster", filled_key(0), "studio", 12).error(),
            AnnexFault{AnnexFault::ZeroKey{}});
  EXPECT_EQ(read_walkup_annex_at(dir / "13.roster", kAnnexKey, "studio", 13).error(), AnnexFault{AnnexFault::Missing{}});
}

TEST(WalkUpAnnexFile, TemporaryNamesAndTheirSweep) {
  TempDir dir;
  const auto names = annex_temp_names(dir / "12.roster");
  ASSERT_EQ(names.size(), 65u);
  EXPECT_EQ(names[0], dir / "12.roster.annex.writing");
  EXPECT_EQ(names[1], dir / "12.roster.annex.writing.1");
  EXPECT_EQ(names[63], dir / "12.roster.annex.writing.63");
  EXPECT_EQ(names[64], dir / "12.roster.annex");

  for (const auto& n : names) store_bytes(n, "x");
  store_bytes(dir / "12.roster.annex.writing.64", "not ours");
  sweep_annex_temporaries(dir / "12.roster");
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"12.roster.annex", "12.roster.annex.writing.64"}));
  // Sweeping again, with nothing to remove, is quiet.
  sweep_annex_temporaries(dir / "12.roster");
}

}  // namespace
}  // namespace pexa_store
