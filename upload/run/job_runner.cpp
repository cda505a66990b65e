#include "upload/run/job_runner.hpp"

#include <algorithm>

#include "upload/run/album_check.hpp"
#include "upload/run/album_pass.hpp"
#include "upload/run/next_batch.hpp"
#include "upload/tasks/free_beside.hpp"
#include "upload/tasks/on_executor.hpp"
#include "upload/run/rounds.hpp"
#include "upload/run/run_albums.hpp"
#include "upload/run/run_ledger.hpp"
#include "upload/survey/steps.hpp"
#include "upload/survey/survey_files.hpp"
#include "upload/survey/survey_reads.hpp"
#include "upload/survey/survey_support.hpp"
#include "upload/run/transfer.hpp"
#include "upload/run/upload_item.hpp"

namespace pexa_upload::engine {

namespace {

namespace mp = pexa_upload::multipart;

// What one run keeps beside its record: the request layer (made once the record is), the run's
// spend, the albums the platform listed and the rounds' state.
struct Runner {
  RunnerDeps deps;
  std::int64_t job = 0;
  std::unique_ptr<Requests> requests;
  RunSpend spend;
  pexa_provider::JobRecord job_record;
  std::map<std::string, std::int64_t> by_key;
  std::optional<pexa_provider::QuotaRecord> room;

  Requests& requests_for(JobRun& run) {
    if (!requests) {
      const std::shared_ptr<RunRecord> record = run.record;
      std::function<bool()> discarded = [this, record] {
        return deps.discarded && record->press.load() != 0 && deps.discarded(job, record->press.load());
      };
      requests = std::make_unique<Requests>(deps.clock, deps.timing, deps.login, deps.signing, deps.exchange,
                                            stop_after_wait(run, std::move(discarded)), record);
      requests->on_wake([this] {
        if (!deps.watch.asked_to_wait) return;
        // The board reads the deadline against the wall clock; the request layer keeps it on the
        // monotonic one.
        if (auto until = requests->wait_until())
          deps.watch.asked_to_wait(add_ms(requests->clock().wall_ms(), since_ms(*until, requests->clock().monotonic_ms())));
      });
      job_record.id = run.record->job.id;
      job_record.name = run.record->job.name;
      job_record.internal_name = run.record->job.internal_name;
    }
    return *requests;
  }
  const pexa_provider::Provider& provider() const { return *deps.provider; }
  AlbumContext albums(JobRun& run) { return AlbumContext{*requests, provider(), job_record, run.albums}; }
  ReadContext reads() { return ReadContext{*requests, provider(), job_record}; }

  asio::awaitable<std::optional<Halt>> append(JobRun& run, std::vector<Event> events) {
    auto appending = append_run_events(deps.blocking, run, std::move(events), now_ms(), &spend);
    co_return co_await std::move(appending);
  }
  AppendRunEvents appender(JobRun& run) {
    return [this, &run](std::vector<Event> events) { return append(run, std::move(events)); };
  }

  asio::awaitable<std::optional<Halt>> read_ledger_again(JobRun& run) {
    auto reading = read_ledger(deps.blocking, run.record);
    auto read = co_await std::move(reading);
    if (!read) co_return std::move(read).error();
    co_return std::nullopt;
  }

  // The bytes the frame's digest promised: the file itself when the cut leaves it as it is, else
  // the cut bytes made again (none when the file no longer hashes as its digest said).
  asio::awaitable<std::optional<mp::PhotoSource>> source(JobRun& run, const PlannedFrame& frame,
                                                         const FileDigest& digest) {
    auto stamping = stamp_files(deps.blocking, run.record, frame.frame);
    const std::optional<std::filesystem::path> path = co_await std::move(stamping);
    if (!path) co_return std::nullopt;
    const SendAs how = send_as(run.record->code_prefix, digest);
    if (how == SendAs::Nothing) co_return std::nullopt;
    if (how == SendAs::File)
      co_return mp::PhotoSource(mp::FileSource{*path, digest.original.size, digest.original.crc, digest.sha256});
    auto cutting = on_executor(deps.blocking, [file = *path, prefix = run.record->code_prefix, digest] {
      return cut_step(file, prefix, digest);
    });
    std::optional<std::string> cut = co_await std::move(cutting);
    if (!cut) co_return std::nullopt;
    co_return mp::PhotoSource(std::move(*cut));
  }

