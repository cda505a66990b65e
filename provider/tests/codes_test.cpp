#include "provider/codes.hpp"

#include <gtest/gtest.h>

#include "provider/tests/support.hpp"

namespace pexa_provider {
namespace {

using testing::ok;
using testing::path_of;
using testing::reply;

TEST(CodeRequests, ExactPaths) {
  auto at = testing::test_base();
  EXPECT_EQ(path_of(gotphoto::codes_request(at, "t", 77, 1, 100)),
            "/passwords?job_id=77&type=photo&fields=id%7Ccode%7Csubject_id%7Ctype%7Cactive&sort=id&page=1&limit=100");
  EXPECT_EQ(path_of(gotphoto::code_ids_request(at, "t", -77, 2, 100)),
            "/passwords?job_id=-77&type=photo&fields=id%7Csubject_id%7Ctype%7Cactive&sort=id&page=2&limit=100");
  EXPECT_EQ(path_of(gotphoto::code_request(at, "t", 5)),
            "/passwords/5?fields=id%7Csubject_id%7Ctype%7Cactive%7Cjob_id");
  EXPECT_EQ(path_of(gotphoto::code_text_request(at, "t", 5)),
            "/passwords/5?fields=id%7Ccode%7Csubject_id%7Ctype%7Cactive%7Cjob_id");
}

TEST(PhotoTestAndCodeRule, Texts) {
  for (const char* yes : {"photo", "PHOTO", "PhOtO"}) EXPECT_TRUE(is_photo_type(yes)) << yes;
  for (const char* no : {"photos", " photo", "", "phot0", "ph\xC3\xB6to"}) EXPECT_FALSE(is_photo_type(no)) << no;
  for (const char* yes : {"AB12 CD", "~", " "}) EXPECT_TRUE(usable_code(yes)) << yes;
  for (const char* no : {"", "A,B", "A\tB", "A\x7F", "caf\xC3\xA9"}) EXPECT_FALSE(usable_code(no)) << no;
}

std::string code_row(const std::string& code, const std::string& type, bool active, const std::string& subject = "12") {
  return R"({"id":1,"code":")" + code + R"(","subject_id":)" + subject + R"(,"type":")" + type +
         R"(","active":)" + (active ? "true" : "false") + "}";
}

TEST(CodesList, DropsKeepsAndFails) {
  auto mixed = gotphoto::parse_codes(
      ok("[" + code_row("AB 12", "PHOTO", true) + "," + code_row("bad,code", "other", true) + "," +
         code_row("x,y", "photo", false) + "," + code_row("OLD", "photo", false, "null") + "]"));
  ASSERT_TRUE(mixed.ok());
  EXPECT_EQ(*mixed, (std::vector<CodeEntry>{{12, "AB 12", true}, {std::nullopt, "OLD", false}}));

  auto active_bad = gotphoto::parse_codes(ok("[" + code_row("A1", "photo", true) + "," + code_row("x,y", "photo", true) + "]"));
  ASSERT_FALSE(active_bad.ok());
  EXPECT_EQ(active_bad.error().kind, ErrorKind::UnreadableBody);

  auto all_dropped = gotphoto::parse_codes(ok("[" + code_row("A", "group", true) + "]"));
  ASSERT_TRUE(all_dropped.ok());
  EXPECT_TRUE(all_dropped->empty());

  auto array_row = gotphoto::parse_codes(ok(R"([[3,"C3",null,"photo",true]])"));
  ASSERT_TRUE(array_row.ok());
  EXPECT_EQ(*array_row, (std::vector<CodeEntry>{{std::nullopt, "C3", true}}));
}

