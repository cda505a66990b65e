#pragma once
// One step of one frame of an upload run (`upload_item`): refuses a frame the run could not place
// or whose file cannot be read, decides with `next_step` what the frame needs, and carries that
// out: a fix or a refusal recorded once, a move recorded, the frame's album found or made (under
// the album's lock, so no album is made twice), the photos filed under a password read, the photo
// filed under its passwords, or its bytes sent. It answers what the sending loop does next.
//
// The digest service, the ledger append, the photo request and the read of a password's photos
// are the run's (`ItemOps`); the album step and the filing requests go through the request
// layer.
//
// Threading: runs on the async runtime, several at once on one run. No blocking lock of the run
// is held across a suspension; the album lock and the album listing lock are asynchronous.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "provider/provider.hpp"
#include "upload/run/job_run.hpp"
#include "upload/albums/listing_checks.hpp"
#include "upload/run/next_step.hpp"
#include "upload/requests/requests.hpp"

namespace pexa_upload::engine {

struct ItemOps {
  // The frame's digest brought up to date; none when its file cannot be read.
  std::function<asio::awaitable<std::optional<FileDigest>>(const std::string& frame)> refresh_digest;
  // Appends to the job's ledger and folds into the run's reading.
  std::function<asio::awaitable<std::optional<Halt>>(std::vector<Event> events)> append_events;
  std::function<asio::awaitable<StepEnd>(const PlannedFrame& frame, const std::string& name,
                                         const FileDigest& digest, std::int64_t album,
                                         std::optional<std::string> replacing)>
      send_photo;
  // The photos filed under a password; none when the platform's answer will not settle.
  std::function<asio::awaitable<pexa_core::Result<std::optional<std::vector<std::string>>, Halt>>(
      std::int64_t password, std::uint32_t limit)>
      read_photos_of_password;
};

struct ItemContext {
  Requests& requests;
  const pexa_provider::Provider& provider;
  pexa_provider::JobRecord job;
  ItemOps ops;
};

inline constexpr std::int64_t kResendHourMs = 3'600'000;

// Whether the frame has three or more sending attempts (an open one counted unless under way),
// none of those into `album` an hour old or older.
bool three_attempts(const Record& reading, const std::string& frame, std::int64_t album, std::int64_t now_ms);

// The album step of one album name, as a frame whose album is still to be made takes it and as the
// sending loop takes it for each album still to be made: under the album's lock, nothing when the
// run knows the album's id already; otherwise the job's albums are listed (or the listing another
// step made while this one waited for the listing lock is taken) and the album found there, or
// made, and its id kept. Answers the halt that ended it, if any.
asio::awaitable<std::optional<Halt>> find_or_make_album(ItemContext& ctx, JobRun& run, std::string name);

asio::awaitable<StepEnd> upload_item(ItemContext& ctx, JobRun& run, const PlannedFrame& frame);

// Whether the frame's step, with its file standing as `digest` says, settles it well and does
// nothing else: no request, no ledger line, no wait. Such a frame needs no task of its own.
bool settles_at_once(JobRun& run, const PlannedFrame& frame, const FileDigest& digest);

}  // namespace pexa_upload::engine
