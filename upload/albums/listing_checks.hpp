#pragma once
// What a run decides over the platform's album listings and the upload record, before and while
// it files: photos of a frame found in the job's other albums ("adopted" from elsewhere), the
// possible duplicates a reading meets and the fixes seen since, the listing reconciled with the
// photos the record gave up as gone, which album names are settled, whether two listings of an
// album agree, and which frames the record shows adopted or no longer planned.
//
// Pure: the record is read as the caller holds it (under the ledger lock for the whole call);
// nothing here reads or writes a file or takes a lock.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "provider/albums.hpp"
#include "provider/confirm.hpp"
#include "store/ledger/upload_record.hpp"
#include "upload/albums/filing_plan.hpp"

namespace pexa_upload::engine {

using pexa_store::upload_ledger::Event;
using pexa_store::upload_ledger::FixEntry;

// One album's photos as the run last listed them, in the platform's order.
struct AlbumListing {
  std::int64_t album = 0;
  std::vector<pexa_provider::PhotoRow> photos;
};

// An event of `kind` about one frame's photo, every other member left as it starts.
Event frame_event(pexa_store::upload_ledger::Kind kind, const std::string& frame, const std::string& photo);

// ---- Adoptions from other albums ----

// Where the search may look for a frame's photo.
struct SkipFrame {};
struct AllAlbums {};
struct AllAlbumsBut {
  std::int64_t album = 0;
};
using AlbumSelection = std::variant<SkipFrame, AllAlbums, AllAlbumsBut>;
using AlbumSelector = std::function<AlbumSelection(const pexa_provider::PlannedFrame&)>;

// What one search has taken so far.
struct ElsewhereSearch {
  const Record& record;
  std::set<std::string> adopted;                          // photo ids
  std::set<std::pair<std::int64_t, std::string>> claimed;  // (album, name key)
};

// A listed photo of `album` that the frame may still take.
bool available_elsewhere(const ElsewhereSearch& search, const std::string& frame, bool group, std::int64_t album,
                         const ListedEntry& photo);

struct Contender {
  PhotoMatch match;
  std::int64_t album = 0;
  std::size_t position = 0;
  ListedEntry photo;
};
// The best of `best` and the album's matching available photos: lowest (rank, album, position).
// `places` are the positions in the listing worth looking at, ascending: those of photos the
// record does not own, of a known kind (no other could be available).
std::optional<Contender> best_in_album(const ElsewhereSearch& search, std::optional<Contender> best,
                                       const std::string& frame, bool group, const std::vector<Version>& versions,
                                       const SplitName& split, std::int64_t album,
                                       const std::vector<ListedEntry>& listing, const std::vector<std::size_t>& places);

// Whether the listed photo could be some frame's to adopt: one the record does not own, of a
// known kind.
bool open_to_adopt(const Record& record, const pexa_provider::PhotoRow& photo);
// Whether any album of `albums` lists a photo open to adoption: with none, no frame adopts one.
bool any_open_to_adopt(const Record& record, const std::vector<AlbumListing>& albums);

// "adopted" (ours false) for each frame without a photo whose bytes another album lists.
std::vector<Event> plan_adoptions_elsewhere(const Record& record, const std::vector<pexa_provider::PlannedFrame>& plan,
                                            const AlbumSelector& select, const std::vector<AlbumListing>& albums,
                                            const DigestLookup& digests);

// ---- Possible duplicates ----

// The (album, name) pairs a frame was sent under: its earlier attempts, then its open sending
// when that is not failed and replaces no photo.
std::vector<std::pair<std::int64_t, std::string>> frame_names(const FrameState& state);

// One album's listed photos that are nobody's (the record holds none of them), by the name key of
// their file names: gathered once for the album, so each frame's names are looked up in it.
struct UnownedByName {
  std::int64_t album = 0;
  std::multimap<std::string, std::string> photos;  // name key -> photo id, in listing order
};
UnownedByName unowned_by_name(std::int64_t album, const std::vector<pexa_provider::PhotoRow>& listing,
                              const Record& record);

// Whether the album's listing shows, under the pair's name, a photo that is nobody's and not yet
// reported as a plain possible duplicate of the frame.
bool has_unreported_duplicate(const UnownedByName& unowned, const Record& record, const std::string& frame,
                              const std::pair<std::int64_t, std::string>& name);

struct Vanished {
  std::string frame;
  std::string photo;
  std::int64_t album = 0;
  friend bool operator==(const Vanished&, const Vanished&) = default;
};
using FramePhoto = std::pair<std::string, std::string>;

// "fix-seen" for a possible duplicate still listed whose fix the operator marked done; notes a
// possible duplicate that left the album (once per photo) in `vanished`.
std::optional<Event> fix_seen_event(const Record& record, std::int64_t album,
                                    const std::vector<pexa_provider::PhotoRow>& listing,
                                    std::vector<Vanished>& vanished, const std::set<FramePhoto>& seen,
                                    const FixEntry& fix);

// ---- The listing against the record ----

// A fix marked done that the platform has not shown settled yet.
bool fix_unsettled(const Record& record, const FixEntry& fix);

// "adopted", "to-fix", "gone" and "fix-seen" from the listing and the photos the record holds as
// gone; `complete` when every album's photos were listed in full.
std::vector<Event> reconcile_listing(const Record& record, const std::vector<AlbumListing>& listing, bool complete);

struct SettledNames {
  std::set<std::string> settled;
  std::map<std::string, std::int64_t> people;  // album name -> the album holding most of its people
  friend bool operator==(const SettledNames&, const SettledNames&) = default;
};
// `holding`: the album that holds each frame's photo now, for the frames the comparison gives one.
SettledNames settle_album_names(const pexa_provider::ConfirmedUpload& plan,
                                const std::map<std::string, std::int64_t>& holding);

// ---- Listing agreement and frame selections ----

// Two listings agree when they hold the same rows, order, repeats and group marks aside.
bool listings_agree(const std::vector<pexa_provider::PhotoRow>& a, const std::vector<pexa_provider::PhotoRow>& b);
// The photos the run's own sendings may have landed in an album since a listing began: the photo
// ids the platform answered (or that a sending replaces), and the names sent under.
struct OwnLandings {
  std::set<std::string> photos;
  std::set<std::string> names;
};
// Whether the newer listing differs from the older one only by the run's own landings: every row
// it adds is one of their photos (by id, or a new id under one of their names), and every row it
// drops is one of their photos listed anew with other fields. A photo gone, or anyone else's
// photo arriving or changing, is a difference all the same.
bool differs_only_by_landings(const std::vector<pexa_provider::PhotoRow>& older,
                              const std::vector<pexa_provider::PhotoRow>& newer, const OwnLandings& landings);
// The fresh listing with `value` when it agrees with the earlier one; none otherwise.
std::optional<std::pair<std::vector<pexa_provider::PhotoRow>, std::uint64_t>> match_listed(
    std::uint64_t value, std::vector<pexa_provider::PhotoRow> fresh,
    const std::vector<pexa_provider::PhotoRow>& earlier);

}  // namespace pexa_upload::engine
