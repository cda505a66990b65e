// A listed job's row from what the store holds of it.
#include "jobs/rosters.hpp"

#include <gtest/gtest.h>

namespace pexa_jobs::roster {
namespace {

TEST(Holding, CloseControlFollowsRecordedWork) {
  Job job;
  job.id = 5;
  StoreReading store;
  store.journals_read = true;
  pexa_store::DeviceJob held;
  held.job = 5;
  held.state = pexa_store::RosterState::Held;
  held.holds_files = true;
  store.entries.push_back(StoreEntry{held, 0, false});
  EXPECT_EQ(holding_of(job, store).offer, (RowOffer{RowOffer::Act::Finish, dto::CloseControlDto::RemoveFromDevice}));
  store.entries[0].work_records = 1;
  EXPECT_EQ(holding_of(job, store).offer, (RowOffer{RowOffer::Act::Finish, dto::CloseControlDto::Done}));
  store.entries[0].work_records = 0;
  store.entries[0].colleague_taps = true;
  EXPECT_EQ(holding_of(job, store).offer, (RowOffer{RowOffer::Act::Finish, dto::CloseControlDto::Done}));
  store.journals_read = false;
  EXPECT_EQ(holding_of(job, store).offer, std::nullopt);
  EXPECT_TRUE(holding_of(job, store).openable);

  // An unreadable store: every row unknown, no offer.
  StoreReading unreadable;
  unreadable.could_not_be_read = true;
  EXPECT_EQ(holding_of(job, unreadable).state, dto::StandingDto::Unknown);
  EXPECT_EQ(holding_of(job, unreadable).offer, std::nullopt);
}

}  // namespace
}  // namespace pexa_jobs::roster
