// The entry of every GoogleTest program: GoogleTest's own, except that a run in which every test
// was skipped (a window test without a display, say) ends with 77, which CTest reports as skipped
// rather than passed. A run with a failure fails; a run with any pass and no failure passes. A
// program started as a test's fresh child runs that child's entry and no test.
#include <gtest/gtest.h>

#include "tests/support/fresh_child.hpp"

int main(int argc, char** argv) {
  if (const auto child = pexa_test::run_child_entry()) return *child;
  testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  const testing::UnitTest& run = *testing::UnitTest::GetInstance();
  if (failed == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0) return 77;
  return failed;
}
