#pragma once
// A job's upload ledger as a large upload leaves it: each frame sent, answered, filed under a
// password, its stored size checked and read back (five lines a frame).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "upload/ledger/ledger.hpp"

namespace pexa_bench {

inline constexpr int kLinesPerFrame = 5;

inline std::string photo_id(int i) {
  char text[40];
  std::snprintf(text, sizeof text, "0a1b2c3d-4e5f-4a6b-8c7d-%012x", i);
  return text;
}

inline std::vector<pexa_upload::ledger::Event> frame_events(int i) {
  using namespace pexa_upload::ledger;
  const std::string frame = "Class " + std::to_string(i / 30) + "/IMG_" + std::to_string(100000 + i) + ".JPG";
  Event sending;
  sending.kind = Kind::Sending;
  sending.frame = frame;
  sending.album = 7000 + i / 30;
  sending.name = frame.substr(frame.find('/') + 1);
  sending.sha256 = std::string(64, 'a');
  sending.sent = {5'242'880u + static_cast<std::uint64_t>(i), 305419896u};
  sending.original = {5'243'001u + static_cast<std::uint64_t>(i), 2882400001u};
  Event answered;
  answered.kind = Kind::Answered;
  answered.frame = frame;
  answered.photo = photo_id(i);
  Event filed;
  filed.kind = Kind::Filed;
  filed.frame = frame;
  filed.photo = photo_id(i);
  filed.passwords = {50'000 + i};
  Event stored = filed;
  stored.kind = Kind::Stored;
  stored.sent = sending.sent;
  stored.stored = sending.sent;
  Event read_back;
  read_back.kind = Kind::ReadBack;
  read_back.frame = frame;
  read_back.photo = photo_id(i);
  return {sending, answered, filed, stored, read_back};
}

// Writes a ledger of `lines` lines (a "begun" line, then frames) into `dir`; false on failure.
inline bool write_ledger(const std::filesystem::path& dir, int lines) {
  using namespace pexa_upload::ledger;
  Event begun;
  begun.kind = Kind::Begun;
  begun.frames = static_cast<std::uint64_t>(lines / kLinesPerFrame);
  std::vector<Event> all = {begun};
  for (int i = 0; static_cast<int>(all.size()) < lines; ++i)
    for (auto& e : frame_events(i)) all.push_back(std::move(e));
  all.resize(static_cast<std::size_t>(lines));
  auto handle = UploadLedger::at(dir);
  for (std::size_t from = 0; from < all.size(); from += 5'000) {
    const std::vector<Event> chunk(all.begin() + static_cast<std::ptrdiff_t>(from),
                                   all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), from + 5'000)));
    if (!handle->append_locked(chunk, 1718000000000 + static_cast<std::int64_t>(from)).ok()) return false;
  }
  return true;
}

}  // namespace pexa_bench
