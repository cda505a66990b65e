#include "upload/survey/survey_files.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "photo/file_stamp.hpp"
#include "platform/photo_file.hpp"
#include "scan/spread.hpp"
#include "upload/ledger/digests_file.hpp"
#include "upload/ledger/record_files.hpp"
#include "upload/tasks/bounded.hpp"
#include "upload/tasks/free_beside.hpp"

namespace pexa_upload::engine {

namespace fs = std::filesystem;
using pexa_photo::file_stamp::same_path;

namespace {

// The commit ledger's digests of the record's copies by their paths' keys, for a pass that looks up
// the copies of many frames: each found by one hashed look rather than a search through paths
// compared part by part (a season's job has some 80,000 of both). Made straight from the record's
// copies and commit rows where it holds them, else from its recorded digests; pointing into the
// record. Filled in place.
void recorded_by_key(const RunRecord& record, RecordedByKey& out) {
  if (record.recorded_from) {
    recorded_by_key_of_copies(record.copies, *record.recorded_from, out);
    return;
  }
  const RecordedByPath& recorded = record.recorded_digests();
  out.digests.reserve(recorded.size());
  for (const auto& [path, digests] : recorded) {
    std::string_view key = path.native();
    if (!pexa_photo::file_stamp::spelled_as_key(key)) key = out.respelled.emplace_back(pexa_photo::file_stamp::path_key(path));
    out.digests.emplace(key, digests);
  }
}

// The recorded digests of the copy at `path`, looked up by its key where `by_key` is given.
const RecordedDigests* recorded_of(const RunRecord& record, const RecordedByKey* by_key, const fs::path& path) {
  if (!by_key) {
    const RecordedByPath& recorded = record.recorded_digests();
    const auto row = recorded.find(path);
    return row == recorded.end() ? nullptr : &row->second;
  }
  const auto row = pexa_photo::file_stamp::spelled_as_key(path.native())
                       ? by_key->digests.find(path.native())
                       : by_key->digests.find(pexa_photo::file_stamp::path_key(path));
  return row == by_key->digests.end() ? nullptr : &row->second;
}

std::optional<SourceCandidate> candidate_of(const RunRecord& record, const RecordedByKey* by_key,
                                            const pexa_scan::sources::SourceEntry& entry) {
  SourceCandidate c{&entry, std::nullopt, std::nullopt};
  if (const RecordedDigests* row = recorded_of(record, by_key, entry.path)) {
    c.before = row->before;
    c.after = row->after;
  }
  return c;
}

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// `look(i)` for every i below `items`, in a few parts, each one step on the blocking pool and the
// parts side by side: a day's job has tens of thousands of files, each looked at on its own, and
// one thread took a good part of a second over them. A small job is one step. Whether every part
// ran to its end (a part that threw did not).
asio::awaitable<bool> look_in_parts(asio::any_io_executor blocking, std::size_t items,
                                    std::function<void(std::size_t)> look) {
  constexpr std::size_t kPerPart = 2048;
  constexpr std::size_t kMostParts = 4;
  const std::size_t parts = std::clamp<std::size_t>((items + kPerPart - 1) / kPerPart, 1, kMostParts);
  std::vector<char> ran(parts, 0);
  auto each = bounded_each(parts, static_cast<std::uint32_t>(parts), [&](std::size_t part) -> asio::awaitable<void> {
    const std::size_t from = items * part / parts;
    const std::size_t to = items * (part + 1) / parts;
    auto step = run_step(blocking, [&look, from, to] {
      for (std::size_t i = from; i < to; ++i) look(i);
      return true;
    });
    ran[part] = (co_await std::move(step)).has_value();
  });
  co_await std::move(each);
  co_return std::all_of(ran.begin(), ran.end(), [](char r) { return r != 0; });
}

}  // namespace

fs::path expected_file(const RunRecord& record, const std::string& frame) {
  if (auto named = record.plan.paths.find(frame); named != record.plan.paths.end()) return named->second;
  return record.plan.folder / frame;
}

namespace {

// Whether `path` is the frame's expected file, compared component by component. A path spelled
// as the source root joined with the frame's key is that file without the join being made: every
// frame's file is asked about at each look, and a day's job has tens of thousands.
// `named` is the frame's entry among the record's plan's paths where it has one, else none.
bool is_expected_file(const RunRecord& record, const fs::path* named, const std::string& frame, const fs::path& path) {
  if (named) return same_path(*named, path);
  const std::string_view folder = record.plan.folder.native();
  const std::string_view text = path.native();
  // The join puts one separator between a folder that ends in a name and a relative key.
  if (!folder.empty() && folder.back() != '/' && !frame.empty() && frame.front() != '/' &&
      text.size() == folder.size() + 1 + frame.size() && text.starts_with(folder) && text[folder.size()] == '/' &&
      text.ends_with(frame))
    return true;
  return same_path(record.plan.folder / frame, path);
}

// The frame's entry among the record's plan's paths, or none.
const fs::path* named_file(const RunRecord& record, const std::string& frame) {
  const auto named = record.plan.paths.find(frame);
  return named != record.plan.paths.end() ? &named->second : nullptr;
}

bool is_expected_file(const RunRecord& record, const std::string& frame, const fs::path& path) {
  return is_expected_file(record, named_file(record, frame), frame, path);
}

// Looks keys up in an ordered map, each search starting where the one before ended: keys asked in
// the map's own order are found a step or two on from the last, rather than searched for from the
// map's top (a season's pass asks for some 80,000 frames in three maps of as many). A key asked
// out of order is searched for.
template <class Map>
class OrderedLook {
 public:
  explicit OrderedLook(Map& map) : map_(map), at_(map.begin()) {}
  // The key's entry, or the map's end.
  auto find(const std::string& key) {
    if (at_ != map_.end() && at_->first < key) {
      ++at_;
      if (at_ != map_.end() && at_->first < key) at_ = map_.lower_bound(key);
    } else if (at_ == map_.end() || key < at_->first) {
      at_ = map_.lower_bound(key);
    }
    return at_ != map_.end() && at_->first == key ? at_ : map_.end();
  }

