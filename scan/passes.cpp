#include "scan/passes.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "photo/images.hpp"
#include "photo/sniff.hpp"
#include "platform/threads.hpp"
#include "scan/screens.hpp"
#include "scan/thumb_key.hpp"

namespace pexa_scan {

namespace fs = std::filesystem;
using pexa_core::photo::CodeState;
using pexa_core::photo::Rung;
using pexa_core::photo::TagState;
using pexa_core::photo::ThumbFrom;
using pexa_core::photo::ThumbState;
using pexa_core::photo::Unreadable;

unsigned worker_count(unsigned processors) { return std::clamp(processors, 2u, 6u); }
unsigned worker_count() { return worker_count(pexa_platform::processor_count()); }

std::string worker_died(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    if (*e.what() != '\0') return e.what();
  } catch (...) {
  }
  return std::string(kDiedWithoutMessage);
}

void ProgressMark::announce() {
  if (announced_) return;
  const std::uint8_t request = stop_->load();
  if (request == kPause) send_(ScanStep{ScanStep::Pausing{}});
  else if (request == kCancel) send_(ScanStep{ScanStep::Canceling{}});
  else return;
  announced_ = true;
}

bool ProgressMark::due(Clock::time_point now) const {
  return !last_ || (now >= *last_ && now - *last_ >= std::chrono::milliseconds(100));
}

void ProgressMark::send(ScanStep&& step, Clock::time_point now) {
  send_(std::move(step));
  last_ = now;
}

std::uint64_t pass_results(const PhotoIndex& index, const ListedIds& ids) {
  std::uint64_t n = 0;
  for (const auto& [id, row] : index) n += ids.contains(id);
  return n;
}

namespace {

// A row whose tile work is over: its meta unreadable, or neither thumb nor code pending.
bool tile_work_over(const PhotoRow& row) {
  return !row.meta.ok() || (!row.thumb.is<ThumbState::Pending>() && !row.code.is<CodeState::Pending>());
}

}  // namespace

namespace {

// Each body's count of the readable rows added, its model from the first of them.
class BodyTally {
 public:
  void add(const PhotoRow& row) {
    if (!row.meta.ok()) return;
    const auto& meta = row.meta.value();
    auto [it, fresh] = bodies_.try_emplace(meta.body, BodyCountDto{meta.body, meta.model, 0});
    if (it->second.photos < kCountCap) ++it->second.photos;
  }
  std::vector<BodyCountDto> counts() && {
    std::vector<BodyCountDto> out;
    for (auto& [body, count] : bodies_) out.push_back(std::move(count));
    return out;
  }

 private:
  std::map<std::string, BodyCountDto> bodies_;
};

}  // namespace

std::vector<BodyCountDto> body_counts(const PhotoIndex& index, const ListedIds& ids) {
  BodyTally tally;
  for (const auto& [id, row] : index)
    if (ids.contains(id)) tally.add(row);
  return std::move(tally).counts();
}

std::vector<BodyCountDto> body_counts(const std::vector<const PhotoRow*>& rows) {
  BodyTally tally;
  for (const auto* row : rows) tally.add(*row);
  return std::move(tally).counts();
}

namespace {

// What a pass's progress steps count over the results map, kept up to date row by row as the
// coordinator files them: counting the whole map afresh for each step would cost a walk of every
// photo ten times a second, which grows with the square of the photos over a pass. Made with one
// walk when the pass starts; the results map is changed by the coordinator alone while it runs.
class StepTally {
 public:
  StepTally(const PhotoIndex& index, const ListedIds& listed) : listed_(listed) {
    for (const auto& [id, row] : index) add(id, row, true);
  }
  // The row filed under its id, in place of `before` where that id held one.
  void replace(const PhotoRow* before, const PhotoRow& after) {
    if (before) add(after.id, *before, false);
    add(after.id, after, true);
  }
  // Rows of listed photos: all of them, and those whose tile work is over.
  std::uint64_t results() const { return results_; }
  std::uint64_t tiles_over() const { return tiles_over_; }
  // As `body_counts` over the results map: each body's model from its first row in id order.
  std::vector<BodyCountDto> bodies() const {
    std::vector<BodyCountDto> out;
    for (const auto& [body, rows] : bodies_)
      out.push_back({body, rows.begin()->second, capped(rows.size())});
    return out;
  }

