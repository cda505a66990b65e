#include "upload/survey/survey_bar.hpp"

#include <algorithm>
#include <limits>

namespace pexa_upload::engine {

namespace {

constexpr std::uint32_t kMost32 = std::numeric_limits<std::uint32_t>::max();

std::uint32_t add32(std::uint32_t a, std::uint32_t b) { return a > kMost32 - b ? kMost32 : a + b; }
std::uint64_t add64(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::uint32_t expected_pages(const PageInfo& info) {
  if (info.rows == 0) return 1;
  const std::uint64_t pages = info.total / info.rows + (info.total % info.rows != 0 ? 1 : 0);
  return pages >= kMost32 ? kMost32 : static_cast<std::uint32_t>(pages) + 1;
}

SurveyBar::SurveyBar(const std::vector<std::int64_t>& albums, ProgressSink sink) : sink_(std::move(sink)) {
  for (auto id : albums) albums_[id];
}

void SurveyBar::page_read(std::int64_t album, std::optional<PageInfo> info) {
  change([&] {
    auto& a = albums_[album];
    a.read = add32(a.read, 1);
    if (info && !a.expected) a.expected = expected_pages(*info);
  });
}

void SurveyBar::album_left_out(std::int64_t album) {
  change([&] {
    auto& a = albums_[album];
    a.read = std::max<std::uint32_t>(a.read, 1);
    a.expected = a.read;
  });
}

void SurveyBar::files_known(std::uint64_t total) {
  change([&] {
    files_known_ = true;
    files_done_ = 0;
    files_total_ = total;
  });
}

void SurveyBar::files_done(std::uint64_t bytes) {
  change([&] { files_done_ = add64(files_done_, bytes); });
}

std::optional<std::uint32_t> SurveyBar::last_sent() const {
  std::lock_guard hold(lock_);
  return last_sent_;
}

std::optional<std::uint32_t> SurveyBar::advance() {
  std::uint32_t expected = 0, read = 0;
  for (const auto& [id, a] : albums_) {
    if (!a.expected) return std::nullopt;
    expected = add32(expected, *a.expected);
    read = add32(read, std::min(a.read, *a.expected));
  }
  if (!files_known_) return std::nullopt;
  const std::uint64_t albums_part = expected == 0 ? 1000 : std::uint64_t{read} * 1000 / expected;
  const std::uint64_t files_part =
      files_total_ == 0
          ? 1000
          : static_cast<std::uint64_t>(static_cast<unsigned __int128>(std::min(files_done_, files_total_)) * 1000 /
                                       files_total_);
  const auto value = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::min(albums_part, files_part), 999));
  if (last_sent_ && value <= *last_sent_) return std::nullopt;
  last_sent_ = value;
  return value;
}

void SurveyBar::change(const std::function<void()>& edit) {
  // Values go to the sink one at a time, in the order they were taken, with the bar's own lock let
  // go: a sink may read the bar.
  std::lock_guard order(sending_);
  std::optional<std::uint32_t> value;
  {
    std::lock_guard hold(lock_);
    edit();
    value = advance();
  }
  if (value && sink_) sink_(*value, 1000);
}

std::set<std::int64_t> album_ids_of(const std::map<std::int64_t, std::string>* names, const std::set<std::int64_t>* ids) {
  std::set<std::int64_t> out;
  if (names)
    for (const auto& [id, name] : *names) out.insert(id);
  if (ids) out.insert(ids->begin(), ids->end());
  return out;
}

std::set<std::int64_t> albums_not_named(const std::set<std::string>& names_of_plan,
                                        const std::map<std::int64_t, std::string>* names,
                                        const std::set<std::int64_t>* ids) {
  std::set<std::int64_t> named;
  if (names)
    for (const auto& [id, name] : *names)
      if (names_of_plan.contains(name)) named.insert(id);
  std::set<std::int64_t> out;
  for (auto id : album_ids_of(names, ids))
    if (!named.contains(id)) out.insert(id);
  return out;
}

}  // namespace pexa_upload::engine
