#include "upload/sheet/album_counts.hpp"

#include <algorithm>

#include "upload/albums/album_making.hpp"

namespace pexa_upload::engine {

namespace {

using Placed = std::pair<std::uint32_t, std::string>;  // order, frame

std::vector<std::string> sorted_frames(std::vector<Placed> placed) {
  std::stable_sort(placed.begin(), placed.end());
  std::vector<std::string> out;
  for (auto& [order, frame] : placed) out.push_back(std::move(frame));
  return out;
}

}  // namespace

std::vector<AlbumCount> album_counts(const pexa_provider::ConfirmedUpload& plan) {
  struct Building {
    AlbumCount count;
    std::map<std::int64_t, std::vector<Placed>> people;
    std::vector<Placed> groups;
  };
  std::vector<std::string> keys;
  std::map<std::string, Building> albums;
  for (const auto& f : plan.frames) {
    const std::string& name = f.album ? *f.album : plan.one_album;
    const std::string key = lower_key(name);
    auto [at, made] = albums.try_emplace(key);
    if (made) {
      at->second.count.name = name;
      keys.push_back(key);
    }
    const bool group = f.kind == pexa_provider::FrameKind::Group;
    at->second.count.frames.emplace_back(f.frame, !group && f.passwords.size() == 1);
    if (group) at->second.groups.emplace_back(f.order, f.frame);
    for (auto id : f.passwords) at->second.people[id].emplace_back(f.order, f.frame);
  }
  std::vector<AlbumCount> out;
  for (const auto& key : keys) {
    auto& b = albums.at(key);
    b.count.group_frames = sorted_frames(std::move(b.groups));
    for (auto& [id, placed] : b.people) b.count.people[id] = sorted_frames(std::move(placed));
    out.push_back(std::move(b.count));
  }
  return out;
}

std::vector<std::string> plan_row(const std::vector<AlbumStanding>& standings,
                                  const std::map<std::int64_t, std::string>& album_names) {
  std::vector<std::string> out;
  for (const auto& s : standings) {
    if (!s.refuses()) continue;
    const auto named = s.found && s.album ? album_names.find(*s.album) : album_names.end();
    out.push_back(named != album_names.end() ? named->second : s.name);
  }
  return out;
}

}  // namespace pexa_upload::engine
