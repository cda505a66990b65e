#include "provider/pull.hpp"

#include <gtest/gtest.h>

#include "provider/tests/support.hpp"
#include "tests/support/text.hpp"

namespace pexa_provider {
namespace {

using pexa_core::domain::CalendarDate;
using testing::ok;
using testing::job_of;
using testing::reply;

std::string code_rows(int count, int first_subject = 1) {
  std::string body = "[";
  for (int i = 0; i < count; ++i) {
    const int id = first_subject + i;
    pexa_test::append(body, i ? "," : "", R"({"id":)", id, R"(,"code":"C)", id, R"(","subject_id":)", id,
                      R"(,"type":"photo","active":true})");
  }
  body += ']';
  return body;
}

TEST(PagingRule, CeilingOf199FullPages) {
  const GotPhoto p(testing::test_base());
  CodesPull pull = CodesPull::of(job_of(77));
  EXPECT_EQ(pull.page, 1u);
  EXPECT_EQ(pull.limit, 100u);
  EXPECT_EQ(testing::path_of(p.codes_request("t", pull.job.id, pull.page, pull.limit)),
            "/passwords?job_id=77&type=photo&fields=id%7Ccode%7Csubject_id%7Ctype%7Cactive&sort=id&page=1&limit=100");
  for (int page = 1; page <= 199; ++page) {
    ASSERT_EQ(pull.page, static_cast<std::uint32_t>(page));
    auto next = pull::next_codes_page(std::move(pull), p, ok(code_rows(100, page * 1000)));
    ASSERT_TRUE(next.ok()) << page;
    pull = std::move(next).value();
    ASSERT_FALSE(pull.finished);
  }
  EXPECT_EQ(pull.page, 200u);
  CodesPull at_ceiling = pull;

  auto ended = pull::next_codes_page(std::move(pull), p, ok("[]"));
  ASSERT_TRUE(ended.ok());
  EXPECT_TRUE(ended->finished);
  EXPECT_EQ(ended->rows.size(), 19900u);
  EXPECT_EQ(ended->rows.front().code, "C1000");

  auto over = pull::next_codes_page(std::move(at_ceiling), p, ok(code_rows(1)));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().kind, ErrorKind::TooManyPages);

  // A finished pager is given back unchanged whatever the reply.
  auto again = pull::next_codes_page(std::move(ended).value(), p, reply(500, ""));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->rows.size(), 19900u);
}

TEST(PagingRule, ShortPagesAndNotFound) {
  const GotPhoto p(testing::test_base());
  auto first = pull::next_codes_page(CodesPull::of(job_of(1)), p, ok(code_rows(37)));
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(first->finished);
  EXPECT_EQ(first->page, 2u);
  auto gone = pull::next_codes_page(std::move(first).value(), p, reply(404, ""));
  ASSERT_TRUE(gone.ok());
  EXPECT_TRUE(gone->finished);
  EXPECT_EQ(gone->rows.size(), 37u);

  auto missing = pull::next_codes_page(CodesPull::of(job_of(1)), p, reply(404, ""));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  auto refused = pull::next_codes_page(CodesPull::of(job_of(1)), p, reply(403, ""));
  EXPECT_EQ(refused.error(), (ProviderError{ErrorKind::Forbidden, 403}));
}

std::string subject_rows(int count, int first_id) {
  std::string body = "[";
  for (int i = 0; i < count; ++i) {
    pexa_test::append(body, i ? "," : "", R"({"id":)", first_id + i, R"(,"identifier":"I)", first_id + i, "\"}");
  }
  body += ']';
  return body;
}

TEST(SubjectPullWalk, SubjectsIdentifiersAndSections) {
  const GotPhoto p(testing::test_base());
  SubjectPull pull = SubjectPull::of(job_of(5));
  auto one = pull::next_subjects_page(std::move(pull), p, ok(subject_rows(100, 1)));
  ASSERT_TRUE(one.ok());
  auto two = pull::next_subjects_page(std::move(one).value(), p, ok(subject_rows(3, 101)));
  ASSERT_TRUE(two.ok());
  auto done = pull::next_subjects_page(std::move(two).value(), p, ok("[]"));
  ASSERT_TRUE(done.ok());
  EXPECT_TRUE(done->finished);
  EXPECT_EQ(done->subjects.size(), 103u);
  EXPECT_EQ(done->identifiers.size(), 103u);
  EXPECT_EQ(done->identifiers.back(), (SubjectIdentifier{"I103", 103}));

  const SubjectPull before = *done;
  auto roster = pull::subject_pull_step(*done, p);
  ASSERT_TRUE(roster.ok());
  EXPECT_EQ(roster->subjects.size(), 103u);
  EXPECT_EQ(done->subjects, before.subjects);

  SubjectPull at_ceiling = SubjectPull::of(job_of(5));
  at_ceiling.page = 200;
  EXPECT_EQ(pull::next_subjects_page(at_ceiling, p, ok(subject_rows(1, 1))).error().kind, ErrorKind::TooManyPages);
  at_ceiling.page = 2;
  EXPECT_TRUE(pull::next_subjects_page(at_ceiling, p, reply(404, ""))->finished);
}

// A provider whose identifier reader fails where the subjects reader succeeds.
class IdentifiersFail : public GotPhoto {
 public:
  IdentifiersFail() : GotPhoto(testing::test_base()) {}
  Reading<std::vector<SubjectIdentifier>> parse_subject(const ProviderReply&) const override {
    return pexa_core::err(ProviderError{ErrorKind::NotFound, 404});
  }
};

