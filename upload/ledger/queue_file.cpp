#include "upload/ledger/queue_file.hpp"

#include "platform/file.hpp"
#include "scan/bind.hpp"
#include "session/account.hpp"

#include <algorithm>
#include <system_error>

namespace pexa_upload::engine {

namespace json = pexa_core::json;
using pexa_core::err;
using Status = pexa_core::Result<pexa_core::Unit, std::string>;

pexa_core::Result<std::vector<QueueEntry>, std::string> read_queue_file(const std::filesystem::path& folder) {
  auto bytes = pexa_platform::read_file(folder / kQueueName);
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return std::vector<QueueEntry>{};
    return err(std::string(kOtherFormat));
  }
  auto parsed = json::parse(*bytes);
  if (!parsed) return err(std::string(kOtherFormat));
  std::uint32_t version = 0;
  std::vector<QueueEntry> entries;
  const auto read_entry = [](const json::Value& v) -> json::Read<QueueEntry> {
    QueueEntry e;
    if (auto x = json::read_record(v, "struct QueueEntry",
                                   {json::req_i64("job", e.job), json::req_i64("studio", e.studio),
                                    json::req_i64("pressed_at_ms", e.pressed_at_ms),
                                    json::bind_optional("press", e.press, json::as_u32)})) {
      return err(std::move(*x));
    }
    return e;
  };
  if (json::read_record(*parsed, "struct QueueFile",
                        {json::req_u32("version", version),
                         json::bind_required("jobs", entries, [&](const json::Value& v) {
                           return json::read_array<QueueEntry>(v, "a sequence", read_entry);
                         })}) ||
      version != 1) {
    return err(std::string(kOtherFormat));
  }
  return entries;
}

Status write_queue_file(const std::filesystem::path& folder, const std::vector<QueueEntry>& entries) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return err(ec.message());
  json::Ordered jobs = json::Ordered::array();
  for (const auto& e : entries) {
    json::Ordered entry = json::Ordered::object();
    entry["job"] = e.job;
    entry["studio"] = e.studio;
    entry["pressed_at_ms"] = e.pressed_at_ms;
    write_press(entry, e.press);
    jobs.push_back(std::move(entry));
  }
  json::Ordered file = json::Ordered::object();
  file["version"] = 1;
  file["jobs"] = std::move(jobs);
  const auto target = folder / kQueueName;
  auto temporary = target;
  temporary += ".writing";
  if (auto done = pexa_platform::replace_file(target, json::pretty(file), {.temporary = temporary}); !done) {
    return err(done.error().message());
  }
  return pexa_core::Unit{};
}

Status keep_press(const std::filesystem::path& folder, std::int64_t job, ConfirmedPlan plan, std::int64_t studio,
                  std::int64_t pressed_at_ms) {
  const auto dir = pexa_scan::sources::scan_directory(folder, job);
  const QueueEntry entry{job, studio, pressed_at_ms, plan.press};
  if (auto kept = write_confirmed(dir, std::move(plan)); !kept) return err(kept.error().message());
  auto queue = read_queue_file(folder);
  if (!queue) return err(std::move(queue).error());
  bool found = false;
  for (auto& e : *queue) {
    if (e.job == job) {
      e = entry;
      found = true;
      break;
    }
  }
  if (!found) queue->push_back(entry);
  return write_queue_file(folder, *queue);
}

std::vector<std::pair<std::string, std::vector<QueueEntry>>> other_logins_queues(
    const std::filesystem::path& scans_folder, const std::optional<std::string>& signed_in) {
  std::vector<std::pair<std::string, std::vector<QueueEntry>>> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(scans_folder, ec);
  if (ec) return out;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!pexa_session::account::is_account_handle(name) || name == signed_in) continue;
    auto queue = read_queue_file(it->path());
    if (!queue || queue->empty()) continue;
    out.emplace_back(name, std::move(*queue));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

}  // namespace pexa_upload::engine