 private:
  Map& map_;
  decltype(std::declval<Map&>().begin()) at_;
};

// The file a frame sends where the catalog leaves no copy to choose; `settled` is false where one
// must be chosen among the frame's copies (`path` is then none).
struct KnownFile {
  bool settled = true;
  std::optional<fs::path> path;
};

KnownFile known_file(const RunRecord& record, const std::string& frame) {
  if (std::holds_alternative<CatalogUnreadable>(record.catalog)) return {true, std::nullopt};
  const auto* held = std::get_if<CatalogHeld>(&record.catalog);
  if (!held) return {true, expected_file(record, frame)};
  const auto& catalog = *held;
  if (catalog->sources.empty()) {
    fs::path expected = expected_file(record, frame);
    if (catalog->under_a_root(expected)) return {true, std::move(expected)};
    return {true, std::nullopt};
  }
  return {false, std::nullopt};
}

// The frame's copies `entries` to choose among, the expected file first.
std::vector<SourceCandidate> candidates_of(const RunRecord& record, const std::string& frame,
                                           const std::vector<pexa_scan::sources::SourceEntry>& entries,
                                           const RecordedByKey* by_key) {
  std::vector<SourceCandidate> candidates;
  candidates.reserve(entries.size());
  for (const auto& entry : entries)
    if (auto c = candidate_of(record, by_key, entry)) candidates.push_back(std::move(*c));
  if (candidates.size() > 1)
    std::stable_sort(candidates.begin(), candidates.end(), [&](const SourceCandidate& a, const SourceCandidate& b) {
      return is_expected_file(record, frame, a.entry->path) && !is_expected_file(record, frame, b.entry->path);
    });
  return candidates;
}

// The frame's copies to choose among, the expected file first; none when the catalog lists none.
std::optional<std::vector<SourceCandidate>> copy_candidates(const RunRecord& record, const std::string& frame) {
  const auto copies = record.copies.find(frame);
  if (copies == record.copies.end()) return std::nullopt;
  return candidates_of(record, frame, copies->second, nullptr);
}

}  // namespace

// Every frame's copies to choose among, in the frames' order as the record's copies hold them,
// with what they were made from: the catalog and the commit ledger's rows as this process keeps
// them (the copies and their recorded digests are made from those alone) and the plan's source
// root and explicit files (which put each frame's expected file first). They point into the
// copies of the record that made them, which they hold.
struct CopyChoices {
  CatalogHeld catalog;
  std::shared_ptr<const std::vector<pexa_store::ledger::LedgerRow>> recorded_from;
  fs::path folder;
  std::map<std::string, fs::path> paths;
  std::shared_ptr<const void> copies;
  std::vector<std::pair<std::string_view, std::vector<SourceCandidate>>> by_frame;

  // Whether these were made from the same kept catalog and rows as `record` (each a value of the
  // file as it stood, kept while it stays so).
  bool read_from(const RunRecord& record) const {
    const auto* held = std::get_if<CatalogHeld>(&record.catalog);
    return held && *held && *held == catalog && record.recorded_from && record.recorded_from == recorded_from;
  }