TEST(SubjectPullWalk, IdentifierReaderFailureFailsTheStep) {
  const IdentifiersFail p;
  SubjectPull pull = SubjectPull::of(job_of(5));
  pull.page = 3;
  auto r = pull::next_subjects_page(pull, p, ok(subject_rows(2, 1)));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::NotFound);
}

std::string job_rows(const std::vector<std::string>& rows) {
  std::string body = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) body += (i ? "," : "") + rows[i];
  return body + "]";
}

// Drives a job-list walk over scripted replies; checks each request names the expected status or
// the clients list.
Reading<JobsPull> walk(JobsPull pull, const std::vector<std::pair<std::string, ProviderReply>>& script) {
  const GotPhoto p(testing::test_base());
  for (const auto& [expect, r] : script) {
    auto request = pull::next_jobs_request(pull, p, "t");
    EXPECT_TRUE(request.has_value()) << expect;
    if (!request) break;
    EXPECT_NE(request->url.find(expect), std::string::npos) << request->url << " lacks " << expect;
    auto next = pull::next_jobs_page(std::move(pull), p, r);
    if (!next) return next;
    pull = std::move(next).value();
  }
  return pull;
}

TEST(JobsWalk, MergeOrderAndClientNames) {
  auto pull = pull::jobs_pager({JobStatus::Created, JobStatus::Published, JobStatus::Created});
  EXPECT_EQ(pull.statuses, (std::vector<JobStatus>{JobStatus::Created, JobStatus::Published}));
  auto done = walk(
      pull,
      {
          {"page=1&limit=100&status=created",
           ok(job_rows({R"({"id":1,"name":"old","contractee_id":7})", R"({"id":2,"shoot":"2024-05-02"})",
                        R"({"id":3})"}))},
          {"page=2&limit=100&status=created", reply(404, "")},
          {"page=1&limit=100&status=published",
           ok(job_rows({R"({"id":1,"name":"new","contractee_id":"7"})", R"({"id":4,"shoot":"2024-05-01"})",
                        R"({"id":5,"shoot":"2024-05-02","contractee_id":8})"}))},
          {"page=2&limit=100&status=published", ok("[]")},
          {"/contractees?fields=id%7Cname&sort=id&page=1&limit=100",
           ok(R"([{"id":7,"name":"First"},{"id":8,"name":"  "},{"id":7,"name":" Second "}])")},
          {"/contractees?fields=id%7Cname&sort=id&page=2&limit=100", ok("[]")},
      });
  ASSERT_TRUE(done.ok());
  EXPECT_TRUE(done->finished());
  std::vector<std::int64_t> order;
  for (const auto& j : done->rows) order.push_back(j.id);
  EXPECT_EQ(order, (std::vector<std::int64_t>{4, 5, 2, 3, 1}));
  EXPECT_EQ(done->rows[4].name, "new");
  EXPECT_EQ(done->rows[4].client_name, " Second ");
  EXPECT_FALSE(done->rows[1].client_name.has_value());
  EXPECT_EQ(done->rows[0].shoot, (CalendarDate{2024, 5, 1}));
}

TEST(JobsWalk, EdgesOfTheWalk) {
  const GotPhoto p(testing::test_base());
  auto empty = pull::jobs_pager({});
  EXPECT_TRUE(empty.finished());
  EXPECT_FALSE(pull::next_jobs_request(empty, p, "t").has_value());

  auto no_clients = walk(pull::jobs_pager({JobStatus::Created}), {{"status=created", ok(R"([{"id":1}])")},
                                                                   {"status=created", ok("[]")}});
  ASSERT_TRUE(no_clients.ok());
  EXPECT_TRUE(no_clients->finished());

  auto missing = walk(pull::jobs_pager({JobStatus::Created}), {{"status=created", reply(404, "")}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);

  const std::string with_client = R"([{"id":1,"contractee_id":7}])";
  auto forbidden_first = walk(pull::jobs_pager({JobStatus::Created}), {{"status=created", ok(with_client)},
                                                                       {"status=created", ok("[]")},
                                                                       {"contractees", reply(403, "")}});
  ASSERT_TRUE(forbidden_first.ok());
  EXPECT_TRUE(forbidden_first->finished());
  EXPECT_FALSE(forbidden_first->rows[0].client_name.has_value());

  auto forbidden_second =
      walk(pull::jobs_pager({JobStatus::Created}), {{"status=created", ok(with_client)},
                                                    {"status=created", ok("[]")},
                                                    {"contractees", ok(R"([{"id":7,"name":"A"}])")},
                                                    {"contractees", reply(403, "")}});
  ASSERT_FALSE(forbidden_second.ok());
  EXPECT_EQ(forbidden_second.error().kind, ErrorKind::Forbidden);

  auto unauthorized = walk(pull::jobs_pager({JobStatus::Created}), {{"status=created", ok(with_client)},
                                                                    {"status=created", ok("[]")},
                                                                    {"contractees", reply(401, "")}});
  EXPECT_EQ(unauthorized.error().kind, ErrorKind::Unauthorized);

  auto client_gone =
      walk(pull::jobs_pager({JobStatus::Created}), {{"status=created", ok(with_client)},
                                                    {"status=created", ok("[]")},
                                                    {"contractees", ok(R"([{"id":7,"name":"A"}])")},
                                                    {"contractees", reply(404, "")}});
  ASSERT_TRUE(client_gone.ok());
  EXPECT_EQ(client_gone->rows[0].client_name, "A");

  JobsPull ceiling = pull::jobs_pager({JobStatus::Archived});
  ceiling.page = 200;
  auto over = pull::next_jobs_page(ceiling, p, ok(R"([{"id":1}])"));
  EXPECT_EQ(over.error().kind, ErrorKind::TooManyPages);
}

}  // namespace
}  // namespace pexa_provider
