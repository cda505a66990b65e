#include "scan/run.hpp"

#include <future>
#include <thread>
#include <utility>

#include "photo/file_stamp.hpp"
#include "photo/images.hpp"
#include "photo/thumbs.hpp"
#include "platform/file.hpp"
#include "scan/last_scan.hpp"
#include "scan/let_go.hpp"
#include "scan/refresh.hpp"
#include "scan/sheet.hpp"
#include "scan/attach.hpp"
#include "store/scan/hidden.hpp"
#include "store/scan/source_versions.hpp"
#include "scan/written.hpp"

namespace pexa_scan {

namespace fs = std::filesystem;
using pexa_core::photo::CodeState;
using pexa_core::photo::ThumbState;
using pexa_store::scan::Persisted;
using pexa_store::scan::ScanFile;

namespace {

using Fail = std::variant<sources::Stopped, std::string>;

// The finished scan's counts over the photos the page draws: the index joined to the catalog,
// hidden photos taken out, counted over the index's own rows rather than a copy of them. Where the
// catalog or the hidden set will not read (the scan's own files are written by then), over the
// index as the scan wrote it, with none hidden, rather than telling of a finished scan that read
// nothing.
Scanned::Finished finished_counts(const fs::path& scan_dir, const PhotoIndex& index) {
  auto attached = sources::attached_rows(scan_dir, index);
  auto hidden = pexa_store::scan::read_hidden(scan_dir);
  std::vector<const PhotoRow*> shown;
  std::uint64_t unreadable = 0;
  const auto count = [&](const std::string& photo, const PhotoRow& row) {
    if (hidden && hidden->contains(photo)) return;
    shown.push_back(&row);
    unreadable += !row.meta.ok();
  };
  if (attached) {
    shown.reserve(attached->size());
    for (const auto& a : *attached) count(a.photo, *a.row);
  } else {
    shown.reserve(index.size());
    for (const auto& [id, row] : index) count(id, row);
  }
  return {capped(shown.size()), body_counts(shown), capped(unreadable), {}, {}, {}};
}

// Whether a row was read to its end. A reading the system refused (the card answered an I/O
// error, the file could not be opened) says nothing of the photo's bytes, so the file is read
// again by the next scan even when it has not changed; a verdict on the bytes themselves stands
// until the file changes.
bool read_to_the_end(const PhotoRow& row) {
  return row.read_by == 2 && (row.meta.ok() || row.meta.error().why != pexa_core::photo::Unreadable::Why::Io);
}

struct Scan {
  Scan(const RunInputs& inputs, ScanFile& f, std::optional<sources::Catalog> c)
      : in(inputs), file(f), handed(std::move(c)) {}
  const RunInputs& in;
  ScanFile& file;
  std::optional<sources::Catalog> handed;  // the catalog the caller read, taken by the refresh
  ProgressMark progress{in.progress, in.stop};
  bool kept = false;
  Persisted remembered;
  PhotoIndex index;
  ListedIds listed;
  // What the walk said of the photos a rename cut short, for the finished scan's answer.
  std::vector<std::string> recovered, missing, sharing;
  std::optional<CommitReplay> ledger;
  ledgers::Rewritten rewritten;
  // The codes, passes and tags the files are read with, taken once the files are found.
  ReadBeside read_with;
  // Whether an appender of this scan ended a torn last line of the index that is no row.
  bool kept_no_row = false;

  bool go_on() const { return !stop_asked(in.stop.load()); }
  void send(ScanStep&& step) { progress.send_now(std::move(step)); }

  // The first stop check, before the walk's files were compared.
  std::optional<Scanned> first_stop_check() {
    if (!stop_asked(in.stop.load())) return std::nullopt;
    progress.announce();
    std::optional<MayErase> tried;
    if (in.stop.load() == kCancel) {
      const auto on_disk = pexa_store::scan::read_scan_file(in.scan_dir);
      if (on_disk && on_disk->first_scan) {
        tried = may_erase_directory(in);
        if (tried->allowed && !tried->removal_failed) return Scanned{Scanned::Canceled{}};
      }
    }
    auto rows = pexa_store::scan::read_photos(in.scan_dir);
    if (!rows) return Scanned::kept_fault(rows.error().text());
    return end_cancel(in, file, *rows, nullptr, tried);
  }