  // Whether these are the choices `record` would make: read from the same and of the same plan.
  bool made_from(const RunRecord& record) const {
    return read_from(record) && same_path(record.plan.folder, folder) && record.plan.paths == paths;
  }

  // The frame's copies, or none where the catalog lists none. The search starts where the one
  // before it ended (`at`, kept by the caller): frames asked in their own order are found a step
  // on from the last, rather than searched for among a season's 80,000 keys, which share long
  // folder names. A frame asked out of order is searched for.
  const std::vector<SourceCandidate>* find(std::string_view frame, std::size_t& at) const {
    const auto lower = [&] {
      return static_cast<std::size_t>(
          std::lower_bound(by_frame.begin(), by_frame.end(), frame,
                           [](const auto& entry, std::string_view key) { return entry.first < key; }) -
          by_frame.begin());
    };
    if (at < by_frame.size() && by_frame[at].first < frame) {
      ++at;
      if (at < by_frame.size() && by_frame[at].first < frame) at = lower();
    } else if (at >= by_frame.size() || frame < by_frame[at].first) {
      at = lower();
    }
    return at < by_frame.size() && by_frame[at].first == frame ? &by_frame[at].second : nullptr;
  }
};

namespace {

// The record's copy choices, made now where no look has made them yet, unless another record of
// the job made them from what this one holds.
std::shared_ptr<const CopyChoices> copy_choices(const std::shared_ptr<RunRecord>& record) {
  auto held = record->copy_choices.lock();
  if (*held) return *held;
  if (record->choices_kept)
    if (auto kept = record->choices_kept->get(); kept && kept->made_from(*record)) {
      *held = std::move(kept);
      return *held;
    }
  auto made = std::make_shared<CopyChoices>();
  if (const auto* catalog = std::get_if<CatalogHeld>(&record->catalog)) made->catalog = *catalog;
  made->recorded_from = record->recorded_from;
  made->folder = record->plan.folder;
  made->paths = record->plan.paths;
  made->copies = record->copies_held;
  made->by_frame.reserve(record->copies.size());
  std::shared_ptr<const RecordedByKey> by_key = std::move(*record->recorded_by_key.lock());
  if (!by_key) {
    auto own = std::make_shared<RecordedByKey>();
    recorded_by_key(*record, *own);
    by_key = std::move(own);
  }
  for (const auto& [frame, entries] : record->copies)
    made->by_frame.emplace_back(frame, candidates_of(*record, frame, entries, by_key.get()));
  *held = made;
  if (record->choices_kept) record->choices_kept->put(std::move(made));
  return *held;
}

}  // namespace

void index_recorded(RunRecord& record) {
  if (record.copies.empty()) return;
  if (record.choices_kept)
    if (auto kept = record.choices_kept->get(); kept && kept->read_from(record)) return;
  auto made = std::make_shared<RecordedByKey>();
  recorded_by_key(record, *made);
  *record.recorded_by_key.lock() = std::move(made);
}

namespace {

// The record's copy choices where a look at many frames has made them; none before.
std::shared_ptr<const CopyChoices> made_copy_choices(const std::shared_ptr<RunRecord>& record) {
  return *record->copy_choices.lock();
}

// A frame's file, with its size and time where a choice among its copies looked at them; where
// the choice took the first copy unread, the copies to choose among again should its content not
// be the photo's.
struct LookedFile {
  fs::path path;
  std::optional<pexa_platform::FileTimes> times;
  std::vector<SourceCandidate> unread;  // empty: chosen
};

// Whether a file's size and time now are those kept with its digest.
bool stands(const std::optional<KeptStamp>& kept, const pexa_platform::FileTimes& now) {
  return kept && kept->size == now.size && kept->modified && kept->modified == now.modified;
}

// stamp_frames, each chosen copy with its size and time as the choice looked at them. With the
// frames' kept stamps, a frame whose first copy is to be hashed anyway (its size or time are not
// the kept ones) and whose content is not known as it stands takes that copy unread: its one read
// is the hash's.
asio::awaitable<std::vector<std::optional<LookedFile>>> looked_frames(
    asio::any_io_executor blocking, std::shared_ptr<RunRecord> record, std::vector<std::string> frames,
    const std::vector<std::optional<KeptStamp>>* kept = nullptr) {
  std::vector<std::optional<LookedFile>> out(frames.size());
  // The frames with copies to choose among, each with its place in the answer. Many frames take
  // theirs from the record's copy choices, made by the first such look; a few take them from there
  // once they are made (a run's round reads its frames' digests a few hundred at a time, every
  // frame of a day's job), and have their own made before.
  std::vector<std::pair<std::size_t, const std::vector<SourceCandidate>*>> choices;
  // (Weighed against the photos with copies: the recorded digests are taken only where needed.)
  const bool many = frames.size() > 1 && frames.size() * 8 >= record->copies.size();
  std::shared_ptr<const CopyChoices> shared = many ? nullptr : made_copy_choices(record);
  std::deque<std::vector<SourceCandidate>> own;
  std::size_t shared_at = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    KnownFile known = known_file(*record, frames[i]);
    if (known.settled) {
      if (known.path) out[i] = LookedFile{std::move(*known.path), std::nullopt, {}};
    } else if (many || shared) {
      if (!shared) shared = copy_choices(record);
      if (const auto* candidates = shared->find(frames[i], shared_at)) choices.emplace_back(i, candidates);
    } else if (auto candidates = copy_candidates(*record, frames[i])) {
      choices.emplace_back(i, &own.emplace_back(std::move(*candidates)));
    }
  }
  if (choices.empty()) co_return out;
  // In one step, spread over a few threads: a choice that ends abnormally answers none for its
  // own frame only, and a survey asked to stop chooses no more. A file the record's choices have
  // read before is not read again while it stands as it was.
  using Chosen = std::vector<std::optional<ChosenCopy>>;
  auto step = run_step(blocking, [&choices, &record, kept]() -> Chosen {
    Chosen chosen(choices.size());
    ContentSeen* seen = record->seen.get();
    // The folders the copies lie in, each looked at once before the choices share them.
    DirectFolders folders;
    for (const auto& [at, candidates] : choices) folders.look_at(*candidates);
    pexa_scan::spread(
        choices.size(), [&record] { return !record->stop_asked(); },
        [&](std::size_t k) {
          try {
            // One pointer held, so the call's wrapper keeps it in place rather than allocating.
            const std::optional<KeptStamp>* stamp = kept ? &(*kept)[choices[k].first] : nullptr;
            const ReadLater hashed_anyway = [stamp](const pexa_platform::FileTimes& now) {
              return !stands(*stamp, now);
            };
            chosen[k] = find_copy_step(*choices[k].second, seen, &folders, kept ? &hashed_anyway : nullptr);
          } catch (...) {
            chosen[k].reset();
          }
        });
    return chosen;
  });
  auto chosen = co_await std::move(step);
  if (!chosen) co_return out;
  for (std::size_t k = 0; k < choices.size(); ++k)
    if (auto& copy = (*chosen)[k]) {
      std::vector<SourceCandidate> unread;
      if (copy->unread) unread = *choices[k].second;
      out[choices[k].first] = LookedFile{std::move(copy->path), copy->times, std::move(unread)};
    }
  co_return out;
}

}  // namespace

