#include "upload/run/album_pass.hpp"

#include <algorithm>

namespace pexa_upload::engine {

namespace {

namespace ul = pexa_store::upload_ledger;

}  // namespace

std::vector<MissingPhoto> missing_photos(const Record& reading, const HeldListings& held,
                                         const std::set<std::string>& frames) {
  std::vector<MissingPhoto> out;
  for (const auto& frame : frames) {
    const auto* s = ul::find_frame(reading, frame);
    if (!s || !s->copy) continue;
    const auto& [photo, album] = std::pair{s->copy->photo, s->copy->album};
    if (listing_has_photo(held, album, photo) != 0) continue;
    if (album_holding_photo(held, photo, album)) continue;
    out.push_back({frame, photo, album});
  }
  return out;
}

std::optional<Event> missing_photo_event(const HeldListings& held, const MissingPhoto& item,
                                         std::optional<std::int64_t> planned, bool incomplete) {
  if (held_listing_has(held, item.album, item.photo)) return std::nullopt;
  if (auto elsewhere = album_holding_photo(held, item.photo, item.album)) {
    Event e = frame_event(ul::Kind::Moved, item.frame, item.photo);
    e.album = *elsewhere;
    if (const auto* row = held_row(held, *elsewhere, item.photo)) e.name = row->file_name;
    e.adopted = planned != elsewhere;
    return e;
  }
  if (!incomplete) return frame_event(ul::Kind::Gone, item.frame, item.photo);
  return std::nullopt;
}

std::optional<Event> vanished_photo_event(const HeldListings& held, const Vanished& item,
                                          const std::set<FramePhoto>& seen, bool incomplete) {
  if (held_listing_has(held, item.album, item.photo) || album_holding_photo(held, item.photo, item.album)) {
    if (seen.contains({item.frame, item.photo})) return frame_event(ul::Kind::FixSeen, item.frame, item.photo);
    return std::nullopt;
  }
  if (!incomplete) return frame_event(ul::Kind::Gone, item.frame, item.photo);
  return std::nullopt;
}

asio::awaitable<std::optional<Halt>> album_pass(JobRun& run, AlbumPassOps ops, AlbumPassInput input) {
  std::vector<MissingPhoto> items;
  {
    auto reading = run.record->ledger_lock();
    std::lock_guard hold(run.held_lock);
    items = missing_photos(*reading, run.held, input.frames);
  }
  if (!items.empty() || !input.vanished.empty()) {
    auto listing = ops.list_albums();
    auto albums = co_await std::move(listing);
    if (!albums) co_return std::move(albums).error();
    for (const auto& album : *albums) {
      {
        std::lock_guard hold(run.held_lock);
        if (run.held.kept.contains(album.id)) continue;
      }
      auto photos = ops.list_album_photos(album.id);
      auto rows = co_await std::move(photos);
      if (!rows) {
        if (!std::holds_alternative<JobStop>(rows.error().arm)) co_return std::move(rows).error();
        input.incomplete = true;
        continue;
      }
      std::lock_guard hold(run.held_lock);
      keep_listing(run.held, album.id, std::move(*rows));
    }
  }

  std::vector<Event> found;
  {
    std::vector<std::optional<std::int64_t>> planned;
    for (const auto& item : items) planned.push_back(planned_album_by_name(run, item.frame));
    std::lock_guard hold(run.held_lock);
    for (std::size_t i = 0; i < items.size(); ++i)
      if (auto e = missing_photo_event(run.held, items[i], planned[i], input.incomplete))
        found.push_back(std::move(*e));
  }
  if (!found.empty()) {
    auto appending = ops.append_events(std::move(found));
    if (auto halt = co_await std::move(appending)) co_return halt;
  }

  std::vector<Event> seen_to;
  {
    auto reading = run.record->ledger_lock();
    std::lock_guard hold(run.held_lock);
    std::set<FramePhoto> seen;
    for (const auto& fix : reading->done_fixes)
      if (fix_unsettled(*reading, fix)) seen.insert({fix.frame, fix.photo});
    for (const auto& item : input.vanished)
      if (auto e = vanished_photo_event(run.held, item, seen, input.incomplete)) seen_to.push_back(std::move(*e));
  }
  if (!seen_to.empty()) {
    auto appending = ops.append_events(std::move(seen_to));
    if (auto halt = co_await std::move(appending)) co_return halt;
  }

  auto adopting = ops.adopt_listed();
  co_return co_await std::move(adopting);
}

}  // namespace pexa_upload::engine