  Scanned body();
  Scanned finish(const PhotoIndex& staying, std::future<Scanned::Finished> counts);
};

Scanned Scan::body() {
  // 1. Whether a cancel goes back to the last finished scan.
  if (!file.first_scanned_at_ms) {
    kept = false;
  } else if (const auto* scanned = file.state.get<Persisted::Scanned>()) {
    (void)scanned;
    auto held = last_scan::hold_aside(in.scan_dir);
    if (!held) return Scanned::kept_fault(held.error());
    file.held_finished_at_ms = *held;
    kept = true;
  } else {
    kept = last_scan::restorable(in.scan_dir, file).ok();
  }
  // 2. From here on a scan that dies reads as scanning.
  remembered = file.state;
  file.state = Persisted::Scanning{in.start_ms};
  if (auto w = pexa_store::scan::write_scan_file(in.scan_dir, file); !w) return Scanned::kept_fault(w.error());
  send(ScanStep{ScanStep::Counting{}});

  // 9, begun beside the refresh where the catalog is on disk before it: of what the refresh writes
  // the replay reads only whether the catalog is there, and a catalog there before a refresh is
  // there after one (it is only ever replaced). Without one on disk the replay waits for the
  // refresh, which writes it. A scan that ends before step 9 drops the replay.
  // Once replayed, the ledger's rows are looked up by photo and digest on the same thread, for the
  // check of the photos a commit wrote (step 12), while this one still refreshes the catalog.
  std::future<CommitReplay> replaying;
  std::future<std::optional<LookedUp>> looking_up;
  {
    std::error_code ec;
    if (fs::is_regular_file(in.scan_dir / sources::kCatalogFile, ec)) {
      std::promise<CommitReplay> replayed;
      replaying = replayed.get_future();
      looking_up = std::async(std::launch::async, [this, replayed = std::move(replayed)]() mutable -> std::optional<LookedUp> {
        std::shared_ptr<ledgers::CommitLedger> held;
        try {
          auto replay = in.ledgers.replay(in.scan_dir);
          if (replay) held = *replay;
          replayed.set_value(std::move(replay));
        } catch (...) {
          replayed.set_exception(std::current_exception());
          return std::nullopt;
        }
        if (!held) return std::nullopt;
        pexa_store::ledger::RowLookup rows(held->rows());
        return LookedUp{std::move(held), std::move(rows)};
      });
    }
  }

  // 4. The catalog against the folders.
  std::optional<sources::Listing> listing;
  std::future<void> keeping;
  std::optional<std::string> failure;
  bool stopped = false;
  // The refresh changes this copy in place; once written it is the one kept for its readers.
  if (auto catalog = handed ? pexa_core::Result<sources::Catalog, std::string>(*std::exchange(handed, std::nullopt))
                            : sources::catalog_or_fresh(in.scan_dir, file);
      !catalog) {
    failure = catalog.error();
  } else {
    auto refreshed = sources::refresh_catalog(*catalog, in.scan_dir, in.ledgers, [this] { return go_on(); });
    if (refreshed) listing = std::move(refreshed).value();
    else if (auto* text = std::get_if<std::string>(&refreshed.error())) failure = *text;
    else stopped = true;
    // The refreshed catalog is what its readers after the refresh get, unparsed, handed over
    // rather than copied; kept on a thread of its own (its bytes are digested to be told again),
    // waited for before the catalog is next read.
    if (listing)
      keeping = std::async(std::launch::async, [dir = in.scan_dir, written = std::exchange(listing->written, nullptr),
                                                 kept = std::make_shared<const sources::Catalog>(std::move(catalog).value())] {
        sources::keep_written_catalog(dir, written, kept);
      });
    else
      let_go(std::move(catalog).value());
  }
  // The replay begun beside the refresh ends before any ending touches the scan directory (a first
  // scan's cancel erases it, and the replay may rewrite a file in it).
  if (replaying.valid()) replaying.wait();
  // 5, 6.
  if (auto ending = first_stop_check()) return *ending;
  if (failure) return Scanned::kept_fault(*failure);
  if (stopped || !listing) {
    file.state = remembered;
    (void)pexa_store::scan::write_scan_file(in.scan_dir, file);
    return Scanned::folder_not_there();
  }

  // 7. The starting index, as the refresh read it: the value this process's readers share, whose
  // rows are copied where this scan keeps them (step 13 on), not all at once before the files are
  // found.
  std::shared_ptr<const PhotoIndex> previous = std::exchange(listing->index, nullptr);
  if (!previous) previous = std::make_shared<const PhotoIndex>();
  // 8.
  if (auto r = reconcile_screens(in.scan_dir, *previous, in.start_ms); !r) return Scanned::kept_fault(r.error());
  else if (*r) note_run_state(in.fault, **r);

  // 9. The commit ledger; one that will not replay is noted file by file at step 12.
  ledger = replaying.valid() ? replaying.get() : in.ledgers.replay(in.scan_dir);
  // 10.
  {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(in.scan_dir / kRescanSources, ec)))
      if (const auto r = in.remove(in.scan_dir / kRescanSources); r && r != std::errc::no_such_file_or_directory)
        return Scanned::kept_fault(r.message());
    // The images of the copy the last scan gave up, before this one touches any.
    last_scan::end_giving_up(in.scan_dir, *previous);
    // The temporaries of the scan's own writers that an earlier scan could not remove.
    (void)pexa_platform::remove_left_temporaries(in.scan_dir, pexa_store::scan::kSourceVersionsTemporaryPrefix);
    (void)pexa_platform::remove_left_temporaries(in.scan_dir / kThumbsFolder, pexa_photo::thumbs::kWritingPrefix);
  }
  recovered = listing->recovered;
  missing = listing->missing;
  sharing = listing->sharing;
  const std::uint32_t of = capped(listing->files.size());
  send(ScanStep{ScanStep::Found{of, listing->skipped_backups, listing->skipped_other, listing->unreadable_dirs}});
  if (in.beside) read_with = in.beside();
  // 12. The photos a commit wrote.
  {
    std::optional<LookedUp> ahead = looking_up.valid() ? looking_up.get() : std::nullopt;
    rewritten = check_written(listing->files, *ledger, read_with.tags, in.stop, in.fault, in.scan_dir / kRescanSources,
                              ahead ? &*ahead : nullptr);
    if (ahead) let_go(std::move(ahead->rows));
  }

