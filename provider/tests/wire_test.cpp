#include "provider/wire.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "provider/codes.hpp"
#include "provider/jobs.hpp"
#include "provider/rows.hpp"
#include "provider/tests/support.hpp"
#include "tests/support/forked.hpp"

namespace pexa_provider {
namespace {

using testing::ok;
using testing::reply;

TEST(Endpoints, TrailingSlashesAndUploadBase) {
  auto e = gotphoto::endpoints("https://example.test/v4//");
  EXPECT_EQ(e.api_base, "https://example.test/v4");
  EXPECT_EQ(e.upload_base, "https://example.test/v4");

  auto prod = gotphoto::endpoints(std::string(kProductionApiBase) + "/");
  EXPECT_EQ(prod.api_base, kProductionApiBase);
  EXPECT_EQ(prod.upload_base, kProductionUploadBase);
  EXPECT_EQ(kProductionApiBase.size(), 26u);
  EXPECT_EQ(kProductionUploadBase.size(), 26u);

  auto empty = gotphoto::endpoints("///");
  EXPECT_EQ(empty.api_base, "");
  EXPECT_EQ(empty.upload_base, "");
}

TEST(Requests, HeadersAndBodies) {
  auto at = testing::test_base();
  auto get = gotphoto::get_request(at, "tok", "/accounts");
  EXPECT_EQ(get.url, "http://127.0.0.1:8080/v4/accounts");
  EXPECT_EQ(get.method, Method::Get);
  EXPECT_FALSE(get.body.has_value());
  EXPECT_EQ(get.headers, (std::vector<Header>{{"Accept", "application/json"}, {"Authorization", "Bearer tok"}}));

  auto put = gotphoto::json_request(at, Method::Put, "tok", "/x", "{}");
  EXPECT_EQ(put.method, Method::Put);
  EXPECT_EQ(put.body, "{}");
  EXPECT_EQ(put.headers, (std::vector<Header>{{"Accept", "application/json"},
                                              {"Authorization", "Bearer tok"},
                                              {"Content-Type", "application/json"}}));
}

TEST(Requests, MultipartFileNameCannotInjectHeaders) {
  auto at = testing::test_base();
  auto good = gotphoto::multipart_request(at, "tok", "", {{"a", "b"}}, "IMG 0001.png", true);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good->url, at.upload_base);
  EXPECT_EQ(good->file_field, "file");
  EXPECT_EQ(good->content_type, "image/png");
  EXPECT_EQ(good->headers.size(), 2u);
  for (std::string bad : std::vector<std::string>{"a\"b.jpg", "a\rb.jpg", "a\nb.jpg", std::string("a\0b.jpg", 7)}) {
    auto r = gotphoto::multipart_request(at, "tok", "", {}, bad, false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), MultipartRefusal::UnsafeFileName);
  }
}

TEST(StatusMapping, KindsAndStatuses) {
  struct Case {
    std::uint16_t status;
    ErrorKind kind;
  } cases[] = {
      {401, ErrorKind::Unauthorized}, {403, ErrorKind::Forbidden},        {404, ErrorKind::NotFound},
      {429, ErrorKind::RateLimited},  {500, ErrorKind::ServerError},      {599, ErrorKind::ServerError},
      {302, ErrorKind::UnexpectedStatus}, {400, ErrorKind::UnexpectedStatus}, {409, ErrorKind::UnexpectedStatus},
      {600, ErrorKind::UnexpectedStatus}, {0, ErrorKind::NoStatus},       {199, ErrorKind::UnexpectedStatus},
      {300, ErrorKind::UnexpectedStatus},
  };
  for (const auto& c : cases) {
    // A valid body does not matter: the status decides and the body is not read.
    auto r = gotphoto::parse_accounts(reply(c.status, R"([{"id":1}])"));
    ASSERT_FALSE(r.ok()) << c.status;
    EXPECT_EQ(r.error().kind, c.kind) << c.status;
    EXPECT_EQ(r.error().status, c.status) << c.status;
  }
  EXPECT_TRUE(gotphoto::parse_accounts(reply(299, "[]")).ok());
}

