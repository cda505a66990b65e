#pragma once
// The small operations a survey's read of a job's upload works through: the ledger read into a
// fresh run record, the walk of a plan's group photos that still have work left, the asking of
// names item by item with the first failure kept, the album names of records and their items,
// and the two callbacks the planning is handed (a frame's class, an album's order ceiling).
// What the read decides with them is its own; what later parts of the engine compute (what is
// left per frame, the names of a plan, the order ceiling) comes in as a function.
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

#include "core/platform_rules.hpp"
#include "core/result.hpp"
#include "store/scan/photo_row.hpp"
#include "upload/read_job_ledger.hpp"
#include "upload/run_record.hpp"

namespace pexa_upload::engine {

// Reads the job's "upload.jsonl" on the blocking pool and keeps it as the record's reading;
// a ledger that will not read stops the job.
template <class BlockingExecutor>
asio::awaitable<pexa_core::Result<pexa_core::Unit, Halt>> read_ledger(BlockingExecutor blocking,
                                                                      std::shared_ptr<RunRecord> record) {
  auto handle = record->handle;
  auto read = co_await read_job_ledger(blocking, handle);
  if (!read) co_return pexa_core::err(Halt(JobStop(JobStop::LedgerUnreadable{std::move(read).error()})));
  record->reading.set(std::move(read).value());
  co_return pexa_core::Unit{};
}

// A survey's record, and the read of the job's ledger into it, set up and not yet started.
struct LedgerReadSetUp {
  std::shared_ptr<RunRecord> record;
  asio::awaitable<pexa_core::Result<pexa_core::Unit, Halt>> read;
};
template <class BlockingExecutor>
LedgerReadSetUp ledger_read_setup(BlockingExecutor blocking, BuildInput input,
                                  std::shared_ptr<std::atomic<bool>> stop_flag) {
  auto record = survey_record(std::move(input), std::move(stop_flag));
  auto read = read_ledger(std::move(blocking), record);
  return LedgerReadSetUp{std::move(record), std::move(read)};
}

// What is left per frame, as the run works it out: a list of texts, and entries by album name.
template <class Entry>
struct LeftMerge {
  std::vector<std::string> texts;
  std::map<std::string, Entry> by_album;
};

// The group photos of a plan whose standing is of the kept kind and whose album (their own, or
// the plan's one album) has an entry: each with that entry, in plan order.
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
      const auto entry = by_album_.find(frame.album.value_or(plan_.upload.one_album));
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

// The walk above collected into a map by frame; of two frames of one text, the later one's entry.
template <class Entry, class Standing>
std::map<std::string, Entry> left_by_key(
    const ConfirmedPlan& plan, const std::map<std::string, Standing>& standings, RunRecord& record,
    const std::function<LeftMerge<Entry>(RunRecord&, const std::map<std::string, Standing>&)>& merge_left,
    typename LeftByKey<Entry, Standing>::KindOf kind_of) {
  const auto merged = merge_left(record, standings);
  LeftByKey<Entry, Standing> walk(plan, standings, merged.by_album, std::move(kind_of));
  std::vector<std::pair<pexa_provider::PlannedFrame, Entry>> pairs;
  while (auto pair = walk.next()) pairs.push_back(std::move(*pair));
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first.frame < b.first.frame; });
  std::map<std::string, Entry> by_frame;
  for (auto& [frame, entry] : pairs) by_frame.insert_or_assign(frame.frame, std::move(entry));
  return by_frame;
}

// Asks for the names of each item in turn, a held first item before the rest. An item that gives
// nothing is passed over; the first failure goes into the slot and ends the walk, so the items
// after it are never asked for.
template <class Item, class Named, class Failure>
class NamesForItems {
 public:
  using Ask = std::function<pexa_core::Result<std::optional<Named>, Failure>(const Item&)>;
  NamesForItems(std::optional<Item> first, std::vector<Item> rest, Ask ask, std::optional<Failure>& failure)
      : first_(std::move(first)), rest_(std::move(rest)), ask_(std::move(ask)), failure_(failure) {}

  std::optional<Named> next() {
    while (!ended_) {
      std::optional<Item> item;
      if (first_) {
        item = std::move(first_);
        first_.reset();
      } else if (at_ < rest_.size()) {
        item = std::move(rest_[at_++]);
      } else {
        ended_ = true;
        break;
      }
      auto named = ask_(*item);
      if (!named) {
        failure_ = std::move(named).error();
        ended_ = true;
        break;
      }
      if (*named) return std::move(**named);
    }
    return std::nullopt;
  }

 private:
  std::optional<Item> first_;
  std::vector<Item> rest_;
  std::size_t at_ = 0;
  Ask ask_;
  std::optional<Failure>& failure_;
  bool ended_ = false;
};

// A record with its items, each item with or without a name of its own.
struct NamedRecord {
  std::string name;
  std::vector<std::optional<std::string>> items;
};

// For each record's items in order, the album name of the item's own name or else the record's;
// then the further names as they are.
class AlbumNames {
 public:
  AlbumNames(std::vector<NamedRecord> records, std::vector<std::string> further, pexa_core::Upload rules)
      : records_(std::move(records)), further_(std::move(further)), rules_(std::move(rules)) {}
  std::optional<std::string> next();

 private:
  std::vector<NamedRecord> records_;
  std::vector<std::string> further_;
  pexa_core::Upload rules_;
  std::size_t record_ = 0, item_ = 0, further_at_ = 0;
};

// A frame's class for the planning: the row's container byte, raw kinds counted as one (2);
// 3 for a frame the scan has no row for. Names compare exactly.
std::uint8_t frame_class(const std::map<std::string, pexa_store::scan::PhotoRow>& rows, const std::string& frame);

// The order ceiling callback over the job's upload record.
using OrderCeiling = std::function<std::uint32_t(const ledger::Record&, const std::string& album)>;
std::function<std::uint32_t(const std::string&)> album_order_ceiling_for(std::shared_ptr<const ledger::Record> record,
                                                                         OrderCeiling ceiling);

}  // namespace pexa_upload::engine