  // 13. The listing against the starting index.
  const bool was_bound_or_scanned = remembered.is<Persisted::Bound>() || remembered.is<Persisted::Scanned>();
  ReadWork reads;
  reads.images_stay = kept;
  reads.scan_dir = in.scan_dir;
  reads.header_check = in.header_check;
  std::vector<ReadItem> stale;
  std::vector<PhotoRow> leaving;
  std::map<std::string, const ListedFile*> by_id;
  for (const ListedFile& f : listing->files) {
    // A file's row is taken once: a second file under the same id meets none.
    const PhotoRow* was = nullptr;
    if (listed.insert(f.id).second)
      if (const auto at = previous->find(f.id); at != previous->end()) was = &at->second;
    by_id.emplace(f.id, &f);
    const bool unchanged = was && was->size == f.size && was->mtime_ms == f.mtime_ms && was->stamp && f.stamp &&
                           *was->stamp == *f.stamp;
    if (!unchanged || rewritten.contains(f.id)) {
      if (was) leaving.push_back(*was);
      reads.items.push_back({&f, std::nullopt});
      continue;
    }
    PhotoRow row = *was;
    if (!read_to_the_end(row)) {
      if (row.thumb.is<ThumbState::Made>()) reads.kept_aside[f.id] = {row.thumb, row.code};
      else if (!kept) pexa_photo::images::remove_images(in.scan_dir, row);
      reads.items.push_back({&f, std::nullopt});
      continue;
    }
    if (was_bound_or_scanned && row.thumb.is<ThumbState::Failed>()) {
      row.thumb = ThumbState::Pending{};
      row.code = CodeState::NotACandidate{};
    }
    if (tag::is_stale(row, read_with.codes)) stale.push_back({&f, row});
    index.emplace(f.id, std::move(row));
  }
  reads.items.insert(reads.items.end(), std::make_move_iterator(stale.begin()), std::make_move_iterator(stale.end()));
  // 14. Rows of files the walk did not list stay while the catalog still holds their source: the
  // starting index's rows whose ids are not listed, both walked in id order.
  {
    if (keeping.valid()) keeping.wait();
    const auto catalog_now = sources::read_catalog_kept(in.scan_dir);
    auto taken = listed.cbegin();
    for (const auto& [id, row] : *previous) {
      while (taken != listed.cend() && *taken < id) ++taken;
      if (taken != listed.cend() && *taken == id) continue;
      if (!catalog_now || !*catalog_now || (*catalog_now)->sources.contains(id)) index.emplace(id, row);
      else leaving.push_back(row);
    }
    previous.reset();
  }
  // 15, 16.
  if (!kept)
    for (const auto& row : leaving) pexa_photo::images::remove_images(in.scan_dir, row);
  file.counts = {of, listing->skipped_backups, listing->skipped_other, listing->unreadable_dirs};

