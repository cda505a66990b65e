#pragma once
// What an upload would do with each frame, judged from the frame's digest, the job's upload
// record and the platform's listings, without reading a byte of any file: send it new, update
// the photo the platform holds for it, leave it, or deal with a photo of it in another album of
// the job. A platform photo the record does not tie to a frame is taken as the frame's only by
// its bytes (size and CRC-32), its type and its file name under the upload's naming rule; lower
// name ranks win, then lower album ids, then the first listed, and a photo taken for one frame is
// never taken for another. And each album the plan sends into, as the platform has it.
//
// Pure apart from `compare_digests`, which first brings each frame's digest up to date.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "provider/albums.hpp"
#include "provider/confirm.hpp"
#include "store/ledger/upload_record.hpp"
#include "upload/ledger/kept_digest.hpp"
#include "upload/ledger/run_record.hpp"
#include "upload/survey/let_go.hpp"

namespace pexa_upload::engine {

namespace photo_state {
struct New {
  std::uint64_t bytes = 0;
  friend bool operator==(const New&, const New&) = default;
};
struct Updated {
  std::uint64_t bytes = 0;
  friend bool operator==(const Updated&, const Updated&) = default;
};
struct Here {
  friend bool operator==(const Here&, const Here&) = default;
};
struct ElsewhereLeft {
  std::int64_t album = 0;
  friend bool operator==(const ElsewhereLeft&, const ElsewhereLeft&) = default;
};
struct ElsewhereUpdated {
  std::int64_t album = 0;
  std::uint64_t bytes = 0;
  friend bool operator==(const ElsewhereUpdated&, const ElsewhereUpdated&) = default;
};
// In another album, listed for the photographer to delete.
struct ElsewhereDeleted {
  std::int64_t album = 0;
  friend bool operator==(const ElsewhereDeleted&, const ElsewhereDeleted&) = default;
};
}  // namespace photo_state
using PhotoState = std::variant<photo_state::New, photo_state::Updated, photo_state::Here, photo_state::ElsewhereLeft,
                                photo_state::ElsewhereUpdated, photo_state::ElsewhereDeleted>;
// The bytes the upload sends for the frame (0 for the states that send nothing).
std::uint64_t bytes_of(const PhotoState& state);

struct AlbumStanding {
  bool found = false;
  std::optional<std::int64_t> album;
  std::uint64_t photos = 0;
  std::string name;  // as the first frame spells it
  bool for_everyone = false;
  bool persons_photo = false;
  // A person's photo would go into an album for everyone.
  bool refuses() const { return for_everyone && persons_photo; }
  friend bool operator==(const AlbumStanding&, const AlbumStanding&) = default;
};

// What the comparison is given.
struct CompareInput {
  const std::vector<pexa_provider::PlannedFrame>& frames;
  const std::string& default_album;
  const pexa_store::upload_ledger::Record& record;
  const std::set<std::int64_t>& for_everyone;
  const std::map<std::string, std::int64_t>& albums_by_name;  // album key (cleaned, lower case) -> id
  const std::map<std::int64_t, std::vector<pexa_provider::PhotoRow>>& photos;
  const std::map<std::string, std::optional<FileDigest>>& digests;  // by frame; none: no digest
  // Looked at every so many frames; once it answers yes the comparison ends part way, its answer
  // unfinished, for its caller to drop.
  const LetGo* let_go = nullptr;
};

struct Comparison {
  std::vector<AlbumStanding> albums;
  std::map<std::string, PhotoState> frames;
};

// The (album id, name key) pairs and photo ids taken so far.
struct Claims {
  std::set<std::string> photos;
  std::set<std::pair<std::int64_t, std::string>> names;
};

// Whether another frame than `frame` carries a name with `key` among the album's names.
bool name_taken(const std::vector<std::pair<std::string, std::string>>& names, const std::string& frame,
                const std::string& key);

// The name rank when the listed photo may be taken as the frame's, none otherwise.
std::optional<std::uint32_t> can_adopt(const std::vector<SizeCrc>& pairs, const pexa_store::upload_ledger::Record& record,
                                       const pexa_provider::PlannedFrame& frame, std::int64_t album,
                                       const pexa_provider::PhotoRow& photo, const Claims& claims);

Comparison compare_frames(const CompareInput& input);

// The album a group photo follows its people into, by album key (the name lower-cased; names
// that lower-case alike are one name): for each album name all of whose people's photos the
// platform holds, the album holding most of them, the lowest id on a tie. A person's photo is
// held by the album its album name resolves to when it is here or updated there, by the other
// album when it is left or updated elsewhere, and by none when it is not on the platform or
// listed to delete.
std::map<std::string, std::int64_t> peoples_albums(const std::vector<pexa_provider::PlannedFrame>& frames,
                                                   const std::string& default_album,
                                                   const std::map<std::string, std::int64_t>& albums_by_name,
                                                   const std::map<std::string, PhotoState>& states);

// Each frame's digest as brought up to date, by frame name: none where no file could be read.
using FrameDigests = std::map<std::string, std::optional<FileDigest>>;

// The names of the record's planned frames, in the plan's order.
std::vector<std::string> planned_frames(const RunRecord& record);

// compare_frames over the record's plan, each frame's digest refreshed first: `refreshed` where
// the caller brought the planned frames' digests up to date already, else here.
asio::awaitable<Comparison> compare_digests(asio::any_io_executor blocking, std::shared_ptr<RunRecord> record,
                                            std::set<std::int64_t> for_everyone,
                                            std::map<std::string, std::int64_t> albums_by_name,
                                            std::map<std::int64_t, std::vector<pexa_provider::PhotoRow>> photos,
                                            std::optional<FrameDigests> refreshed = std::nullopt);

}  // namespace pexa_upload::engine