asio::awaitable<std::optional<fs::path>> stamp_files(asio::any_io_executor blocking, std::shared_ptr<RunRecord> record,
                                                     std::string frame) {
  auto stamping = stamp_frames(blocking, std::move(record), {std::move(frame)});
  auto paths = co_await std::move(stamping);
  co_return std::move(paths.front());
}

asio::awaitable<std::vector<std::optional<fs::path>>> stamp_frames(asio::any_io_executor blocking,
                                                                   std::shared_ptr<RunRecord> record,
                                                                   std::vector<std::string> frames) {
  auto looking = looked_frames(std::move(blocking), std::move(record), std::move(frames));
  auto looked = co_await std::move(looking);
  std::vector<std::optional<fs::path>> out(looked.size());
  for (std::size_t i = 0; i < looked.size(); ++i)
    if (looked[i]) out[i] = std::move(looked[i]->path);
  co_return out;
}

asio::awaitable<pexa_platform::Io<Hashed>> hash_file(asio::any_io_executor blocking, std::shared_ptr<RunRecord> record,
                                                     fs::path path) {
  auto acquiring = record->hashing->acquire(1);
  Permits permit = co_await std::move(acquiring);
  // The record's prefix always goes to the cut, even empty: the cut refuses every file then rather
  // than let one travel uncut.
  auto step = run_step(blocking, [path, prefix = std::optional<std::string>(record->code_prefix)] {
    return digest_file(path, prefix);
  });
  auto hashed = co_await std::move(step);
  if (!hashed) co_return pexa_core::err(std::make_error_code(std::errc::io_error));
  co_return std::move(*hashed);
}

FileDigest settle_digest(const RunRecord& record, const std::string& frame, FileDigest digest) {
  const auto recorded = recorded_sha256(const_cast<RunRecord&>(record), frame);
  if (!recorded || *recorded == digest.sha256) return digest;
  const auto* held = std::get_if<CatalogHeld>(&record.catalog);
  if (!held) return digest;
  const auto& catalog = *held;
  const auto copies = record.copies.find(frame);
  if (copies == record.copies.end() || copies->second.size() < 2) return digest;
  const auto same = catalog->equivalents.find(frame);
  if (same == catalog->equivalents.end() || !same->second.contains(*recorded) || !same->second.contains(digest.sha256))
    return digest;
  digest.sha256 = *recorded;
  return digest;
}