  // 17-19. The reading pass.
  std::optional<std::string> pass_fault;
  {
    std::error_code ec;
    fs::create_directories(in.scan_dir, ec);
    auto out = pexa_store::scan::PhotoAppender::open(in.scan_dir);
    if (!out) return Scanned::kept_fault(out.error().message());
    kept_no_row |= out->kept_a_line_that_is_no_row();
    PassContext ctx{in.stop, in.reader, index, listed, progress, pass_fault, *out, in.workers};
    if (!reads.header_check && *ledger) reads.header_check = (**ledger)->header_check(read_with.tags, in.reader, rewritten);
    if (go_on()) read_pass(ctx, reads);
    // The items, and the rows reused in them, go once read, not at the scan's end.
    reads.items = {};
    send(ScanStep{ScanStep::Read{capped(pass_results(index, listed)), of, body_counts(index, listed)}});
    if (auto c = out->close(); !c && !pass_fault) pass_fault = c.error().message();
    progress.announce();
  }
  // 20, 21.
  if (auto ending = end_cancel(in, file, index, &listed)) return *ending;
  if (pass_fault) return Scanned::kept_fault(*pass_fault);

  // 22. The photos to look at for a clock screen.
  const std::set<std::string> first = screen_candidates(index, read_with.passes);
  for (const auto& id : first)
    if (auto row = index.find(id); row != index.end() && row->second.meta.ok() && row->second.code.is<CodeState::NotACandidate>())
      row->second.code = CodeState::Pending{};

