#pragma once
// The survey's progress bar: the album half counts pages read against the pages each album is
// expected to take (known from its first page), the files half counts bytes hashed against the
// bytes to hash. The value, in thousandths, is the smaller half, never shown whole while reads
// are out (at most 999), and never sent lower than a value sent before.
// And the two set operations the survey chooses its albums to read with.
//
// Threading: a bar is shared by the survey's reads; its counts are behind its own lock, and the
// sink is called under that lock (it must not block or call back into the bar).
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pexa_upload::engine {

// Where the bar's values go: {"done","of"} with "of" 1000.
using ProgressSink = std::function<void(std::uint32_t done, std::uint32_t of)>;

// What an album's first page says of the album.
struct PageInfo {
  std::uint64_t total = 0;  // as the platform reported it
  std::uint64_t rows = 0;   // rows gathered so far
};

// Pages an album is expected to take: 1 when its first page brought no rows, else
// ceil(total / rows) + 1 (the empty page that ends the paging), saturating.
std::uint32_t expected_pages(const PageInfo& info);

class SurveyBar {
 public:
  SurveyBar(const std::vector<std::int64_t>& albums, ProgressSink sink);

  // One page of the album read; the first page's info sets its expected pages.
  void page_read(std::int64_t album, std::optional<PageInfo> info);
  // The album counts as complete as far as it was read (at least one page).
  void album_left_out(std::int64_t album);
  // The files half: known, with nothing done of `total` bytes.
  void files_known(std::uint64_t total);
  // `bytes` more of the files done.
  void files_done(std::uint64_t bytes);

  std::optional<std::uint32_t> last_sent() const;

 private:
  struct Album {
    std::optional<std::uint32_t> expected;
    std::uint32_t read = 0;
  };
  // Under the lock: the value to send now, if any, noted as sent.
  std::optional<std::uint32_t> advance();
  // Applies `edit` under the lock and sends what it moved the bar to, once the lock is let go.
  void change(const std::function<void()>& edit);

  // Taken by each change from its edit to its send, so that values are sent in order.
  std::mutex sending_;
  mutable std::mutex lock_;
  ProgressSink sink_;
  bool files_known_ = false;
  std::uint64_t files_done_ = 0;
  std::uint64_t files_total_ = 0;
  std::optional<std::uint32_t> last_sent_;
  std::map<std::int64_t, Album> albums_;
};

// The map's ids and the set's members, ascending, once each.
std::set<std::int64_t> album_ids_of(const std::map<std::int64_t, std::string>* names, const std::set<std::int64_t>* ids);
// The same, less the map's ids whose name (byte for byte) is among `names_of_plan`.
std::set<std::int64_t> albums_not_named(const std::set<std::string>& names_of_plan,
                                        const std::map<std::int64_t, std::string>* names,
                                        const std::set<std::int64_t>* ids);

}  // namespace pexa_upload::engine