namespace {

// Whether the digest kept for the frame stands for its file `path` as it is `now`: the file is the
// frame's expected one (`named`: its entry among the plan's paths, or none) and as it was when hashed.
bool still_stands(const RunRecord& record, const KeptDigest& kept, const fs::path* named, const std::string& frame,
                  const fs::path& path, const pexa_platform::FileTimes& now) {
  return kept.size == now.size && kept.modified == now.modified && is_expected_file(record, named, frame, path);
}

// The digest kept for the frame while its file `path` stands as it was when hashed; none else.
std::optional<FileDigest> kept_while_standing(RunRecord& record, const std::string& frame, const fs::path& path,
                                              const pexa_platform::FileTimes& now) {
  std::lock_guard hold(record.kept_lock);
  auto kept = record.kept.find(frame);
  if (kept != record.kept.end() && still_stands(record, kept->second, named_file(record, frame), frame, path, now))
    return kept->second.digest;
  return std::nullopt;
}

void keep_digest(RunRecord& record, const std::string& frame, const pexa_platform::FileTimes& now,
                 const FileDigest& digest) {
  KeptDigest kept{now.size, now.modified, digest};
  std::lock_guard hold(record.kept_lock);
  auto [at, added] = record.kept.try_emplace(frame, kept);
  if (!added) {
    if (at->second == kept) return;
    at->second = std::move(kept);
  }
  ++record.kept_changes;
}

// The frame's digest from the file it sends, `path`, as it stood at `now`: the kept one while the
// file does, else hashed.
asio::awaitable<std::optional<FileDigest>> refresh_stood(asio::any_io_executor blocking,
                                                         std::shared_ptr<RunRecord> record, std::string frame,
                                                         fs::path path, pexa_platform::FileTimes now) {
  std::optional<FileDigest> digest = kept_while_standing(*record, frame, path, now);
  if (!digest) {
    if (record->stop_asked()) co_return std::nullopt;
    auto hashing = hash_file(blocking, record, path);
    auto hashed = co_await std::move(hashing);
    if (!hashed) co_return std::nullopt;
    digest = hashed->digest;
    keep_digest(*record, frame, now, *digest);
  }
  co_return settle_digest(*record, frame, std::move(*digest));
}

// A frame's file for the pass to hash: the one it sends, or its first copy taken unread with the
// copies to choose among and the look that took it.
struct ToHash {
  std::string frame;
  fs::path path;
  const std::vector<SourceCandidate>* unread = nullptr;
  pexa_platform::FileTimes looked;
};

// An unread copy's one read: it is the frame's file where it stands as the choice looked at it
// and holds the photo, its digest kept as hashing it would. Where it does not hold the photo or
// cannot be read, the choice goes on with the other copies as it would have; where it moved since
// the look, the choice is made again. The file the frame sends is left in the record's `found`,
// and returned where it is still to be hashed.
std::optional<fs::path> hash_unread(RunRecord& record, const ToHash& file) {
  const auto now = pexa_platform::file_times(file.path);
  std::vector<SourceCandidate> rest;
  if (now && now->size == file.looked.size && now->modified == file.looked.modified) {
    auto hashed = digest_if_recorded(file.unread->front(), *now, record.seen.get(),
                                     std::optional<std::string>(record.code_prefix));
    if (hashed) {
      record.found.lock()->insert_or_assign(file.frame, file.path);
      if (!kept_while_standing(record, file.frame, file.path, *now)) keep_digest(record, file.frame, *now, hashed->digest);
      return std::nullopt;
    }
    rest.assign(file.unread->begin() + 1, file.unread->end());
  } else {
    rest = *file.unread;
  }
  auto chosen = find_copy_step(rest, record.seen.get(), nullptr);
  if (!chosen) return std::nullopt;
  record.found.lock()->insert_or_assign(file.frame, chosen->path);
  return std::move(chosen->path);
}

// What refresh_stood keeps for each of `files` (frame, the file it sends), on the calling
// thread, one file after another: the kept digest stands while the file does, else the file is
// hashed and its digest kept, the content it read noted in the record's `seen`. Ends early once
// the survey is asked to stop.
void hash_run(RunRecord& record, const std::vector<ToHash>& files) {
  for (const auto& file : files) {
    if (record.stop_asked()) return;
    const auto& frame = file.frame;
    std::optional<fs::path> chosen;
    // The record's prefix always goes to the cut, as hash_file hands it; a file whose hashing
    // ends abnormally is one that will not read.
    try {
      if (file.unread) {
        chosen = hash_unread(record, file);
        if (!chosen) continue;
      }
      const fs::path& path = chosen ? *chosen : file.path;
      const auto times = pexa_platform::file_times(path);
      if (!times || kept_while_standing(record, frame, path, *times)) continue;
      auto hashed = digest_noted(path, *times, record.seen.get(), std::optional<std::string>(record.code_prefix));
      if (hashed) keep_digest(record, frame, *times, hashed->digest);
    } catch (...) {
    }
  }
}

}  // namespace

