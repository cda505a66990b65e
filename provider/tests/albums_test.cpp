#include "provider/albums.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "provider/tests/support.hpp"
#include "tests/support/text.hpp"

namespace pexa_provider {
namespace {

using testing::ok;
using testing::path_of;
using testing::reply;

constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kUpperId = "0F8FAD5B-D9CB-469F-A165-70867728950E";
constexpr const char* kOtherId = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

TEST(AlbumRequests, PathsBodiesAndParts) {
  auto at = testing::test_base();
  EXPECT_EQ(path_of(gotphoto::albums_request(at, "t", 77, 2, 100)),
            "/jobs/77/galleries?fields=id%7Cname%7Cjob_wide&sort=id&page=2&limit=100");
  EXPECT_EQ(path_of(gotphoto::album_request(at, "t", 77, -5)), "/jobs/77/galleries/-5");
  auto create = gotphoto::create_album_request(at, "t", 77, "4a / \"B\"");
  EXPECT_EQ(path_of(create), "/jobs/77/galleries");
  EXPECT_EQ(create.method, Method::Post);
  EXPECT_EQ(create.body, R"({"name":"4a / \"B\"","job_id":77})");
  EXPECT_EQ(path_of(gotphoto::album_photos_request(at, "t", 77, 9, 3, 100)),
            "/jobs/77/galleries/9/photos?limit=100&page=3&sort=id");
  auto assign = gotphoto::assign_photo_request(at, "t", 31, kId);
  EXPECT_EQ(path_of(assign), "/passwords/31/photos");
  EXPECT_EQ(assign.body, std::string(R"([{"photo_id":")") + kId + R"("}])");
  EXPECT_EQ(path_of(gotphoto::code_photos_request(at, "t", 31, 0)), "/passwords/31/photos?limit=1");
  EXPECT_EQ(path_of(gotphoto::code_photos_request(at, "t", 31, 4294967295u)), "/passwords/31/photos?limit=4294967296");

  auto upload = gotphoto::upload_photo_request(at, "t", 9, PhotoFile{"IMG_1.png", true}, 12, true);
  ASSERT_TRUE(upload.ok());
  EXPECT_EQ(upload->url, at.upload_base);
  EXPECT_EQ(upload->text_parts,
            (std::vector<std::pair<std::string, std::string>>{{"type", "group"}, {"gallery_id", "9"}, {"order", "12"}}));
  EXPECT_EQ(upload->file_name, "IMG_1.png");
  EXPECT_EQ(upload->content_type, "image/png");
  auto single = gotphoto::upload_photo_request(at, "t", 9, PhotoFile{"a.jpg", false}, 0, false);
  ASSERT_TRUE(single.ok());
  EXPECT_EQ(single->text_parts[0].second, "individual");
  EXPECT_EQ(single->content_type, "image/jpeg");
  EXPECT_FALSE(gotphoto::upload_photo_request(at, "t", 9, PhotoFile{"a\r\nX-Evil: 1", false}, 0, false).ok());

  auto replace = gotphoto::replace_photo_request(at, "t", kUpperId, PhotoFile{"a.jpg", false});
  ASSERT_TRUE(replace.ok());
  EXPECT_EQ(replace->url, at.upload_base + "/photos/" + kUpperId);
  EXPECT_TRUE(replace->text_parts.empty());
  auto escape = gotphoto::replace_photo_request(at, "t", "../../jobs/1", PhotoFile{"a.jpg", false});
  ASSERT_FALSE(escape.ok());
  EXPECT_EQ(escape.error(), MultipartRefusal::NotAPhotoId);

  auto prod = gotphoto::endpoints(kProductionApiBase);
  EXPECT_EQ(gotphoto::upload_photo_request(prod, "t", 1, PhotoFile{"a.jpg", false}, 1, false)->url,
            kProductionUploadBase);
}

TEST(HyphenatedId, FormsAcceptedAndRefused) {
  EXPECT_EQ(gotphoto::parse_hyphenated_id(kUpperId), kId);
  EXPECT_EQ(gotphoto::parse_hyphenated_id(kId), kId);
  for (std::string bad : {std::string("0f8fad5bd9cb469fa16570867728950e"), "{" + std::string(kId) + "}",
                          std::string(kId) + " ", std::string(kId) + "-0000", std::string(kId).substr(1),
                          std::string("0f8fad5b-d9cb-469f-a165-70867728950g"), std::string("")}) {
    EXPECT_FALSE(gotphoto::parse_hyphenated_id(bad).has_value()) << bad;
  }
}

TEST(Albums, Rows) {
  auto list = gotphoto::parse_albums(
      ok(R"([{"id":"12","name":"4a","job_wide":false,"x":1},[13,"All",true],[14,"\u202e4b\u2068",false]])"));
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(*list, (std::vector<AlbumRow>{{12, "4a", false}, {13, "All", true}, {14, "4b", false}}));
  EXPECT_TRUE(gotphoto::parse_albums(ok("[]"))->empty());
  for (const char* bad : {R"({"id":1,"name":"a","job_wide":true})", R"([{"id":1.5,"name":"a","job_wide":true}])",
                          R"([{"id":1,"name":"a"}])", R"([{"id":1,"name":"a","job_wide":true,"name":"b"}])",
                          R"([[1,"a",true,4]])"}) {
    auto r = gotphoto::parse_albums(ok(bad));
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().kind, ErrorKind::UnreadableBody) << bad;
  }
  auto one = gotphoto::parse_album(ok(R"({"id":1,"name":"a","job_wide":true})"));
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->id, 1);
}

