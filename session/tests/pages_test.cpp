#include "session/pages.hpp"

#include <gtest/gtest.h>

namespace pexa_session::pages {
namespace {

TEST(Pages, AddressesAreMadeHereFromAJobOrAnArticle) {
  EXPECT_EQ(job_page(4711), "https://app.gotphoto.com/config_jobs_photos/index/4711");
  EXPECT_EQ(help_article(Article::AlbumPhotoLimit),
            "https://support.gotphoto.com/en/support/solutions/articles/103000291512");
  EXPECT_EQ(article_of("album-photo-limit"), Article::AlbumPhotoLimit);
  for (const char* bad : {"album-photo-limits", "Album-photo-limit", "", "103000291512"}) {
    EXPECT_EQ(article_of(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(article_wire(Article::AlbumPhotoLimit), "album-photo-limit");
}

TEST(Pages, OnlyAbsoluteWebAddressesReachTheOpener) {
  std::vector<std::string> opened;
  const UriOpener opener = [&](const std::string& uri) {
    opened.push_back(uri);
    return true;
  };
  EXPECT_TRUE(open_in_browser(job_page(1), opener));
  EXPECT_FALSE(open_in_browser("not an address", opener));
  EXPECT_FALSE(open_in_browser("file:///etc/passwd", opener));
  EXPECT_FALSE(open_in_browser("/relative", opener));
  EXPECT_EQ(opened, std::vector<std::string>{"https://app.gotphoto.com/config_jobs_photos/index/1"});
  EXPECT_FALSE(open_in_browser(job_page(1), [](const std::string&) { return false; }));
  EXPECT_FALSE(open_in_browser(job_page(1), nullptr));
}

}  // namespace
}  // namespace pexa_session::pages
