#include "store/scan/photo_index.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include "platform/append.hpp"
#include "platform/stamped.hpp"
#include "store/locks.hpp"

namespace pexa_store::scan {

pexa_core::Result<PhotoIndex, JournalFault> parse_photos(std::string_view text) {
  PhotoIndex out;
  std::uint64_t number = 0;
  for (const JournalPiece& piece : journal_pieces(text)) {
    ++number;
    auto row = read_row(piece.text);
    if (!row) {
      if (!piece.finished) break;
      return pexa_core::err(JournalFault{number, row.error().text()});
    }
    std::string id = row->id;
    out.insert_or_assign(std::move(id), std::move(row).value());
  }
  return out;
}

namespace {

// Read by every sheet, every commit reading and every image made, rewritten only by a scan.
pexa_platform::StampedMemo<PhotoIndex, JournalFault>& kept_indexes() {
  static pexa_platform::StampedMemo<PhotoIndex, JournalFault> kept;
  return kept;
}

}  // namespace

pexa_core::Result<std::shared_ptr<const PhotoIndex>, JournalFault> read_photos_kept(const std::filesystem::path& scan_dir) {
  using Kept = pexa_core::Result<std::shared_ptr<const PhotoIndex>, JournalFault>;
  return kept_indexes().read(
      scan_dir / kPhotosFile, [](std::string_view text) { return parse_photos(text); },
      [] { return Kept(std::make_shared<const PhotoIndex>()); },
      [](const std::error_code& e) { return JournalFault{0, e.message()}; });
}

pexa_core::Result<PhotoIndex, JournalFault> read_photos(const std::filesystem::path& scan_dir) {
  auto read = read_photos_kept(scan_dir);
  if (!read) return pexa_core::err(std::move(read).error());
  return PhotoIndex(**read);
}

namespace {

// One line per row, for a run of rows in id order; the first that will not serialize is named.
struct RunText {
  std::string text;
  std::optional<JournalFault> fault;
};

RunText run_text(PhotoIndex::const_iterator from, PhotoIndex::const_iterator to) {
  RunText out;
  for (auto it = from; it != to; ++it) {
    auto line = serialize_row(it->second);
    if (!line) {
      out.fault = JournalFault{0, "photo " + it->first + ": " + line.error().text()};
      return out;
    }
    out.text += *line;
    out.text.push_back('\n');
  }
  return out;
}

// Rows a thread of their own is worth, and the most threads the text is made on.
constexpr std::size_t kRowsPerThread = 2'048;
constexpr std::size_t kMostThreads = 4;

}  // namespace

pexa_core::Result<std::string, JournalFault> photos_text(const std::filesystem::path& scan_dir, const PhotoIndex& rows) {
  // Whether the existing index reads is asked while the rows' text is made (only read, never
  // copied: whether it reads is all that is asked).
  std::optional<pexa_core::Result<std::shared_ptr<const PhotoIndex>, JournalFault>> existing;
  std::jthread reading([&] { existing = read_photos_kept(scan_dir); });
  auto text = photos_text(rows);
  reading.join();
  if (text && !*existing) return pexa_core::err(std::move(*existing).error());
  return text;
}

pexa_core::Result<std::string, JournalFault> photos_text(const PhotoIndex& rows) {
  // A day's index is some tens of thousands of rows: its lines are made in runs of consecutive
  // rows on a few threads, then joined in order; the first row in id order that will not
  // serialize is the one named.
  const std::size_t runs = std::clamp<std::size_t>(rows.size() / kRowsPerThread, 1, kMostThreads);
  std::vector<PhotoIndex::const_iterator> bounds{rows.begin()};
  for (std::size_t r = 1; r < runs; ++r) bounds.push_back(std::next(bounds.back(), static_cast<std::ptrdiff_t>(rows.size() / runs)));
  bounds.push_back(rows.end());
  std::vector<RunText> made(runs);
  {
    std::vector<std::jthread> others;
    for (std::size_t r = 1; r < runs; ++r) others.emplace_back([&, r] { made[r] = run_text(bounds[r], bounds[r + 1]); });
    made[0] = run_text(bounds[0], bounds[1]);
  }
  for (auto& run : made)
    if (run.fault) return pexa_core::err(std::move(*run.fault));
  std::string text;
  std::size_t length = 0;
  for (const auto& run : made) length += run.text.size();
  text.reserve(length);
  for (auto& run : made) {
    text += run.text;
    run.text = {};
  }
  return text;
}

StagedPhotos::StagedPhotos(std::filesystem::path scan_dir, pexa_platform::StagedReplacement staged, std::size_t size,
                           const pexa_core::crypto::Sha256& sha256)
    : scan_dir_(std::move(scan_dir)), staged_(std::move(staged)), size_(size), sha256_(sha256) {}

pexa_core::Status<JournalFault> StagedPhotos::put_in_place(std::shared_ptr<const PhotoIndex> rows) {
  if (auto w = staged_.put_in_place(); !w) return pexa_core::err(JournalFault{0, w.error().message()});
  // Rows each under their own id read back from their lines as they are: the next reader of
  // these very bytes is answered them unparsed.
  if (rows && std::ranges::all_of(*rows, [](const auto& kv) { return kv.first == kv.second.id; }))
    kept_indexes().keep((scan_dir_ / kPhotosFile).string(), {size_, sha256_}, std::move(rows));
  return pexa_core::Unit{};
}

pexa_core::Result<StagedPhotos, JournalFault> stage_photos(const std::filesystem::path& scan_dir, std::string text,
                                                           bool for_rows) {
  // The text's digest is worked out while the text is written and flushed, which waits on the disk.
  using Memo = pexa_platform::StampedMemo<PhotoIndex, JournalFault>;
  std::optional<Memo::Held> held;
  std::jthread digesting;
  if (for_rows) digesting = std::jthread([&] { held = Memo::held_of(text); });
  else held.emplace();
  auto staged = pexa_platform::stage_replacement(scan_dir / kPhotosFile, text,
                                                 {.temporary = writing_path(scan_dir / kPhotosFile, 0)});
  if (digesting.joinable()) digesting.join();
  if (!staged) return pexa_core::err(JournalFault{0, staged.error().message()});
  return StagedPhotos(scan_dir, std::move(staged).value(), held->size, held->sha256);
}

pexa_core::Status<JournalFault> replace_photos(const std::filesystem::path& scan_dir, std::string text,
                                               std::shared_ptr<const PhotoIndex> rows) {
  auto staged = stage_photos(scan_dir, std::move(text), rows != nullptr);
  if (!staged) return pexa_core::err(std::move(staged).error());
  return staged->put_in_place(std::move(rows));
}

pexa_core::Status<JournalFault> write_photos(const std::filesystem::path& scan_dir, const PhotoIndex& rows) {
  auto text = photos_text(scan_dir, rows);
  if (!text) return pexa_core::err(std::move(text).error());
  return replace_photos(scan_dir, std::move(text).value(), nullptr);
}

pexa_platform::Io<PhotoAppender> PhotoAppender::open(const std::filesystem::path& scan_dir) {
  const auto path = scan_dir / kPhotosFile;
  // An empty append creates the file where missing and ends or cuts a torn last line: ends it where
  // it holds one JSON value, noting whether that value reads as a row.
  bool kept_no_row = false;
  const auto keeps = [&kept_no_row](std::string_view tail) {
    if (!pexa_platform::holds_one_json_value(tail)) return false;
    kept_no_row = !read_row(tail).ok();
    return true;
  };
  if (auto repaired = pexa_platform::append_lines(path, "", keeps); !repaired) return pexa_core::err(repaired.error());
  auto file = pexa_platform::File::open(path, pexa_platform::File::Mode::ReadWriteCreate);
  if (!file) return pexa_core::err(file.error());
  if (auto end = file->seek_end(); !end) return pexa_core::err(end.error());
  return PhotoAppender(std::move(file).value(), kept_no_row);
}

pexa_platform::IoStatus PhotoAppender::append(const PhotoRow& row) {
  auto line = serialize_row(row);
  if (!line) return pexa_core::err(std::make_error_code(std::errc::illegal_byte_sequence));
  line->push_back('\n');
  return file_.write_all(*line);
}

pexa_platform::IoStatus PhotoAppender::close() {
  if (auto s = file_.sync(); !s) {
    (void)file_.close();
    return s;
  }
  return file_.close();
}

}  // namespace pexa_store::scan
