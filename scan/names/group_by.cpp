#include "scan/names/group_by.hpp"

#include <mutex>

#include "core/json.hpp"
#include "platform/file.hpp"

namespace pexa_scan::names::group_by {

namespace fs = std::filesystem;
namespace json = pexa_core::json;

namespace {
std::mutex write_lock;
}  // namespace

Choices read(const fs::path& folder) {
  auto text = pexa_platform::read_file(folder / kFile);
  if (!text) return {};
  auto parsed = json::parse(*text);
  if (!parsed || !parsed->is_object()) return {};
  Choices out;
  for (const auto& [account, jobs] : parsed->members) {
    if (!jobs.is_object()) return {};
    // A key written twice keeps its last value, as a JSON reader's map would.
    auto& inner = out[account];
    inner.clear();
    for (const auto& [job, name] : jobs.members) {
      if (!name.is_string()) return {};
      inner[job] = name.string;
    }
  }
  return out;
}

std::optional<std::string> stored(const fs::path& folder, std::string_view account, std::int64_t job) {
  const Choices all = read(folder);
  auto a = all.find(std::string(account));
  if (a == all.end()) return std::nullopt;
  auto j = a->second.find(std::to_string(job));
  if (j == a->second.end()) return std::nullopt;
  return j->second;
}

std::error_code write(const fs::path& folder, const std::string& account, std::int64_t job,
                      const std::optional<std::string>& dimension) {
  std::lock_guard hold(write_lock);
  Choices all = read(folder);
  if (dimension) {
    all[account][std::to_string(job)] = *dimension;
  } else if (auto a = all.find(account); a != all.end()) {
    a->second.erase(std::to_string(job));
  }
  std::erase_if(all, [](const auto& entry) { return entry.second.empty(); });
  const fs::path target = folder / kFile;
  std::error_code ec;
  if (all.empty()) {
    if (auto removed = pexa_platform::remove_if_present(target); !removed) return removed.error();
    return {};
  }
  fs::create_directories(folder, ec);
  if (ec) return ec;
  json::Ordered doc = json::Ordered::object();
  for (const auto& [a, jobs] : all) {
    json::Ordered inner = json::Ordered::object();
    for (const auto& [j, name] : jobs) inner[j] = name;
    doc[a] = std::move(inner);
  }
  pexa_platform::ReplaceOptions options;
  options.temporary = folder / (std::string(kFile) + ".writing");
  auto replaced = pexa_platform::replace_file(target, json::compact(doc), options);
  if (!replaced) return replaced.error();
  return {};
}

}  // namespace pexa_scan::names::group_by
