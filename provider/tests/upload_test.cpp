#include "provider/upload.hpp"

#include <cstdio>

#include <gtest/gtest.h>

#include "provider/tests/support.hpp"
#include "tests/support/text.hpp"

namespace pexa_provider {
namespace {

using testing::ok;
using testing::job_of;
using testing::reply;

std::string photo_id(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "00000000-0000-0000-0000-%012d", n);
  return buf;
}

ProviderReply photo_page(const std::vector<int>& ids, std::uint64_t total) {
  std::string body = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    pexa_test::append(body, i ? "," : "", R"({"id":")", photo_id(ids[i]), R"(","file_name":"f.jpg"})");
  }
  body += ']';
  return ok(body, {{"X-Total-Count", std::to_string(total)}});
}

// Walks an album's photos over pages of the given ids, each page reporting its total, then an
// empty page reporting `last_total`.
PhotosReading walk_album(const std::vector<std::vector<int>>& pages, const std::vector<std::uint64_t>& totals,
                         std::uint64_t last_total) {
  const GotPhoto p(testing::test_base());
  AlbumPhotosPull pull = AlbumPhotosPull::of(job_of(7), 9);
  EXPECT_EQ(testing::path_of(p.album_photos_request("t", pull.job.id, pull.album, pull.page, pull.limit)),
            "/jobs/7/galleries/9/photos?limit=100&page=1&sort=id");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    auto next = upload::next_album_photos_page(std::move(pull), p, photo_page(pages[i], totals[i]));
    EXPECT_TRUE(next.ok());
    pull = std::move(next).value();
  }
  auto last = upload::next_album_photos_page(std::move(pull), p, photo_page({}, last_total));
  EXPECT_TRUE(last.ok());
  EXPECT_TRUE(last->finished);
  return upload::plan_photos(std::move(last).value());
}

std::vector<int> range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}

TEST(AlbumPhotosWalk, SettledAndUnsettled) {
  auto settled = walk_album({range(0, 100), range(100, 200), range(200, 250)}, {250, 250, 250}, 250);
  ASSERT_TRUE(std::holds_alternative<PhotosSettled>(settled));
  EXPECT_EQ(std::get<PhotosSettled>(settled).photos.size(), 250u);
  EXPECT_EQ(std::get<PhotosSettled>(settled).photos[0].id, photo_id(0));

  std::vector<int> last = range(200, 250);
  last[49] = 3;  // one photo listed twice: 249 distinct of 250
  auto twice = walk_album({range(0, 100), range(100, 200), last}, {250, 250, 250}, 250);
  EXPECT_EQ(twice, (PhotosReading{PhotosUnsettled{249, 250}}));

  auto changed = walk_album({range(0, 100), range(100, 150)}, {150, 151}, 151);
  EXPECT_EQ(changed, (PhotosReading{PhotosUnsettled{150, 150}}));
  auto changed_on_empty = walk_album({range(0, 100), range(100, 150)}, {150, 150}, 149);
  EXPECT_EQ(changed_on_empty, (PhotosReading{PhotosUnsettled{150, 150}}));

  auto empty = walk_album({}, {}, 0);
  EXPECT_EQ(empty, (PhotosReading{PhotosSettled{}}));
  auto never_read = upload::plan_photos(AlbumPhotosPull::of(job_of(7), 9));
  EXPECT_EQ(never_read, (PhotosReading{PhotosUnsettled{0, 0}}));
}

TEST(AlbumPhotosWalk, FailuresAndCeiling) {
  const GotPhoto p(testing::test_base());
  auto first_missing = upload::next_album_photos_page(AlbumPhotosPull::of(job_of(7), 9), p, reply(404, ""));
  EXPECT_EQ(first_missing.error().kind, ErrorKind::NotFound);
  AlbumPhotosPull later = AlbumPhotosPull::of(job_of(7), 9);
  later.page = 2;
  EXPECT_TRUE(upload::next_album_photos_page(later, p, reply(404, ""))->finished);
  later.page = 200;
  EXPECT_EQ(upload::next_album_photos_page(later, p, photo_page({1}, 1)).error().kind, ErrorKind::TooManyPages);
  // A page without its total header is unreadable.
  EXPECT_EQ(upload::next_album_photos_page(AlbumPhotosPull::of(job_of(7), 9), p, ok("[]")).error().kind,
            ErrorKind::UnreadableBody);
}

