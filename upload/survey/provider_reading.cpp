#include "upload/survey/provider_reading.hpp"

#include "upload/albums/album_making.hpp"
#include "upload/tasks/bounded.hpp"
#include "upload/survey/survey_files.hpp"

namespace pexa_upload::engine {

namespace {

using pexa_core::err;
namespace rf = reading_freshness;

std::vector<std::int64_t> missing_from(const std::set<std::int64_t>& album_set, const AlbumPhotos& have) {
  std::vector<std::int64_t> out;
  for (auto id : album_set)
    if (!have.contains(id)) out.push_back(id);
  return out;
}

}  // namespace

std::map<std::string, std::int64_t> album_ids_by_key(const ProviderReading& reading) {
  std::map<std::string, std::int64_t> out;
  for (const auto& [id, name] : reading.albums) out.emplace(album_key(name), id);
  return out;
}

void merge_album_photos(AlbumPhotos& album_photos, AlbumPhotos fresh) {
  for (auto& [album, rows] : fresh) album_photos.insert_or_assign(album, std::move(rows));
}

asio::awaitable<pexa_core::Result<ProviderRead, Halt>> read_provider(asio::any_io_executor blocking, ReadContext ctx,
                                                                     std::shared_ptr<RunRecord> record,
                                                                     ProviderReadInput input, ProgressSink progress) {
  ProviderReading copy;
  ReadingFreshness freshness = rf::Unchanged{};
  if (input.cached) {
    copy = *input.cached->reading;
    if (input.fresh) {
      copy.albums = input.fresh->albums;
      copy.ledger_albums = input.fresh->ledger_albums;
      copy.album_names = input.fresh->album_names;
      copy.everyone_albums = input.fresh->everyone_albums;
      const auto album_set = album_ids_of(&copy.albums, &copy.ledger_albums);
      std::erase_if(copy.album_photos, [&](const auto& entry) { return !album_set.contains(entry.first); });
    }
  } else if (input.fresh) {
    copy.albums = input.fresh->albums;
    copy.ledger_albums = input.fresh->ledger_albums;
    copy.album_names = input.fresh->album_names;
    copy.everyone_albums = input.fresh->everyone_albums;
  }
  const auto album_set = album_ids_of(&copy.albums, &copy.ledger_albums);
  const auto to_read = input.cached ? missing_from(album_set, copy.album_photos)
                                    : std::vector<std::int64_t>(album_set.begin(), album_set.end());
  const auto outside = albums_not_named(input.plan_album_names, &copy.albums, &copy.ledger_albums);
  auto bar = std::make_shared<SurveyBar>(to_read, std::move(progress));
  const bool read_room = input.fresh.has_value();

  std::optional<pexa_core::Result<pexa_provider::QuotaRecord, Halt>> room;
  std::optional<pexa_core::Result<AlbumPhotos, Halt>> photos;
  auto reads = bounded_each(3, 3, [&](std::size_t which) -> asio::awaitable<void> {
    if (which == 0) {
      if (!read_room) co_return;
      auto reading = watch_read(*record, read_quota(ctx, input.account));
      room = co_await std::move(reading);
    } else if (which == 1) {
      auto reading = watch_read(*record, read_albums(record, to_read, outside, ctx, bar));
      photos = co_await std::move(reading);
    } else {
      auto checking = read_files(blocking, record, std::move(input.frames), bar);
      co_await std::move(checking);
    }
  });
  co_await std::move(reads);

  if (auto held = clone_reading(*record)) co_return err(std::move(*held));
  if (room && !*room) co_return err(std::move(*room).error());
  if (!photos) co_return err(Halt(QueueStop(QueueStop::Unreachable{})));
  if (!*photos) co_return err(std::move(*photos).error());
  if (!input.cached) {
    copy.passwords = std::move(input.fresh->passwords);
    copy.room = **room;
    copy.album_photos = std::move(**photos);
    copy.job_status = input.fresh->job_status;
    co_return ProviderRead{std::make_shared<const ProviderReading>(std::move(copy)), rf::Fresh{}};
  }
  if (room) {
    copy.passwords = std::move(input.fresh->passwords);
    copy.room = **room;
    copy.job_status = input.fresh->job_status;
    freshness = rf::Since{input.cached->at_ms};
  }
  if (!(*photos)->empty()) {
    merge_album_photos(copy.album_photos, std::move(**photos));
    freshness = rf::Since{input.cached->at_ms};
  }
  co_return ProviderRead{std::make_shared<const ProviderReading>(std::move(copy)), freshness};
}

}  // namespace pexa_upload::engine
