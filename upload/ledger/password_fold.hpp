#pragma once
// Which passwords need reading back: a password's fold is every plan frame filed under it (by
// the plan, or by the record) with its recorded state and the count of the run's ledger events
// about it; a password is read back again when its fold holds a photo on the platform and
// differs from the fold it had when it was last read back. Pure: the caller takes the record
// lock, then the count lock, around `password_fold`.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "store/ledger/upload_record.hpp"

namespace pexa_upload::engine {

using Fold = std::map<std::string, std::pair<pexa_store::upload_ledger::FrameState, std::uint64_t>>;

struct FoldInputs {
  const std::map<std::int64_t, std::vector<std::string>>& planned;  // password -> plan frames, plan order
  const std::set<std::string>& plan_frames;
  const pexa_store::upload_ledger::Record& record;
  const std::map<std::string, std::uint64_t>& event_counts;
};

Fold password_fold(const FoldInputs& in, std::int64_t password);

// The record's plan frames looked up by password, for folding and comparing many passwords
// without walking every frame for each: the frames the record files under each password, and
// the passwords each indexed frame was filed under when it was last indexed. (The frames holding
// a photo are the record's own copy places, `Record::copy_places`, kept as its lines fold.) It
// answers for the record it was built from, whose line count it keeps in `lines`; a frame whose
// state changes since is indexed again with `reindex_frame`.
struct FrameIndex {
  std::uint64_t lines = 0;
  std::map<std::int64_t, std::set<std::string>> filed;
  std::map<std::string, std::set<std::int64_t>> held;
  // Kept by the index's owner: which build of the reading this is, and the passwords whose last
  // settled read-back was folded from the reading as it stood at `lines` in this build, so that
  // their fold now is that one (emptied whenever `lines` moves).
  std::uint64_t build = 0;
  std::set<std::int64_t> settled_as_is;
};
FrameIndex index_frames(const pexa_store::upload_ledger::Record& record,
                        const std::function<bool(const std::string&)>& in_plan);
// The frame's entries as the record holds them now (none when it holds no state for it).
void reindex_frame(FrameIndex& index, const pexa_store::upload_ledger::Record& record, const std::string& frame);
// Where one frame of a fold was found: its state's entry in the record and its count's entry in
// the event counts (null: none), by the fold's own key.
struct FoldPlace {
  const std::string* frame = nullptr;
  const pexa_store::upload_ledger::FrameState* state = nullptr;
  const std::uint64_t* count = nullptr;
};
using FoldPlaces = std::vector<FoldPlace>;
// The place of the fold's frame named by the fold's own key (`&entry.first`); none when not kept.
const FoldPlace* place_of(const FoldPlaces& places, const std::string& frame);
// `password_fold` through the index of the record: the planned frames, then those the index files
// under the password. With `places`, where each frame of the fold was found is kept there.
Fold password_fold(const std::map<std::int64_t, std::vector<std::string>>& planned, const FrameIndex& index,
                   const pexa_store::upload_ledger::Record& record,
                   const std::map<std::string, std::uint64_t>& event_counts, std::int64_t password,
                   FoldPlaces* places = nullptr);
// What the fold `password_fold` would make of the password through the index holds, told from the
// record's states where they stand (nothing is copied): whether a frame of it has a photo on the
// platform, and whether it equals `last` (false when there is none).
struct FoldSeen {
  bool holds_photo = false;
  bool same_as_last = false;
};
FoldSeen look_at_fold(const std::map<std::int64_t, std::vector<std::string>>& planned, const FrameIndex& index,
                      const pexa_store::upload_ledger::Record& record,
                      const std::map<std::string, std::uint64_t>& event_counts, std::int64_t password,
                      const Fold* last);
// Whether the fold `password_fold` makes of the password through the index holds a frame with a
// photo on the platform, told from the record's states where they stand (nothing is copied).
bool fold_holds_photo(const std::map<std::int64_t, std::vector<std::string>>& planned, const FrameIndex& index,
                      const pexa_store::upload_ledger::Record& record, std::int64_t password);

// The candidates (ascending) outside both sets whose fold holds a platform photo and differs from
// their entry in the last read-back table. A candidate without an entry (`settled` false) differs
// whatever it folds: `holds_photo` answers for it. One with an entry is answered by `seen`, its
// fold looked at beside that entry (`look_at_fold`). The caller holds what these read.
std::vector<std::int64_t> needs_read_back(const std::set<std::int64_t>& candidates,
                                          const std::set<std::int64_t>& queued,
                                          const std::set<std::int64_t>& given_up,
                                          const std::function<bool(std::int64_t)>& settled,
                                          const std::function<bool(std::int64_t)>& holds_photo,
                                          const std::function<FoldSeen(std::int64_t)>& seen);
std::vector<std::int64_t> needs_read_back(const FoldInputs& in, const std::set<std::int64_t>& candidates,
                                          const std::set<std::int64_t>& queued,
                                          const std::set<std::int64_t>& given_up,
                                          const std::map<std::int64_t, Fold>& last_read_back);

}  // namespace pexa_upload::engine