  // 23-25. The tile pass.
  const fs::path thumbs = in.scan_dir / kThumbsFolder;
  {
    std::error_code ec;
    fs::create_directories(thumbs, ec);
    if (ec) return Scanned::kept_fault(ec.message());
  }
  // The end-of-scan check's first step reads the catalog the refresh wrote, by now mostly settled:
  // read while the tiles are made, not after them, and what the check is to look at planned from
  // it there (the check takes that plan only where its own reading answers the same catalog).
  std::optional<sources::CheckPlan> check_plan;  // made on the reading's thread, read once it is stopped
  sources::CatalogReadAhead catalog_ahead(in.scan_dir, [&](std::shared_ptr<const sources::Catalog> read) {
    check_plan = sources::plan_check(std::move(read), listing->files);
  });
  TileWork tiles;
  tiles.thumbs = thumbs;
  tiles.job = in.job;
  tiles.url_base = in.url_base;
  for (const auto& [id, row] : index) {
    if (!row.meta.ok() || !(row.thumb.is<ThumbState::Pending>() || row.code.is<CodeState::Pending>())) continue;
    const auto f = by_id.find(row.physical_id.value_or(id));
    if (f == by_id.end()) continue;
    tiles.items.push_back({row, f->second->path, row.code.is<CodeState::Pending>()});
  }
  {
    auto out = pexa_store::scan::PhotoAppender::open(in.scan_dir);
    if (!out) return Scanned::kept_fault(out.error().message());
    kept_no_row |= out->kept_a_line_that_is_no_row();
    PassContext ctx{in.stop, in.reader, index, listed, progress, pass_fault, *out, in.workers};
    tile_pass(ctx, tiles);
    // Each a copy of its row: freed on a thread of their own while photos.jsonl is closed and the
    // check runs, not before them.
    let_go(std::move(tiles.items));
    tiles.items = {};
    if (auto c = out->close(); !c && !pass_fault) pass_fault = c.error().message();
    progress.announce();
  }
  // 26.
  if (auto ending = end_cancel(in, file, index, &listed)) return *ending;
  if (pass_fault) return Scanned::kept_fault(*pass_fault);
  // Further photos where the search near the passes found no screen, a few at a time.
  const auto can_read = [&](const PhotoRow& row) { return by_id.contains(row.physical_id.value_or(row.id)); };
  while (go_on()) {
    const auto searches = further_screen_searches(index, read_with.passes, first, can_read);
    std::set<std::string> next;
    for (const auto& s : searches) next.insert(s.batch.begin(), s.batch.end());
    if (next.empty()) break;
    TileWork screens;
    screens.thumbs = thumbs;
    screens.job = in.job;
    screens.url_base = in.url_base;
    for (const auto& id : next) {
      const PhotoRow& row = index.at(id);
      screens.items.push_back({row, by_id.at(row.physical_id.value_or(id))->path, true});
    }
    auto out = pexa_store::scan::PhotoAppender::open(in.scan_dir);
    if (!out) return Scanned::kept_fault(out.error().message());
    kept_no_row |= out->kept_a_line_that_is_no_row();
    PassContext ctx{in.stop, in.reader, index, listed, progress, pass_fault, *out, in.workers};
    screen_pass(ctx, screens);
    // A second screen of a pass read beside its answer would contradict it: filed as read.
    for (const auto& id : screens_not_kept(index, read_with.passes, searches)) {
      PhotoRow& row = index.at(id);
      row.code = CodeState::None{row.code.get<CodeState::Decoded>()->rung};
      if (auto a = out->append(row); !a && !pass_fault) pass_fault = a.error().message();
    }
    if (auto c = out->close(); !c && !pass_fault) pass_fault = c.error().message();
    std::uint64_t read = 0;
    for (const auto& id : next) read += !index.at(id).code.is<CodeState::NotACandidate>();
    if (in.figures) in.figures->further_reads += read;
    if (read == 0) break;
  }
  if (auto ending = end_cancel(in, file, index, &listed)) return *ending;
  if (pass_fault) return Scanned::kept_fault(*pass_fault);
  catalog_ahead.stop();
  // 27, 28. The index's text is made, and written and flushed beside photos.jsonl, while the files
  // are checked (the check reads the files and the catalog, the text only the index, which nothing
  // changes meanwhile); it is put in place only once the check has passed, and a check that fails
  // leaves photos.jsonl as it was. The index the refresh read at the start read whole, and this
  // scan has only appended rows of its own to it since: it still reads, unless an appender ended a
  // torn line that is no row, and only then is the file read again to learn its fault.
  std::optional<pexa_core::Result<pexa_store::scan::StagedPhotos, pexa_store::scan::JournalFault>> staged;
  std::jthread making([&] {
    auto text = kept_no_row ? pexa_store::scan::photos_text(in.scan_dir, index) : pexa_store::scan::photos_text(index);
    if (!text) staged = pexa_core::err(std::move(text).error());
    else staged = pexa_store::scan::stage_photos(in.scan_dir, std::move(text).value(), true);
  });
  auto verified = sources::verify_unchanged(in.scan_dir, [this] { return go_on(); }, listing->files,
                                           check_plan ? &*check_plan : nullptr);
  making.join();
  if (!verified) {
    staged.reset();
    if (auto ending = end_cancel(in, file, index, &listed)) return *ending;
    return Scanned::kept_fault(verified.error());
  }
  if (!*staged) return Scanned::kept_fault(staged->error().text());
  // The rows are kept with their text for the readers after the scan (the page's sheet first), who
  // would otherwise parse again what the text was made from; the finish only reads them, so they
  // are handed over, not copied.
  auto rows = std::make_shared<PhotoIndex>(std::move(index));
  index = {};
  // The finished scan's counts read only the index as it now stands, the catalog the refresh wrote
  // and the hidden photos, none of which the write or the finish changes: they are counted on a
  // thread of their own while the index is put in place and the finish writes the rest.
  auto counts = std::async(std::launch::async, [this, rows] { return finished_counts(in.scan_dir, *rows); });
  if (auto w = (**staged).put_in_place(rows); !w) return Scanned::kept_fault(w.error().text());
  staged.reset();
  // The page asks for the photo sheet as soon as the scan answers, and the sheet's table of these
  // rows needs nothing the finish writes: it is begun now, beside the finish.
  begin_photo_table(in.scan_dir, rows);
  Scanned outcome = finish(*rows, std::move(counts));
  // Every row (where nothing keeps them), every listed file and the replayed commit ledger (with
  // the reading pass's check made of it), freed beside the answer rather than before it is given.
  let_go(std::move(rows), std::move(listed), std::move(listing), std::move(by_id), std::move(leaving), std::move(reads),
         std::move(ledger));
  return outcome;
}

