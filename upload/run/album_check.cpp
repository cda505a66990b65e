#include "upload/run/album_check.hpp"

#include <algorithm>


namespace pexa_upload::engine {

namespace {

namespace ul = pexa_store::upload_ledger;

bool same_bytes(const PhotoRow& row, const SizeCrc& want) {
  return row.file_size && row.file_crc && *row.file_size == want.size && *row.file_crc == want.crc;
}

std::set<std::string> ours_of(const Expectations& expected, const std::vector<PhotoRow>& rows) {
  std::set<std::string> out;
  for (const auto& r : rows)
    if (expected.is_ours(r)) out.insert(r.id);
  return out;
}

std::vector<PhotoRow> others_of(const Expectations& expected, const std::vector<PhotoRow>& rows) {
  std::vector<PhotoRow> out;
  for (const auto& r : rows)
    if (!expected.is_ours(r)) out.push_back(r);
  return out;
}

Expectations expectations(JobRun& run, std::int64_t album) {
  const std::set<std::string> in_flight = copy_in_flight(run).value_or(std::set<std::string>{});
  const std::set<std::string> awaiting = run.record->awaiting_stored_check.copy();
  auto reading = run.record->ledger_lock();
  return Expectations{expected_photos(*reading, album, awaiting), names_in_flight(*reading, in_flight, album)};
}

}  // namespace

std::map<std::string, ExpectedPhoto> expected_photos(const Record& reading, std::int64_t album,
                                                     const std::set<std::string>& awaiting) {
  std::map<std::string, ExpectedPhoto> out;
  for (const auto& [frame, s] : reading.frame_states)
    if (s.copy && s.copy->album == album)
      out[s.copy->photo] = ExpectedPhoto{s.copy->stored, s.copy->name, s.copy->sent, awaiting.contains(s.copy->photo)};
  return out;
}

std::set<std::string> names_in_flight(const Record& reading, const std::set<std::string>& in_flight,
                                      std::int64_t album) {
  std::set<std::string> out;
  for (const auto& frame : in_flight)
    if (const auto* s = ul::find_frame(reading, frame))
      if (const auto* p = std::get_if<ul::Pending>(&s->pending); p && p->album == album) out.insert(p->name);
  return out;
}

bool Expectations::is_ours(const PhotoRow& row) const {
  if (auto e = photos.find(row.id); e != photos.end() && row.file_name == e->second.name) {
    const ExpectedPhoto& p = e->second;
    if (p.awaiting || same_bytes(row, p.sent) || (p.stored && same_bytes(row, *p.stored))) return true;
  }
  return sending.contains(row.file_name);
}

int settle_verdict(const Expectations& expected, const std::vector<PhotoRow>& held,
                   const std::vector<PhotoRow>& first, const std::vector<PhotoRow>& second) {
  const auto held_ours = ours_of(expected, held);
  const auto first_ours = ours_of(expected, first);
  const auto second_ours = ours_of(expected, second);
  if (!std::includes(first_ours.begin(), first_ours.end(), held_ours.begin(), held_ours.end()) ||
      !std::includes(second_ours.begin(), second_ours.end(), held_ours.begin(), held_ours.end()))
    return 0;
  for (const auto& a : first) {
    if (!expected.is_ours(a)) continue;
    for (const auto& b : second)
      if (b.id == a.id && (b.file_name != a.file_name || b.file_size != a.file_size || b.file_crc != a.file_crc))
        return 4;
  }
  const auto first_others = others_of(expected, first);
  if (!listings_agree(first_others, others_of(expected, second))) return 4;
  return listings_agree(first_others, others_of(expected, held)) ? 2 : 1;
}

std::vector<Event> record_filing(JobRun& run, std::int64_t album, const std::vector<PhotoRow>& rows) {
  std::vector<Event> out;
  auto awaiting = run.record->awaiting_stored_check.lock();
  // Only a photo awaiting the check is looked for: with none (nothing sent yet), the frames need
  // no walk. A season's first round passes over a thousand albums before anything is sent.
  if (awaiting->empty()) return out;
  auto reading = run.record->ledger_lock();
  for (const auto& [frame, s] : reading->frame_states) {
    if (!s.copy || s.copy->album != album || !awaiting->contains(s.copy->photo)) continue;
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const PhotoRow& r) { return r.id == s.copy->photo && r.file_name == s.copy->name; });
    if (row == rows.end()) continue;
    awaiting->erase(s.copy->photo);
    if (!row->file_size || !row->file_crc || same_bytes(*row, s.copy->sent)) continue;
    Event e = frame_event(ul::Kind::Stored, frame, s.copy->photo);
    e.sent = s.copy->sent;
    e.stored = SizeCrc{*row->file_size, *row->file_crc};
    out.push_back(std::move(e));
  }
  return out;
}

asio::awaitable<AlbumCheck> photo_pass(Requests& requests, JobRun& run, const CheckOps& ops, std::int64_t album,
                                       std::optional<std::int64_t> started) {
  std::vector<PhotoRow> held;
  {
    std::lock_guard hold(run.held_lock);
    auto kept = run.held.kept.find(album);
    if (kept == run.held.kept.end() || !kept->second.agreed) co_return AlbumCheck::NoSettledListing;
    held = kept->second.rows.list();
  }
  auto list = [&]() -> asio::awaitable<std::optional<std::vector<PhotoRow>>> {
    auto listing = ops.list_album_photos(album);
    auto rows = co_await std::move(listing);
    if (!rows || !*rows) co_return std::nullopt;
    co_return std::move(**rows);
  };
  auto first_listing = list();
  std::optional<std::vector<PhotoRow>> first = co_await std::move(first_listing);
  if (!first) co_return AlbumCheck::CheckFailed;
  auto second_listing = list();
  std::optional<std::vector<PhotoRow>> second = co_await std::move(second_listing);
  if (!second) co_return AlbumCheck::CheckFailed;

  for (std::uint32_t waits = 0;;) {
    const int verdict = settle_verdict(expectations(run, album), held, *first, *second);
    if (verdict == 0) co_return AlbumCheck::OursMissing;
    if (verdict == 1) co_return AlbumCheck::OthersChanged;
    if (verdict == 2) break;
    if (++waits > 3) co_return AlbumCheck::StillChanging;
    auto waiting = requests.sleep_until(backoff_ms(requests.timing(), waits));
    if (co_await std::move(waiting)) co_return AlbumCheck::CheckFailed;
    first = std::move(second);
    auto again = list();
    second = co_await std::move(again);
    if (!second) co_return AlbumCheck::CheckFailed;
  }

  std::vector<Event> stored = record_filing(run, album, *first);
  if (!stored.empty()) {
    auto appending = ops.append_events(std::move(stored));
    if (co_await std::move(appending)) co_return AlbumCheck::CheckFailed;
  }
  const std::int64_t now = requests.clock().monotonic_ms();
  std::lock_guard hold(run.albums.lock);
  auto at = run.albums.settled_at.find(album);
  const std::optional<std::int64_t> current =
      at == run.albums.settled_at.end() ? std::nullopt : std::optional<std::int64_t>(at->second);
  if (current == started) run.albums.settled_at[album] = now;
  co_return AlbumCheck::Settled;
}

InFlight::InFlight(JobRun& run, std::string frame) : record_(run.record), frame_(std::move(frame)) {
  record_->frames_in_flight.with([&](auto& frames) { frames.insert(frame_); });
}

void InFlight::release_in_flight() {
  if (!record_) return;
  record_->frames_in_flight.with([&](auto& frames) { frames.erase(frame_); });
  record_.reset();
}

}  // namespace pexa_upload::engine
