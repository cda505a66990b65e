#pragma once
// The platform's own web pages the page may send the operator to: a job's photos page in the
// platform's web app and the articles of its help centre. The page names a job or an article,
// never an address; the addresses are made here, so nothing the page hands over can open another.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pexa_session::pages {

// The help articles the page may name.
enum class Article : std::uint8_t {
  // How many photos an album should hold.
  AlbumPhotoLimit,
};

// "album-photo-limit", exactly; nothing for any other text.
std::optional<Article> article_of(std::string_view wire);
std::string_view article_wire(Article a);

inline constexpr std::string_view kWebApp = "https://app.gotphoto.com";
inline constexpr std::string_view kHelpCentre = "https://support.gotphoto.com";

// The web app's photos page of a job.
std::string job_page(std::uint64_t job);
// The help centre's article.
std::string help_article(Article a);

// Hands an address to the system's default browser; answers whether the system took it.
using UriOpener = std::function<bool(const std::string& uri)>;

// Opens an absolute http or https address; false for anything that does not parse as one, or
// when the opener refuses.
bool open_in_browser(std::string_view address, const UriOpener& opener);

}  // namespace pexa_session::pages
