#include <gtest/gtest.h>

#include "upload/survey/survey_stops.hpp"

namespace {

using pexa_upload::engine::SurveyStops;

TEST(SurveyStops, AStopReachesTheLatestAskedSurveyOnly) {
  SurveyStops stops;
  stops.stop(7);  // no survey: nothing happens
  auto first = stops.enter(7, true);
  auto second = stops.enter(7, true);
  auto unasked = stops.enter(7, false);
  stops.stop(7);
  stops.stop(7);
  EXPECT_FALSE(first->load());
  EXPECT_TRUE(second->load());
  EXPECT_FALSE(unasked->load());
  stops.forget(7, first);  // the first ending leaves the second's entry
  EXPECT_TRUE(stops.holds(7));
  stops.forget(7, unasked);
  EXPECT_TRUE(stops.holds(7));
  stops.forget(7, second);
  EXPECT_FALSE(stops.holds(7));
  auto other = stops.enter(8, true);
  stops.stop(7);
  EXPECT_FALSE(other->load());
}

TEST(SurveyStops, ASurveyThePageStartedByItselfIsHeldByNoneAndRunsOn) {
  SurveyStops stops;
  auto own = stops.enter(7, false);
  EXPECT_FALSE(stops.holds(7));
  stops.stop(7);
  auto asked = stops.enter(7, true);
  stops.stop(7);
  EXPECT_EQ(std::make_pair(own->load(), asked->load()), std::make_pair(false, true));
}

}  // namespace
