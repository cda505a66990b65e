#include "provider/subjects.hpp"

#include <gtest/gtest.h>

#include "provider/tests/support.hpp"

namespace pexa_provider {
namespace {

using pexa_core::domain::Group;
using testing::ok;
using testing::path_of;
using testing::reply;

TEST(SubjectsList, RequestAndRows) {
  auto at = testing::test_base();
  EXPECT_EQ(path_of(gotphoto::subjects_request(at, "t", 77, 1, 100)),
            "/jobs/77/subjects?fields=id%7Cfirst_name%7Clast_name%7Cinstitution%7Cgroup%7Cteacher%7Cidentifier"
            "&sort=id&page=1&limit=100");

  auto body = ok(R"([{"id":1},)"
                 R"({"id":"0042","first_name":"Ann","group":"","teacher":"Ms Day","institution":"North",)"
                 R"("identifier":" A1 ","email":"a@b"},)"
                 R"({"id":3,"group":"  ","identifier":"   "},)"
                 R"([7,"Ann"],)"
                 // Bidi controls are dropped from names and group values; invisible characters stay.
                 R"({"id":8,"first_name":"\u202enna\u202c","last_name":"Berg\u200b","group":"\u20674a\u2069"}])");
  auto subjects = gotphoto::parse_subjects(body);
  ASSERT_TRUE(subjects.ok());
  ASSERT_EQ(subjects->size(), 5u);
  EXPECT_EQ(subjects->at(0), (RosterSubject{1, "", "", {}}));
  EXPECT_EQ(subjects->at(1), (RosterSubject{42, "Ann", "", {{"Institution", "North"}, {"Teacher", "Ms Day"}}}));
  EXPECT_EQ(subjects->at(2).groups, (std::vector<Group>{{"Group", "  "}}));
  EXPECT_EQ(subjects->at(3), (RosterSubject{7, "Ann", "", {}}));
  EXPECT_EQ(subjects->at(4), (RosterSubject{8, "nna", "Berg\u200b", {{"Group", "4a"}}}));

  auto ids = gotphoto::parse_subject(body);
  ASSERT_TRUE(ids.ok());
  EXPECT_EQ(*ids, (std::vector<SubjectIdentifier>{{" A1 ", 42}}));

  EXPECT_TRUE(gotphoto::parse_subjects(ok("[]"))->empty());
  EXPECT_TRUE(gotphoto::parse_subject(ok("[]"))->empty());
}

TEST(SubjectsList, BothReadersFailAlike) {
  for (const char* bad : {R"([{"id":4.5}])", R"([{"id":null}])", R"([{"first_name":"A"}])",
                          R"([{"id":1,"first_name":"A","first_name":"B"}])", R"([{"id":1,"group":3}])",
                          R"([[1,null,null,null,null,null,null,null]])", R"([5])", R"({"id":1})"}) {
    auto a = gotphoto::parse_subjects(ok(bad));
    auto b = gotphoto::parse_subject(ok(bad));
    ASSERT_FALSE(a.ok()) << bad;
    ASSERT_FALSE(b.ok()) << bad;
    EXPECT_EQ(a.error(), b.error()) << bad;
    EXPECT_EQ(a.error().kind, ErrorKind::UnreadableBody) << bad;
  }
  EXPECT_EQ(gotphoto::parse_subjects(reply(404, "[]")).error().kind, ErrorKind::NotFound);
  EXPECT_EQ(gotphoto::parse_subject(reply(404, "[]")).error().kind, ErrorKind::NotFound);
}

SubjectWrite fresh_write() {
  SubjectWrite w;
  w.given_name = "Ann";
  w.family_name = "Lee";
  w.identifier = "W-12";
  w.job = 77;
  w.groups = {{"Group", "  "}, {"Group", "3b"}, {"Class", "x"}, {"group", "y"}};
  return w;
}

TEST(SubjectWrite, CreateBody) {
  auto at = testing::test_base();
  auto r = gotphoto::subject_write_request(at, "t", fresh_write());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(path_of(*r), "/jobs/77/subjects");
  EXPECT_EQ(r->method, Method::Post);
  EXPECT_EQ(r->body, R"({"first_name":"Ann","last_name":"Lee","reference":"W-12","identifier":"W-12","group":"3b"})");

  SubjectWrite empty;
  empty.job = 1;
  empty.groups = {{"Teacher", "T"}, {"Institution", "I"}};
  EXPECT_EQ(gotphoto::subject_write_request(at, "t", empty)->body,
            R"({"first_name":"","last_name":"","reference":"","identifier":"","institution":"I","teacher":"T"})");
}

std::string password_row(const std::string& subject, const std::string& type) {
  return R"({"id":9,"subject_id":)" + subject + R"(,"type":")" + type + "\"}";
}

// Each step: the write before, the reply, and what follows.
TEST(SubjectWrite, StepTable) {
  auto at_step = [](WriteStep step, std::uint32_t page, std::optional<std::int64_t> subject = 5318) {
    SubjectWrite w = fresh_write();
    w.step = step;
    w.page = page;
    w.limit = page ? 100 : 0;
    w.subject = subject;
    return w;
  };
  struct Case {
    const char* name;
    SubjectWrite before;
    ProviderReply reply;
    std::optional<WriteStep> step;  // none: fails
    std::uint32_t page = 0;
    ErrorKind kind = ErrorKind::UnreadableBody;
  };
  std::vector<Case> cases = {
      {"created", at_step(WriteStep::Create, 0, std::nullopt), reply(201, R"({"resource_id":5318})"),
       WriteStep::ListPasswords, 1},
      {"created 0", at_step(WriteStep::Create, 0, std::nullopt), reply(201, R"({"resource_id":0})"), std::nullopt},
      {"create refused", at_step(WriteStep::Create, 0, std::nullopt), reply(409, ""), std::nullopt, 0,
       ErrorKind::UnexpectedStatus},
      {"empty page 1", at_step(WriteStep::ListPasswords, 1), ok("[]"), WriteStep::CreatePassword, 1},
      {"404 page 1", at_step(WriteStep::ListPasswords, 1), reply(404, ""), std::nullopt, 0, ErrorKind::NotFound},
      {"404 page 3", at_step(WriteStep::ListPasswords, 3), reply(404, ""), WriteStep::CreatePassword, 3},
      {"listed in capitals", at_step(WriteStep::ListPasswords, 1), ok("[" + password_row("5318", "PHOTO") + "]"),
       WriteStep::Done, 1},
      {"no match", at_step(WriteStep::ListPasswords, 1),
       ok("[" + password_row("5318", "photos") + "," + password_row("1", "photo") + "," + password_row("null", "photo") +
          "]"),
       WriteStep::ListPasswords, 2},
      {"page 199", at_step(WriteStep::ListPasswords, 199), ok("[" + password_row("1", "photo") + "]"),
       WriteStep::ListPasswords, 200},
      {"page 200", at_step(WriteStep::ListPasswords, 200), ok("[" + password_row("1", "photo") + "]"), std::nullopt, 0,
       ErrorKind::TooManyPages},
      {"fourth member", at_step(WriteStep::ListPasswords, 1),
       ok(R"([{"id":9,"subject_id":1,"type":"photo","active":true}])"), std::nullopt},
      {"list without subject", at_step(WriteStep::ListPasswords, 1, std::nullopt), ok("[]"), std::nullopt},
      {"password made", at_step(WriteStep::CreatePassword, 1), reply(201, R"({"resource_id":"12"})"), WriteStep::Done,
       1},
      {"password refused", at_step(WriteStep::CreatePassword, 1), reply(500, ""), std::nullopt, 0,
       ErrorKind::ServerError},
      {"make without subject", at_step(WriteStep::CreatePassword, 1, std::nullopt),
       reply(201, R"({"resource_id":"12"})"), std::nullopt},
      {"done", at_step(WriteStep::Done, 4), reply(500, "junk"), WriteStep::Done, 4},
  };
  for (auto& c : cases) {
    const SubjectWrite before = c.before;
    auto r = gotphoto::advance_subject_write(std::move(c.before), c.reply);
    ASSERT_EQ(r.ok(), c.step.has_value()) << c.name;
    if (!c.step) {
      EXPECT_EQ(r.error().kind, c.kind) << c.name;
      continue;
    }
    EXPECT_EQ(r->step, *c.step) << c.name;
    EXPECT_EQ(r->page, c.page) << c.name;
    EXPECT_EQ(r->given_name, before.given_name) << c.name;
    EXPECT_EQ(r->groups, before.groups) << c.name;
    if (*c.step != WriteStep::Done) {
      EXPECT_EQ(r->subject, 5318) << c.name;
      EXPECT_EQ(r->limit, 100u) << c.name;
    }
  }
}

TEST(SubjectWrite, LaterRequests) {
  auto at = testing::test_base();
  SubjectWrite w = fresh_write();
  w.subject = 5318;
  w.page = 3;
  w.limit = 100;
  w.step = WriteStep::ListPasswords;
  auto list = gotphoto::subject_write_request(at, "t", w);
  EXPECT_EQ(path_of(*list), "/passwords?job_id=77&type=photo&fields=id%7Csubject_id%7Ctype&sort=id&page=3&limit=100");
  w.step = WriteStep::CreatePassword;
  auto make = gotphoto::subject_write_request(at, "t", w);
  EXPECT_EQ(path_of(*make), "/passwords");
  EXPECT_EQ(make->body, R"({"job_id":77,"subject_id":5318,"type":"photo"})");
  w.subject.reset();
  EXPECT_EQ(path_of(*gotphoto::subject_write_request(at, "t", w)), path_of(*list));
  w.step = WriteStep::Done;
  EXPECT_FALSE(gotphoto::subject_write_request(at, "t", w).has_value());
}

TEST(SubjectUpdate, Bodies) {
  auto at = testing::test_base();
  struct Case {
    SubjectEdit edit;
    std::optional<std::string> body;
  } cases[] = {
      {{std::nullopt, std::nullopt, {{"Teacher", std::nullopt}}}, R"({"teacher":""})"},
      {{std::nullopt, std::nullopt, {{"Institution", "  East "}}}, R"({"institution":"  East "})"},
      {{std::nullopt, std::nullopt, {{"Group", " \t"}}}, R"({"group":""})"},
      {{std::nullopt, std::nullopt, {{"Class", "x"}}}, std::nullopt},
      {{}, std::nullopt},
      {{std::string(), std::nullopt, {}}, R"({"first_name":""})"},
      {{"A", "B", {{"Teacher", "T"}, {"Group", "G"}, {"Institution", "I"}, {"Class", "x"}}},
       R"({"first_name":"A","last_name":"B","institution":"I","group":"G","teacher":"T"})"},
  };
  for (const auto& c : cases) {
    auto r = gotphoto::update_subject_request(at, "t", 77, 12, c.edit);
    ASSERT_EQ(r.has_value(), c.body.has_value()) << c.body.value_or("none");
    if (!r) continue;
    EXPECT_EQ(r->body, c.body);
    EXPECT_EQ(r->method, Method::Put);
    EXPECT_EQ(path_of(*r), "/jobs/77/subjects/12");
  }
}

}  // namespace
}  // namespace pexa_provider
