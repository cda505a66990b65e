#include "upload/run/run_job.hpp"

#include <algorithm>

#include "upload/ledger/record_files.hpp"
#include "upload/tasks/bounded.hpp"
#include "upload/tasks/free_beside.hpp"
#include "upload/tasks/on_executor.hpp"
#include "upload/survey/survey_files.hpp"
#include "upload/survey/survey_support.hpp"

namespace pexa_upload::engine {

namespace {

namespace ul = pexa_store::upload_ledger;

using PlanRead = std::optional<ConfirmedPlan>;

asio::awaitable<PlanRead> read_plan(asio::any_io_executor blocking, std::filesystem::path dir, pexa_core::Upload rules) {
  auto read = [dir = std::move(dir), rules = std::move(rules)]() -> PlanRead {
    try {
      auto plan = read_confirmed(dir, rules);
      if (!plan || !*plan) return std::nullopt;
      return std::move(**plan);
    } catch (...) {
      return std::nullopt;
    }
  };
  auto reading = on_executor(blocking, std::move(read));
  co_return co_await std::move(reading);
}

std::int64_t monotonic_ms_of(std::chrono::steady_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

bool has_open_sending(JobRun& run) {
  auto reading = run.record->ledger_lock();
  return std::any_of(reading->frame_states.begin(), reading->frame_states.end(),
                     [](const auto& entry) { return std::holds_alternative<ul::Pending>(entry.second.pending); });
}

// Whether the run last saw the photo in the album: in the album's listing of the look over the
// job's albums when the run took one, else in the listing it holds of the album.
bool last_seen_in(const JobRun& run, std::int64_t album, const std::string& photo) {
  {
    std::lock_guard hold(run.group_album_photos_lock);
    if (!run.group_album_photos.empty()) {
      const auto it = run.group_album_photos.find(album);
      return it != run.group_album_photos.end() && it->second.contains(photo);
    }
  }
  std::lock_guard hold(run.held_lock);
  const auto it = run.held.kept.find(album);
  return it != run.held.kept.end() && it->second.rows.find(photo);
}

// The answer of a finished transfer: ended, ended with fixes, or finished with failed frames
// sorted into those to look at again and those settled. A failed frame is settled only while its
// photo is where the run last saw it and its file still holds the bytes sent (or can no longer
// be read); a frame without a photo, or whose photo or file moved on, is looked at again.
asio::awaitable<RunEnd> finish(const RunSteps& steps, JobRun& run, const TransfersDone& done) {
  const Tally tally = tally_run(run, done.failures);
  if (done.end == ledger::Ending::AnotherPress) co_return run_end::PressSuperseded{tally};
  if (done.end == ledger::Ending::NotInProgress) co_return run_end::UploadEnded{tally};
  std::vector<FixEntry> fixes;
  std::vector<std::optional<ul::FrameCopy>> copies;
  {
    auto reading = run.record->ledger_lock();
    fixes = reading->open_fixes;
    for (const auto& entry : done.failures) {
      const auto* state = ul::find_frame(*reading, entry.first);
      copies.push_back(state ? state->copy : std::nullopt);
    }
  }
  if (done.failures.empty()) {
    if (fixes.empty()) co_return run_end::Ended{tally};
    co_return run_end::EndedWithFixes{std::move(fixes), tally};
  }
  run_end::Finished finished;
  for (std::size_t i = 0; i < done.failures.size(); ++i) {
    const auto& [frame, why] = done.failures[i];
    const auto& copy = copies[i];
    if (!copy || !last_seen_in(run, copy->album, copy->photo)) {
      finished.recheck.push_back(frame);
      continue;
    }
    auto refreshing = refresh_digests(steps.blocking, run.record, frame);
    const std::optional<FileDigest> digest = co_await std::move(refreshing);
    if (!digest || digest->sha256 == copy->sha256) finished.settled.emplace_back(frame, why);
    else finished.recheck.push_back(frame);
  }
  finished.fixes = std::move(fixes);
  finished.tally = tally;
  co_return finished;
}

// The run after its checks: token, settle wait, room, what is left, the rounds.
asio::awaitable<pexa_core::Result<RunEnd, Halt>> send_job(const RunSteps& steps, const RunInput& input, JobRun& run,
                                                         std::uint32_t press) {
  RunRecord& record = *run.record;
  if (steps.login_token) {
    auto taking = steps.login_token(run);
    if (std::optional<Halt> halt = co_await std::move(taking)) co_return pexa_core::err(std::move(*halt));
  }

  // Photos an earlier run left in flight: give the platform the settle wait first.
  if (has_open_sending(run)) {
    auto waiting = steps.sleep(steps.timing.settle_wait_ms);
    std::optional<Halt> halt = co_await std::move(waiting);
    if (!halt && steps.discarded && steps.discarded(input.job, press)) halt = Halt(JobStop(JobStop::Discarded{}));
    if (halt) co_return pexa_core::err(std::move(*halt));
  }

  // The account's room and the job's status.
  pexa_provider::QuotaRecord quota;
  const bool carried = input.carried && carried_fresh(*input.carried, steps.now(), input.generation);
  if (carried) {
    quota = input.carried->quota;
  } else {
    auto reading_quota = steps.read_quota(run);
    auto read = co_await std::move(reading_quota);
    if (!read) co_return pexa_core::err(std::move(read).error());
    quota = *read;
    // The status itself stops nothing; the read stops a job the platform no longer has, or refuses.
    auto reading_status = steps.read_job_status(run);
    auto status = co_await std::move(reading_status);
    if (!status) co_return pexa_core::err(std::move(status).error());
  }

  // The job's albums: the survey's listing while it is fresh enough, else listed now.
  std::map<std::string, std::int64_t> by_key;
  std::optional<SurveyListings> survey;
  if (carried && carried_albums_fresh(*input.carried, steps.now(), input.generation,
                                      std::chrono::milliseconds(steps.timing.freshness_ms))) {
    const CarriedReading& reading = *input.carried;
    const std::int64_t read_ms = monotonic_ms_of(reading.albums_read_at);
    std::vector<pexa_provider::AlbumRow> rows;
    for (const auto& [id, row] : reading.albums) rows.push_back(row);
    run.albums.take_listing(rows, read_ms);
    by_key = reading.album_ids_by_key;
    survey = SurveyListings{reading.album_photos, read_ms};
  } else {
    auto listing = steps.album_ids_by_name(run);
    auto listed = co_await std::move(listing);
    if (!listed) co_return pexa_core::err(std::move(listed).error());
    by_key = std::move(*listed);
  }
  record.clock.with([&](RunClock& clock) { clock.albums_listed = steps.now(); });

  // What is left, and the two refusals before anything is sent.
  auto working_out = steps.plan_left(run, std::move(by_key), std::move(survey));
  auto left = co_await std::move(working_out);
  if (!left) co_return pexa_core::err(std::move(left).error());
  record.clock.with([&](RunClock& clock) { clock.left_settled = steps.now(); });
  if (!quota.unlimited && left->to_send > quota.free_bytes)
    co_return pexa_core::err(Halt(JobStop(JobStop::NoRoom{left->to_send, quota.free_bytes})));
  if (!left->into_album_for_everyone.empty())
    co_return pexa_core::err(Halt(JobStop(JobStop::IntoAlbumForEveryone{left->into_album_for_everyone})));

  auto sending = steps.run_transfers(run);
  auto done = co_await std::move(sending);
  if (!done) co_return pexa_core::err(std::move(done).error());
  auto finishing = finish(steps, run, *done);
  co_return co_await std::move(finishing);
}

}  // namespace

bool carried_fresh(const CarriedReading& reading, std::chrono::steady_clock::time_point now,
                   std::uint64_t generation) {
  return reading.generation == generation && now - reading.read_at <= kCarriedFresh;
}

bool carried_albums_fresh(const CarriedReading& reading, std::chrono::steady_clock::time_point now,
                          std::uint64_t generation, std::chrono::milliseconds freshness) {
  return carried_fresh(reading, now, generation) && now - reading.albums_read_at <= freshness;
}

asio::awaitable<RunEnd> run_job(const RunSteps& steps, RunInput input) {
  // The plan, and whose it is. What the run's record reads of the job's scan directory needs no
  // plan: it is read on the blocking pool beside it, the commit ledger's rows apart from the
  // catalog and the hidden photos (each about as long as the plan at a day's size), and let go
  // when the run stops before its record is built.
  auto handle = steps.engine ? steps.engine->ledger_for(input.scan_dir) : ledger::UploadLedger::at(input.scan_dir);
  PlanRead plan;
  std::optional<RecordFiles> files;
  std::optional<std::shared_ptr<const std::vector<pexa_store::ledger::LedgerRow>>> rows;
  auto reading_all = bounded_each(3, 3, [&](std::size_t which) -> asio::awaitable<void> {
    if (which == 0) {
      auto reading_plan = read_plan(steps.blocking, input.scan_dir, input.rules);
      plan = co_await std::move(reading_plan);
    } else if (which == 1) {
      std::function<RecordFiles()> read = [dir = handle->dir()] { return read_catalog_files(dir); };
      auto reading_files = on_executor(steps.blocking, std::move(read));
      files = co_await std::move(reading_files);
    } else {
      using Rows = std::shared_ptr<const std::vector<pexa_store::ledger::LedgerRow>>;
      std::function<Rows()> read = [dir = handle->dir(), recorded = input.recorded] {
        return read_recorded_rows(dir, recorded);
      };
      auto reading_rows = on_executor(steps.blocking, std::move(read));
      rows = co_await std::move(reading_rows);
    }
  });
  co_await std::move(reading_all);
  // The commit ledger's digests of the copies are taken from the rows where a look first needs
  // them: where the press's survey made the copy choices from these same files, none does.
  if (files && rows) files->recorded_from = *rows;
  if (!plan) co_return end_of_halt(Halt(JobStop(JobStop::NotKept{})), {});
  if (plan->upload.job != input.job) co_return end_of_halt(Halt(JobStop(JobStop::NotThisJob{})), {});

  // The job list.
  auto listed = std::find_if(input.job_list.begin(), input.job_list.end(),
                             [&](const pexa_provider::JobRecord& r) { return r.id == plan->upload.job; });
  if (listed == input.job_list.end()) co_return run_end::Halted{Halt(Pause(Pause::NotListed{})), {}};

  // The run record.
  BuildInput build;
  build.job.id = listed->id;
  build.job.name = listed->name;
  build.job.internal_name = listed->internal_name;
  const std::optional<std::uint32_t> planned_press = plan->press;
  build.plan = std::move(*plan);
  plan.reset();
  build.handle = std::move(handle);
  if (steps.engine) build.settings = steps.engine->settings();
  build.recorded = input.recorded;
  auto record = files && rows ? build_frames(std::move(build), std::move(*files)) : build_frames(std::move(build));
  record->run_mark.store(true);
  // The digests the engine keeps of the job's files: a file whose size, last-write time and path
  // still match its kept digest is not hashed again; any other is, at its first look. Likewise a
  // copy whose content the press's survey read is not read again to be chosen while it stands.
  // After a launch the engine keeps none yet: the job's kept digests file carries them over, as
  // a survey reads it then, and the run would otherwise hash every file of the job one at a time.
  if (steps.engine) {
    record->seen = steps.engine->survey_kept().contents(listed->id);
    record->choices_kept = steps.engine->survey_kept().choices(listed->id);
    KeptDigests kept = steps.engine->survey_kept().digests(listed->id);
    if (kept.empty()) {
      auto reading_file = read_kept_digests(steps.blocking, input.scan_dir, record->plan.folder);
      kept = co_await std::move(reading_file);
    }
    std::lock_guard hold(record->kept_lock);
    record->kept = std::move(kept);
  }
  auto run = std::make_shared<JobRun>(record);
  {
    auto clock = record->clock.lock();
    clock->surveyed.reset();
    if (input.carried) clock->surveyed = input.carried->read_at;
    clock->began = input.carried && input.carried->began_at ? *input.carried->began_at : steps.now();
  }

  // The ledger, and whether the upload it records is this press's and still going.
  auto reading_ledger = read_ledger(steps.blocking, record);
  if (auto read = co_await std::move(reading_ledger); !read) co_return end_of_halt(std::move(read).error(), {});
  std::uint32_t press = 0;
  bool ended = false, superseded = false;
  {
    auto reading = record->ledger_lock();
    ended = !reading->in_progress;
    superseded = reading->press != planned_press.value_or(reading->press);
    press = reading->press;
  }
  // Answered with what the ledger already holds (to fix, due for read-back).
  if (ended) co_return run_end::UploadEnded{tally_run(*run, {})};
  if (superseded) co_return run_end::PressSuperseded{tally_run(*run, {})};
  record->press.store(press);

  auto sending = send_job(steps, input, *run, press);
  auto sent = co_await std::move(sending);
  std::optional<RunEnd> end;
  if (sent) {
    end = std::move(*sent);
  } else {
    // A stop after the checks: the run's "spent" line, then the stop's answer.
    if (steps.append_spent) {
      auto spending = steps.append_spent(*run);
      co_await std::move(spending);
    }
    end = end_of_halt(std::move(sent).error(), tally_run(*run, {}));
  }
  // The run's albums, listings and filings, and the survey's reading it was handed, take about a
  // tenth of a second to free at a day's size, which the run's end need not wait for.
  free_beside(steps.blocking, std::move(run), std::move(input));
  co_return std::move(*end);
}

}  // namespace pexa_upload::engine
