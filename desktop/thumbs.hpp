#pragma once
// The "pexa-thumb" scheme: the page's image elements load a photo's tile, thumbnail or large
// image at pexa-thumb://localhost/{job}/{image key}{.tile.jpg|.jpg|.large.jpg}. Every answer is
// the image (200, kept by the webview for a year) or an empty 404.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app.hpp"
#include "photo/image_key.hpp"
#include "scan/slot.hpp"
#include "platform/gtk_shell.hpp"
#include "desktop/runtime.hpp"
#include "session/account.hpp"

namespace pexa_desktop::thumbs {

struct ThumbRequest {
  std::int64_t job = 0;
  std::string key;
  pexa_photo::ImageKind kind = pexa_photo::ImageKind::Tile;
  friend bool operator==(const ThumbRequest&, const ThumbRequest&) = default;
};

// "/{job}/{key}{suffix}": the job one or more ASCII digits that fit 63 bits, the key 32 of 0-9
// and a-f; ".large.jpg", then ".tile.jpg", then ".jpg". Anything else is no match.
std::optional<ThumbRequest> parse_thumb_path(std::string_view path);

// What the scheme sees of the machine-wide scan slot: whether a folder change of this job holds
// it (binding, letting go or removing a folder, cancelling a scan, reviewing a source photo,
// setting the upload record aside, finishing the job), during which its images are not served.
class SlotView {
 public:
  virtual ~SlotView() = default;
  virtual bool folder_change_holds(std::int64_t job) const = 0;
};

// The view while no slot has been made yet: always free.
class FreeSlot final : public SlotView {
 public:
  bool folder_change_holds(std::int64_t) const override { return false; }
};

// The machine's slot: held for this job by a bind (binding, letting go, cancelling a scan) or a
// change (removing a folder, reviewing a photo, finishing the job, setting the upload record
// aside). A scan, a code write, a re-tag, an upload or the sweep leaves the images served.
class ScansSlot final : public SlotView {
 public:
  explicit ScansSlot(std::shared_ptr<const pexa_scan::Scans> scans) : scans_(std::move(scans)) {}
  bool folder_change_holds(std::int64_t job) const override;

 private:
  std::shared_ptr<const pexa_scan::Scans> scans_;
};

// What serving an image needs, each found afresh per request.
struct ThumbSources {
  std::function<std::optional<pexa_session::account::AccountHandle>()> account;
  std::filesystem::path scans;    // the scan-directory root
  std::filesystem::path rosters;  // the roster store's root
  std::shared_ptr<const SlotView> slot;
  // The blocking body: the image's bytes from the job's scan directory, or none. `roster_file` is
  // where the login keeps the job's sealed names.
  std::function<std::optional<std::string>(const std::filesystem::path& scan_dir,
                                           const std::filesystem::path& roster_file, const ThumbRequest&)>
      body;
};

// The image's file in the scan directory's "thumbs" folder, when it holds an image.
std::optional<std::string> thumb_file(const std::filesystem::path& scan_dir, const ThumbRequest& request);

// 200 with the content type the first bytes give and the year-long cache header.
pexa_platform::SchemeResponse image_response(std::string bytes);

// Answers one request: parse, account, slot, then the blocking body on `pool`.
void serve_thumb(std::string_view path, const ThumbSources& sources, asio::thread_pool& pool,
                 pexa_platform::SchemeResponder responder);

// The scheme handler: the practice window is answered 404 at once; other windows' requests are
// served without blocking the caller.
void thumb_protocol(App& app, const pexa_platform::SchemeRequest& request, pexa_platform::SchemeResponder responder);
void thumb_protocol(const pexa_platform::SchemeRequest& request, pexa_platform::SchemeResponder responder,
                    const ThumbSources& sources, asio::thread_pool& pool);

// The sources over the application's state: the signed-in account, "Scans" and "Rosters" in the
// app-data folder, the machine's slot (free while none has been made), and the image made on
// request through the shared photo reader.
ThumbSources sources_of(App& app);

}  // namespace pexa_desktop::thumbs
