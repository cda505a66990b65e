#include "provider/jobs.hpp"

#include <gtest/gtest.h>

#include "provider/tests/support.hpp"

namespace pexa_provider {
namespace {

using pexa_core::domain::CalendarDate;
using testing::ok;
using testing::path_of;
using testing::reply;

TEST(JobRequests, ExactPathsAndFieldLists) {
  auto at = testing::test_base();
  EXPECT_EQ(path_of(gotphoto::jobs_request(at, "t", 3, 100, std::nullopt)),
            "/jobs?fields=id%7Cname%7Cinternal_name%7Cstatus%7Cshoot%7Ccontractee_id%7Cestimated_subjects"
            "&sort=id:desc&page=3&limit=100");
  EXPECT_EQ(path_of(gotphoto::jobs_request(at, "t", 1, 100, JobStatus::Archived)),
            "/jobs?fields=id%7Cname%7Cinternal_name%7Cstatus%7Cshoot%7Ccontractee_id%7Cestimated_subjects"
            "&sort=id:desc&page=1&limit=100&status=archived");
  EXPECT_EQ(gotphoto::jobs_request(at, "t", 1, 100, JobStatus::Created).url,
            "http://127.0.0.1:8080/v4/jobs?fields=id%7Cname%7Cinternal_name%7Cstatus%7Cshoot%7Ccontractee_id"
            "%7Cestimated_subjects&sort=id:desc&page=1&limit=100&status=created");
  EXPECT_EQ(path_of(gotphoto::clients_request(at, "t", 2, 50)), "/contractees?fields=id%7Cname&sort=id&page=2&limit=50");
  EXPECT_EQ(path_of(gotphoto::quota_request(at, "t", -12)), "/accounts/-12/quota");
  EXPECT_EQ(path_of(gotphoto::job_status_request(at, "t", 42)), "/jobs/42?fields=id%7Cstatus");
  EXPECT_EQ(path_of(gotphoto::get_request(at, "t", "/accounts")), "/accounts");
  EXPECT_EQ(gotphoto::jobs_request(at, "abc", 1, 1, std::nullopt).headers[1].second, "Bearer abc");
}

TEST(JobRows, OptionalMembers) {
  auto bare = gotphoto::parse_jobs(ok(R"([{"id":"9"}])"));
  ASSERT_TRUE(bare.ok());
  JobRecord expected;
  expected.id = 9;
  EXPECT_EQ(bare->at(0), expected);

  auto full = gotphoto::parse_jobs(ok(
      R"([{"id":1,"name":"Spring","internal_name":null,"status":"published","shoot":"2024-05-01",)"
      R"("contractee_id":"17","estimated_subjects":"30","extra":[1]}])"));
  ASSERT_TRUE(full.ok());
  const JobRecord& j = full->at(0);
  EXPECT_EQ(j.name, "Spring");
  EXPECT_EQ(j.internal_name, "");
  EXPECT_EQ(j.status, JobStatus::Published);
  EXPECT_EQ(j.shoot, (CalendarDate{2024, 5, 1}));
  EXPECT_EQ(j.client_id, 17);
  EXPECT_EQ(j.estimated_subjects, 30u);
  EXPECT_FALSE(j.client_name.has_value());

  // Names are kept without their bidi controls.
  auto evil = gotphoto::parse_jobs(ok(R"([{"id":2,"name":"\u202eevil loohcS mlE","internal_name":"Oak\u2066 Hall\u2069"}])"));
  ASSERT_TRUE(evil.ok());
  EXPECT_EQ(evil->at(0).name, "evil loohcS mlE");
  EXPECT_EQ(evil->at(0).internal_name, "Oak Hall");

  for (const char* status : {"\"Published\"", "\"paused\"", "null"}) {
    auto r = gotphoto::parse_jobs(ok(std::string(R"([{"id":1,"status":)") + status + "}]"));
    ASSERT_TRUE(r.ok()) << status;
    EXPECT_FALSE(r->at(0).status.has_value()) << status;
  }
  for (const char* client : {"true", "{}", "1.5", "null", "\"x\""}) {
    auto r = gotphoto::parse_jobs(ok(std::string(R"([{"id":1,"contractee_id":)") + client + "}]"));
    ASSERT_TRUE(r.ok()) << client;
    EXPECT_FALSE(r->at(0).client_id.has_value()) << client;
  }
  // Texts must be strings or null; the id is required; members may not repeat.
  for (const char* bad : {R"([{"id":1,"name":5}])", R"([{"id":1,"shoot":true}])", R"([{"name":"x"}])",
                          R"([{"id":1,"status":"created","status":"created"}])"}) {
    EXPECT_FALSE(gotphoto::parse_jobs(ok(bad)).ok()) << bad;
  }
}

TEST(ShootDate, TwoHoursAheadOfUtc) {
  struct Case {
    const char* text;
    std::optional<CalendarDate> date;
  } cases[] = {
      {"2024-05-01", CalendarDate{2024, 5, 1}},
      {"2024-05-01T00:00:00Z", CalendarDate{2024, 5, 1}},
      {"2024-04-30T22:00:00Z", CalendarDate{2024, 5, 1}},
      {"2024-05-01T21:59:00Z", CalendarDate{2024, 5, 1}},
      {"2024-05-01T23:30:00-02:00", CalendarDate{2024, 5, 2}},
      {"2024-05-01T01:00:00+05:00", CalendarDate{2024, 4, 30}},
      {"2024-12-31T23:00:00Z", CalendarDate{2025, 1, 1}},
      {"2024-03-01T01:00:00+0500", CalendarDate{2024, 2, 29}},
      {"2024-01-01T01:00:00+05", CalendarDate{2023, 12, 31}},
      {"2024-05-01T10:00", CalendarDate{2024, 5, 1}},
      {"2024-05-01T9:00Z", CalendarDate{2024, 5, 1}},
      {"2024-05-01T23:00:00.123z", CalendarDate{2024, 5, 2}},
      {"2024-05-01T23:00:00+15:00", CalendarDate{2024, 5, 1}},
      {"2024-05-01T23:00:00+0", CalendarDate{2024, 5, 1}},
      {"2024-05-01T24:00:00Z", CalendarDate{2024, 5, 1}},
      {"9999-12-31T23:00:00Z", std::nullopt},
      {"0000-01-01T01:00:00+05:00", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"01.05.2024", std::nullopt},
      {"2024-05-1T10:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(shoot_date(c.text), c.date) << c.text;
}

TEST(Accounts, IdsInReplyOrder) {
  auto r = gotphoto::parse_accounts(ok(R"([{"id":3},{"id":"1"},{"id":2}])"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, (std::vector<std::int64_t>{3, 1, 2}));
  EXPECT_EQ(gotphoto::parse_accounts(reply(401, "[]")).error().kind, ErrorKind::Unauthorized);
}

TEST(Clients, NamesDefaultToEmpty) {
  auto r = gotphoto::parse_clients(ok(R"([{"id":4,"name":" A "},{"id":5,"name":null},[6],[7,"\u202dElm\u202a"]])"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, (std::vector<ClientRecord>{{4, " A "}, {5, ""}, {6, ""}, {7, "Elm"}}));
}

TEST(Quota, CountsAndUnlimited) {
  auto r = gotphoto::parse_quota(ok(R"({"allowed_byte":10,"used_byte":4,"free_byte":6})"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, (QuotaRecord{10, 4, 6, false}));
  auto u = gotphoto::parse_quota(ok(R"({"allowed_byte":0,"used_byte":0,"free_byte":0,"unlimited_webspace":true})"));
  ASSERT_TRUE(u.ok());
  EXPECT_TRUE(u->unlimited);
  for (const char* bad : {R"({"allowed_byte":10,"used_byte":-1,"free_byte":6})",
                          R"({"allowed_byte":"10","used_byte":4,"free_byte":6})",
                          R"({"allowed_byte":10.0,"used_byte":4,"free_byte":6})",
                          R"({"allowed_byte":10,"used_byte":4})",
                          R"({"allowed_byte":10,"used_byte":4,"free_byte":6,"unlimited_webspace":null})",
                          R"([10,4,6,null])", R"([[10,4,6]])"}) {
    auto b = gotphoto::parse_quota(ok(bad));
    ASSERT_FALSE(b.ok()) << bad;
    EXPECT_EQ(b.error().kind, ErrorKind::UnreadableBody) << bad;
  }
}

TEST(JobStatusReply, MatchesTheJobAskedAbout) {
  auto archived = gotphoto::parse_job_status(ok(R"({"id":"42","status":"archived"})"), 42);
  ASSERT_TRUE(archived.ok());
  EXPECT_EQ(*archived, JobStatus::Archived);
  auto other = gotphoto::parse_job_status(ok(R"({"id":"42","status":"archived"})"), 43);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().kind, ErrorKind::UnreadableBody);
  auto paused = gotphoto::parse_job_status(ok(R"({"id":42,"status":"paused"})"), 42);
  ASSERT_TRUE(paused.ok());
  EXPECT_FALSE(paused->has_value());
  EXPECT_FALSE(gotphoto::parse_job_status(ok(R"({"id":42,"status":null})"), 42).ok());
  EXPECT_FALSE(gotphoto::parse_job_status(ok(R"({"id":42})"), 42).ok());
}

}  // namespace
}  // namespace pexa_provider
