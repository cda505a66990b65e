#pragma once
// The small operations a survey's read of a job's upload works through: the ledger read into a
// run record, what the upload has left per frame once a plan is compared with the platform (the
// albums still to make, and the group photos it sends after the others of their album into
// another album), and the two callbacks the planning is handed (a frame's class, an album's order
// ceiling). What the read decides with them is its own.
//
// Threading: `read_ledger` reads on the blocking pool and takes the record's ledger lock only to
// put the reading in; the rest runs wherever its caller runs and takes no lock.
#include <asio/awaitable.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "store/scan/photo_row.hpp"
#include "upload/albums/album_making.hpp"
#include "upload/survey/compare.hpp"
#include "upload/ledger/read_job_ledger.hpp"
#include "upload/ledger/run_record.hpp"

namespace pexa_upload::engine {

// Reads the job's "upload.jsonl" on the blocking pool and keeps it as the record's reading;
// a ledger that will not read stops the job. The reading is copied over from the handle's kept
// record only where the two differ, so that no third copy is made beside them; the record's
// ledger lock is taken inside the handle's reading lock.
template <class BlockingExecutor>
asio::awaitable<pexa_core::Result<pexa_core::Unit, Halt>> read_ledger(BlockingExecutor blocking,
                                                                      std::shared_ptr<RunRecord> record) {
  auto handle = record->handle;
  auto keep = [record](const ledger::Record& read) {
    auto reading = record->ledger_lock();
    if (*reading != read) {
      *reading = read;
      ++record->readings_put_whole;
    }
    return pexa_core::Unit{};
  };
  auto reading = read_job_ledger_with(blocking, handle, std::move(keep));
  auto read = co_await std::move(reading);
  if (!read) co_return pexa_core::err(Halt(JobStop(JobStop::LedgerUnreadable{std::move(read).error()})));
  co_return pexa_core::Unit{};
}

// What is left per frame, as the run works it out: a list of texts, and entries by album name key.
template <class Entry>
struct LeftMerge {
  std::vector<std::string> texts;
  std::map<std::string, Entry> by_album;
};

// The group photos of a plan whose standing is of the kept kind and whose album (their own, or
// the plan's one album) has an entry under its name key: each with that entry, in plan order.
template <class Entry, class Standing>
class LeftByKey {
 public:
  static constexpr std::uint8_t kKeptKind = 3;
  using KindOf = std::function<std::uint8_t(const Standing&)>;
  LeftByKey(const ConfirmedPlan& plan, const std::map<std::string, Standing>& standings,
            const std::map<std::string, Entry>& by_album, KindOf kind_of)
      : plan_(plan), standings_(standings), by_album_(by_album), kind_of_(std::move(kind_of)) {}

  std::optional<std::pair<pexa_provider::PlannedFrame, Entry>> next() {
    const auto& frames = plan_.upload.frames;
    while (at_ < frames.size()) {
      const auto& frame = frames[at_++];
      if (frame.kind != pexa_provider::FrameKind::Group) continue;
      const auto standing = standings_.find(frame.frame);
      if (standing == standings_.end() || kind_of_(standing->second) != kKeptKind) continue;
      const auto entry = by_album_.find(lower_key(frame.album.value_or(plan_.upload.one_album)));
      if (entry == by_album_.end()) continue;
      return std::pair{frame, entry->second};
    }
    return std::nullopt;
  }

 private:
  const ConfirmedPlan& plan_;
  const std::map<std::string, Standing>& standings_;
  const std::map<std::string, Entry>& by_album_;
  KindOf kind_of_;
  std::size_t at_ = 0;
};

// The walk above over a merge already made, collected into a map by frame; of two frames of one
// text, the later one's entry.
template <class Entry, class Standing>
std::map<std::string, Entry> left_by_key(const ConfirmedPlan& plan, const std::map<std::string, Standing>& standings,
                                         const LeftMerge<Entry>& merged,
                                         typename LeftByKey<Entry, Standing>::KindOf kind_of) {
  LeftByKey<Entry, Standing> walk(plan, standings, merged.by_album, std::move(kind_of));
  std::vector<std::pair<pexa_provider::PlannedFrame, Entry>> pairs;
  while (auto pair = walk.next()) pairs.push_back(std::move(*pair));
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first.frame < b.first.frame; });
  std::map<std::string, Entry> by_frame;
  for (auto& [frame, entry] : pairs) by_frame.insert_or_assign(frame.frame, std::move(entry));
  return by_frame;
}

// The same with the merge made from the record.
template <class Entry, class Standing>
std::map<std::string, Entry> left_by_key(
    const ConfirmedPlan& plan, const std::map<std::string, Standing>& standings, RunRecord& record,
    const std::function<LeftMerge<Entry>(RunRecord&, const std::map<std::string, Standing>&)>& merge,
    typename LeftByKey<Entry, Standing>::KindOf kind_of) {
  return left_by_key<Entry, Standing>(plan, standings, merge(record, standings), std::move(kind_of));
}

// What is left once a plan is compared with the platform, as the run takes it: the name keys of
// the albums the platform lacks, ascending, and by name key the album holding most of that name's
// people's photos, which the run files the album's group photos into while the album itself is
// not on the platform.
LeftMerge<std::int64_t> merge_left(const ConfirmedPlan& plan, const Comparison& comparison);

// What the upload has left to do with a frame: 0 nothing (it stays where it is), 1 change it
// where it sits, 2 list it to delete, 3 send it.
std::uint8_t left_kind(const PhotoState& state);

// The group photos of the plan that the upload sends after their people into another album, each
// with that album's id: photos it sends whose own album the platform lacks while all of that
// album's people's photos sit elsewhere.
std::map<std::string, std::int64_t> followed_elsewhere(const ConfirmedPlan& plan, const Comparison& comparison);

// A frame's class for the planning, from its index row: the row's container byte, raw kinds
// counted as one (2). A frame the scan has no row for is 3 (`PlanFrames::class_of`).
std::uint8_t row_class(const pexa_store::scan::PhotoRow& row);

// The order ceiling callback over the job's upload record.
using OrderCeiling = std::function<std::uint32_t(const ledger::Record&, const std::string& album)>;
std::function<std::uint32_t(const std::string&)> album_order_ceiling_for(std::shared_ptr<const ledger::Record> record,
                                                                         OrderCeiling ceiling);

}  // namespace pexa_upload::engine