asio::awaitable<KeptDigests> read_kept_digests(asio::any_io_executor blocking, fs::path scan_dir, fs::path source_root) {
  std::function<KeptDigests()> read_file = [scan_dir = std::move(scan_dir), source_root = std::move(source_root)] {
    return read_digests(scan_dir, source_root, std::string(kCodePrefix));
  };
  auto reading = run_step(std::move(blocking), std::move(read_file));
  auto read = co_await std::move(reading);
  co_return read ? std::move(*read) : KeptDigests{};
}

asio::awaitable<std::optional<FileDigest>> refresh_digests(asio::any_io_executor blocking,
                                                           std::shared_ptr<RunRecord> record, std::string frame) {
  // A survey asked to stop reads no more files: what it has not brought up to date stays unknown.
  if (record->stop_asked()) co_return std::nullopt;
  // The file the frame sends and its times, in one step on the blocking pool: a run refreshes
  // every frame of a day's job one at a time, and each step there is a wait for a thread.
  KnownFile known = known_file(*record, frame);
  std::optional<std::vector<SourceCandidate>> candidates;
  if (!known.settled) {
    candidates = copy_candidates(*record, frame);
    if (!candidates) co_return std::nullopt;
  } else if (!known.path) {
    co_return std::nullopt;
  }
  using Found = std::optional<std::pair<fs::path, pexa_platform::FileTimes>>;
  auto finding = run_step(blocking, [&record, &candidates, path = std::move(known.path)]() mutable -> Found {
    if (candidates) {
      // As a choice among copies in a step of many: none once the survey is asked to stop, and
      // none for a choice that ends abnormally.
      if (record->stop_asked()) return std::nullopt;
      try {
        auto chosen = find_copy_step(*candidates, record->seen.get(), nullptr);
        if (!chosen) return std::nullopt;
        return std::pair{std::move(chosen->path), chosen->times};
      } catch (...) {
        return std::nullopt;
      }
    }
    auto times = pexa_platform::file_times(*path);
    if (!times) return std::nullopt;
    return std::pair{std::move(*path), *times};
  });
  auto found = co_await std::move(finding);
  if (!found || !*found) co_return std::nullopt;
  auto refreshing = refresh_stood(blocking, record, std::move(frame), std::move((*found)->first), (*found)->second);
  co_return co_await std::move(refreshing);
}

