#include "desktop/thumbs.hpp"

#include <asio/post.hpp>

#include "desktop/dispatch.hpp"
#include "desktop/ledgers.hpp"
#include "jobs/roster.hpp"
#include "desktop/setup.hpp"
#include "photo/images.hpp"
#include "scan/bind.hpp"
#include "scan/photo_files.hpp"
#include "store/caches/roster_cache.hpp"

namespace pexa_desktop::thumbs {

namespace fs = std::filesystem;
using pexa_photo::ImageKind;
using pexa_platform::SchemeResponder;
using pexa_platform::SchemeResponse;

namespace {

SchemeResponse not_found() {
  SchemeResponse r;
  r.status = 404;
  r.content_type.clear();
  return r;
}

}  // namespace

std::optional<ThumbRequest> parse_thumb_path(std::string_view path) {
  if (path.starts_with('/')) path.remove_prefix(1);
  const auto slash = path.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view job = path.substr(0, slash), name = path.substr(slash + 1);
  if (job.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::int64_t id = 0;
  for (char c : job) {
    if (c < '0' || c > '9') return std::nullopt;
    if (id > (INT64_MAX - (c - '0')) / 10) return std::nullopt;
    id = id * 10 + (c - '0');
  }
  for (ImageKind kind : {ImageKind::Large, ImageKind::Tile, ImageKind::Thumbnail}) {
    const std::string_view suffix = pexa_photo::image_suffix(kind);
    if (!name.ends_with(suffix)) continue;
    const std::string_view key = name.substr(0, name.size() - suffix.size());
    if (!pexa_photo::is_image_key(key)) return std::nullopt;
    return ThumbRequest{id, std::string(key), kind};
  }
  return std::nullopt;
}

bool ScansSlot::folder_change_holds(std::int64_t job) const { return pexa_scan::folder_change_on(scans_->holder(), job); }

std::optional<std::string> thumb_file(const fs::path& scan_dir, const ThumbRequest& request) {
  return pexa_photo::images::image_file(pexa_photo::images::image_path(scan_dir, request.key, request.kind));
}

SchemeResponse image_response(std::string bytes) {
  SchemeResponse r;
  r.status = 200;
  r.content_type = pexa_photo::thumbs::is_png(bytes) ? "image/png" : "image/jpeg";
  r.headers.push_back({"Cache-Control", "max-age=31536000, immutable"});
  r.body = std::move(bytes);
  return r;
}

void serve_thumb(std::string_view path, const ThumbSources& sources, asio::thread_pool& pool,
                 SchemeResponder responder) {
  auto request = parse_thumb_path(path);
  if (!request) return responder.respond(not_found());
  const auto account = sources.account ? sources.account() : std::nullopt;
  if (!account) return responder.respond(not_found());
  if (sources.slot && sources.slot->folder_change_holds(request->job)) return responder.respond(not_found());
  const fs::path scan_dir = pexa_scan::sources::scan_directory(pexa_jobs::roster::account_folder(sources.scans, *account), request->job);
  const fs::path roster_file = pexa_store::roster_cache_path(pexa_jobs::roster::account_folder(sources.rosters, *account), request->job);
  asio::post(pool, [scan_dir, roster_file, request = std::move(*request), body = sources.body, responder] {
    std::optional<std::string> bytes;
    try {
      if (body) bytes = body(scan_dir, roster_file, request);
    } catch (...) {
      bytes.reset();
    }
    responder.respond(bytes ? image_response(std::move(*bytes)) : not_found());
  });
}

ThumbSources sources_of(App& app) {
  ThumbSources s;
  auto signing = app.state().get<pexa_session::signin::SigningIn>();
  s.account = [signing]() -> std::optional<pexa_session::account::AccountHandle> {
    return signing ? pexa_jobs::roster::signed_in_account(*signing) : std::nullopt;
  };
  if (app.app_data()) {
    const auto folders = data_folders(*app.app_data());
    s.scans = folders.scans;
    s.rosters = folders.rosters;
  }
  auto scans = app.state().get<pexa_scan::Scans>();
  s.slot = scans ? std::shared_ptr<const SlotView>(std::make_shared<ScansSlot>(scans)) : std::make_shared<FreeSlot>();
  s.body = [reader = app.state().get<pexa_photo::PhotoReader>(), ledgers = job_ledgers(app)](
               const fs::path& scan_dir, const fs::path& roster_file, const ThumbRequest& r) -> std::optional<std::string> {
    if (!reader) return thumb_file(scan_dir, r);
    return pexa_scan::thumb_for(scan_dir, roster_file, r.key, r.kind, *reader, ledgers);
  };
  return s;
}

void thumb_protocol(const pexa_platform::SchemeRequest& request, SchemeResponder responder, const ThumbSources& sources,
                    asio::thread_pool& pool) {
  if (request.window == kPracticeLabel) return responder.respond(not_found());
  std::string_view path = request.path;
  if (const auto q = path.find('?'); q != std::string_view::npos) path = path.substr(0, q);
  serve_thumb(path.empty() ? "/" : path, sources, pool, std::move(responder));
}

void thumb_protocol(App& app, const pexa_platform::SchemeRequest& request, SchemeResponder responder) {
  if (!app.app_data()) return responder.respond(not_found());
  thumb_protocol(request, std::move(responder), sources_of(app), app.runtime().blocking_pool());
}

}  // namespace pexa_desktop::thumbs