TEST(PasswordRows, StrictMembers) {
  struct Case {
    std::string row;
    bool readable;
    std::optional<std::int64_t> subject;
  } cases[] = {
      {R"({"id":1,"subject_id":12,"type":"photo","active":true})", true, 12},
      {R"({"id":1,"subject_id":"12","type":"photo","active":true})", true, 12},
      {R"({"id":1,"subject_id":"+12","type":"photo","active":true})", true, 12},
      {R"({"id":1,"subject_id":"-3","type":"photo","active":true})", true, -3},
      {R"({"id":1,"subject_id":null,"type":"photo","active":true})", true, std::nullopt},
      {R"({"id":"0042","subject_id":null,"type":"photo","active":true})", true, std::nullopt},
      {R"({"id":1,"subject_id":12.0,"type":"photo","active":true})", false, std::nullopt},
      {R"({"id":1,"subject_id":"","type":"photo","active":true})", false, std::nullopt},
      {R"({"id":1,"subject_id":"-","type":"photo","active":true})", false, std::nullopt},
      {R"({"id":1,"subject_id":" 12","type":"photo","active":true})", false, std::nullopt},
      {R"({"id":1,"subject_id":"12a","type":"photo","active":true})", false, std::nullopt},
      {R"({"id":1,"subject_id":true,"type":"photo","active":true})", false, std::nullopt},
      {R"({"id":1,"type":"photo","active":true})", false, std::nullopt},
      {R"({"id":1,"subject_id":1,"type":"photo","active":true,"extra":1})", false, std::nullopt},
      {R"({"id":1,"subject_id":1,"type":"photo","active":1})", false, std::nullopt},
      {R"({"id":1,"subject_id":1,"type":5,"active":true})", false, std::nullopt},
      {R"({"id":1,"subject_id":1,"subject_id":1,"type":"photo","active":true})", false, std::nullopt},
      {R"([1,null,"photo",true])", true, std::nullopt},
      {R"([1,null,"photo"])", false, std::nullopt},
      {R"([1,null,"photo",true,5])", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = gotphoto::parse_code_ids(ok("[" + c.row + "]"));
    ASSERT_EQ(r.ok(), c.readable) << c.row;
    if (c.readable) {
      ASSERT_EQ(r->size(), 1u) << c.row;
      EXPECT_EQ(r->at(0).subject, c.subject) << c.row;
    } else {
      EXPECT_EQ(r.error().kind, ErrorKind::UnreadableBody) << c.row;
    }
  }
  auto mixed = gotphoto::parse_code_ids(ok(R"([{"id":"0042","subject_id":1,"type":"photo","active":false},)"
                                           R"({"id":2,"subject_id":1,"type":"group","active":true}])"));
  ASSERT_TRUE(mixed.ok());
  EXPECT_EQ(*mixed, (std::vector<PasswordEntry>{{1, 42, false}}));
}

TEST(SingleReads, PasswordAndCode) {
  auto p = gotphoto::parse_code(ok(R"({"id":7,"subject_id":3,"type":"Group","active":false,"job_id":0})"), 7);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(*p, (PasswordReading{3, std::nullopt, 7, false, false}));
  auto job = gotphoto::parse_code(ok(R"({"id":7,"subject_id":3,"type":"photo","active":true,"job_id":55})"), 7);
  ASSERT_TRUE(job.ok());
  EXPECT_EQ(job->job, 55);
  EXPECT_TRUE(job->photo);
  for (const char* no_job : {R"({"id":7,"subject_id":3,"type":"photo","active":true})",
                             R"({"id":7,"subject_id":3,"type":"photo","active":true,"job_id":null})"}) {
    auto read = gotphoto::parse_code(ok(no_job), 7);
    ASSERT_TRUE(read.ok()) << no_job;
    EXPECT_EQ(*read, (PasswordReading{3, std::nullopt, 7, true, true})) << no_job;
  }
  EXPECT_EQ(gotphoto::parse_code(ok(R"({"id":8,"subject_id":3,"type":"photo","active":true,"job_id":55})"), 7)
                .error()
                .kind,
            ErrorKind::UnreadableBody);
  EXPECT_EQ(gotphoto::parse_code(reply(404, "not json"), 7).error().kind, ErrorKind::NotFound);

  auto code = R"({"id":7,"code":"","subject_id":3,"type":"photo","active":false,"job_id":1})";
  auto inactive = gotphoto::parse_code_text(ok(code), 7);
  ASSERT_TRUE(inactive.ok());
  EXPECT_FALSE(inactive->code.has_value());
  auto active = gotphoto::parse_code_text(
      ok(R"({"id":7,"code":"","subject_id":3,"type":"photo","active":true,"job_id":1})"), 7);
  ASSERT_FALSE(active.ok());
  auto good = gotphoto::parse_code_text(
      ok(R"({"id":7,"code":"K 9","subject_id":3,"type":"other","active":true,"job_id":1})"), 7);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good->code, "K 9");
  EXPECT_FALSE(good->photo);
  // A list reader's reply must be an array, a single reader's one row.
  EXPECT_FALSE(gotphoto::parse_code_ids(ok(R"({"id":1,"subject_id":1,"type":"photo","active":true})")).ok());
  EXPECT_FALSE(gotphoto::parse_code_ids(ok("[] []")).ok());
}

}  // namespace
}  // namespace pexa_provider
