#pragma once
// The two passes of a scan over its photo files. The reading pass makes one index row per file
// (capture metadata, identity, container, header code); the tile pass cuts the tile of every
// readable row that still owes one and decodes the clock screen of candidates. Each spreads its
// work over 2 to 6 worker threads; the calling thread is the coordinator: it alone appends rows
// to "photos.jsonl", puts them into the index and sends progress (at most one step per 100 ms).
//
// Threading: a pass returns only once every worker has ended, so everything lent to it outlives
// the workers. The stop request is the one value shared with other threads.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "photo/reader.hpp"
#include "scan/steps.hpp"
#include "store/scan/photo_index.hpp"

namespace pexa_scan {

using PhotoIo = pexa_photo::PhotoReader;
using pexa_store::scan::PhotoIndex;
using pexa_store::scan::PhotoRow;

// 0 go on, 1 pause, 2 cancel, 3 stopped by a fault of the scan itself.
using StopRequest = std::atomic<std::uint8_t>;
inline constexpr std::uint8_t kGoOn = 0, kPause = 1, kCancel = 2, kFaulted = 3;
inline bool stop_asked(std::uint8_t request) { return request >= kPause && request <= kFaulted; }

inline constexpr std::string_view kDiedWithoutMessage = "a reader died without a message";

// The workers for a processor count: raised to 2, capped at 6.
unsigned worker_count(unsigned processors);
// The workers for this machine's processors.
unsigned worker_count();

// The text a failed worker leaves: its message, or kDiedWithoutMessage.
std::string worker_died(const std::exception_ptr& failure);

using StepSender = std::function<void(ScanStep)>;

// The scan's progress record: the sender, the stop request, when a step was last sent and
// whether a pause or cancel was announced. Used by one thread at a time.
class ProgressMark {
 public:
  using Clock = std::chrono::steady_clock;
  ProgressMark(StepSender send, const StopRequest& stop) : send_(std::move(send)), stop_(&stop) {}

  // Sends "pausing" for request 1 or "canceling" for 2, once over the whole scan.
  void announce();
  // Whether 100 ms have passed since the last step (a clock read earlier counts as not).
  bool due(Clock::time_point now) const;
  void send(ScanStep&& step, Clock::time_point now);
  void mark(Clock::time_point now) { last_ = now; }
  void send_now(ScanStep&& step) { send(std::move(step), Clock::now()); }

 private:
  StepSender send_;
  const StopRequest* stop_;
  std::optional<Clock::time_point> last_;
  bool announced_ = false;
};

// One accepted file of the listing, under its source key.
struct ListedFile {
  std::string id;
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::int64_t mtime_ms = 0;
  std::optional<pexa_core::photo::FileStamp> stamp;
  pexa_core::photo::Container container = pexa_core::photo::Container::Jpeg;
  // The identity the refresh's own read of the file found standing for the content it digested,
  // with that digest: a later look that finds the same identity finds the same content.
  struct Steady {
    pexa_core::photo::UnixStamp identity;
    pexa_core::photo::FileStamp content;
  };
  std::optional<Steady> steady;
};
using ListedIds = std::set<std::string>;

// What both passes share. `fault` takes the first failure to append a row (the stop request then
// turns from 0 to 3) or the text of a worker that died.
struct PassContext {
  StopRequest& stop;
  const PhotoIo& reader;
  PhotoIndex& index;
  const ListedIds& listed;
  ProgressMark& progress;
  std::optional<std::string>& fault;
  pexa_store::scan::PhotoAppender& out;
  unsigned workers = 2;
};

// The header-code check: the tag a photo's header gives, or none (the tag stays as it was).
using HeaderCheck = std::function<std::optional<pexa_core::photo::TagState>(const PhotoRow& row,
                                                                           const std::filesystem::path& file)>;

struct ReadItem {
  // The file to read, with the size, time and stamp the row takes: the listing's own, which
  // outlives the pass (a copy of each, made between the rows kept for the pass's length, would
  // leave the memory around those rows in pieces once the pass is over).
  const ListedFile* file = nullptr;
  std::optional<PhotoRow> previous;  // a row reused as it is, for its header code alone
};
struct KeptAside {
  pexa_core::photo::ThumbState thumb;
  pexa_core::photo::CodeState code;
};
struct ReadWork {
  std::vector<ReadItem> items;
  std::map<std::string, KeptAside> kept_aside;  // by photo id
  bool images_stay = false;
  std::filesystem::path scan_dir;
  HeaderCheck header_check;  // none: every tag stays not-read
};
void read_pass(PassContext& ctx, const ReadWork& work);

struct TileItem {
  PhotoRow row;
  std::filesystem::path file;
  bool candidate = false;
};
struct TileWork {
  std::vector<TileItem> items;
  std::filesystem::path thumbs;
  std::int64_t job = 0;
  std::string url_base = "pexa-thumb://localhost";
};
void tile_pass(PassContext& ctx, const TileWork& work);
// Reads the clock screen of every item's file and nothing else (the items' tiles are made): the
// further search for a screen (`further_screen_searches`).
void screen_pass(PassContext& ctx, const TileWork& work);

// The index rows whose id is in `ids`.
std::uint64_t pass_results(const PhotoIndex& index, const ListedIds& ids);
// The bodies of the readable rows of `ids`, each with its photo count, in body order.
std::vector<BodyCountDto> body_counts(const PhotoIndex& index, const ListedIds& ids);
// The same over rows given in id order, each body's model from its first readable row.
std::vector<BodyCountDto> body_counts(const std::vector<const PhotoRow*>& rows);

}  // namespace pexa_scan
