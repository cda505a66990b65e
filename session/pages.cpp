#include "session/pages.hpp"

#include <curl/curl.h>

namespace pexa_session::pages {

std::optional<Article> article_of(std::string_view wire) {
  if (wire == "album-photo-limit") return Article::AlbumPhotoLimit;
  return std::nullopt;
}

std::string_view article_wire(Article a) {
  switch (a) {
    case Article::AlbumPhotoLimit: return "album-photo-limit";
  }
  return "album-photo-limit";
}

std::string job_page(std::uint64_t job) {
  return std::string(kWebApp) + "/config_jobs_photos/index/" + std::to_string(job);
}

std::string help_article(Article a) {
  std::uint64_t id = 0;
  switch (a) {
    case Article::AlbumPhotoLimit: id = 103000291512; break;
  }
  return std::string(kHelpCentre) + "/en/support/solutions/articles/" + std::to_string(id);
}

bool open_in_browser(std::string_view address, const UriOpener& opener) {
  if (!opener) return false;
  CURLU* u = curl_url();
  if (!u) return false;
  std::string serialized;
  const std::string text(address);
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* full = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        (std::string_view(scheme) == "https" || std::string_view(scheme) == "http") &&
        curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK) {
      serialized = full;
    }
    curl_free(scheme);
    curl_free(full);
  }
  curl_url_cleanup(u);
  if (serialized.empty()) return false;
  return opener(serialized);
}

}  // namespace pexa_session::pages
