#pragma once
// Sending one photo of an upload run (`send_photo`): the frame's bytes go out as one streamed
// multipart request, a new photo into its album or a replacement of the platform's photo.
//
// The ledger learns of the sending before any byte leaves ("sending"), so a crash or a lost reply
// leaves an open sending that the next attempt sees. What came back decides the rest:
//   - a photo id: "answered"; the photo waits for its stored check and joins the album's held
//     listing; the frame is looked at again;
//   - a refusal (4xx): "failed"; the frame is settled as refused with the status;
//   - a 429: "failed" (nothing was made), the platform's wait is kept, the frame is tried again;
//   - no reply, a 5xx, an unreadable reply or a body cut off: the sending stays open and the album
//     must be listed first (the photo may have been made), so a photo is never sent again blind.
// A 401 or 403 renews the token once and sends again (nothing was made).
//
// Threading: runs on the async runtime, several at once on one run; the post itself runs on the
// network pool (`post_on`). The run's locks are each taken for one change, never across a wait.
#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "provider/provider.hpp"
#include "session/transport.hpp"
#include "upload/run/job_run.hpp"
#include "upload/albums/listing_checks.hpp"
#include "upload/requests/multipart.hpp"
#include "upload/run/next_step.hpp"
#include "upload/requests/requests.hpp"

namespace pexa_upload::engine {

// Posts one photo upload with the photo's bytes, telling `handed` how much of the body went so
// far; status 0 when no reply came, `body_cut` when the body gave up before its end.
struct PhotoReply {
  ProviderReply reply;
  bool body_cut = false;
};
using PostPhoto =
    std::function<asio::awaitable<PhotoReply>(pexa_provider::MultipartRequest, multipart::PhotoSource, multipart::Handed)>;
// Posts over `client` (the transfers client) on the pool's threads.
PostPhoto post_on(NetworkPool& pool, pexa_session::transport::Client client);

struct SendContext {
  Requests& requests;
  const pexa_provider::Provider& provider;
  PostPhoto post;
  // The bytes to send of the frame as its digest recorded them; none when they cannot be had.
  std::function<asio::awaitable<std::optional<multipart::PhotoSource>>(const PlannedFrame& frame,
                                                                       const FileDigest& digest)>
      source;
  // Appends to the job's ledger and folds into the run's reading.
  std::function<asio::awaitable<std::optional<Halt>>(std::vector<Event> events)> append_events;
  // The run's start timings, told once when its first photo is about to go out (the engine keeps
  // them under its lock and wakes the uploads watcher).
  std::function<void(const StartedShown& shown)> started{};
};

// `handed` hears how much of the photo's body has gone, while it goes (each attempt counts anew).
asio::awaitable<StepEnd> send_photo(SendContext& ctx, JobRun& run, const PlannedFrame& frame, std::string name,
                                    const FileDigest& digest, std::int64_t album,
                                    std::optional<std::string> replacing, multipart::Handed handed = {});

}  // namespace pexa_upload::engine