  // The job's passwords as the platform holds them: its listing, and each planned password the
  // listing leaves out (nor any active one of its person) read by its id.
  asio::awaitable<pexa_core::Result<std::vector<pexa_provider::PasswordEntry>, Halt>> job_passwords(JobRun& run) {
    std::map<std::int64_t, std::int64_t> planned;
    {
      auto reading = run.record->ledger_lock();
      planned = reading->passwords;
    }
    auto reading = read_passwords(reads(), std::move(planned), std::max<std::uint32_t>(1, run.record->pacing_copy().current));
    co_return co_await std::move(reading);
  }

  asio::awaitable<pexa_core::Result<std::vector<std::int64_t>, Halt>> list_passwords(JobRun& run) {
    auto reading = job_passwords(run);
    auto read = co_await std::move(reading);
    if (!read) co_return pexa_core::err(std::move(read).error());
    std::vector<std::int64_t> ids;
    for (const auto& entry : *read) ids.push_back(entry.id);
    co_return ids;
  }

  asio::awaitable<std::optional<Halt>> look_again(JobRun& run, AlbumPassReport report);
  asio::awaitable<pexa_core::Result<TransfersDone, Halt>> transfers(JobRun& run);
};

// What an album's pass handed back is looked for across the job's albums: a photo missing from
// every album the run knows is found moved or recorded gone (its frame then has no photo and is
// sent again), a possible duplicate gone from the album is found elsewhere or recorded gone (its
// fix then needs the operator no longer); then the frames still without a photo are adopted
// where the albums list their bytes.
asio::awaitable<std::optional<Halt>> Runner::look_again(JobRun& run, AlbumPassReport report) {
  AlbumPassOps ops;
  ops.list_albums = [this, &run] { return list_albums(albums(run)); };
  ops.list_album_photos =
      [this, &run](std::int64_t album) -> asio::awaitable<pexa_core::Result<std::vector<PhotoRow>, Halt>> {
    auto listing = list_album_photos(albums(run), album, false, walk_marks(run, album));
    auto listed = co_await std::move(listing);
    if (!listed) co_return pexa_core::err(std::move(listed).error());
    co_return std::move(*listed).value_or(std::vector<PhotoRow>{});
  };
  ops.append_events = appender(run);
  ops.adopt_listed = [this, &run] {
    return adopt_listed(run, deps.blocking, appender(run),
                        [&run](const PlannedFrame& frame) { return planned_album(run, frame) ? 1 : 2; });
  };
  AlbumPassInput input{{report.missing.begin(), report.missing.end()}, std::move(report.duplicates_gone), false};
  auto passing = album_pass(run, std::move(ops), std::move(input));
  co_return co_await std::move(passing);
}

asio::awaitable<pexa_core::Result<TransfersDone, Halt>> Runner::transfers(JobRun& run) {
  if (auto refused = frames_gather(run, by_key)) co_return pexa_core::err(std::move(*refused));
  Requests& layer = *requests;

  ItemContext items{layer, provider(), job_record, {}};
  SendContext sends{layer, provider(), deps.post, {}, appender(run), deps.watch.started};
  sends.source = [this, &run](const PlannedFrame& frame, const FileDigest& digest) { return source(run, frame, digest); };
  auto ahead = std::make_shared<DigestsAhead>();
  items.ops.refresh_digest = [this, &run, ahead](const std::string& frame) -> asio::awaitable<std::optional<FileDigest>> {
    if (std::optional<FileDigest> read = ahead->take(frame)) co_return read;
    auto refreshing = refresh_digests(deps.blocking, run.record, frame);
    co_return co_await std::move(refreshing);
  };
  items.ops.append_events = appender(run);
  items.ops.send_photo = [this, &sends, &run](const PlannedFrame& frame, const std::string& name,
                                              const FileDigest& digest, std::int64_t album,
                                              std::optional<std::string> replacing) -> asio::awaitable<StepEnd> {
    SendingWatch watch;
    if (deps.watch.sending) {
      const auto* sent = std::get_if<SizeCrc>(&digest.sent);
      watch = deps.watch.sending(frame.frame, sent ? sent->size : digest.original.size);
    }
    auto sending = send_photo(sends, run, frame, name, digest, album, std::move(replacing), watch.handed);
    StepEnd end = co_await std::move(sending);
    if (watch.ended) {
      const auto state = clone_frame(*run.record, frame.frame);
      watch.ended(state && state->copy && std::holds_alternative<step_end::Again>(end));
    }
    co_return end;
  };
  items.ops.read_photos_of_password = [this, &layer](std::int64_t password, std::uint32_t limit) {
    return read_photos_of_password(layer, provider(), password, limit);
  };

  // An album's pass: its listing held (settled when asked so) and filed. An album the plan does
  // not send into reads empty when it is gone or unreadable. `fresh`: once the run has sent, the
  // album is listed afresh (the cached listing was taken before any of the run's sendings).
  auto pass = [this, &run](std::int64_t album, bool settle, bool own, bool fresh) -> asio::awaitable<PassAnswer> {
    if (fresh && run.record->first_sent.get()) {
      std::lock_guard hold(run.albums.lock);
      run.albums.listing_cache.erase(album);
    }
    auto filing = file_photos(albums(run), run, deps.blocking, appender(run), album, settle, own);
    auto filed = co_await std::move(filing);
    if (!filed) co_return PassAnswer{std::move(filed).error(), {}};
    if (!filed->missing.empty() || !filed->duplicates_gone.empty()) {
      auto looking = look_again(run, *filed);
      if (std::optional<Halt> halt = co_await std::move(looking)) co_return PassAnswer{std::move(halt), {}};
    }
    co_return PassAnswer{std::nullopt, std::move(filed->missing)};
  };
  TransferOps loop;
  loop.step = [&items, &run](const PlannedFrame& frame) { return upload_item(items, run, frame); };
  loop.read_ahead = [this, &run](std::vector<std::string> frames) {
    return standing_frames(deps.blocking, run.record, std::move(frames));
  };
  loop.ahead = ahead;
  loop.settles_at_once = [&run, ahead](const PlannedFrame& frame) {
    const std::optional<FileDigest> digest = ahead->peek(frame.frame);
    if (!digest || !settles_at_once(run, frame, *digest)) return false;
    ahead->take(frame.frame);
    return true;
  };
  loop.pass_album = [pass](std::int64_t album, bool settle, bool own) { return pass(album, settle, own, settle); };
  loop.settle_album = [pass](std::int64_t album, bool settle, bool own) { return pass(album, settle, own, false); };
  loop.make_album = [&items, &run](std::string name) { return find_or_make_album(items, run, std::move(name)); };
  CheckOps checks;
  checks.list_album_photos = [this, &run](std::int64_t album) {
    return list_album_photos(albums(run), album, true, walk_marks(run, album));
  };
  checks.append_events = appender(run);
  loop.check_album = [this, &layer, &run, checks](std::int64_t album,
                                                  std::optional<std::int64_t> started) -> asio::awaitable<AlbumCheck> {
    auto checking = photo_pass(layer, run, checks, album, started);
    const AlbumCheck outcome = co_await std::move(checking);
    if (deps.watch.checked) deps.watch.checked(album, outcome);
    co_return outcome;
  };

  ReadBackContext read_backs{layer, provider(), appender(run), [this, &run] { return list_passwords(run); }, {}};
  BatchOps batches;
  // Each step between rounds reads the ledger again: the read-backs' index of the reading is
  // built afresh from that reading.
  batches.read_ledger = [this, &run, &read_backs] {
    forget_frames(read_backs, run);
    return read_ledger_again(run);
  };
  batches.frames = &read_backs.frames;
  batches.read_password = [&read_backs, &run](std::int64_t password) {
    return read_back_password(read_backs, run, password);
  };
  batches.read_batch = [&read_backs, &run](ReadBackBatch batch) { return start_read_back(read_backs, run, std::move(batch)); };
  batches.read_album = [this, &run](std::int64_t album) { return read_album(albums(run), album); };
  batches.list_album_photos = [this, &run](std::int64_t album, bool own) {
    return list_album_photos(albums(run), album, own, walk_marks(run, album));
  };

  Rounds rounds;
  const RunBoard& board = deps.watch.board;
  RoundOps ops;
  ops.discarded = [this, &run] {
    return deps.discarded && deps.discarded(job, run.record->press.load());
  };
  ops.sleep = [&layer](std::int64_t ms) { return layer.sleep_until(ms); };
  ops.before_round = [this, &run]() -> asio::awaitable<std::optional<Halt>> {
    auto taking = deps.login->login_token(*deps.signing);
    if (std::optional<Halt> halt = co_await std::move(taking)) co_return halt;
    auto reading = read_ledger_again(run);
    co_return co_await std::move(reading);
  };
  ops.round = [&layer, &run, &loop](std::vector<WorkItem> work, AlbumMarks marks) {
    return transfer_loop(layer, run, std::move(work), std::move(marks), loop, kFrameAttempts);
  };
  ops.next_batch = [&run, &rounds, &board, &batches] {
    return next_batch(run, rounds.transfer, rounds.read_backs, board, batches);
  };
  ops.refresh_albums = [this, &run]() -> asio::awaitable<std::optional<Halt>> {
    auto listing = album_ids_by_name(albums(run), ledger_snapshot(run));
    auto listed = co_await std::move(listing);
    if (!listed) co_return std::move(listed).error();
    by_key = std::move(*listed);
    co_return frames_gather(run, by_key);
  };
  ops.password_active = [this, &run](std::int64_t password) -> asio::awaitable<pexa_core::Result<bool, Halt>> {
    auto reading = job_passwords(run);
    auto read = co_await std::move(reading);
    if (!read) co_return pexa_core::err(std::move(read).error());
    co_return std::any_of(read->begin(), read->end(),
                          [&](const pexa_provider::PasswordEntry& e) { return e.id == password && e.active; });
  };
  ops.append_end = [this, &run] {
    return append_spent(deps.blocking, run, spend, now_ms(), std::chrono::steady_clock::now());
  };
  ops.end_upload = [this, &run](std::vector<pexa_store::upload_ledger::FailedFrame> failures) {
    return end_upload(deps.blocking, run, std::move(failures), now_ms());
  };
  auto running = run_transfers(run, deps.timing, ops, rounds, board);
  co_return co_await std::move(running);
}

}  // namespace

asio::awaitable<RunEnd> run_upload(RunnerDeps deps, RunInput input) {
  auto runner = std::make_shared<Runner>();
  runner->deps = std::move(deps);
  runner->job = input.job;
  Runner* r = runner.get();

  RunSteps steps;
  steps.blocking = r->deps.blocking;
  steps.engine = r->deps.engine.get();
  steps.timing = r->deps.timing;
  steps.discarded = r->deps.discarded;
  steps.sleep = [r](std::int64_t ms) { return r->requests->sleep_until(ms); };
  steps.login_token = [r](JobRun& run) -> asio::awaitable<std::optional<Halt>> {
    r->requests_for(run);
    if (r->deps.watch.began) r->deps.watch.began(run);
    auto taking = r->deps.login->login_token(*r->deps.signing);
    co_return co_await std::move(taking);
  };
  steps.read_quota = [r](JobRun&) -> asio::awaitable<pexa_core::Result<pexa_provider::QuotaRecord, Halt>> {
    auto reading = read_quota(r->reads(), r->deps.account);
    auto read = co_await std::move(reading);
    if (read) r->room = *read;
    co_return read;
  };
  steps.read_job_status = [r](JobRun&) { return read_job_status(r->reads()); };
  steps.album_ids_by_name = [r](JobRun& run) { return album_ids_by_name(r->albums(run), ledger_snapshot(run)); };
  steps.plan_left = [r](JobRun& run, std::map<std::string, std::int64_t> by_key,
                        std::optional<SurveyListings> survey) -> asio::awaitable<pexa_core::Result<LeftToSend, Halt>> {
    auto working_out =
        plan_left(r->albums(run), run, r->deps.blocking, r->appender(run), std::move(by_key), std::move(survey));
    auto left = co_await std::move(working_out);
    if (!left) co_return pexa_core::err(std::move(left).error());
    r->by_key = left->album_ids_by_key;
    if (r->deps.watch.delivers) r->deps.watch.delivers(left->with_work);
    if (r->deps.watch.before_start) r->deps.watch.before_start(left->to_send, r->room);
    co_return LeftToSend{left->to_send, left->into_album_for_everyone};
  };
  steps.run_transfers = [r](JobRun& run) { return r->transfers(run); };
  steps.append_spent = [r](JobRun& run) -> asio::awaitable<void> {
    auto spending = append_spent(r->deps.blocking, run, r->spend, now_ms(), std::chrono::steady_clock::now());
    co_await std::move(spending);
  };
  if (input.carried) r->room = input.carried->quota;

  auto running = run_job(steps, std::move(input));
  RunEnd end = co_await std::move(running);
  // The runner holds the run's record to the last: its ledger reading, digests and read-backs
  // take a few hundred milliseconds to free at a day's size, which the run's end need not wait for.
  free_beside(r->deps.blocking, std::move(runner));
  co_return end;
}

}  // namespace pexa_upload::engine
