#include "upload/run/send_photo.hpp"

#include <asio/use_awaitable.hpp>

#include <chrono>


namespace pexa_upload::engine {

namespace {

namespace ul = pexa_store::upload_ledger;
using FW = ul::FailedWhy;
using pexa_provider::MultipartRefusal;
using pexa_provider::MultipartRequest;

asio::awaitable<PhotoReply> post_photo_on(NetworkPool& pool, pexa_session::transport::Client client,
                                          MultipartRequest request, multipart::PhotoSource source,
                                          multipart::Handed handed) {
  // Named locals: GCC 12 can destroy a temporary of a co_await expression twice.
  auto post = [&client, &request, &source, &handed] {
    PhotoReply out;
    auto outcome = multipart::post_photo(client, request, std::move(source), std::move(handed));
    if (outcome) {
      out.reply = pexa_session::transport::read_reply(*outcome);
      out.body_cut = outcome->body_error.has_value();
    }
    return out;
  };
  auto posted = pool.run(std::move(post));
  co_return co_await std::move(posted);
}

struct Outgoing {
  const pexa_provider::Provider& provider;
  const PlannedFrame& frame;
  std::int64_t album;
  const std::optional<std::string>& replacing;
  pexa_provider::PhotoFile file;

  pexa_core::Result<MultipartRequest, MultipartRefusal> request(const std::string& token) const {
    if (replacing) return provider.replace_photo_request(token, *replacing, file);
    return provider.upload_photo_request(token, album, file, frame.order,
                                         frame.kind == pexa_provider::FrameKind::Group);
  }
};

// One post of the photo, counted in the run's in-flight clock.
asio::awaitable<ProviderReply> post_once(SendContext& ctx, JobRun& run, MultipartRequest request,
                                         multipart::PhotoSource source, const multipart::Handed& handed,
                                         bool& body_cut) {
  flight_begins(run, std::chrono::steady_clock::now());
  auto posting = ctx.post(std::move(request), std::move(source), handed);
  PhotoReply answer = co_await std::move(posting);
  flight_ends(run, std::chrono::steady_clock::now());
  body_cut = answer.body_cut;
  co_return std::move(answer.reply);
}

asio::awaitable<std::optional<Halt>> append_one(SendContext& ctx, Event e) {
  std::vector<Event> events;
  events.push_back(std::move(e));
  auto appending = ctx.append_events(std::move(events));
  co_return co_await std::move(appending);
}

// The photo id a reply gives for the sent photo, or none when the reply will not read.
std::optional<std::string> answered_photo(const pexa_provider::Provider& provider, const ProviderReply& reply,
                                          const std::optional<std::string>& replacing) {
  if (replacing) {
    if (!provider.parse_replaced_photo(reply, *replacing)) return std::nullopt;
    return *replacing;
  }
  auto photo = provider.parse_uploaded_photo(reply);
  if (!photo) return std::nullopt;
  return std::move(photo).value();
}

// The run's first sending line is out: the call that marks it works out the start timings,
// with the instant the run made the photo's album (the album book keeps it on the monotonic
// clock, in ms).
void start_timings(SendContext& ctx, JobRun& run, std::int64_t album) {
  using Steady = std::chrono::steady_clock;
  const Steady::time_point now = Steady::now();
  if (!run.record->first_sent.set(now)) return;
  std::optional<std::int64_t> made_ms;
  {
    std::lock_guard hold(run.albums.lock);
    if (auto made = run.albums.made_at.find(album); made != run.albums.made_at.end()) made_ms = made->second;
  }
  const RunClock clock = run.record->clock.with([&](RunClock& c) {
    c.album_made = made_ms ? std::optional(Steady::time_point(std::chrono::milliseconds(*made_ms))) : std::nullopt;
    return c;
  });
  if (auto shown = started_shown(clock, now, run.record->job.id); shown && ctx.started) ctx.started(*shown);
}

}  // namespace

PostPhoto post_on(NetworkPool& pool, pexa_session::transport::Client client) {
  return [&pool, client](MultipartRequest request, multipart::PhotoSource source, multipart::Handed handed) {
    return post_photo_on(pool, client, std::move(request), std::move(source), std::move(handed));
  };
}

asio::awaitable<StepEnd> send_photo(SendContext& ctx, JobRun& run, const PlannedFrame& frame, std::string name,
                                    const FileDigest& digest, std::int64_t album,
                                    std::optional<std::string> replacing, multipart::Handed handed) {
  const auto* sent = std::get_if<SizeCrc>(&digest.sent);
  if (!sent) co_return step_end::Settled{FW{FW::Arm::NotSent, 0, std::get<Refusal>(digest.sent)}};
  // The photo holds a permit of the run's byte budget per started KiB until its post has ended,
  // so the photos in flight never hold more bytes than the budget together.
  Permits budget;
  if (run.record->byte_budget) {
    auto taking = run.record->byte_budget->acquire(budget_permits(sent->size));
    budget = co_await std::move(taking);
  }
  // Bytes that differ from the file's are cut from it again, the whole file read and hashed as a
  // hash of the run reads it: one file at a time, under the record's hashing permit.
  std::optional<multipart::PhotoSource> source;
  {
    Permits hashing;
    if (*sent != digest.original && run.record->hashing) {
      auto taking = run.record->hashing->acquire(1);
      hashing = co_await std::move(taking);
    }
    auto finding = ctx.source(frame, digest);
    source = co_await std::move(finding);
  }
  if (!source) co_return step_end::Settled{FW{FW::Arm::Unreadable, 0, {}}};

  multipart::PhotoFormat format = multipart::photo_format(*source);
  if (format == multipart::PhotoFormat::Unknown)
    format = frame.format == pexa_provider::PhotoFormat::Png ? multipart::PhotoFormat::Png : multipart::PhotoFormat::Jpeg;
  const Outgoing outgoing{ctx.provider, frame, album, replacing, {name, format == multipart::PhotoFormat::Png}};
  // A request the provider will not build (an unsafe name, a photo id that is none) never leaves.
  if (!outgoing.request("")) co_return step_end::Settled{FW{FW::Arm::Refused, 0, {}}};

  Event sending = frame_event(ul::Kind::Sending, frame.frame, "");
  sending.album = album;
  sending.name = name;
  sending.sha256 = digest.sha256;
  sending.sent = *sent;
  sending.original = digest.original;
  sending.replacing = replacing;
  if (!replacing) {
    if (frame.order > 0) sending.order = frame.order;
    sending.album_name = album_name_of(run, frame);
  }
  // A filing pass may have named the frame anew while its file was being found: the name chosen
  // before that is no longer its own, and the step is planned again.
  if (!replacing) {
    auto reading = run.record->ledger_lock();
    const auto* state = ul::find_frame(*reading, frame.frame);
    if (state && state->named && state->named->album == album && state->named->name != name)
      co_return step_end::Again{};
  }
  // Marked open before its line is read back, so no filing pass judges the frame by a listing
  // that began before the photo could land.
  sending_opens(run, frame.frame, album, name, replacing);
  auto opening = append_one(ctx, std::move(sending));
  if (auto halt = co_await std::move(opening)) {
    sending_ends(run, frame.frame);
    co_return *halt;
  }
  if (run.record->run_mark.load()) start_timings(ctx, run, album);

  bool body_cut = false;
  Requests::Attempt attempt = [&](const std::string& token) -> asio::awaitable<ProviderReply> {
    // Checked above with the same name and photo; a token cannot make it refuse.
    auto request = outgoing.request(token);
    return post_once(ctx, run, std::move(request).value(), *source, handed, body_cut);
  };
  auto posting = ctx.requests.send_attempts(attempt);
  auto reply = co_await std::move(posting);
  budget.release();
  if (!reply) {
    sending_ends(run, frame.frame);
    co_return std::move(reply).error();
  }
  const std::uint16_t status = reply->status;
  const std::optional<std::string> photo =
      pexa_provider::is_success(status) && !body_cut ? answered_photo(ctx.provider, *reply, replacing) : std::nullopt;
  sending_ends(run, frame.frame, photo);
  run.record->last_status.with([&](auto& statuses) { statuses[frame.frame] = status; });
  if (photo) {
    auto answering = append_one(ctx, frame_event(ul::Kind::Answered, frame.frame, *photo));
    if (auto halt = co_await std::move(answering)) co_return *halt;
    if (!replacing) run.record->did_not_settle.with([&](auto& counts) { ++counts[frame.frame]; });
    run.record->awaiting_stored_check.with([&](auto& photos) { photos.insert(*photo); });
    {
      std::lock_guard hold(run.held_lock);
      put_held_row(run.held, album,
                   PhotoRow{*photo, name, sent->size, sent->crc,
                            frame.kind == pexa_provider::FrameKind::Group ? pexa_provider::PhotoType::Group
                                                                          : pexa_provider::PhotoType::Individual});
    }
    co_return step_end::Again{};
  }
  const bool refused = status >= 400 && status <= 499 && !body_cut;
  if (!refused) co_return step_end::ListAlbum{album, true, true};  // the photo may have been made
  auto failing = append_one(ctx, frame_event(ul::Kind::Failed, frame.frame, ""));
  if (auto halt = co_await std::move(failing)) co_return *halt;
  if (status == 429) {
    if (auto seconds = retry_after(*reply)) ctx.requests.asked_to_wait(*seconds);
    co_return step_end::Again{};
  }
  co_return step_end::Settled{FW{FW::Arm::Refused, status, {}}};
}

}  // namespace pexa_upload::engine