// An album of more photos than 199 pages hold (a school's whole day in one album) is walked to
// its end, as far as the total it reports needs and one page more; the ceiling still ends a walk
// whose pages go on past what the total says, and one past the album ceiling whatever the total.
TEST(AlbumPhotosWalk, AnAlbumOfMoreThanTheListingsPagesIsWalkedToItsEnd) {
  std::vector<std::vector<int>> pages;
  for (int page = 0; page < 200; ++page) pages.push_back(range(page * 100, page * 100 + 100));
  pages.push_back(range(20'000, 20'042));
  auto whole = walk_album(pages, std::vector<std::uint64_t>(pages.size(), 20'042), 20'042);
  ASSERT_TRUE(std::holds_alternative<PhotosSettled>(whole));
  EXPECT_EQ(std::get<PhotosSettled>(whole).photos.size(), 20'042u);

  const GotPhoto p(testing::test_base());
  struct Case {
    const char* what;
    std::uint32_t page;
    std::uint64_t total;
    bool goes_on;
  };
  const std::vector<Case> cases = {
      {"page 199 of a small album", 199, 150, true},
      {"page 200 of a small album", 200, 150, false},
      {"the last page the total needs", 201, 20'042, true},
      {"the page after it, empty but for the album growing", 202, 20'042, false},
      {"below the album ceiling", upload::kAlbumPageCeiling - 1, 10'000'000, true},
      {"at the album ceiling", upload::kAlbumPageCeiling, 10'000'000, false},
  };
  for (const auto& c : cases) {
    AlbumPhotosPull pull = AlbumPhotosPull::of(job_of(7), 9);
    pull.page = c.page;
    pull.total = c.total;
    auto next = upload::next_album_photos_page(pull, p, photo_page({1}, c.total));
    EXPECT_EQ(next.ok(), c.goes_on) << c.what;
    if (next.ok()) EXPECT_EQ(next->page, c.page + 1) << c.what;
    else EXPECT_EQ(next.error().kind, ErrorKind::TooManyPages) << c.what;
  }
}

TEST(AlbumsWalk, FirstListingWins) {
  const GotPhoto p(testing::test_base());
  AlbumsPull pull = AlbumsPull::of(job_of(7));
  auto one = upload::next_albums_page(pull, p, ok(R"([{"id":1,"name":"A","job_wide":false},{"id":2,"name":"B","job_wide":true}])"));
  ASSERT_TRUE(one.ok());
  auto two = upload::next_albums_page(std::move(one).value(), p, ok(R"([{"id":1,"name":"A2","job_wide":true}])"));
  ASSERT_TRUE(two.ok());
  auto done = upload::next_albums_page(std::move(two).value(), p, ok("[]"));
  ASSERT_TRUE(done.ok());
  EXPECT_TRUE(done->finished);
  EXPECT_EQ(upload::plan_albums(std::move(done).value()),
            (std::vector<AlbumRow>{{1, "A", false}, {2, "B", true}}));
}

TEST(CodeIdsWalk, RowsInOrder) {
  const GotPhoto p(testing::test_base());
  auto one = upload::next_code_ids_page(CodeIdsPull::of(job_of(7)), p,
                                        ok(R"([{"id":5,"subject_id":1,"type":"photo","active":true}])"));
  ASSERT_TRUE(one.ok());
  auto done = upload::next_code_ids_page(std::move(one).value(), p, reply(404, ""));
  ASSERT_TRUE(done.ok());
  EXPECT_TRUE(done->finished);
  EXPECT_EQ(done->rows, (std::vector<PasswordEntry>{{1, 5, true}}));
}

TEST(ConfirmedSection, CopiesThePlan) {
  UploadPlan plan;
  plan.job = 42;
  plan.one_album = "Shoot";
  plan.frames = {PlannedFrame{"a.jpg", {1, 2}, "4a", 3, PhotoFormat::Png, FrameKind::Person}};
  plan.raws = {"a.cr3"};
  plan.scheme = pexa_core::album::One{};
  ConfirmedUpload section = upload::confirmed_section(plan);
  EXPECT_TRUE(section.scheme.empty());
  EXPECT_EQ(section.job, 42);
  EXPECT_EQ(section.one_album, "Shoot");
  EXPECT_EQ(section.frames, plan.frames);
  EXPECT_EQ(section.raws, plan.raws);
  plan.scheme = pexa_core::album::FieldScheme{{}, {"Group", "Teacher"}};
  EXPECT_EQ(upload::confirmed_section(plan).scheme, (std::vector<std::string>{"Group", "Teacher"}));
}

}  // namespace
}  // namespace pexa_provider
