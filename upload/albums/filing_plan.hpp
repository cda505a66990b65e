#pragma once
// The filing plan of one album: which listed photos are recognised as the frames' own
// ("adopted"), which listed photos carry a name a frame was sent under but cannot be recognised
// ("to-fix", maybe a duplicate), and which name each frame still to send is given ("named").
// A computation over the upload record, the plan's frames, the album's listing and the frames'
// digests; it reads and writes nothing. Pure.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "provider/albums.hpp"
#include "provider/confirm.hpp"
#include "store/ledger/upload_record.hpp"
#include "upload/ledger/kept_digest.hpp"
#include "upload/albums/names.hpp"

namespace pexa_upload::engine {

using pexa_store::upload_ledger::FrameState;
using pexa_store::upload_ledger::Record;

// One byte sequence a frame stands for.
struct Version {
  std::string sha256;
  SizeCrc sent;
  SizeCrc original;
  friend bool operator==(const Version&, const Version&) = default;
};
// The current digest's, then the open sending's, then the platform photo's.
std::vector<Version> frame_versions(const FileDigest& digest, const FrameState& state);

struct ListedEntry {
  std::string key;  // name_key of the file name
  pexa_provider::PhotoRow photo;
};
std::vector<ListedEntry> listed_entries(const std::vector<pexa_provider::PhotoRow>& listing);

struct PhotoMatch {
  std::uint32_t rank = 0;
  Version version;
};
// The first version whose sent or original size and CRC the photo has, when the photo carries
// one of the frame's names; none otherwise (a later version is not tried).
std::optional<PhotoMatch> match_photo(const std::vector<Version>& versions, const SplitName& name,
                                      const ListedEntry& entry);

// An album's listed entries found by their name key, by their photo's id and by their size and
// CRC, each in listing order: an album holds thousands, and every frame of the album looks.
class ListingIndex {
 public:
  explicit ListingIndex(const std::vector<ListedEntry>& entries);
  const std::vector<const ListedEntry*>& with_key(const std::string& key) const { return find(by_key_, key); }
  const std::vector<const ListedEntry*>& with_id(const std::string& id) const { return find(by_id_, id); }
  // The entries whose size and CRC are one of `has`, in listing order, each once.
  std::vector<const ListedEntry*> with_bytes(const std::vector<SizeCrc>& has) const;

 private:
  using Found = std::unordered_map<std::string, std::vector<const ListedEntry*>>;
  static const std::vector<const ListedEntry*>& find(const Found& in, const std::string& what);
  Found by_key_;
  Found by_id_;
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::vector<const ListedEntry*>> by_bytes_;
};

// An album's listing keyed once for its pass: its entries and their index, which the choice of
// the frames to weigh and the filing plan both read. A day's album lists tens of thousands.
struct KeyedListing {
  explicit KeyedListing(const std::vector<pexa_provider::PhotoRow>& rows)
      : entries(listed_entries(rows)), index(entries) {}
  KeyedListing(const KeyedListing&) = delete;
  KeyedListing& operator=(const KeyedListing&) = delete;
  const std::vector<ListedEntry> entries;
  const ListingIndex index;  // over `entries`
};

// Whether the frame still needs filing in the album (the listing's entries keyed once). A
// frame whose open sending into the album carries a listed name needs it whatever it was named
// since: the listed photo may be the one that sending made.
bool needs_filing(const FrameState& state, std::int64_t album, const ListingIndex& listing);

using DigestLookup = std::function<std::optional<FileDigest>(const std::string& frame)>;

// The frames of the album name whose digests plan_filings weighs: those not adopted into another
// album that still need filing in it. The others' digests change nothing of its events.
std::set<std::string> frames_to_weigh(const Record& record, const std::vector<pexa_provider::PlannedFrame>& plan_frames,
                                      const std::string& one_album, const std::string& album_name, std::int64_t album,
                                      const KeyedListing& listing, const std::set<std::string>& unsettled = {});

// The "adopted", "to-fix" and "named" events of the album, frame by frame in byte order. The
// `unsettled` frames (a sending of theirs may have landed after the listing was taken) are left
// as they stand. A frame is never named again under the name it already has there. Over a plan's
// frames and its one album name.
std::vector<pexa_store::upload_ledger::Event> plan_filings(const Record& record,
                                                           const std::vector<pexa_provider::PlannedFrame>& plan_frames,
                                                           const std::string& one_album, const std::string& album_name,
                                                           std::int64_t album, const KeyedListing& listing,
                                                           const DigestLookup& digests, std::int64_t now_ms,
                                                           const std::set<std::string>& unsettled = {});

}  // namespace pexa_upload::engine