namespace {

// The digests of `frames`: the file each sends, the one the survey's pass over the files found
// (`passed`) or, where none is given, chosen among its copies; then the kept digest where the file stands as it was
// hashed, else (`hash`) the file hashed at most the record's refresh limit at once; each settled.
asio::awaitable<std::map<std::string, std::optional<FileDigest>>> refresh_of(asio::any_io_executor blocking,
                                                                             std::shared_ptr<RunRecord> record,
                                                                             std::vector<std::string> frames,
                                                                             PassedFiles passed, bool hash = true) {
  // Taken in key order: the answer, the copy choices, the files the pass found, the kept digests
  // and the plan's explicit files are each looked up a step on from the frame before only while
  // the frames come in that order. A plan lists its frames in its own order, and a season's
  // lookups were then each a search among 80,000 keys that share long folder names.
  if (!std::is_sorted(frames.begin(), frames.end())) std::sort(frames.begin(), frames.end());
  std::map<std::string, std::optional<FileDigest>> out;
  for (const auto& frame : frames) out.emplace_hint(out.end(), frame, std::nullopt);
  if (record->stop_asked()) co_return out;
  std::vector<std::pair<std::string, fs::path>> files;
  files.reserve(frames.size());
  // Each file's size and time: a copy chosen among others keeps those the choice looked at it
  // with (the content it vouched for is of that look); every other file is looked at below.
  using Times = std::vector<std::optional<pexa_platform::FileTimes>>;
  Times times;
  times.reserve(frames.size());
  if (!passed) {
    // Only a frame with copies to choose among waits for its file.
    auto looking = looked_frames(blocking, record, frames);
    std::vector<std::optional<LookedFile>> looked = co_await std::move(looking);
    for (std::size_t i = 0; i < frames.size(); ++i)
      if (looked[i]) {
        files.emplace_back(std::move(frames[i]), std::move(looked[i]->path));
        times.push_back(looked[i]->times);
      }
  } else {
    OrderedLook in_found(*passed);
    for (auto& frame : frames)
      if (auto at = in_found.find(frame); at != passed->end()) files.emplace_back(std::move(frame), at->second);
    times.resize(files.size());
  }
  std::vector<std::size_t> unlooked;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!times[i]) unlooked.push_back(i);
  if (!unlooked.empty()) {
    auto looking = look_in_parts(blocking, unlooked.size(), [&files, &unlooked, &times](std::size_t k) {
      const std::size_t i = unlooked[k];
      if (auto read = pexa_platform::file_times(files[i].second)) times[i] = *read;
    });
    if (!co_await std::move(looking)) co_return out;
  }
  // The files are in the frames' order: each frame's kept digest, its explicit file and its place
  // in the answer are looked up where the frame before left off, the kept digests under one hold
  // of their lock for the whole walk (nothing is hashed or waited for under it).
  std::vector<std::size_t> to_hash;
  {
    std::lock_guard hold(record->kept_lock);
    OrderedLook kept(record->kept);
    OrderedLook named(std::as_const(record->plan.paths));
    OrderedLook place(out);
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!times[i]) continue;
      const auto& [frame, path] = files[i];
      const auto at = kept.find(frame);
      const auto explicit_file = named.find(frame);
      if (at != record->kept.end() &&
          still_stands(*record, at->second, explicit_file != record->plan.paths.end() ? &explicit_file->second : nullptr,
                       frame, path, *times[i]))
        place.find(frame)->second = at->second.digest;
      else if (hash)
        to_hash.push_back(i);
    }
  }
  auto each = bounded_each(
      to_hash.size(), record->refresh_limit,
      [&](std::size_t at) -> asio::awaitable<void> {
        const std::size_t i = to_hash[at];
        if (record->stop_asked()) co_return;
        auto hashing = hash_file(blocking, record, files[i].second);
        auto hashed = co_await std::move(hashing);
        if (!hashed) co_return;
        out.find(files[i].first)->second = hashed->digest;
        keep_digest(*record, files[i].first, *times[i], hashed->digest);
      });
  co_await std::move(each);
  for (auto& [frame, digest] : out)
    if (digest) digest = settle_digest(*record, frame, std::move(*digest));
  // Each frame's file, as long as the answer: freed where the caller need not wait for it.
  free_beside(std::move(blocking), std::move(files), std::move(times));
  co_return out;
}

}  // namespace

asio::awaitable<std::map<std::string, std::optional<FileDigest>>> refresh_frames(asio::any_io_executor blocking,
                                                                                 std::shared_ptr<RunRecord> record,
                                                                                 std::vector<std::string> frames) {
  return refresh_of(std::move(blocking), std::move(record), std::move(frames), nullptr);
}

asio::awaitable<std::map<std::string, std::optional<FileDigest>>> standing_frames(asio::any_io_executor blocking,
                                                                                  std::shared_ptr<RunRecord> record,
                                                                                  std::vector<std::string> frames) {
  return refresh_of(std::move(blocking), std::move(record), std::move(frames), nullptr, false);
}

PassedFiles passed_files(RunRecord& record) {
  return std::make_shared<const std::map<std::string, fs::path>>(std::move(*record.found.lock()));
}

asio::awaitable<std::map<std::string, std::optional<FileDigest>>> refresh_passed(asio::any_io_executor blocking,
                                                                                 std::shared_ptr<RunRecord> record,
                                                                                 std::vector<std::string> frames,
                                                                                 PassedFiles passed) {
  return refresh_of(std::move(blocking), std::move(record), std::move(frames), std::move(passed));
}

namespace {

// The candidate's size now where its file must be read again; none where it cannot be looked at
// or stands as kept.
std::optional<std::uint64_t> changed_size(const FileCandidate& c) {
  auto times = c.looked ? pexa_platform::Io<pexa_platform::FileTimes>(*c.looked) : pexa_platform::file_times(c.path);
  if (!times || stands(c.kept, *times)) return std::nullopt;
  return times->size;
}

}  // namespace

std::vector<std::pair<std::string, std::uint64_t>> changed_files(const std::vector<FileCandidate>& candidates) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  for (const auto& c : candidates)
    if (auto size = changed_size(c)) out.emplace_back(c.frame, *size);
  return out;
}

