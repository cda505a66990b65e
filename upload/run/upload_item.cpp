#include "upload/run/upload_item.hpp"

#include <algorithm>

#include "core/overloaded.hpp"
#include "upload/requests/closures.hpp"

namespace pexa_upload::engine {

namespace {

namespace ul = pexa_store::upload_ledger;
using pexa_provider::ErrorKind;
using FW = ul::FailedWhy;

StepEnd settled(FW::Arm arm, std::uint16_t status = 0) { return step_end::Settled{FW{arm, status, {}}}; }
StepEnd settled_well() { return step_end::Settled{std::nullopt}; }
StepEnd album_gone() { return Halt(Halt::AlbumMissing{}); }

std::optional<FrameState> state_of(const JobRun& run, const std::string& frame) {
  return clone_frame(*run.record, frame);
}

bool has_open_sending(const JobRun& run, const std::string& frame) {
  auto s = state_of(run, frame);
  return s && std::holds_alternative<ul::Pending>(s->pending);
}

std::set<std::int64_t> ledger_albums(const JobRun& run) {
  auto reading = run.record->ledger_lock();
  std::set<std::int64_t> out;
  for (const auto& [frame, s] : reading->frame_states)
    if (s.copy && run.record->frames_by_key.contains(frame)) out.insert(s.copy->album);
  return out;
}

// Whether a fix of the frame's recorded photo is still open, or marked done and not seen since.
bool fix_pending(const JobRun& run, const std::string& frame, const std::string& photo) {
  auto reading = run.record->ledger_lock();
  for (const auto& f : reading->open_fixes)
    if (f.frame == frame && f.photo == photo) return true;
  for (const auto& f : reading->done_fixes)
    if (f.frame == frame && f.photo == photo && !reading->seen.contains({frame, photo})) return true;
  return false;
}

asio::awaitable<std::optional<Halt>> append_one(ItemContext& ctx, Event e) {
  std::vector<Event> events;
  events.push_back(std::move(e));
  auto appending = ctx.ops.append_events(std::move(events));
  co_return co_await std::move(appending);
}

// The album step: find the frame's album among the job's albums, or make it.
asio::awaitable<StepEnd> find_album(ItemContext& ctx, JobRun& run, const PlannedFrame& frame) {
  auto finding = find_or_make_album(ctx, run, album_name_of(run, frame));
  if (std::optional<Halt> halt = co_await std::move(finding)) co_return std::move(*halt);
  co_return step_end::Again{};
}

// Files the photo under each password in turn.
asio::awaitable<StepEnd> file_photo(ItemContext& ctx, JobRun& run, const PlannedFrame& frame, std::int64_t album,
                                    const next::File& step) {
  for (std::int64_t password : step.passwords) {
    for (std::uint32_t attempts = 0;;) {
      Build build = closures::file_under_password(ctx.provider, password, step.photo);
      auto sending = ctx.requests.send_request(build);
      auto reply = co_await std::move(sending);
      if (!reply) co_return std::move(reply).error();
      auto filed = ctx.provider.parse_assign_photo(*reply, password);
      if (filed) {
        Event e = frame_event(ul::Kind::Filed, frame.frame, step.photo);
        e.passwords = {password};
        auto appending = append_one(ctx, std::move(e));
        if (auto halt = co_await std::move(appending)) co_return *halt;
        run.record->photos_read_back.with([&](auto& read_back) {
          auto entry = read_back.find(password);
          if (entry != read_back.end() && std::find(entry->second.begin(), entry->second.end(), step.photo) == entry->second.end())
            entry->second.push_back(step.photo);
        });
        break;
      }
      switch (filed.error().kind) {
        case ErrorKind::PhotoNotFound: co_return step_end::ListAlbum{album, true, false};
        case ErrorKind::CodeNotFound: co_return Halt(Halt::PasswordChanged{static_cast<std::uint64_t>(password)});
        case ErrorKind::RateLimited:
        case ErrorKind::ServerError:
        case ErrorKind::UnreadableBody:
        case ErrorKind::NoStatus: break;
        default: co_return settled(FW::Arm::NotFiled, reply->status);
      }
      if (++attempts > kPlatformRetries) {
        if (reply->status == 0) co_return Halt(QueueStop(QueueStop::Unreachable{}));
        run.record->failed_filings.with([&](auto& failed) { failed.insert({frame.frame, password}); });
        co_return settled(FW::Arm::NotFiled, reply->status);
      }
      auto waiting = ctx.requests.sleep_until(backoff_ms(ctx.requests.timing(), attempts));
      if (auto halt = co_await std::move(waiting)) co_return *halt;
    }
  }
  co_return step_end::Again{};
}

StepEnd never_answered(const JobRun& run, const std::string& frame) {
  return settled(FW::Arm::NeverAnswered, last_status(run, frame));
}

// What the frame needs next with its file's digest, as the run's reading and held listings stand.
NextStep step_now(JobRun& run, const PlannedFrame& frame, std::optional<std::int64_t> album, const FileDigest& digest) {
  const FrameFacts facts{album, frame.frame, frame.passwords, frame.kind == pexa_provider::FrameKind::Group};
  auto reading = run.record->ledger_lock();
  std::lock_guard hold(run.held_lock);
  return next_step(*reading, facts, digest, run.held, run.filings);
}

// The frame's recorded photo where a fix of it is pending and the photo is now seen. The frame's
// state is looked at where it stands, not copied: a round asks this of every settled frame.
std::optional<std::string> fix_to_see(const JobRun& run, const std::string& frame) {
  std::string photo;
  {
    auto reading = run.record->ledger_lock();
    const FrameState* state = ul::find_frame(*reading, frame);
    if (!state || !state->copy) return std::nullopt;
    photo = state->copy->photo;
  }
  if (fix_pending(run, frame, photo)) return photo;
  return std::nullopt;
}

}  // namespace

asio::awaitable<std::optional<Halt>> find_or_make_album(ItemContext& ctx, JobRun& run, std::string name) {
  const std::string key = lower_key(name);
  auto lock = album_lock(run, key);
  auto taking = lock->acquire();
  Permits held = co_await std::move(taking);
  {
    std::lock_guard hold(run.album_ids_lock);
    if (run.album_ids.contains(key)) co_return std::nullopt;
  }
  std::map<std::string, std::int64_t> by_name;
  {
    const std::uint64_t g0 = run.listing_generation.load();
    auto listing_taken = run.listing_lock.acquire();
    Permits listing = co_await std::move(listing_taken);
    if (run.listing_cache && run.listing_cache->first > g0) {
      by_name = run.listing_cache->second;
    } else {
      auto reading = album_ids_by_name(AlbumContext{ctx.requests, ctx.provider, ctx.job, run.albums}, ledger_albums(run));
      auto listed = co_await std::move(reading);
      if (!listed) co_return std::move(listed).error();
      by_name = std::move(*listed);
      const std::uint64_t g = run.listing_generation.fetch_add(1) + 1;
      run.listing_cache.emplace(g, by_name);
    }
  }
  std::int64_t id = 0;
  if (auto found = by_name.find(album_key(name)); found != by_name.end()) {
    if (auto refused = check_album_for_everyone(run, key, found->second)) co_return Halt(std::move(*refused));
    id = found->second;
  } else {
    auto making = make_album(AlbumContext{ctx.requests, ctx.provider, ctx.job, run.albums}, run.frames(),
                             run.one_album(), name, ledger_albums(run));
    auto made = co_await std::move(making);
    if (!made) co_return std::move(made).error();
    id = *made;
  }
  {
    std::lock_guard hold(run.album_ids_lock);
    run.albums_to_make.erase(key);
    run.album_ids[key] = id;
  }
  co_return std::nullopt;
}

bool settles_at_once(JobRun& run, const PlannedFrame& frame, const FileDigest& digest) {
  {
    std::lock_guard hold(run.unplaced_lock);
    if (run.unplaced.contains(frame.frame)) return false;
  }
  const std::optional<std::int64_t> album = planned_album(run, frame);
  if (!album && !album_to_make(run, frame)) return false;
  return std::holds_alternative<next::Settled>(step_now(run, frame, album, digest)) && !fix_to_see(run, frame.frame);
}

bool three_attempts(const Record& reading, const std::string& frame, std::int64_t album, std::int64_t now) {
  const auto* s = ul::find_frame(reading, frame);
  if (!s) return false;
  const std::uint64_t count = s->unconfirmed.size() + (std::holds_alternative<ul::Pending>(s->pending) ? 1 : 0);
  if (count < 3) return false;
  for (const auto& u : s->unconfirmed)
    if (u.album == album && since_ms(now, u.at_ms) >= kResendHourMs) return false;
  return true;
}

asio::awaitable<StepEnd> upload_item(ItemContext& ctx, JobRun& run, const PlannedFrame& frame) {
  {
    std::lock_guard hold(run.unplaced_lock);
    if (run.unplaced.contains(frame.frame)) co_return settled(FW::Arm::Unplaced);
  }
  auto refreshing = ctx.ops.refresh_digest(frame.frame);
  const std::optional<FileDigest> digest = co_await std::move(refreshing);
  if (!digest) co_return settled(FW::Arm::Unreadable);
  const std::optional<std::int64_t> album = planned_album(run, frame);
  if (!album && !album_to_make(run, frame)) co_return album_gone();

  const NextStep step = step_now(run, frame, album, *digest);
  if (std::holds_alternative<next::Settled>(step) || std::holds_alternative<next::Resend>(step) ||
      std::holds_alternative<next::File>(step)) {
    if (std::optional<std::string> photo = fix_to_see(run, frame.frame)) {
      Event e = frame_event(ul::Kind::FixSeen, frame.frame, *photo);
      auto appending = append_one(ctx, std::move(e));
        if (auto halt = co_await std::move(appending)) co_return *halt;
    }
  }

  if (std::holds_alternative<next::Settled>(step)) co_return settled_well();
  if (std::holds_alternative<next::FindAlbum>(step)) {
    auto finding = find_album(ctx, run, frame);
    co_return co_await std::move(finding);
  }
  if (const auto* list = std::get_if<next::ListAlbum>(&step))
    co_return step_end::ListAlbum{list->album, list->fresh, has_open_sending(run, frame.frame)};
  if (const auto* read = std::get_if<next::ReadFilings>(&step)) {
    auto reading = ctx.ops.read_photos_of_password(read->password, 50);
    auto photos = co_await std::move(reading);
    if (!photos) co_return std::move(photos).error();
    if (!*photos) co_return settled(FW::Arm::FilingsWillNotRead);
    std::lock_guard hold(run.held_lock);
    run.filings[read->password] = std::set<std::string>((*photos)->begin(), (*photos)->end());
    co_return step_end::Again{};
  }
  if (const auto* move = std::get_if<next::Move>(&step)) {
    auto state = state_of(run, frame.frame);
    if (!state || !state->copy) co_return step_end::Again{};
    Event e = frame_event(ul::Kind::Moved, frame.frame, state->copy->photo);
    e.name = move->name;
    e.album = move->album;
    e.adopted = album != move->album;
    auto appending = append_one(ctx, std::move(e));
        if (auto halt = co_await std::move(appending)) co_return *halt;
    co_return step_end::Again{};
  }
  if (std::holds_alternative<next::Recheck>(step)) {
    if (!album) co_return album_gone();
    bool three = false;
    {
      auto reading = run.record->ledger_lock();
      three = three_attempts(*reading, frame.frame, *album, now_ms());
    }
    if (three) co_return never_answered(run, frame.frame);
    co_return step_end::ListAlbum{*album, true, has_open_sending(run, frame.frame)};
  }
  if (const auto* send = std::get_if<next::Send>(&step)) {
    if (!album) co_return album_gone();
    bool three = false;
    {
      auto reading = run.record->ledger_lock();
      three = three_attempts(*reading, frame.frame, *album, now_ms());
    }
    if (three) co_return never_answered(run, frame.frame);
    const std::uint32_t answered = run.record->did_not_settle.with([&](const auto& counts) -> std::uint32_t {
      auto it = counts.find(frame.frame);
      return it == counts.end() ? 0 : it->second;
    });
    if (answered > 1) co_return settled(FW::Arm::DidNotSettle);
    {
      std::lock_guard hold(run.albums.lock);
      auto settled_at = run.albums.settled_at.find(*album);
      if (settled_at == run.albums.settled_at.end() ||
          since_ms(ctx.requests.clock().monotonic_ms(), settled_at->second) > ctx.requests.timing().freshness_ms)
        co_return step_end::PassAlbum{*album};
    }
    auto sending = ctx.ops.send_photo(frame, send->name, *digest, *album, std::nullopt);
    co_return co_await std::move(sending);
  }
  if (const auto* resend = std::get_if<next::Resend>(&step)) {
    std::optional<FrameState> state;
    {
      auto reading = run.record->ledger_lock();
      const auto* s = ul::find_frame(*reading, frame.frame);
      if (s && attempts_since(*s, add_ms(now_ms(), -kResendHourMs)) > 2) co_return never_answered(run, frame.frame);
      if (s) state = *s;
    }
    const std::optional<std::int64_t> into = state && state->copy ? std::optional(state->copy->album) : album;
    if (!into) co_return album_gone();
    auto sending = ctx.ops.send_photo(frame, resend->name, *digest, *into, resend->photo);
    co_return co_await std::move(sending);
  }
  if (const auto* recorded = std::get_if<next::Recorded>(&step)) co_return step_end::Recorded{frame.frame, recorded->photo};
  if (const auto* file = std::get_if<next::File>(&step)) {
    auto state = state_of(run, frame.frame);
    const std::optional<std::int64_t> into = state && state->copy ? std::optional(state->copy->album) : album;
    if (!into) co_return album_gone();
    auto filing = file_photo(ctx, run, frame, *into, *file);
    co_return co_await std::move(filing);
  }
  if (const auto* fix = std::get_if<next::Fix>(&step)) {
    const ul::FixAbout about = fix_about(run, frame.frame, fix->fix, &frame);
    const bool recorded = run.record->reading.with([&](const Record& reading) {
      for (const auto& f : reading.open_fixes)
        if (f.frame == frame.frame && f.photo == fix->photo && f.fix == fix->fix && f.about == about) return true;
      return false;
    });
    if (recorded) co_return settled_well();
    Event e = frame_event(ul::Kind::ToFix, frame.frame, fix->photo);
    e.name = fix->name;
    e.fix = fix->fix;
    e.about = about;
    auto appending = append_one(ctx, std::move(e));
        if (auto halt = co_await std::move(appending)) co_return *halt;
    co_return settled_well();
  }
  if (const auto* refuse = std::get_if<next::Refuse>(&step)) {
    auto state = state_of(run, frame.frame);
    const bool known = state && state->refused && state->refused->sha256 == digest->sha256 && state->refused->why == refuse->why;
    if (!known) {
      Event e = frame_event(ul::Kind::Refused, frame.frame, "");
      e.sha256 = digest->sha256;
      e.why = refuse->why;
      auto appending = append_one(ctx, std::move(e));
        if (auto halt = co_await std::move(appending)) co_return *halt;
    }
    co_return step_end::Settled{FW{FW::Arm::NotSent, 0, refuse->why}};
  }
  co_return settled(FW::Arm::NotFiled, 0);  // Unfiled
}

}  // namespace pexa_upload::engine
