// The job list: its view of the held list, filed in date bands, and the refusal a failed pull
// stands for.
#include <gtest/gtest.h>

#include "jobs/jobs.hpp"

namespace pexa_jobs {
namespace {

using pexa_core::domain::CalendarDate;

Job held_job(std::int64_t id, std::optional<std::string> client, std::string name, const char* day) {
  Job j;
  j.id = id;
  j.client_name = std::move(client);
  j.name = std::move(name);
  if (day) j.shoot_date = CalendarDate::parse(day);
  return j;
}

TEST(JobsView, SearchBandsAndDays) {
  Held held;
  held.jobs = {held_job(1, "Oak School", "Spring", "2024-03-10"), held_job(2, "  ", "Summer", "2024-03-04"),
               held_job(3, std::nullopt, "", nullptr), held_job(4, "Elm", "", "2024-03-11")};
  held.pulled_at_ms = 5;
  JobsView v = view_of(held, "oak spr", "2024-03-10");
  ASSERT_EQ(v.rows.size(), 1u);
  EXPECT_EQ(v.held, 4u);
  EXPECT_EQ(v.query, "oak spr");
  EXPECT_EQ(v.rows[0].lead, "Oak School");
  EXPECT_EQ(v.rows[0].detail, "Spring");

  v = view_of(held, "   ", "2024-03-10");
  ASSERT_EQ(v.rows.size(), 4u);
  EXPECT_EQ(v.query, "   ");
  EXPECT_EQ(v.rows[0].day->days_ago, 0);
  EXPECT_EQ(v.rows[1].lead, "Summer");
  EXPECT_EQ(v.rows[1].detail, "");
  EXPECT_EQ(v.rows[1].band, dto::BandDto::Past);
  EXPECT_EQ(v.rows[2].lead, "3");
  EXPECT_FALSE(v.rows[2].day);
  EXPECT_EQ(v.rows[3].day->days_ago, -1);
  EXPECT_EQ(v.rows[3].band, dto::BandDto::Active);

  // Today unreadable: every row active, no day counts, the shoot dates still there.
  for (const char* today : {"2024-02-30", "24-01-01"}) {
    v = view_of(held, "", today);
    for (const JobRow& r : v.rows) {
      EXPECT_EQ(r.band, dto::BandDto::Active);
      if (r.day) {
        EXPECT_FALSE(r.day->days_ago);
      }
    }
    EXPECT_EQ(v.rows[1].day->day, 4u);
  }

  EXPECT_EQ(pexa_core::json::compact(JobsView::write(view_of(Held{}, "x", "2024-03-10"))),
            R"({"rows":[],"held":0,"pulledAtMs":null,"refusal":null,"query":"x"})");
  EXPECT_EQ(pexa_core::json::compact(JobRow::write(v.rows[0])),
            R"({"id":1,"lead":"Oak School","detail":"Spring","band":"active","day":{"year":2024,"month":3,"day":10,"daysAgo":null},"expected":null})");
}

TEST(JobsView, RefusalsByWhoseHandsMendThem) {
  using pexa_provider::ErrorKind;
  const std::pair<ErrorKind, JobsRefusal> table[] = {
      {ErrorKind::Unauthorized, JobsRefusal::WouldNotAcceptTheLogin},
      {ErrorKind::Forbidden, JobsRefusal::WouldNotAcceptTheLogin},
      {ErrorKind::NotFound, JobsRefusal::NothingHereMendsIt},
      {ErrorKind::RateLimited, JobsRefusal::CouldNotReach},
      {ErrorKind::ServerError, JobsRefusal::CouldNotReach},
      {ErrorKind::UnexpectedStatus, JobsRefusal::NothingHereMendsIt},
      {ErrorKind::UnreadableBody, JobsRefusal::NothingHereMendsIt},
      {ErrorKind::TooManyPages, JobsRefusal::NothingHereMendsIt},
      {ErrorKind::NoStatus, JobsRefusal::CouldNotReach},
  };
  for (const auto& [kind, refusal] : table) EXPECT_EQ(refusal_of({kind, 0}), refusal);
}

}  // namespace
}  // namespace pexa_jobs
