// The job list's search, bands and day counts, and the name a job row leads with.
#include <gtest/gtest.h>

#include "core/jobs_search.hpp"

namespace pexa_core::jobs_search {
namespace {

using domain::CalendarDate;
using domain::DateBand;
using domain::Job;

Job job(std::optional<std::string> client, std::string name) {
  Job j;
  j.id = 77;
  j.client_name = std::move(client);
  j.name = std::move(name);
  return j;
}

TEST(JobsSearch, QueryWordsLowerCasedLongestFirst) {
  EXPECT_EQ(query_words("an ANNE"), (std::vector<std::string>{"anne", "an"}));
  EXPECT_EQ(query_words("bb a\u3000cc\u00a0dd"), (std::vector<std::string>{"bb", "cc", "dd", "a"}));
  EXPECT_TRUE(query_words("   ").empty());
  EXPECT_TRUE(query_words("").empty());
  EXPECT_EQ(query_words("\u00c9T\u00c9"), (std::vector<std::string>{"\u00e9t\u00e9"}));
}

TEST(JobsSearch, MatchTable) {
  struct Case {
    std::optional<std::string> client;
    std::string name;
    std::string query;
    bool found;
  };
  const Case cases[] = {
      {"Oak School", "Spring", "oak spr", true},
      {"Oak School", "Spring", "OAK", true},
      {"Oak School", "Spring", "oak oak", false},
      {"Oak School", "Spring", "school oak", true},
      {"Oak School", "Spring", "pring", false},
      {std::nullopt, "anne anton", "an anne", true},
      {std::nullopt, "anne anton", "anne an an", false},
      {std::nullopt, "Anne-Marie", "marie", true},
      {std::nullopt, "Anne-Marie", "anne-m", true},
      {std::nullopt, "Anne-Marie", "anne anne", true},
      {std::nullopt, "", "a", false},
      {"  ", "", "a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matches(job(c.client, c.name), query_words(c.query)), c.found) << c.name << " / " << c.query;
  }
}

// The early pass over ASCII names answers as the folded words do.
TEST(JobsSearch, AsciiShortcutAgreesWithTheFoldedWords) {
  const char* parts[] = {"Oak", "oak-", "School", "sch", "An", "anne", "Ant", "1a", "x", " ", "  ", "-", "St.", "O'"};
  const char* queries[] = {"oak", "sch oak", "an anne", "an an", "1", "a-", "st. o", "OA S", "o'", "-", "k", "\u212a"};
  std::uint32_t seed = 3;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int i = 0; i < 3000; ++i) {
    std::string client, name;
    for (int k = static_cast<int>(next() % 4); k > 0; --k) client += parts[next() % std::size(parts)];
    for (int k = static_cast<int>(next() % 4); k > 0; --k) name += parts[next() % std::size(parts)];
    const Job j = job(next() % 3 == 0 ? std::nullopt : std::optional<std::string>(client), name);
    const auto q = query_words(queries[next() % std::size(queries)]);
    EXPECT_EQ(matches(j, q), matches(job_words(j), q)) << client << " / " << name;
  }
}

TEST(JobsSearch, BandsAndDays) {
  const CalendarDate today = *CalendarDate::parse("2024-03-10");
  struct Case {
    const char* shoot;
    std::int32_t ago;
    DateBand band;
  };
  const Case cases[] = {
      {"2024-03-05", 5, DateBand::Active},  {"2024-03-04", 6, DateBand::Past},
      {"2024-03-11", -1, DateBand::Active}, {"2024-03-10", 0, DateBand::Active},
      {"2023-03-10", 366, DateBand::Past},  {"2024-02-29", 10, DateBand::Past},
  };
  for (const Case& c : cases) {
    const CalendarDate shoot = *CalendarDate::parse(c.shoot);
    EXPECT_EQ(days_ago(shoot, today), c.ago) << c.shoot;
    EXPECT_EQ(band(shoot, today), c.band) << c.shoot;
  }
  // Undated, or today unreadable ("2024-02-30", "24-01-01"): active.
  EXPECT_EQ(band(std::nullopt, today), DateBand::Active);
  EXPECT_FALSE(CalendarDate::parse("2024-02-30"));
  EXPECT_FALSE(CalendarDate::parse("24-01-01"));
  EXPECT_EQ(band(CalendarDate::parse("2000-01-01"), CalendarDate::parse("2024-02-30")), DateBand::Active);
  EXPECT_EQ(CalendarDate::parse("1970-01-01")->day_number(), 0);
  EXPECT_EQ(CalendarDate::parse("2000-01-01")->day_number(), 10957);
  EXPECT_EQ(CalendarDate::parse("2024-02-28")->days_until(*CalendarDate::parse("2024-03-01")), 2);
  EXPECT_EQ(CalendarDate::parse("2100-02-28")->days_until(*CalendarDate::parse("2100-03-01")), 1);
  EXPECT_EQ(CalendarDate::parse("0000-01-01")->day_number(), -719528);
}

TEST(JobsSearch, DisplayName) {
  struct Case {
    std::optional<std::string> client;
    std::string name;
    std::string lead;
    bool by_client;
  };
  const Case cases[] = {
      {"  ", "Spring", "Spring", false},
      {"Oak School", "Spring", "Oak School", true},
      {"Oak School", "", "Oak School", true},
      {std::nullopt, "", "77", false},
      {std::nullopt, " ", " ", false},
  };
  for (const Case& c : cases) {
    const Job j = job(c.client, c.name);
    EXPECT_EQ(j.display_name(), c.lead);
    EXPECT_EQ(j.led_by_client(), c.by_client);
  }
}

}  // namespace
}  // namespace pexa_core::jobs_search