TEST(CreatedResources, Ids) {
  struct Case {
    std::string body;
    std::optional<std::int64_t> id;
  } cases[] = {
      {R"({"resource_id":5318})", 5318}, {R"({"resource_id":"5318","other":1})", 5318},
      {R"({"resource_id":0})", std::nullopt}, {R"({"resource_id":-4})", std::nullopt},
      {R"({"resource_id":"12a"})", std::nullopt}, {R"({"resource_id":1,"resource_id":1})", std::nullopt},
      {R"({})", std::nullopt}, {R"([1])", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = gotphoto::parse_created_album(reply(201, c.body));
    ASSERT_EQ(r.ok(), c.id.has_value()) << c.body;
    if (c.id) {
      EXPECT_EQ(*r, *c.id);
    } else {
      EXPECT_EQ(r.error().kind, ErrorKind::UnreadableBody) << c.body;
    }
  }
  auto up = gotphoto::parse_uploaded_photo(ok(std::string(R"({"resource_id":")") + kUpperId + "\"}"));
  ASSERT_TRUE(up.ok());
  EXPECT_EQ(*up, kId);
  EXPECT_FALSE(gotphoto::parse_uploaded_photo(ok(R"({"resource_id":5})")).ok());

  EXPECT_TRUE(gotphoto::parse_replaced_photo(ok(std::string(R"({"resource_id":")") + kUpperId + "\"}"), kId).ok());
  EXPECT_EQ(gotphoto::parse_replaced_photo(ok(std::string(R"({"resource_id":")") + kOtherId + "\"}"), kId)
                .error()
                .kind,
            ErrorKind::UnreadableBody);
  EXPECT_EQ(gotphoto::parse_replaced_photo(reply(503, ""), kId).error().kind, ErrorKind::ServerError);
}

TEST(AlbumPhotos, RowsAndTotal) {
  std::vector<Header> total{{"X-Total-Count", "2"}};
  auto page = gotphoto::parse_album_photos(ok(
      std::string("[") + R"({"id":")" + kUpperId +
          R"(","file_name":"a.jpg","file_size":"123","file_crc":"0000ABCD","type":"group"},)" + R"({"id":")" +
          kOtherId + R"(","file_name":"b.jpg","file_size":-1,"file_crc":"+000abcd","type":"Group"}])",
      total));
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->total, 2u);
  ASSERT_EQ(page->rows.size(), 2u);
  EXPECT_EQ(page->rows[0], (PhotoRow{kId, "a.jpg", 123u, 0xABCDu, PhotoType::Group}));
  EXPECT_EQ(page->rows[1], (PhotoRow{kOtherId, "b.jpg", std::nullopt, 0xABCDu, PhotoType::Other}));

  for (const char* crc : {"\"ABCD\"", "\"0x00ABCD\"", "43981", "null", "\"0000ABCG\""}) {
    auto r = gotphoto::parse_album_photos(
        ok(std::string(R"([{"id":")") + kId + R"(","file_name":"a","file_crc":)" + crc + "}]", total));
    ASSERT_TRUE(r.ok()) << crc;
    EXPECT_FALSE(r->rows[0].file_crc.has_value()) << crc;
    EXPECT_EQ(r->rows[0].type, PhotoType::Other);
  }
  auto array_row = gotphoto::parse_album_photos(ok(std::string(R"([[")") + kId + R"(","a.jpg"]])", total));
  ASSERT_TRUE(array_row.ok());
  EXPECT_EQ(array_row->rows[0].file_name, "a.jpg");

  for (std::string bad : {std::string(R"([{"id":"nope","file_name":"a"}])"), std::string(R"([{"file_name":"a"}])"),
                          std::string(R"([{"id":")") + kId + R"("}])",
                          std::string(R"([{"id":")") + kId + R"(","file_name":1}])"}) {
    auto r = gotphoto::parse_album_photos(ok(bad, total));
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().kind, ErrorKind::UnreadableBody);
  }
  EXPECT_EQ(gotphoto::parse_album_photos(ok("[]")).error().kind, ErrorKind::UnreadableBody);
}

// The page in the platform's compact form is walked directly; any other form goes to the value
// tree, and either way the answer is the tree's.
TEST(AlbumPhotos, CompactPagesReadAsTheTreeReadsThem) {
  const std::vector<Header> total{{"X-Total-Count", "2"}};
  const auto row = [](std::string crc, std::string name, std::string size, std::string id, std::string type) {
    return R"({"file_crc":)" + crc + R"(,"file_name":)" + name + R"(,"file_size":)" + size + R"(,"id":")" + id +
           R"(","type":)" + type + "}";
  };
  const std::string a = row(R"("0000ABCD")", R"("a.jpg")", "8192", kUpperId, R"("individual")");
  const std::string b = row("null", R"("b c.png")", "null", kOtherId, R"("group")");
  struct Case {
    std::string body;
    bool compact;
  };
  const std::vector<Case> cases{
      {"[" + a + "," + b + "]", true},
      {"[]", true},
      {"[" + row(R"("+000abcd")", R"("x")", "0", kId, "null") + "]", true},
      {"[" + row(R"("xyz")", R"("x")", "9223372036854775807", kId, R"("Group")") + "]", true},
      {"[" + row(R"("0000abcd")", R"("x")", "8192", "nope", R"("group")") + "]", true},
      {"[" + row(R"("0000abcd")", R"("x")", "-1", kId, R"("group")") + "]", false},
      {"[" + row(R"("0000abcd")", R"("x")", "81.0", kId, R"("group")") + "]", false},
      {"[" + row(R"("0000abcd")", R"("x")", "08", kId, R"("group")") + "]", false},
      {"[" + row(R"("0000abcd")", R"("x")", "18446744073709551616", kId, R"("group")") + "]", false},
      {"[" + row(R"("0000abcd")", R"("a\"b")", "1", kId, R"("group")") + "]", false},
      {"[" + row(R"("0000abcd")", "\"\xC3\xA9t\xC3\xA9\"", "1", kId, R"("group")") + "]", false},
      {"[" + row(R"("0000abcd")", "\"\xC3\"", "1", kId, R"("group")") + "]", false},
      {"[" + row(R"("0000abcd")", "1", "1", kId, R"("group")") + "]", false},
      {"[" + row(R"("0000abcd")", "null", "1", kId, R"("group")") + "]", false},
      {"[ " + a + "]", false},
      {"[" + a + "]\n", false},
      {"\xEF\xBB\xBF[" + a + "]", false},
      {"[" + a + ",]", false},
      {"[" + a, false},
      {"[" + a + "," + a + "]", true},
      {R"([{"id":")" + std::string(kId) + R"(","file_name":"a.jpg","file_size":1,"file_crc":"0000abcd","type":"group"}])",
       false},
      {R"([{"file_crc":"0000abcd","file_name":"a","file_name":"b","file_size":1,"id":")" + std::string(kId) +
           R"(","type":"group"}])",
       false},
      {"[" + a.substr(0, a.size() - 1) + R"(,"extra":1})" + "]", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gotphoto::read_compact_album_photos(c.body).has_value(), c.compact) << c.body;
    const auto general = gotphoto::parse_album_photos_generally(ok(c.body, total));
    const auto page = gotphoto::parse_album_photos(ok(c.body, total));
    ASSERT_EQ(page.ok(), general.ok()) << c.body;
    if (page.ok()) {
      EXPECT_EQ(*page, *general) << c.body;
    } else {
      EXPECT_EQ(page.error(), general.error()) << c.body;
    }
  }
  const auto page = gotphoto::parse_album_photos(ok("[" + a + "," + b + "]", total));
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->rows, (std::vector<PhotoRow>{{kId, "a.jpg", 8192u, 0xABCDu, PhotoType::Individual},
                                               {kOtherId, "b c.png", std::nullopt, std::nullopt, PhotoType::Group}}));
  // A refused status is the status's error, whatever the body.
  EXPECT_EQ(gotphoto::parse_album_photos(reply(503, "[" + a + "]", total)).error().kind, ErrorKind::ServerError);
}