// An accounts list of `rows` rows: two values a row, one for the list.
std::string accounts(std::size_t rows) {
  std::string body = "[";
  for (std::size_t i = 0; i < rows; ++i) body += i ? ",{\"id\":1}" : "{\"id\":1}";
  return body + "]";
}

TEST(ReplyBody, WhiteSpaceTrailingTextAndEmptyBodies) {
  static_assert(rows::kReplyValueCap == 131'072);
  struct Case {
    std::uint16_t status;
    std::string body;
    bool readable;
  } cases[] = {
      {200, "[]", true},
      {200, "  \t[]\r\n", true},
      {200, "[] x", false},
      {204, "", false},
      {200, "\xEF\xBB\xBF[]", false},
      {200, "{}", false},
      {200, "[1]", false},
      {200, "[] // c", false},
      // At most the cap's count of values: 131,071 reads, 131,073 is unreadable.
      {200, accounts(65'535), true},
      {200, accounts(65'536), false},
  };
  for (const auto& c : cases) {
    auto r = gotphoto::parse_accounts(reply(c.status, c.body));
    EXPECT_EQ(r.ok(), c.readable) << c.body.substr(0, 40);
    if (!r.ok()) { EXPECT_EQ(r.error().kind, ErrorKind::UnreadableBody) << c.body.substr(0, 40); }
  }
}

// A "[0,0,0,...]" job list of 8 MiB, as large as the transport reads, is refused by the job list's
// reader with no more than 64 MB of memory over what the process held before, under the sanitizers
// too; read without a bound its four million values took more than 900 MB. The reading runs in a
// copy of this process, so that the peak it shows is the reading's alone.
TEST(ReplyBody, ABodyOfSmallValuesIsRefusedInLittleMemory) {
  std::string body = "[";
  body.reserve(8u << 20);
  while (body.size() < (8u << 20) - 2) body += "0,";
  body += "0]";
  const auto kib = [](const std::string& key) -> std::uint64_t {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size()));
    return 0;
  };
  const ProviderReply jobs = ok(std::move(body));
  const int status = pexa_test::run_in_child([&] {
    {
      // Starts the peak again from the memory held now.
      std::ofstream clear("/proc/self/clear_refs");
      clear << "5";
      clear.flush();
      if (!clear) return 3;
    }
    const std::uint64_t start = kib("VmRSS:");
    auto r = gotphoto::parse_jobs(jobs);
    const std::uint64_t peak = kib("VmHWM:");
    std::fprintf(stderr, "the reading's peak: %llu KiB over the start\n", static_cast<unsigned long long>(peak - start));
    if (r.ok() || r.error().kind != ErrorKind::UnreadableBody) return 1;
    return peak - start <= 64u * 1024 ? 0 : 2;
  });
  if (status == 3) GTEST_SKIP() << "this system does not let a process start its peak memory again";
  EXPECT_EQ(status, 0) << "1: not refused as unreadable; 2: the reading took more than 64 MB";
}

TEST(RowIds, NumbersAndDigitStrings) {
  struct Case {
    std::string id;
    std::optional<std::int64_t> read;
  } cases[] = {
      {"42", 42},
      {"\"42\"", 42},
      {"\"+42\"", 42},
      {"\"0042\"", 42},
      {"\"-7\"", -7},
      {"-7", -7},
      {"\"-9223372036854775808\"", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"\"9223372036854775808\"", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"\"4.2\"", std::nullopt},
      {"4.2", std::nullopt},
      {"\"42a\"", std::nullopt},
      {"\"\"", std::nullopt},
      {"\"+\"", std::nullopt},
      {"\"+-1\"", std::nullopt},
      {"\" 42\"", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
      {"1e2", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = gotphoto::parse_accounts(ok("[{\"id\":" + c.id + "}]"));
    ASSERT_EQ(r.ok(), c.read.has_value()) << c.id;
    if (c.read) { EXPECT_EQ(r->at(0), *c.read) << c.id; }
  }
}

TEST(Rows, ExtraMembersRepeatsAndArrays) {
  auto extra = gotphoto::parse_accounts(ok(R"([{"x":{"y":[1,{"z":null}]},"id":5}])"));
  ASSERT_TRUE(extra.ok());
  EXPECT_EQ(*extra, std::vector<std::int64_t>{5});
  EXPECT_FALSE(gotphoto::parse_accounts(ok(R"([{"id":5,"id":5}])")).ok());
  EXPECT_FALSE(gotphoto::parse_accounts(ok(R"([{"ID":5}])")).ok());

  auto arrays = gotphoto::parse_accounts(ok(R"([[7],["8"]])"));
  ASSERT_TRUE(arrays.ok());
  EXPECT_EQ(*arrays, (std::vector<std::int64_t>{7, 8}));
  EXPECT_FALSE(gotphoto::parse_accounts(ok(R"([[7,8]])")).ok());
  EXPECT_FALSE(gotphoto::parse_accounts(ok(R"([[]])")).ok());
  // One bad row fails the whole reply.
  EXPECT_FALSE(gotphoto::parse_accounts(ok(R"([{"id":1},{"id":"x"}])")).ok());
}

TEST(Rows, TolerantCounts) {
  struct Case {
    std::string value;
    std::optional<std::uint32_t> read;
  } cases[] = {
      {"\"7\"", 7},   {"7", 7},   {"-1", std::nullopt}, {"4294967296", std::nullopt}, {"4294967295", 4294967295u},
      {"\"x\"", std::nullopt}, {"null", std::nullopt}, {"1.5", std::nullopt}, {"{}", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = gotphoto::parse_jobs(ok("[{\"id\":1,\"estimated_subjects\":" + c.value + "}]"));
    ASSERT_TRUE(r.ok()) << c.value;
    EXPECT_EQ(r->at(0).estimated_subjects, c.read) << c.value;
  }
}

TEST(TotalCount, HeaderForms) {
  struct Case {
    std::vector<Header> headers;
    std::optional<std::uint64_t> total;
  } cases[] = {
      {{{"X-Total-Count", "250"}}, 250},
      {{{"x-total-count", " +250 "}}, 250},
      {{{"Other", "1"}, {"X-TOTAL-COUNT", "18446744073709551615"}}, 18446744073709551615u},
      {{{"x-total-count", "18446744073709551616"}}, std::nullopt},
      {{{"x-total-count", "-3"}}, std::nullopt},
      {{{"x-total-count", "+"}}, std::nullopt},
      {{{"x-total-count", ""}}, std::nullopt},
      {{{"x-total-count", "1 2"}}, std::nullopt},
      {{{"x-total-count", "x"}, {"x-total-count", "3"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = gotphoto::total_count(c.headers);
    ASSERT_EQ(r.ok(), c.total.has_value());
    if (c.total) { EXPECT_EQ(*r, *c.total); }
    if (!r.ok()) { EXPECT_EQ(r.error().kind, ErrorKind::UnreadableBody); }
  }
}

TEST(ReplyHeader, FirstMatchAsciiFolded) {
  ProviderReply r = reply(200, "", {{"Content-Type", "x"}, {"retry-after", "5"}, {"RETRY-AFTER", "9"}});
  EXPECT_EQ(r.header("Retry-After"), "5");
  EXPECT_EQ(reply(200, "", {{"RETRY-AFTER", " 9 "}}).header("Retry-After"), " 9 ");
  EXPECT_FALSE(reply(200, "", {{"Retry-After ", "1"}}).header("Retry-After").has_value());
  EXPECT_FALSE(r.header("Retry").has_value());
}

TEST(OptionalField, WritesNullForAbsentText) {
  std::string out = "{";
  gotphoto::write_optional_field(out, "a", std::string("x\"y"));
  gotphoto::write_optional_field(out, "b", std::nullopt);
  out += "}";
  EXPECT_EQ(out, R"({"a":"x\"y","b":null})");
}

}  // namespace
}  // namespace pexa_provider
