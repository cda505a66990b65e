#pragma once
// The platform's own web pages in the default browser: a job's photos page in the platform's web
// app and the articles of its help centre. The page names a job or an article, never an address;
// the addresses are made natively, so nothing the page sends can open any other address.
#include <cstdint>
#include <string>

#include "desktop/app.hpp"
#include "desktop/dto.hpp"
#include "desktop/runtime.hpp"
#include "desktop/wire.hpp"
#include "session/pages.hpp"

namespace pexa_core::wire {
template <>
struct Wire<pexa_session::pages::Article> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(pexa_session::pages::Article a);
  // Exactly one of the articles' wire values; anything else is refused.
  static json::Read<pexa_session::pages::Article> read(const json::Value& v);
};
}  // namespace pexa_core::wire

namespace pexa_desktop {

namespace web {

// A job as the platform numbers it, read as a `JobKey` (and described as one to the page's
// bindings); a negative number names no job of the platform and is refused with the key.
struct ProviderJob {
  std::uint64_t id = 0;

  static TypeRef describe(TypeCollection& types) { return dto::JobKey::describe(types); }
  static json::Ordered write(const ProviderJob& j) { return j.id; }
  static json::Read<ProviderJob> read(const json::Value& v);
};

// Opens an absolute http or https address in the default browser on the main thread and answers
// whether the system took it; false for any other address, without an opener in the application
// state, or when the event loop drops the work.
Task<bool> open_in_browser(const Invoke& ctx, std::string address);

Task<bool> show_job_in_provider(const Invoke& ctx, ProviderJob job);
Task<bool> show_help_article(const Invoke& ctx, pexa_session::pages::Article article);

}  // namespace web
}  // namespace pexa_desktop
