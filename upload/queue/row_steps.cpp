#include "upload/queue/row_steps.hpp"
#include "platform/file.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <mutex>
#include <system_error>

#include "scan/bind.hpp"
#include "upload/ledger/confirmed_file.hpp"
#include "upload/ledger/queue_file.hpp"

namespace pexa_upload::board {

namespace fs = std::filesystem;
namespace ul = pexa_store::upload_ledger;
using pexa_upload::engine::Uploads;

namespace {

Stopping not_kept(std::string why) { return {Stopping::Outcome::NotKept, std::move(why)}; }

std::optional<Stopping> verdict_of(const ul::Record& record, std::uint32_t press) {
  if (record.press > press) return Stopping{Stopping::Outcome::PressedAgain};
  if (!record.in_progress || record.press != press) return Stopping{Stopping::Outcome::AlreadyEnded};
  return std::nullopt;
}

}  // namespace

std::optional<Stopping> stop_verdict(Uploads& uploads, const fs::path& login_folder, std::int64_t job,
                                     std::uint32_t press) {
  auto handle = uploads.ledger_for(pexa_scan::sources::scan_directory(login_folder, job));
  std::lock_guard hold(handle->lock());
  auto read = handle->read();
  if (!read) return not_kept(read.error().message());
  return verdict_of(*read, press);
}

Stopping discard_step(Uploads& uploads, const std::optional<fs::path>& login_folder, std::int64_t job,
                      std::uint32_t press, std::int64_t at_ms, const std::vector<ul::FailedFrame>& failures) {
  if (!login_folder) return {Stopping::Outcome::NoLogin};
  const fs::path dir = pexa_scan::sources::scan_directory(*login_folder, job);
  auto handle = uploads.ledger_for(dir);
  {
    std::lock_guard hold(handle->lock());
    auto read = handle->read();
    if (!read) return not_kept(read.error().message());
    if (auto verdict = verdict_of(*read, press)) return *verdict;
    ul::Event ended;
    ended.kind = ul::Kind::Ended;
    ended.how = ul::How::Discarded;
    for (const auto& f : failures) ended.failed.push_back(f.frame);
    ended.failures = failures;
    if (auto appended = handle->append({ended}, at_ms, false); !appended) return not_kept(appended.error().message());
  }
  auto entries = pexa_upload::engine::read_queue_file(*login_folder);
  if (!entries) return not_kept(entries.error());
  const auto before = entries->size();
  std::erase_if(*entries, [job](const pexa_upload::engine::QueueEntry& e) { return e.job == job; });
  if (entries->size() != before)
    if (auto written = pexa_upload::engine::write_queue_file(*login_folder, *entries); !written)
      return not_kept(written.error());
  if (auto removed = pexa_platform::remove_if_present(dir / pexa_upload::engine::kConfirmedName); !removed)
    return not_kept(removed.error().message());
  pexa_upload::ledger::mark_changed(uploads.registry().changed(), dir);
  return {Stopping::Outcome::Stopped};
}

Marked mark_step(Uploads& uploads, const std::optional<fs::path>& login_folder, std::int64_t job,
                 const std::vector<FixKey>& fixes, std::int64_t at_ms) {
  if (!login_folder) return {Marked::Outcome::NoLogin};
  std::vector<ul::Event> events;
  for (const auto& fix : fixes) {
    auto photo = ul::parse_photo_id(fix.photo);
    if (!photo) return {Marked::Outcome::NotAPhoto};
    ul::Event done;
    done.kind = ul::Kind::FixDone;
    done.frame = fix.frame;
    done.photo = std::move(*photo);
    events.push_back(std::move(done));
  }
  auto handle = uploads.ledger_for(pexa_scan::sources::scan_directory(*login_folder, job));
  if (!handle->append_locked(events, at_ms)) return {Marked::Outcome::NotKept};
  return {Marked::Outcome::Marked};
}

std::uint32_t clear_step(Uploads& uploads, const std::optional<fs::path>& login_folder, std::int64_t at_ms) {
  if (!login_folder) return 0;
  std::uint32_t cleared = 0;
  std::error_code ec;
  for (fs::directory_iterator it(*login_folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.size() > 19 ||
        !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
      continue;
    std::error_code is_dir;
    if (!it->is_directory(is_dir) || is_dir) continue;
    const auto job = std::stoll(name);
    auto handle = uploads.ledger_for(pexa_scan::sources::scan_directory(*login_folder, job));
    auto done = handle->clear(at_ms);
    if (done && *done && cleared < std::numeric_limits<std::uint32_t>::max()) ++cleared;
  }
  return cleared;
}

}  // namespace pexa_upload::board