 private:
  // Counts the row in (or, not `in`, out again).
  void add(const std::string& id, const PhotoRow& row, bool in) {
    if (!listed_.contains(id)) return;
    const auto count = [in](std::uint64_t& n) { in ? ++n : --n; };
    count(results_);
    if (tile_work_over(row)) count(tiles_over_);
    if (!row.meta.ok()) return;
    const auto& meta = row.meta.value();
    if (in) {
      bodies_[meta.body].insert_or_assign(id, meta.model);
    } else if (const auto body = bodies_.find(meta.body); body != bodies_.end()) {
      body->second.erase(id);
      if (body->second.empty()) bodies_.erase(body);
    }
  }

  const ListedIds& listed_;
  std::uint64_t results_ = 0;
  std::uint64_t tiles_over_ = 0;
  // Each body's rows of listed photos with a readable meta, by id, with the model each gives.
  std::map<std::string, std::map<std::string, std::string>> bodies_;
};

// The rows the workers finished, handed to the coordinator; closes when the last worker ends.
class Channel {
 public:
  explicit Channel(unsigned senders) : senders_(senders) {}
  void send(PhotoRow row) {
    std::lock_guard lock(m_);
    rows_.push_back(std::move(row));
    cv_.notify_one();
  }
  void sender_done() {
    std::lock_guard lock(m_);
    --senders_;
    cv_.notify_one();
  }
  std::optional<PhotoRow> receive() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return !rows_.empty() || senders_ == 0; });
    if (rows_.empty()) return std::nullopt;
    PhotoRow row = std::move(rows_.front());
    rows_.pop_front();
    return row;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<PhotoRow> rows_;
  unsigned senders_;
};

void stop_for_fault(PassContext& ctx, std::string text) {
  if (ctx.fault) return;
  ctx.fault = std::move(text);
  std::uint8_t expected = kGoOn;
  ctx.stop.compare_exchange_strong(expected, kFaulted);
}

// Runs `make(i)` for the items on the workers, in item order as they are taken; `take(row)` on
// the coordinator for each row as it arrives, then `step(tally)` as often as the pacing allows.
template <class Make, class Take, class Step>
void run_pool(PassContext& ctx, StepTally& tally, std::size_t items, const Make& make, const Take& take,
              const Step& step) {
  const unsigned workers = std::max(1u, ctx.workers);
  Channel channel(workers);
  std::atomic<std::size_t> next{0};
  std::vector<std::exception_ptr> died(workers);
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (unsigned w = 0; w < workers; ++w)
      threads.emplace_back([&, w] {
        try {
          while (!stop_asked(ctx.stop.load())) {
            const std::size_t i = next.fetch_add(1);
            if (i >= items) break;
            channel.send(make(i));
          }
        } catch (...) {
          died[w] = std::current_exception();
          std::uint8_t expected = kGoOn;
          ctx.stop.compare_exchange_strong(expected, kFaulted);
        }
        channel.sender_done();
      });
    while (auto row = channel.receive()) {
      if (auto a = ctx.out.append(*row); !a) stop_for_fault(ctx, a.error().message());
      take(*row);
      const auto at = ctx.index.find(row->id);
      tally.replace(at == ctx.index.end() ? nullptr : &at->second, *row);
      if (at == ctx.index.end()) {
        std::string id = row->id;
        ctx.index.emplace(std::move(id), std::move(*row));
      } else {
        at->second = std::move(*row);
      }
      ctx.progress.announce();
      if (const auto now = ProgressMark::Clock::now(); ctx.progress.due(now)) ctx.progress.send(step(tally), now);
    }
  }
  for (const auto& d : died)
    if (d) stop_for_fault(ctx, worker_died(d));
}

PhotoRow read_one(const ReadWork& work, const PhotoIo& reader, const ReadItem& item) {
  const ListedFile& f = *item.file;
  PhotoRow row;
  if (item.previous) {
    row = *item.previous;
  } else {
    const auto kind = pexa_photo::sniffed(f.path, f.container);
    try {
      row.meta = reader.read_meta(f.path, kind);
    } catch (...) {
      row.meta = pexa_core::err(Unreadable::container(worker_died(std::current_exception())));
    }
    row.id = f.id;
    row.size = f.size;
    row.mtime_ms = f.mtime_ms;
    row.stamp = f.stamp;
    row.container = kind;
    row.read_by = 2;
    if (auto kept = work.kept_aside.find(f.id); kept != work.kept_aside.end()) {
      if (!row.meta.ok() && !work.images_stay) pexa_photo::images::remove_images(work.scan_dir, row);
      else if (row.meta.ok()) {
        row.thumb = kept->second.thumb;
        row.code = kept->second.code;
      }
    }
  }
  if (work.header_check)
    if (auto tag = work.header_check(row, f.path)) row.tag = std::move(*tag);
  return row;
}

