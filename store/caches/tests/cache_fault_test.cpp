#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/caches/cache_files.hpp"
#include "store/caches/codes_cache.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/walkup/walkup_annex_file.hpp"

namespace pexa_store {
namespace {

namespace cf = cache_fault;

// Every arm's sentence for each sealed cache kind.
TEST(CacheFaultSentence, EachKindWordsEachArm) {
  struct Case {
    cf::Arm arm;
    const char* codes;
    const char* annex;
    const char* roster;
  };
  const std::vector<Case> cases = {
      {cf::Missing{}, "there is no codes cache here", "there is no walk-up annex here",
       "no roster has been pulled for this job on this device"},
      {cf::Unreadable{"denied"}, "the codes cache could not be read: denied",
       "the walk-up annex could not be read: denied", "the roster cache could not be read: denied"},
      {cf::Damaged{"torn"}, "the codes cache is unreadable: torn", "the walk-up annex is unreadable: torn", "torn"},
      {cf::Version{9}, "the codes cache is version 9, which this build does not read",
       "the walk-up annex is version 9, which this build does not read",
       "the roster cache is version 9; this build reads 3"},
      {cf::OtherJob{"acct", 12}, "the codes cache holds account acct's job 12, which was not the one asked for",
       "the walk-up annex holds account acct's job 12, which was not the one asked for",
       "the roster cache holds account acct's job 12, which was not the one asked for"},
      {cf::NotSealed{}, "the codes cache was not sealed under this key",
       "the walk-up annex was not sealed under this key", "the roster cache was not sealed under this key"},
      {cf::ZeroKey{}, "the codes cache key is all zero", "the walk-up annex key is all zero",
       "the roster cache key is all zero"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CodesCacheFault{c.arm}.sentence(), c.codes);
    EXPECT_EQ(AnnexFault{c.arm}.sentence(), c.annex);
    EXPECT_EQ(RosterCacheFault{c.arm}.sentence(), c.roster);
  }
}

TEST(CacheFaultSentence, TooLargeNamesTheKindAndItsLimit) {
  const BoundedReadFault too_large{BoundedReadFault::TooLarge{}};
  EXPECT_EQ(cf::of_read(too_large, "codes cache", 1'048'576),
            cf::Arm{cf::Damaged{"the codes cache is larger than 1048576 bytes"}});
  EXPECT_EQ(cf::of_read(BoundedReadFault{BoundedReadFault::Unreadable{"denied"}}, "codes cache", 1),
            cf::Arm{cf::Unreadable{"denied"}});
  EXPECT_EQ(cf::of_read(BoundedReadFault{BoundedReadFault::Missing{}}, "codes cache", 1), cf::Arm{cf::Missing{}});
}

}  // namespace
}  // namespace pexa_store
