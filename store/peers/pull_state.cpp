#include "store/peers/pull_state.hpp"

#include <system_error>
#include <utility>

#include "core/json.hpp"
#include "platform/file.hpp"
#include "store/peers/strict_record.hpp"

namespace pexa_store {

namespace json = pexa_core::json;

std::filesystem::path pull_state_path(const std::filesystem::path& journal_dir) {
  return peers_dir_of(journal_dir) / "pull.state";
}

pexa_core::Result<std::string, std::string> serialize_pull_state(const PullState& state) {
  json::Ordered doc = json::Ordered::object();
  doc["magic"] = kPullStateMagic;
  doc["version"] = kPullStateVersion;
  doc["epoch"] = state.epoch ? json::Ordered(*state.epoch) : json::Ordered(nullptr);
  doc["after"] = state.after;
  json::Ordered retired = json::Ordered::array();
  for (const auto& r : state.retired) retired.push_back(r);
  doc["retired"] = std::move(retired);
  auto text = json::checked_compact(doc);
  if (!text) return pexa_core::err(text.error().text());
  std::string out = std::move(text).value();
  out.push_back('\n');
  return out;
}

std::optional<PullState> parse_pull_state(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::nullopt;
  std::string magic;
  std::uint32_t version = 0;
  PullState state;
  auto retired = [&state](const json::Value& v) {
    if (!v.is_array()) return false;
    for (const auto& item : v.items) {
      auto s = json::as_string(item);
      if (!s) return false;
      state.retired.push_back(std::move(s).value());
    }
    return true;
  };
  // In the array form every one of the five values stands, "epoch" included.
  if (parsed->is_array() && parsed->items.size() != 5) return std::nullopt;
  const bool ok = strict::read_record(*parsed, {{"magic", strict::into_string(magic)},
                                                {"version", strict::into_u32(version)},
                                                {"epoch", strict::into_opt_string(state.epoch), false, true},
                                                {"after", strict::into_u64(state.after)},
                                                {"retired", retired}});
  if (!ok || magic != kPullStateMagic || version != kPullStateVersion) return std::nullopt;
  return state;
}

PullStateRead read_pull_state(const std::filesystem::path& journal_dir) {
  auto bytes = pexa_platform::read_file(pull_state_path(journal_dir));
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return {PullStateRead::Outcome::Missing, {}};
    return {PullStateRead::Outcome::Unreadable, {}};
  }
  auto state = parse_pull_state(*bytes);
  if (!state) return {PullStateRead::Outcome::Unreadable, {}};
  return {PullStateRead::Outcome::Stored, std::move(*state)};
}

StoreStatus write_pull_state(const std::filesystem::path& journal_dir, const PullState& state) {
  if (auto made = pexa_platform::make_folders(peers_dir_of(journal_dir)); !made)
    return pexa_core::err(io_fault(made.error()));
  auto text = serialize_pull_state(state);
  if (!text) return pexa_core::err(store_refusal(std::move(text).error()));
  return write_atomically(pull_state_path(journal_dir), *text);
}

}  // namespace pexa_store
