#pragma once
// The albums one scheme's plan fills, as the sheet counts them: each album (names that differ
// only in letter case are one, spelled as its first frame spells it) with its frames in plan
// order and their individual marks, its people by password id with their frames, and its group
// photos, each sorted by order and then frame. And the names of the albums for everyone that
// refuse a scheme. Pure.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "provider/confirm.hpp"
#include "upload/survey/compare.hpp"

namespace pexa_upload::engine {

struct AlbumCount {
  std::string name;
  std::vector<std::pair<std::string, bool>> frames;  // frame, individual (not a group photo, one password)
  std::map<std::int64_t, std::vector<std::string>> people;  // password -> frames, sorted
  std::vector<std::string> group_frames;                   // sorted
  friend bool operator==(const AlbumCount&, const AlbumCount&) = default;
};

// The plan's albums in order of first appearance.
std::vector<AlbumCount> album_counts(const pexa_provider::ConfirmedUpload& plan);

// The albums that refuse the scheme, named by the platform's spelling where the album exists and
// its name is known, else as the upload names it; in the standings' order, repeats kept.
std::vector<std::string> plan_row(const std::vector<AlbumStanding>& standings,
                                  const std::map<std::int64_t, std::string>& album_names);

}  // namespace pexa_upload::engine