TEST(AssignPhoto, OwnKinds) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::optional<ErrorKind> kind;
  } cases[] = {
      {404, R"({"resource_id":31})", ErrorKind::CodeNotFound},
      {500, R"({"details":"Photos not found"})", ErrorKind::PhotoNotFound},
      {500, R"({"details":"photos not found"})", ErrorKind::ServerError},
      {500, "", ErrorKind::ServerError},
      // A body is one JSON value with only white space around it; a byte-order mark is not white space.
      {500, "\xEF\xBB\xBF{\"details\":\"Photos not found\"}", ErrorKind::ServerError},
      {500, " {\"details\":\"Photos not found\"}\r\n", ErrorKind::PhotoNotFound},
      {500, R"({"details":"Photos not found"} x)", ErrorKind::ServerError},
      {403, "", ErrorKind::Forbidden},
      {200, "", ErrorKind::UnreadableBody},
      {200, R"({"details":"Photos not found"})", ErrorKind::UnreadableBody},
      {200, R"({"resource_id":32})", ErrorKind::UnreadableBody},
      {201, R"({"resource_id":"31"})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = gotphoto::parse_assign_photo(reply(c.status, c.body), 31);
    ASSERT_EQ(r.ok(), !c.kind.has_value()) << c.status << c.body;
    if (c.kind) { EXPECT_EQ(r.error().kind, *c.kind) << c.status << c.body; }
  }
}

