#include "store/caches/jobs_cache.hpp"

#include <gtest/gtest.h>

namespace pexa_store {
namespace {

using pexa_core::domain::date_from_ymd;
using pexa_core::domain::Job;
using pexa_core::domain::JobStatus;

Job full_job() {
  Job j;
  j.id = 42;
  j.name = "Spring \"A\"";
  j.internal_name = "Grundschule Süd";
  j.status = JobStatus::Live;
  j.shoot_date = date_from_ymd(987, 3, 7);
  j.client = -3;
  j.client_name = "Client";
  j.estimated_subjects = 30;
  return j;
}

Job bare_job() {
  Job j;
  j.id = 7;
  j.name = "Bare";
  j.internal_name = "";
  return j;
}

TEST(JobsCacheDocument, GoldenBytes) {
  JobsCache cache{{full_job(), bare_job()}, 3, 1700000000000};
  auto text = serialize_jobs_cache(cache);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\n"
            "  \"format\": \"pexa.jobs-cache\",\n"
            "  \"version\": 1,\n"
            "  \"revision\": 3,\n"
            "  \"pulled_at_ms\": 1700000000000,\n"
            "  \"jobs\": [\n"
            "    {\n"
            "      \"id\": 42,\n"
            "      \"name\": \"Spring \\\"A\\\"\",\n"
            "      \"internal_name\": \"Grundschule Süd\",\n"
            "      \"status\": \"live\",\n"
            "      \"shoot_date\": \"0987-03-07\",\n"
            "      \"client\": -3,\n"
            "      \"client_name\": \"Client\",\n"
            "      \"estimated_subjects\": 30\n"
            "    },\n"
            "    {\n"
            "      \"id\": 7,\n"
            "      \"name\": \"Bare\",\n"
            "      \"internal_name\": \"\",\n"
            "      \"status\": null,\n"
            "      \"shoot_date\": null,\n"
            "      \"client\": null,\n"
            "      \"client_name\": null,\n"
            "      \"estimated_subjects\": null\n"
            "    }\n"
            "  ]\n"
            "}\n");
  auto back = parse_jobs_cache(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, cache);

  auto empty = serialize_jobs_cache(JobsCache{{}, 1, 0});
  EXPECT_NE(empty->find("  \"jobs\": []\n}\n"), std::string::npos);
  EXPECT_TRUE(parse_jobs_cache(*empty)->jobs.empty());

  Job bad = bare_job();
  bad.name = "\xff";
  EXPECT_FALSE(serialize_jobs_cache(JobsCache{{bad}, 1, 0}));
}

TEST(JobsCacheDocument, EndPrettyObject) {
  PrettyWriter w;
  w.out = "{";
  w.depth = 1;
  w.has_members = {false};
  end_pretty_object(w);
  EXPECT_EQ(w.out, "{}");
  w = PrettyWriter{"{\n  \"a\": 1", 1, {true}};
  end_pretty_object(w);
  EXPECT_EQ(w.out, "{\n  \"a\": 1\n}");
}

TEST(JobsCacheDocument, ReadsLeniently) {
  const std::string head = R"({"format":"pexa.jobs-cache","version":1,"revision":2,"pulled_at_ms":5,"extra":{"x":[]},"jobs":[)";
  auto one = [&](const std::string& job) { return parse_jobs_cache(head + job + "]}\n"); };
  for (const char* status : {R"("Live")", R"("archived")", "null"}) {
    auto r = one(std::string(R"({"id":1,"name":"n","internal_name":"i","status":)") + status + "}");
    ASSERT_TRUE(r) << status;
    EXPECT_FALSE(r->jobs[0].status);
  }
  for (const char* date : {"2024-1-05", "2024/01/05", " 2024-01-05", "2024-01-05T00:00:00", "2023-02-29"}) {
    auto r = one(std::string(R"({"id":1,"name":"n","internal_name":"i","shoot_date":")") + date + "\"}");
    ASSERT_TRUE(r) << date;
    EXPECT_FALSE(r->jobs[0].shoot_date) << date;
    EXPECT_NE(serialize_jobs_cache(*r)->find("\"shoot_date\": null"), std::string::npos);
  }
  auto unknown = one(R"({"id":1,"name":"n","internal_name":"i","later":true})");
  ASSERT_TRUE(unknown);
  auto missing = one(R"({"id":1,"name":"n"})");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(std::holds_alternative<JobsCacheFault::DocumentUnreadable>(missing.error().arm));
}

TEST(JobsCacheDocument, FaultsAndTheRevisionProbe) {
  struct Case {
    std::string text;
    JobsCacheFault fault;
    std::optional<std::uint64_t> revision;
  } cases[] = {
      {R"({"format":"pexa.jobs-cache","version":2,"revision":9,"whatever":1})", {JobsCacheFault::WrongVersion{2}}, 9},
      {R"({"format":"pexa.roster-cache","version":1,"revision":9})", {JobsCacheFault::WrongFormat{"pexa.roster-cache"}},
       std::nullopt},
      {R"({"format":"pexa.jobs-cache","version":1,"pulled_at_ms":1,"jobs":[]})",
       {JobsCacheFault::DocumentUnreadable{"missing field `revision` at line 1 column 67"}}, std::nullopt},
      {R"({"format":"pexa.jobs-cache","version":1,"revision":null,"pulled_at_ms":1,"jobs":[]})",
       {JobsCacheFault::DocumentUnreadable{"invalid type: null, expected u64 at line 1 column 55"}}, std::nullopt},
      {R"({"format":"pexa.jobs-cache","version":1,"revision":7,"pulled_at_ms":1,"jobs":[{"id":"x"}]})",
       {JobsCacheFault::DocumentUnreadable{}}, 7},
  };
  for (const auto& c : cases) {
    auto r = parse_jobs_cache(c.text);
    ASSERT_FALSE(r) << c.text;
    if (auto* d = std::get_if<JobsCacheFault::DocumentUnreadable>(&c.fault.arm); d && d->message.empty()) {
      EXPECT_TRUE(std::holds_alternative<JobsCacheFault::DocumentUnreadable>(r.error().arm)) << c.text;
    } else {
      EXPECT_EQ(r.error(), c.fault) << c.text;
    }
    EXPECT_EQ(jobs_cache_revision(c.text), c.revision) << c.text;
  }
  // A sealed roster cache is not a jobs cache: more than white space follows its first line.
  auto sealed = parse_jobs_cache("{\"format\":\"pexa.roster-cache\",\"version\":3}\nQUJD\n");
  ASSERT_FALSE(sealed);
  EXPECT_TRUE(std::holds_alternative<JobsCacheFault::DocumentUnreadable>(sealed.error().arm));
}

TEST(JobsCacheDocument, DiffByIdInAscendingOrder) {
  Job a = bare_job();
  a.id = 5;
  Job b = bare_job();
  b.id = -2;
  Job c = bare_job();
  c.id = 9;
  Job c2 = c;
  c2.estimated_subjects = 30;
  Job d = bare_job();
  d.id = 1;
  auto change = diff_jobs({a, b, c}, {c2, d, a});
  EXPECT_EQ(change.added, (std::vector<std::int64_t>{1}));
  EXPECT_EQ(change.removed, (std::vector<std::int64_t>{-2}));
  EXPECT_EQ(change.changed, (std::vector<std::int64_t>{9}));
  EXPECT_EQ(diff_jobs({}, {c, a}).added, (std::vector<std::int64_t>{5, 9}));
}

}  // namespace
}  // namespace pexa_store