namespace {

// The kept stamp of each frame, in the frames' order. Both are in the same order, so each lookup
// starts where the one before ended: one walk over the kept digests where they hold the frames.
std::vector<std::optional<KeptStamp>> kept_stamps(const KeptDigests& kept, const std::set<std::string>& frames) {
  std::vector<std::optional<KeptStamp>> out;
  out.reserve(frames.size());
  OrderedLook in_kept(kept);
  for (const auto& frame : frames) {
    if (const auto at = in_kept.find(frame); at != kept.end()) out.emplace_back(KeptStamp{at->second.size, at->second.modified});
    else out.emplace_back();
  }
  return out;
}

}  // namespace

asio::awaitable<std::uint64_t> read_files(asio::any_io_executor blocking, std::shared_ptr<RunRecord> record,
                                          std::set<std::string> frames, std::shared_ptr<SurveyBar> bar) {
  std::vector<std::optional<KeptStamp>> kept;
  {
    std::lock_guard hold(record->kept_lock);
    kept = kept_stamps(record->kept, frames);
  }
  std::vector<FileCandidate> candidates;
  candidates.reserve(frames.size());
  // Beside each candidate, in the same order: how the choice among its copies looked at it, and
  // where it is a copy taken unread, the copies to choose among again.
  std::vector<pexa_platform::FileTimes> looks;
  std::vector<std::vector<SourceCandidate>> unread;
  looks.reserve(frames.size());
  unread.reserve(frames.size());
  {
    auto looking = looked_frames(blocking, record, {frames.begin(), frames.end()}, &kept);
    std::vector<std::optional<LookedFile>> files = co_await std::move(looking);
    std::size_t at = 0;
    for (const auto& frame : frames) {
      if (auto& file = files[at]) {
        looks.push_back(file->times.value_or(pexa_platform::FileTimes{}));
        unread.push_back(std::move(file->unread));
        candidates.push_back({frame, std::move(file->path), kept[at], file->times});
      }
      ++at;
    }
  }
  // The files just found are the ones hashed: a changed file's copy is not chosen again. A copy
  // taken unread is found once its read has told it holds the photo.
  {
    std::map<std::string, fs::path> found;
    for (std::size_t i = 0; i < candidates.size(); ++i)
      if (unread[i].empty()) found.emplace_hint(found.end(), candidates[i].frame, candidates[i].path);
    *record->found.lock() = std::move(found);
  }
  // The changed files in the frames' order, their looks in parts side by side; each by its place
  // among the candidates, with its size now.
  std::vector<std::optional<std::uint64_t>> sizes(candidates.size());
  auto looking = look_in_parts(blocking, candidates.size(),
                               [&candidates, &sizes](std::size_t i) { sizes[i] = changed_size(candidates[i]); });
  std::vector<std::pair<std::size_t, std::uint64_t>> to_hash;
  if (co_await std::move(looking))
    for (std::size_t i = 0; i < candidates.size(); ++i)
      if (sizes[i]) to_hash.emplace_back(i, *sizes[i]);
  std::uint64_t total = 0;
  for (const auto& [at, size] : to_hash) total = add_saturating(total, size);
  if (bar) bar->files_known(total);
  // The changed files in runs of a few dozen, each run one blocking step under one permit of the
  // hashing semaphore (so no more files are hashed at once than it allows), the bar moved by a
  // run's bytes as it ends.
  constexpr std::size_t kRun = 32;
  const std::size_t runs = (to_hash.size() + kRun - 1) / kRun;
  auto each = bounded_each(
      runs, record->refresh_limit,
      [&](std::size_t run) -> asio::awaitable<void> {
        const std::size_t from = run * kRun;
        const std::size_t to = std::min(to_hash.size(), from + kRun);
        std::uint64_t bytes = 0;
        std::vector<ToHash> files;
        for (std::size_t at = from; at < to; ++at) {
          const std::size_t i = to_hash[at].first;
          files.push_back(
              ToHash{candidates[i].frame, candidates[i].path, unread[i].empty() ? nullptr : &unread[i], looks[i]});
          bytes = add_saturating(bytes, to_hash[at].second);
        }
        if (!record->stop_asked()) {
          auto acquiring = record->hashing->acquire(1);
          Permits permit = co_await std::move(acquiring);
          auto step = run_step(blocking, [record, files = std::move(files)] {
            hash_run(*record, files);
            return true;
          });
          co_await std::move(step);
        }
        if (bar) bar->files_done(bytes);
      },
      [&] { return !record->halt.copy() && !record->stop_asked(); });
  co_await std::move(each);
  co_return to_hash.size();
}

}  // namespace pexa_upload::engine