CodeState screen_of(const PhotoIo& reader, std::string_view source) {
  if (auto screen = reader.decode_screen(source))
    return CodeState::Decoded{screen->at_ms, screen->session, static_cast<Rung>(screen->rung)};
  return CodeState::None{Rung::Third};
}

// The clock screen of a row whose tile work is over: only the code changes.
PhotoRow screen_one(const PhotoIo& reader, const TileItem& item) {
  PhotoRow row = item.row;
  try {
    auto source = reader.large_source(item.file, row.container);
    row.code = source ? screen_of(reader, *source) : CodeState(CodeState::None{Rung::Native});
  } catch (...) {
    row.code = CodeState::None{Rung::Native};
  }
  return row;
}

PhotoRow tile_one(const TileWork& work, const PhotoIo& reader, const TileItem& item) {
  const auto not_read = [&](std::string why) {
    PhotoRow row = item.row;
    row.thumb = ThumbState::Failed{std::move(why)};
    row.code = item.candidate ? CodeState(CodeState::None{Rung::Native}) : CodeState(CodeState::NotACandidate{});
    return row;
  };
  try {
    PhotoRow row = item.row;
    const std::uint8_t orientation = row.meta.ok() ? row.meta.value().orientation : 1;
    const fs::path tile = work.thumbs / (thumb_key(row) + std::string(pexa_photo::image_suffix(ImageKind::Tile)));
    bool made = false;
    if (auto header = reader.header_thumbnail(item.file, row.container); header && header.value())
      if (reader.tile_from_header(**header, orientation, tile)) {
        made = true;
        row.thumb = ThumbState::Made{ThumbFrom::Header};
      }
    if (made && !item.candidate) {
      row.code = CodeState::NotACandidate{};
      return row;
    }
    auto source = reader.large_source(item.file, row.container);
    if (!source) {
      if (!made) row.thumb = ThumbState::Failed{source.error().display()};
      row.code = item.candidate ? CodeState(CodeState::None{Rung::Native}) : CodeState(CodeState::NotACandidate{});
      return row;
    }
    if (!made) {
      auto cut = reader.make_thumbnail(*source, orientation, tile, ImageKind::Tile);
      row.thumb = cut ? ThumbState(ThumbState::Made{ThumbFrom::FullDecode}) : ThumbState(ThumbState::Failed{cut.error().display()});
    }
    row.code = item.candidate ? screen_of(reader, *source) : CodeState(CodeState::NotACandidate{});
    return row;
  } catch (const std::exception& e) {
    return not_read(*e.what() ? e.what() : std::string(kDiedWithoutMessage));
  } catch (...) {
    return not_read(std::string(kDiedWithoutMessage));
  }
}

}  // namespace

void read_pass(PassContext& ctx, const ReadWork& work) {
  const std::uint32_t of = capped(ctx.listed.size());
  StepTally tally(ctx.index, ctx.listed);
  run_pool(
      ctx, tally, work.items.size(), [&](std::size_t i) { return read_one(work, ctx.reader, work.items[i]); },
      [](const PhotoRow&) {}, [&](const StepTally& t) { return ScanStep{ScanStep::Read{capped(t.results()), of, t.bodies()}}; });
}

namespace {

// The tile pass's pool over `work`, each item made by `make`; the steps name the latest tiles.
template <class Make>
void tile_pool(PassContext& ctx, const TileWork& work, const Make& make) {
  const std::uint32_t of = capped(ctx.listed.size());
  std::vector<PhotoRefDto> recent;
  StepTally tally(ctx.index, ctx.listed);
  const auto step = [&](const StepTally& t) { return ScanStep{ScanStep::Thumbnailed{capped(t.tiles_over()), of, recent}}; };
  run_pool(
      ctx, tally, work.items.size(), [&](std::size_t i) { return make(work.items[i]); },
      [&](const PhotoRow& row) {
        if (!row.meta.ok() || !row.thumb.is<ThumbState::Made>()) return;
        recent.push_back(photo_refs_of(work.url_base, work.job, row, row.meta.value()));
        if (recent.size() > 6) recent.erase(recent.begin());
      },
      step);
  ctx.progress.send_now(step(tally));
}

}  // namespace

void tile_pass(PassContext& ctx, const TileWork& work) {
  tile_pool(ctx, work, [&](const TileItem& item) { return tile_one(work, ctx.reader, item); });
}

void screen_pass(PassContext& ctx, const TileWork& work) {
  tile_pool(ctx, work, [&](const TileItem& item) { return screen_one(ctx.reader, item); });
}

}  // namespace pexa_scan
