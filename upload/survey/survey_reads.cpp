#include "upload/survey/survey_reads.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

#include "upload/tasks/bounded.hpp"
#include "upload/requests/closures.hpp"
#include "upload/requests/paging.hpp"

namespace pexa_upload::engine {

namespace {

using pexa_core::err;
using pexa_provider::AlbumPhotosPull;
using pexa_provider::ErrorKind;

constexpr std::uint32_t kListings = 4;  // whole listings of an album before it will not list

bool job_stop(const Halt& h) { return std::holds_alternative<JobStop>(h.arm); }

std::uint32_t fan_out(const RunRecord& record) {
  const auto pacing = record.pacing_copy();
  return pacing.current == 0 ? 1 : pacing.current;
}

// What one album's read yields: its photos, absent (left out), or nothing (a stop was noted).
using Yield = std::optional<std::optional<std::vector<pexa_provider::PhotoRow>>>;

}  // namespace

HaltCheck survey_gate(std::shared_ptr<RunRecord> record) {
  return [record = std::move(record)]() -> std::optional<Halt> {
    if (record->stop_asked()) return Halt(Halt::StopAsked{});
    return clone_reading(*record);
  };
}

SettledPage settle_album_page(const std::set<std::int64_t>& may_be_gone, SurveyBar* bar, std::int64_t album,
                              PageCall call) {
  if (!call) {
    Halt halt = std::move(call).error();
    if (job_stop(halt) && may_be_gone.contains(album)) {
      if (bar) bar->album_left_out(album);
      return LeftOut{};
    }
    return halt;
  }
  if (std::holds_alternative<NotFoundAlbum>(*call)) return NotFoundAlbum{};
  return std::get<AlbumPhotosPull>(std::move(*call));
}

asio::awaitable<PageCall> list_page(ReadContext ctx, AlbumPhotosPull pull) {
  const std::uint32_t page = pull.page, limit = pull.limit;
  Build build = closures::album_photos_page(ctx.provider, ctx.job.id, pull.album, page, limit);
  auto call = ctx.requests.call_provider(build);
  auto reply = co_await std::move(call);
  if (!reply) co_return err(std::move(reply).error());
  auto next = pexa_provider::upload::next_album_photos_page(std::move(pull), ctx.provider, *reply);
  if (!next) {
    if (next.error().kind == ErrorKind::NotFound) co_return NotFoundAlbum{};
    co_return err(Halt(JobStop(JobStop::Refused{next.error()})));
  }
  co_return std::move(next).value();
}

asio::awaitable<pexa_core::Result<AlbumPhotos, Halt>> read_albums(std::shared_ptr<RunRecord> record,
                                                                  std::vector<std::int64_t> albums,
                                                                  std::set<std::int64_t> may_be_gone,
                                                                  ReadContext ctx, std::shared_ptr<SurveyBar> bar) {
  if (albums.empty()) co_return AlbumPhotos{};
  const std::uint32_t limit = fan_out(*record);
  auto may_start = [&] { return !record->halt.copy(); };

  // First pages, gathered in the order they finish.
  std::mutex firsts_lock;  // the tasks may run on several threads
  std::vector<std::pair<std::int64_t, SettledPage>> firsts;
  auto first_pages = bounded_each(
      albums.size(), limit,
      [&](std::size_t at) -> asio::awaitable<void> {
        const std::int64_t album = albums[at];
        auto listing = list_page(ctx, AlbumPhotosPull::of(ctx.job, album));
        auto settled = settle_album_page(may_be_gone, bar.get(), album, co_await std::move(listing));
        if (auto* halt = std::get_if<Halt>(&settled)) {
          halt_state(*record, *halt);
          co_return;
        }
        if (bar) {
          if (const auto* pull = std::get_if<AlbumPhotosPull>(&settled))
            bar->page_read(album, PageInfo{pull->total.value_or(0), pull->rows.size()});
          else if (std::holds_alternative<NotFoundAlbum>(settled))
            bar->page_read(album, PageInfo{0, 0});
        }
        std::lock_guard hold(firsts_lock);
        firsts.emplace_back(album, std::move(settled));
      },
      may_start);
  co_await std::move(first_pages);
  if (auto held = clone_reading(*record)) co_return err(std::move(*held));

  // The rest of each album, listed again while it does not add up.
  std::vector<std::pair<std::int64_t, Yield>> yields(firsts.size());
  auto rest = bounded_each(
      firsts.size(), limit,
      [&](std::size_t at) -> asio::awaitable<void> {
        const std::int64_t album = firsts[at].first;
        yields[at].first = album;
        SettledPage page = std::move(firsts[at].second);
        std::uint32_t listings = 1;
        for (;;) {
          if (std::holds_alternative<LeftOut>(page)) {
            yields[at].second = std::optional<std::vector<pexa_provider::PhotoRow>>{};
            co_return;
          }
          if (std::holds_alternative<NotFoundAlbum>(page)) {
            yields[at].second = std::vector<pexa_provider::PhotoRow>{};
            co_return;
          }
          if (auto* halt = std::get_if<Halt>(&page)) {
            halt_state(*record, *halt);
            co_return;
          }
          auto pull = std::get<AlbumPhotosPull>(std::move(page));
          if (!pull.finished) {
            auto listing = list_page(ctx, std::move(pull));
            page = settle_album_page(may_be_gone, bar.get(), album, co_await std::move(listing));
            if (bar && std::holds_alternative<AlbumPhotosPull>(page)) bar->page_read(album, std::nullopt);
            continue;
          }
          auto reading = pexa_provider::upload::plan_photos(std::move(pull));
          if (auto* settled = std::get_if<pexa_provider::PhotosSettled>(&reading)) {
            yields[at].second = std::move(settled->photos);
            co_return;
          }
          if (listings >= kListings) {
            page = settle_album_page(may_be_gone, bar.get(), album,
                                     err(Halt(JobStop(JobStop::AlbumWillNotList{album}))));
            continue;
          }
          // Listed again from its first page, each page counted as the first listing's were.
          ++listings;
          page = AlbumPhotosPull::of(ctx.job, album);
        }
      },
      may_start);
  co_await std::move(rest);
  if (auto held = clone_reading(*record)) co_return err(std::move(*held));

  AlbumPhotos out;
  for (auto& [album, yield] : yields)
    if (yield && *yield) out.insert_or_assign(album, std::move(**yield));
  co_return out;
}

asio::awaitable<pexa_core::Result<std::uint8_t, Halt>> read_job_status(ReadContext ctx) {
  Build build = closures::job_status(ctx.provider, ctx.job.id);
  auto call = ctx.requests.call_provider(build);
  auto reply = co_await std::move(call);
  if (!reply) co_return err(std::move(reply).error());
  auto status = ctx.provider.parse_job_status(*reply, ctx.job.id);
  if (!status) {
    if (status.error().kind == ErrorKind::NotFound) co_return err(Halt(JobStop(JobStop::JobNotFound{})));
    co_return err(Halt(JobStop(JobStop::Refused{status.error()})));
  }
  co_return *status ? static_cast<std::uint8_t>(**status) : pexa_provider::kNoJobStatus;
}

asio::awaitable<pexa_core::Result<pexa_provider::QuotaRecord, Halt>> read_quota(ReadContext ctx, std::int64_t account) {
  Build build = closures::quota(ctx.provider, account);
  auto call = ctx.requests.call_provider(build);
  auto reply = co_await std::move(call);
  if (!reply) co_return err(std::move(reply).error());
  auto quota = ctx.provider.parse_quota(*reply);
  if (!quota) co_return err(Halt(JobStop(JobStop::Refused{quota.error()})));
  co_return std::move(quota).value();
}

asio::awaitable<pexa_core::Result<std::vector<pexa_provider::PasswordEntry>, Halt>> read_passwords(
    ReadContext ctx, std::map<std::int64_t, std::int64_t> planned, std::uint32_t concurrency) {
  auto walking = walk_pages(
      ctx.requests, pexa_provider::CodeIdsPull::of(ctx.job),
      [&](const std::uint32_t& page, const std::uint32_t& size) {
        return closures::access_codes_page(ctx.provider, ctx.job.id, page, size);
      },
      [&](pexa_provider::CodeIdsPull p, const ProviderReply& reply) {
        return pexa_provider::upload::next_code_ids_page(std::move(p), ctx.provider, reply);
      });
  auto pull = co_await std::move(walking);
  if (!pull) co_return err(std::move(pull).error());
  std::vector<pexa_provider::PasswordEntry> listing = std::move(pull->rows);
  std::set<std::int64_t> ids, subjects;
  for (const auto& row : listing) {
    ids.insert(row.id);
    if (row.active && row.subject) subjects.insert(*row.subject);
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> doubtful;
  for (const auto& [password, subject] : planned)
    if (!ids.contains(password) && !subjects.contains(subject)) doubtful.emplace_back(password, subject);
  if (doubtful.empty()) co_return listing;

  // Each read's answer: the request's halt, or the platform's reply as read.
  using Answer = pexa_core::Result<pexa_provider::Reading<pexa_provider::PasswordReading>, Halt>;
  std::vector<std::optional<Answer>> answers(doubtful.size());
  // Once a read has failed the answer is a failure: no further read starts. Reads are started in
  // order, so every read before the failed one has its answer.
  std::atomic<bool> failed = false;  // the reads may end on several threads at once
  auto reads = bounded_each(
      doubtful.size(), concurrency,
      [&](std::size_t at) -> asio::awaitable<void> {
        Build build = closures::one_access_code(ctx.provider, doubtful[at].first);
        auto call = ctx.requests.call_provider(build);
        pexa_core::Result<ProviderReply, Halt> reply = co_await std::move(call);
        if (!reply) {
          failed = true;
          answers[at] = err(std::move(reply).error());
          co_return;
        }
        auto read = ctx.provider.parse_code(*reply, doubtful[at].first);
        if (!read && read.error().kind != ErrorKind::NotFound && read.error().kind != ErrorKind::CodeNotFound)
          failed = true;
        answers[at] = std::move(read);
      },
      [&] { return !failed.load(); });
  co_await std::move(reads);
  for (std::size_t at = 0; at < doubtful.size(); ++at) {
    if (!answers[at]) co_return err(Halt(QueueStop(QueueStop::Unreachable{})));
    auto& answer = *answers[at];
    if (!answer) co_return err(std::move(answer).error());
    const auto& read = *answer;
    if (!read) {
      if (read.error().kind == ErrorKind::NotFound || read.error().kind == ErrorKind::CodeNotFound) continue;
      co_return err(Halt(JobStop(JobStop::Refused{read.error()})));
    }
    const auto& [password, subject] = doubtful[at];
    const bool same_job = !read->job || *read->job == ctx.job.id;
    if (read->active && read->photo && read->subject == subject && same_job && !ids.contains(read->id)) {
      listing.push_back(pexa_provider::PasswordEntry{subject, read->id, true});
      ids.insert(read->id);
    }
  }
  co_return listing;
}

}  // namespace pexa_upload::engine