// 29. The finish: the rewritten photos rebased, then the scan's files written; the held-aside
// copy is given up only once scan.json reads scanned, so a failed finish can still go back.
Scanned Scan::finish(const PhotoIndex& staying, std::future<Scanned::Finished> counts) {
  if (*ledger) {
    std::function<bool()> stop_check;
    if (!kept) stop_check = [this] { const auto r = in.stop.load(); return r == kPause || r == kCancel; };
    auto rebased = (**ledger)->rebase(staying, rewritten, in.start_ms, stop_check);
    if (!rebased) return Scanned::kept_fault(rebased.error());
    if (*rebased == ledgers::RebaseEnd::Stopped)
      if (auto ending = end_cancel(in, file, staying, &listed)) return *ending;
    if (auto w = pexa_photo::file_stamp::write_source_versions((**ledger)->versions()); !w)
      note_run_state(in.fault, w.error().message());
  }
  const std::int64_t now = in.now();
  const bool first = !file.first_scanned_at_ms;
  file.state = Persisted::Scanned{now};
  if (first) file.first_scanned_at_ms = now;
  if (auto r = reconcile_screens(in.scan_dir, staying, now); !r) return Scanned::kept_fault(r.error());
  if (auto w = pexa_store::scan::write_scan_file(in.scan_dir, file); !w) return Scanned::kept_fault(w.error());
  rewritten.clear();  // the staged headers go
  if (kept) {
    if (auto d = last_scan::give_up(in.scan_dir, staying); !d) note_run_state(in.fault, d.error());
  }
  if (first && in.stop.load() == kCancel) {
    const MayErase erase = may_erase_directory(in);
    if (erase.allowed && !erase.removal_failed) return Scanned{Scanned::Canceled{}};
  }
  Scanned::Finished done = counts.get();
  done.recovered = std::move(recovered);
  done.missing = std::move(missing);
  done.sharing = std::move(sharing);
  return Scanned{std::move(done)};
}

}  // namespace

Scanned run(const RunInputs& in, ScanFile& file, std::optional<sources::Catalog> catalog) {
  Scan scan(in, file, std::move(catalog));
  try {
    return scan.body();
  } catch (const std::exception& e) {
    return Scanned::kept_fault(e.what());
  }
}

}  // namespace pexa_scan