TEST(CodePhotos, CompleteIncompleteUnreadable) {
  auto list = [](std::vector<std::string> ids, std::string total) {
    std::string body = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) pexa_test::append(body, i ? "," : "", R"({"id":")", ids[i], "\"}");
    body += ']';
    return gotphoto::parse_code_photos(ok(body, {{"x-total-count", total}}));
  };
  auto twice = list({kId, kUpperId}, "2");
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(std::get<CodePhotosIncomplete>(*twice).total, 2u);
  auto complete = list({kUpperId, kOtherId, kId}, "2");
  ASSERT_TRUE(complete.ok());
  EXPECT_EQ(std::get<CodePhotosComplete>(*complete).ids, (std::vector<std::string>{kId, kOtherId}));
  EXPECT_FALSE(list({kId, kOtherId, "0f8fad5b-d9cb-469f-a165-70867728950f"}, "2").ok());
  auto empty = list({}, "0");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(std::get<CodePhotosComplete>(*empty).ids.empty());
  EXPECT_FALSE(list({}, "4294967296").ok());
  EXPECT_FALSE(list({"x"}, "5").ok());
  EXPECT_EQ(gotphoto::parse_code_photos(reply(404, "")).error().kind, ErrorKind::NotFound);
}

// A code's photos come in one reply, not paged: 20,000 photos under one person's code, each with
// the members an album's photo carries, are read whole.
TEST(CodePhotos, AListOfTwentyThousandPhotosIsReadWhole) {
  constexpr std::size_t kPhotos = 20'000;
  std::string body = "[";
  char id[40];
  for (std::size_t i = 0; i < kPhotos; ++i) {
    std::snprintf(id, sizeof id, "%08zx-d9cb-469f-a165-70867728950e", i);
    pexa_test::append(body, i ? "," : "", R"({"id":")", id,
                      R"(","file_name":"IMG_0001.JPG","file_size":8123456,"file_crc":"0A1B2C3D","type":"individual"})");
  }
  body += ']';
  auto read = gotphoto::parse_code_photos(ok(body, {{"x-total-count", std::to_string(kPhotos)}}));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(std::get<CodePhotosComplete>(*read).ids.size(), kPhotos);
}

}  // namespace
}  // namespace pexa_provider
