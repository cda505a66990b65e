#include "desktop/web.hpp"

#include <functional>
#include <memory>

#include "desktop/on_main.hpp"
#include "platform/uri_opener.hpp"

namespace pexa_desktop {

using pexa_session::pages::Article;

namespace {

constexpr std::string_view kModule = "pexa_desktop_lib::web";

// Every article the page may name, in the order the bindings list them.
constexpr Article kArticles[] = {Article::AlbumPhotoLimit};

std::string_view article_doc(Article a) {
  switch (a) {
    case Article::AlbumPhotoLimit:
      return "How many individual photos an album should hold: the learn-more link under the note about albums "
             "over 300 photos.";
  }
  return {};
}

}  // namespace

}  // namespace pexa_desktop

namespace pexa_core::wire {

using ::pexa_desktop::article_doc;
using ::pexa_desktop::kArticles;
using ::pexa_desktop::kModule;
using pexa_session::pages::Article;

TypeRef Wire<Article>::describe(TypeCollection& types) {
  return describe_named(types, kModule, "Article", "The platform's help articles the page may name.", [](NamedType& t) {
    t.shape = NamedType::Shape::StringEnum;
    for (Article a : kArticles)
      t.variants.emplace_back(std::string(pexa_session::pages::article_wire(a)), std::string(article_doc(a)));
  });
}

json::Ordered Wire<Article>::write(Article a) { return std::string(pexa_session::pages::article_wire(a)); }

json::Read<Article> Wire<Article>::read(const json::Value& v) {
  if (!v.is_string()) return pexa_core::err(json::invalid_type(v, "enum Article"));
  if (auto article = pexa_session::pages::article_of(v.string)) return *article;
  std::vector<std::string> names;
  for (Article a : kArticles) names.emplace_back(pexa_session::pages::article_wire(a));
  return pexa_core::err(json::unknown_variant(v.string, names, v));
}

}  // namespace pexa_core::wire

namespace pexa_desktop {

namespace web {

json::Read<ProviderJob> ProviderJob::read(const json::Value& v) {
  auto key = dto::JobKey::read(v);
  if (!key) return pexa_core::err(std::move(key).error());
  if (key->id < 0) return pexa_core::err(json::invalid_value(v, "a non-negative i64"));
  return ProviderJob{static_cast<std::uint64_t>(key->id)};
}

// Every value handed to an awaited call is a named local: GCC 12 can destroy a temporary of a
// co_await expression (a lambda's above all) twice.
Task<bool> open_in_browser(const Invoke& ctx, std::string address) {
  std::shared_ptr<pexa_platform::UriOpener> opener = ctx.app.state().get<pexa_platform::UriOpener>();
  if (!opener) co_return false;
  std::function<bool()> work = [opener, address = std::move(address)] {
    return pexa_session::pages::open_in_browser(address, [&opener](const std::string& uri) { return opener->open(uri); });
  };
  bool taken = co_await on_main<bool>(ctx.app.shell(), std::move(work), false);
  co_return taken;
}

Task<bool> show_job_in_provider(const Invoke& ctx, ProviderJob job) {
  std::string address = pexa_session::pages::job_page(job.id);
  bool taken = co_await open_in_browser(ctx, std::move(address));
  co_return taken;
}

Task<bool> show_help_article(const Invoke& ctx, Article article) {
  std::string address = pexa_session::pages::help_article(article);
  bool taken = co_await open_in_browser(ctx, std::move(address));
  co_return taken;
}

}  // namespace web
}  // namespace pexa_desktop
