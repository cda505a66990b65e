#include "upload/press/survey_run.hpp"

#include <asio/bind_executor.hpp>
#include <asio/post.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <type_traits>
#include <utility>

#include "provider/provider.hpp"
#include "provider/wire.hpp"
#include "session/signin.hpp"
#include "upload/albums/album_making.hpp"
#include "upload/requests/engine_signing.hpp"
#include "upload/tasks/bounded.hpp"
#include "upload/survey/compare.hpp"
#include "upload/survey/let_go.hpp"
#include "upload/ledger/digests_file.hpp"
#include "upload/tasks/free_beside.hpp"
#include "upload/tasks/on_executor.hpp"
#include "upload/tasks/side_by_side.hpp"
#include "upload/press/press_steps.hpp"
#include "upload/requests/requests.hpp"
#include "upload/survey/steps.hpp"
#include "upload/survey/survey_files.hpp"
#include "upload/survey/survey_reads.hpp"
#include "upload/survey/survey_support.hpp"
#include "upload/queue/uploads.hpp"

namespace pexa_upload::board {

namespace {

using W = sheet::NotReady::Why;
using pexa_upload::engine::Halt;
using pexa_upload::engine::SurveyFreshness;

std::int64_t monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string fault_text(std::int64_t job, std::string_view what) {
  return "upload of job " + std::to_string(job) + ": " + std::string(what);
}

// The stop's kind and arm, for the fault Diagnostics shows.
std::string halt_text(const Halt& halt) {
  static constexpr std::string_view kinds[] = {"job stop", "queue stop", "pause", "album missing", "password changed",
                                               "stop asked"};
  std::string out(kinds[halt.arm.index()]);
  if (const auto* job = std::get_if<pexa_upload::engine::JobStop>(&halt.arm)) {
    out += " " + std::to_string(job->arm.index());
    if (const auto* refused = std::get_if<pexa_upload::engine::JobStop::Refused>(&job->arm))
      out += ": refused " + std::to_string(static_cast<int>(refused->error.kind)) + " status " +
             std::to_string(refused->error.status);
  }
  if (const auto* queue = std::get_if<pexa_upload::engine::QueueStop>(&halt.arm)) {
    out += " " + std::to_string(queue->arm.index());
    if (const auto* kept = std::get_if<pexa_upload::engine::QueueStop::NotKept>(&queue->arm)) out += ": " + kept->why;
  }
  return out;
}

// What the read is handed beside the hooks.
struct ReadInput {
  std::int64_t job = 0;
  std::optional<pexa_session::account::AccountHandle> account_handle;
  pexa_store::RosterKey key;
  std::filesystem::path scan_dir;
  std::optional<std::int64_t> studio;
  pexa_core::domain::Job record;
  std::string account;
  std::string token;
  std::shared_ptr<pexa_upload::engine::EngineLogin> login;
  std::shared_ptr<pexa_upload::engine::EngineSigning> signing;
  std::optional<pexa_upload::engine::KeptReading> kept;
  std::int64_t reading_ms = 0;
  std::optional<std::set<std::int64_t>> ids;
  pexa_scan::DeviceJournals journals;
  std::optional<std::vector<std::string>> scheme;
  SurveyFreshness fresh = SurveyFreshness::KeptIfRecent;
  bool asked = false;
  // The job's digests generation as the survey began: the kept digests are written back, or
  // owed, only while it stands.
  std::uint64_t digests_generation = 0;
};

// How the read ended: why the job is not ready, an engine stop, or its result.
using ReadAnswer = std::variant<sheet::NotReady, Halt, Surveyed>;

// Whoever is signed in just now (nobody without a sign-in service), asked on a blocking thread.
asio::awaitable<std::optional<pexa_session::account::AccountHandle>> signed_in_now(const SurveyParts& parts) {
  auto signing = parts.signing();
  if (!signing) co_return std::nullopt;
  std::function<std::optional<pexa_session::account::AccountHandle>()> who = [signing, read = parts.signed_in_account] {
    return read(*signing);
  };
  auto asking_who = pexa_upload::on_executor(parts.blocking, std::move(who));
  co_return co_await std::move(asking_who);
}

// Frees `made` on `blocking` once the slot has been given back `after` times in all, looking again
// at each giving back. The wait holds no share of the scans state, which keeps it.
void free_once_given_back(const std::shared_ptr<pexa_scan::Scans>& scans, asio::any_io_executor blocking,
                          std::uint64_t after, std::shared_ptr<void> made) {
  const std::uint64_t now = scans->freed_count();
  if (now >= after) {
    free_beside(std::move(blocking), std::move(made));
    return;
  }
  std::weak_ptr<pexa_scan::Scans> weak = scans;
  auto wake = [weak, blocking, after, made = std::move(made)](std::uint64_t) mutable {
    if (auto still = weak.lock())
      free_once_given_back(still, blocking, after, std::move(made));
    else
      made.reset();
  };
  scans->async_wait_freed(now, asio::bind_executor(blocking, std::move(wake)));
}

// Whether the read lets go part way, looked at between its steps and every so many frames inside
// its planning and comparisons: its stop asked (the sheet's Cancel), or, for the page's own check,
// the slot taken since its gate for its job by work other than an upload (a scan, a write of
// codes), which the survey would have answered at its start had it begun a moment later. Once it
// has let go it stays so. Looked at from several blocking threads at once.
class Leaving {
 public:
  Leaving(std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<pexa_scan::Scans> scans, std::int64_t job,
          bool asked, asio::any_io_executor blocking)
      : stop_(std::move(stop)),
        scans_(std::move(scans)),
        job_(job),
        asked_(asked),
        blocking_(std::move(blocking)) {}

  bool look() {
    if (gone_.load()) return true;
    if (stop_ && stop_->load()) {
      gone_.store(true);
      return true;
    }
    if (asked_) return false;
    const auto holder = scans_->holder();
    if (!holder || holder->job != job_ || holder->purpose == pexa_scan::Purpose::Upload) return false;
    // A re-tag's hold is the first of a write of codes, whose pass takes the slot again a moment
    // after it (the seal's re-reading, the journals, then the pass): its giving back is not yet
    // the end of the work.
    const std::uint64_t given_back =
        scans_->freed_count() + (holder->purpose == pexa_scan::Purpose::Retag ? 2u : 1u);
    {
      std::lock_guard hold(lock_);
      if (!by_) {
        by_ = pexa_scan::slot_holder(*holder, job_);
        given_back_at_ = given_back;
      }
    }
    gone_.store(true);
    return true;
  }

  // What the read answers once it let go: the stop, or the slot held for its job.
  ReadAnswer answer() const {
    if (stop_ && stop_->load()) return Halt(Halt::StopAsked{});
    sheet::NotReady held = sheet::NotReady::of(W::SlotHeld);
    std::lock_guard hold(lock_);
    held.by = by_.value_or(pexa_scan::SlotHolder::ThisScan);
    return held;
  }

  // The answer, with what the read has made so far handed over to be freed on the blocking pool
  // once the work the read let go for gives the slot back: a season's readiness, plans and
  // readings take the best part of a second to free, which would otherwise run beside the start
  // of that very work (a write of codes, a scan). Freed at once where the read let go for a stop.
  template <class... Held>
    requires((!std::is_lvalue_reference_v<Held> && !std::is_const_v<std::remove_reference_t<Held>>) && ...)
  ReadAnswer answer_freeing(Held&&... held) const {
    std::shared_ptr<void> made = std::make_shared<std::tuple<std::decay_t<Held>...>>(std::move(held)...);
    std::uint64_t after = 0;
    {
      std::lock_guard hold(lock_);
      after = given_back_at_;
    }
    if (after == 0)
      free_beside(blocking_, std::move(made));
    else
      free_once_given_back(scans_, blocking_, after, std::move(made));
    return answer();
  }

  // The look as the planning and the comparisons take it.
  const pexa_upload::engine::LetGo& predicate() const { return predicate_; }

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<pexa_scan::Scans> scans_;
  std::int64_t job_ = 0;
  bool asked_ = false;
  asio::any_io_executor blocking_;
  std::atomic<bool> gone_{false};
  mutable std::mutex lock_;
  std::optional<pexa_scan::SlotHolder> by_;
  // How many times the slot will have been given back in all once the work seen holding it is done.
  std::uint64_t given_back_at_ = 0;
  pexa_upload::engine::LetGo predicate_ = [this] { return look(); };
};

// The kept digests a survey writes back to its job's file, and what it needs to.
struct DigestsWrite {
  std::int64_t job = 0;
  // The job's digests generation as the survey began: the write, and the mark of a write owed,
  // stand only while it does.
  std::uint64_t generation = 0;
  std::filesystem::path scan_dir;
  std::filesystem::path source_root;
  // The frames of every plan, held by the survey until the write has ended.
  const std::set<std::string>* frames = nullptr;
  pexa_upload::engine::KeptDigests now;
  // The files the pass over the files found, which the digests were brought up to date from.
  pexa_upload::engine::PassedFiles found;
  // The files' contents the copy choices and the hashes have just read: they stand for the stamps
  // while unchanged, so that a stamp vouches for the very bytes its digest was made of.
  std::shared_ptr<pexa_upload::engine::ContentSeen> seen;
};

// What lies ahead of the job in its login's upload queue; none when it will not read, and the
// sheet then says nothing of it.
asio::awaitable<std::optional<pexa_upload::QueueAhead>> queue_ahead(asio::any_io_executor blocking,
                                                                     std::shared_ptr<pexa_upload::engine::Uploads> uploads,
                                                                     pexa_session::account::AccountHandle login,
                                                                     pexa_core::Upload rules, std::int64_t job) {
  std::function<std::optional<pexa_upload::QueueAhead>()> reading_ahead = [uploads, login, job, rules]() {
    auto read = pexa_upload::engine::ahead(uploads->scans_folder(), login, rules, uploads->registry(), job);
    if (!read) return std::optional<pexa_upload::QueueAhead>{};
    return std::optional<pexa_upload::QueueAhead>{pexa_upload::QueueAhead{read->jobs, read->bytes}};
  };
  auto asking = pexa_upload::engine::run_step(std::move(blocking), std::move(reading_ahead));
  auto answered = co_await std::move(asking);
  co_return answered ? std::move(*answered) : std::nullopt;
}

// The digests written under the slot. A job whose digests did not reach the file (the slot held,
// the write failed) is owed a write at its next survey, changed or not.
asio::awaitable<void> write_back(asio::any_io_executor blocking, pexa_upload::engine::SurveyKept& kept,
                                 const SurveyHooks& hooks, DigestsWrite write) {
  const auto unmoved = [&kept, job = write.job, at = write.generation] { return kept.digests_generation(job) == at; };
  const std::int64_t job = write.job;
  bool written = false;
  std::optional<pexa_scan::Scans::Hold> writing;
  if (hooks.slot) writing = hooks.slot();
  if (writing) {
    std::function<bool()> write_file = [w = std::move(write)] {
      return pexa_upload::engine::write_digests(w.scan_dir, w.source_root, *w.frames, w.now,
                                                std::string(pexa_upload::engine::kCodePrefix), *w.found, w.seen.get())
          .ok();
    };
    auto writing_file = pexa_upload::engine::run_step(blocking, std::move(write_file));
    const auto answered = co_await std::move(writing_file);
    written = answered && *answered;
    writing.reset();
  }
  if (unmoved()) {
    if (written)
      kept.unmark_read(job);
    else
      kept.mark_read(job);
  }
}

// The survey's read of the platform, the ledger, the scan and the files.
asio::awaitable<ReadAnswer> survey_read(const SurveyParts& parts, ReadInput in, SurveyHooks& hooks,
                                        pexa_upload::engine::KeptDigests& digests) {
  auto scans = parts.scans();
  // The gate: whoever is signed in now must be the login the survey began under, byte for byte.
  {
    auto asking_who = signed_in_now(parts);
    std::optional<pexa_session::account::AccountHandle> now = co_await std::move(asking_who);
    if (!now || now->text() != in.account) co_return sheet::NotReady::of(W::NoLogin);
  }
  if (in.asked) {
    // The operator's own read waits for the slot as a command does: behind another read or a
    // re-tag, which hold it only briefly.
    pexa_scan::SlotClock clock = parts.slot_clock();
    auto waiting = scans->wait_for_slot(std::move(clock));
    (void)co_await std::move(waiting);
  }
  std::optional<pexa_scan::Scans::Hold> slot;
  if (hooks.slot) slot = hooks.slot();
  if (!slot) {
    sheet::NotReady held = sheet::NotReady::of(W::SlotHeld);
    if (auto holder = scans->holder()) held.by = pexa_scan::slot_holder(*holder, in.job);
    co_return held;
  }
  auto blocking = parts.blocking;
  auto uploads = parts.uploads();
  auto api = parts.api();
  auto signing = parts.signing();
  if (!uploads || !api || !signing)
    co_return Halt(pexa_upload::engine::Pause(pexa_upload::engine::Pause::SignedOut{}));

  // Whether to let go is looked at after every long step, before each scheme's planning and
  // comparison and every so many frames inside them.
  Leaving leaving(hooks.stop, scans, in.job, in.asked, blocking);

  // The job's photos as the commit readiness reads them (what the planning takes), and beside it
  // the run record, which reads nothing the readiness does; a readiness that refuses drops it.
  pexa_upload::engine::BuildInput build;
  build.job = in.record;
  build.plan = pexa_upload::engine::job_key(in.job);
  build.handle = uploads->ledger_for(in.scan_dir);
  build.settings = uploads->settings();
  build.recorded = parts.recorded();
  std::optional<pexa_upload::engine::UploadReading> read_readiness;
  std::shared_ptr<pexa_upload::engine::RunRecord> record;
  auto reading_both = pexa_upload::engine::bounded_each(2, 2, [&](std::size_t which) -> asio::awaitable<void> {
    if (which == 0) {
      auto reading_job = parts.readiness(*in.account_handle, in.key, in.job, in.journals);
      read_readiness = co_await std::move(reading_job);
      co_return;
    }
    std::function<std::shared_ptr<pexa_upload::engine::RunRecord>()> make =
        [build = std::move(build), stop = hooks.stop]() mutable {
          return pexa_upload::engine::survey_record(std::move(build), stop);
        };
    auto making = pexa_upload::on_executor(blocking, std::move(make));
    record = co_await std::move(making);
  });
  co_await std::move(reading_both);
  // The copy choices read a file's content only where no survey or run of the job has read it as
  // it stands now.
  record->seen = uploads->survey_kept().contents(in.job);
  // Likewise the copy choices, where the job's last record made them from what this one holds.
  record->choices_kept = uploads->survey_kept().choices(in.job);
  pexa_upload::engine::UploadReading readiness = std::move(*read_readiness);
  if (leaving.look()) co_return leaving.answer_freeing(std::move(readiness), std::move(record));
  if (auto refused = readiness_refusal(readiness)) co_return std::move(*refused);

  // The job's upload ledger.
  auto reading_ledger = pexa_upload::engine::read_ledger(blocking, record);
  auto ledger_read = co_await std::move(reading_ledger);
  if (!ledger_read) co_return std::move(ledger_read).error();
  // The readiness and the ledger the plans are made from are read: the rest (the platform, the
  // files) goes on without the slot, so that a scan, commit or folder change waits for no
  // network read. The slot is taken again only for the digests write.
  slot.reset();
  if (leaving.look()) co_return leaving.answer_freeing(std::move(readiness), std::move(record));
  auto ledger = record->reading.copy();

  // The platform's own reads: the job's status, its albums and its passwords.
  pexa_upload::engine::NetworkPool pool(*api, 4);
  pexa_upload::engine::Requests requests(pexa_upload::engine::system_clock(), pexa_upload::engine::Timing{}, in.login,
                                         in.signing, pool.exchange(), pexa_upload::engine::survey_gate(record), record);
  const pexa_provider::GotPhoto provider{pexa_provider::gotphoto::endpoints(signing->settings().api_base)};
  pexa_provider::JobRecord job_record;
  job_record.id = in.job;
  job_record.name = in.record.name;
  pexa_upload::engine::ReadContext ctx{requests, provider, job_record};

  std::optional<pexa_upload::engine::CachedReading> cached;
  if (in.kept) cached = pexa_upload::engine::CachedReading{in.kept->reading, in.kept->at_ms};
  std::optional<pexa_upload::engine::FreshInputs> fresh;
  if (!cached) {
    // The job's status, its albums and its passwords, read at once; the halt slot keeps the
    // highest-ranked stop of the three.
    using AlbumRows = std::vector<pexa_provider::AlbumRow>;
    using PasswordRows = std::vector<pexa_provider::PasswordEntry>;
    std::optional<pexa_core::Result<std::uint8_t, Halt>> status;
    std::optional<pexa_core::Result<AlbumRows, Halt>> albums;
    std::optional<pexa_core::Result<PasswordRows, Halt>> passwords;
    pexa_upload::engine::AlbumBook book;
    // While the platform answers, the index the copy choices of the look at the files are made
    // from is made on the blocking pool from the record alone: it reads no file and asks nothing.
    auto reads = pexa_upload::engine::bounded_each(4, 4, [&](std::size_t which) -> asio::awaitable<void> {
      if (which == 3) {
        std::function<bool()> indexing = [&record] {
          if (!record->stop_asked()) pexa_upload::engine::index_recorded(*record);
          return true;
        };
        auto making = pexa_upload::on_executor(blocking, std::move(indexing));
        co_await std::move(making);
      } else if (which == 0) {
        auto reading = pexa_upload::engine::watch_read(*record, pexa_upload::engine::read_job_status(ctx));
        status = co_await std::move(reading);
      } else if (which == 1) {
        auto reading = pexa_upload::engine::watch_read(
            *record, pexa_upload::engine::list_albums(pexa_upload::engine::AlbumContext{requests, provider, job_record, book}));
        albums = co_await std::move(reading);
      } else {
        auto reading = pexa_upload::engine::watch_read(
            *record, pexa_upload::engine::read_passwords(ctx, ledger.passwords, record->pacing_copy().current));
        passwords = co_await std::move(reading);
      }
    });
    co_await std::move(reads);
    if (auto held = pexa_upload::engine::clone_reading(*record)) co_return std::move(*held);
    if (!status || !*status || !albums || !*albums || !passwords || !*passwords)
      co_return Halt(pexa_upload::engine::QueueStop(pexa_upload::engine::QueueStop::Unreachable{}));
    pexa_upload::engine::FreshInputs inputs;
    inputs.job_status = **status;
    for (const auto& album : **albums) {
      inputs.albums.emplace(album.id, album.name);
      inputs.album_names.emplace(album.id, album.name);
      if (album.job_wide) inputs.everyone_albums.insert(album.id);
    }
    for (const auto& [id, entry] : ledger.albums) inputs.ledger_albums.insert(id);
    inputs.passwords = std::move(**passwords);
    fresh = std::move(inputs);
  }
  const auto& password_rows = cached ? cached->reading->passwords : fresh->passwords;

  // Every scheme the platform offers, the one album first.
  const auto rules = provider.upload_rules().upload;
  std::vector<pexa_core::album::AlbumScheme> schemes{pexa_core::album::One{}};
  for (auto& s : pexa_core::album::field_schemes(rules)) schemes.emplace_back(std::move(s));
  if (in.scheme) {
    auto pressed = pexa_core::album::find_scheme(rules, *in.scheme);
    if (!pressed) {
      scans->set_fault(pexa_upload::engine::no_scheme_fault(in.job, *in.scheme));
      co_return sheet::NotReady::of(W::Fault);
    }
    schemes = {std::move(*pressed)};
  }
  const pexa_provider::PasswordsRead read_rows{password_rows, in.job};
  // Each scheme's plan made on the blocking pool, side by side; the first refusal in the schemes'
  // order answers.
  using SchemePlan = pexa_core::Result<pexa_upload::engine::ConfirmedPlan, pexa_upload::engine::PlanRefusal>;
  std::vector<std::optional<SchemePlan>> scheme_plans(schemes.size());
  // A press plans its one scheme again: the plan the job's last survey of every scheme kept of the
  // scheme its sheet opened on is taken where it was made from the same.
  std::shared_ptr<pexa_upload::engine::PlanMade> made_before;
  if (in.scheme) made_before = uploads->survey_kept().take_plan(in.job);
  // The album's name and the photos' files are the same for every scheme: looked up once, on the
  // blocking pool, for all of them.
  std::function<std::shared_ptr<const pexa_upload::engine::PlanFiles>()> finding = [&] {
    auto files = pexa_upload::engine::plan_files(readiness.plan);
    // And each frame's class and file, which every scheme's plan looks up alike. A press with a
    // kept plan looks none up: the kept plan is taken by the catalog and scan state alone, and a
    // plan made afresh after all looks its own frames up as it would have here.
    if (files.name && !made_before) files.frames = pexa_upload::engine::plan_frames(readiness.plan, files);
    return std::make_shared<const pexa_upload::engine::PlanFiles>(std::move(files));
  };
  auto finding_files = pexa_upload::on_executor(blocking, std::move(finding));
  const std::shared_ptr<const pexa_upload::engine::PlanFiles> plan_files = co_await std::move(finding_files);
  // A survey of several schemes names the paths of the first scheme's plan alone: another scheme
  // whose frames lie where the first's do names the very same paths, and shares them; one whose
  // frames differ names its own once every scheme is planned. Each would otherwise build a map of
  // some 80,000 paths for a season, all at once, the same map.
  const bool placing = !made_before && schemes.size() > 1 && plan_files->frames;
  std::vector<std::vector<std::uint32_t>> places(placing ? schemes.size() : 0);
  auto planning_all = pexa_upload::engine::bounded_each(
      schemes.size(), static_cast<std::uint32_t>(schemes.size()), [&](std::size_t i) -> asio::awaitable<void> {
        if (leaving.look()) co_return;
        std::function<SchemePlan()> planning = [&, i] {
          if (made_before)
            return pexa_upload::engine::plan_again(made_before.get(), in.job, readiness.plan, read_rows, schemes[i],
                                                   ledger, &leaving.predicate(), plan_files.get());
          if (!placing)
            return pexa_upload::engine::names_for_plan(in.job, readiness.plan, read_rows, schemes[i], ledger,
                                                       &leaving.predicate(), plan_files.get());
          auto placed = pexa_upload::engine::placed_plan(in.job, readiness.plan, read_rows, schemes[i], ledger,
                                                         &leaving.predicate(), *plan_files);
          if (!placed) return SchemePlan(pexa_core::err(std::move(placed).error()));
          if (i == 0) pexa_upload::engine::name_paths(placed->plan, *plan_files->frames, placed->places);
          places[i] = std::move(placed->places);
          return SchemePlan(std::move(placed->plan));
        };
        auto making = pexa_upload::on_executor(blocking, std::move(planning));
        scheme_plans[i] = co_await std::move(making);
      });
  co_await std::move(planning_all);
  // What the kept plan was made from, and the plan where it was not taken, are let go beside.
  if (made_before) free_beside(blocking, std::move(made_before));
  if (leaving.look())
    co_return leaving.answer_freeing(std::move(scheme_plans), std::move(readiness), std::move(ledger), std::move(record));
  pexa_core::Result<std::vector<pexa_upload::engine::ConfirmedPlan>, pexa_upload::engine::PlanRefusal> planned =
      std::vector<pexa_upload::engine::ConfirmedPlan>{};
  for (auto& plan : scheme_plans) {
    if (!*plan) {
      planned = pexa_core::err(std::move(*plan).error());
      break;
    }
    planned->push_back(std::move(*plan).value());
  }
  if (!planned) {
    if (const auto* fault = std::get_if<pexa_upload::engine::plan_refusal::Fault>(&planned.error()))
      scans->set_fault(fault_text(in.job, fault->why));
    co_return pexa_upload::not_ready_for(planned.error());
  }
  auto& confirmed = *planned;
  // Which schemes' plans share the first plan's paths (their own left empty); the others name theirs.
  std::vector<bool> shares_paths(confirmed.size(), false);
  std::vector<std::size_t> naming;
  for (std::size_t i = 1; i < places.size(); ++i) {
    if (places[i] == places.front())
      shares_paths[i] = true;
    else
      naming.push_back(i);
  }
  if (!naming.empty()) {
    std::function<bool()> name_own = [&] {
      for (const std::size_t i : naming) pexa_upload::engine::name_paths(confirmed[i], *plan_files->frames, places[i]);
      return true;
    };
    auto naming_paths = pexa_upload::on_executor(blocking, std::move(name_own));
    co_await std::move(naming_paths);
  }
  places.clear();
  // The queue files an upload under the studio the job's names were kept for: names kept by a
  // login that reaches several studios name none, and cannot be uploaded.
  if (!readiness.plan.studio) {
    scans->set_fault(fault_text(in.job, "the names name no studio"));
    co_return sheet::NotReady::of(W::Fault);
  }
  if (leaving.look())
    co_return leaving.answer_freeing(std::move(planned), std::move(readiness), std::move(ledger), std::move(record));

  Surveyed out;
  out.job = in.record;
  out.account = in.account;
  out.password_rows = password_rows;
  out.studio = readiness.plan.studio;
  // The record holds the first plan from here on (it reads nothing else of it), and the first
  // scheme's plan is read from there: moved, not copied.
  record->plan = std::move(confirmed.front());
  const auto plan_of = [&](std::size_t i) -> const pexa_upload::engine::ConfirmedPlan& {
    return i == 0 ? record->plan : confirmed[i];
  };
  // A scheme's paths: its plan's own, or the first plan's where it shares them.
  const auto paths_of = [&](std::size_t i) -> const std::map<std::string, std::filesystem::path>& {
    return shares_paths[i] ? plan_of(0).paths : plan_of(i).paths;
  };

  // The files, and the albums' photos. A plan's paths name each of its frames once, in name
  // order, and the schemes send much the same frames: each plan's are walked in order beside the
  // set, each found or placed where the one before it ended rather than searched for from the
  // set's top (a season's four plans name some 80,000 frames each). Only a plan naming a frame its
  // paths do not is gone through frame by frame.
  std::set<std::string> frames;
  for (std::size_t i = 0; i < confirmed.size(); ++i) {
    const auto& plan = plan_of(i);
    const auto& paths = paths_of(i);
    // The first plan's paths are in the set already where this plan shares them.
    auto at = frames.begin();
    if (!shares_paths[i])
      for (const auto& [frame, path] : paths) at = std::next(frames.insert(at, frame));
    if (paths.size() != plan.upload.frames.size())
      for (const auto& f : plan.upload.frames) frames.insert(f.frame);
  }
  const auto source_root = plan_of(0).folder;
  if (digests.empty()) {
    auto reading_file = pexa_upload::engine::read_kept_digests(blocking, in.scan_dir, source_root);
    digests = co_await std::move(reading_file);
    if (leaving.look())
      co_return leaving.answer_freeing(std::move(out), std::move(planned), std::move(readiness), std::move(ledger),
                                       std::move(record), std::move(frames));
  }
  // What the file (or the engine) held goes to the record, which counts the changes its read of
  // the files makes to them.
  std::uint64_t changes_before = 0;
  {
    std::lock_guard lock(record->kept_lock);
    record->kept = std::move(digests);
    changes_before = record->kept_changes;
  }
  // Neighbouring frames of a plan mostly share their album: a frame in the album of the frame before
  // it adds nothing.
  std::set<std::string> album_names;
  for (std::size_t i = 0; i < confirmed.size(); ++i) {
    const auto& plan = plan_of(i);
    album_names.insert(plan.upload.one_album);
    const std::string* last = nullptr;
    for (const auto& f : plan.upload.frames) {
      if (!f.album || (last && *last == *f.album)) continue;
      album_names.insert(*f.album);
      last = &*f.album;
    }
  }
  pexa_upload::engine::ProviderReadInput provider_input;
  provider_input.fresh = std::move(fresh);
  provider_input.cached = cached;
  provider_input.account = in.studio.value_or(0);
  provider_input.frames = frames;
  provider_input.plan_album_names = std::move(album_names);
  // The sheet's own parts (each scheme's plan as the sheet reads it, the names of the passwords
  // and the tiles) are made on the blocking pool while the platform and the files are read:
  // neither read waits for them, and the bar's first value comes with the reads.
  std::optional<pexa_core::Result<pexa_upload::engine::ProviderRead, Halt>> provider_reading;
  const std::string thumb_base = parts.thumb_base();
  auto reading_beside = pexa_upload::engine::bounded_each(2, 2, [&](std::size_t which) -> asio::awaitable<void> {
    if (which == 0) {
      auto reading_provider =
          pexa_upload::engine::read_provider(blocking, ctx, record, std::move(provider_input), hooks.progress);
      provider_reading = co_await std::move(reading_provider);
      co_return;
    }
    std::function<bool()> making = [&] {
      for (std::size_t i = 0; i < confirmed.size(); ++i)
        out.read.plans.push_back(pexa_provider::upload::confirmed_section(plan_of(i).upload));
      out.read.names = pexa_upload::album_rows(out.password_rows, readiness.plan.names);
      // The tiles are the sheet's to draw: a press prints its one scheme and draws nothing, and
      // at a season's size its 80,000 tile addresses would only be made to be freed.
      if (!in.scheme) out.read.tiles = pexa_upload::index_frames(in.job, out.read.plans, *readiness.plan.rows, thumb_base);
      // What each scheme's drawing takes from its plan alone, so that the sheet's printing, once
      // the files are read, has only the comparisons left to draw.
      out.read.parts.resize(out.read.plans.size());
      pexa_upload::side_by_side(out.read.plans.size(), [&](std::size_t i) {
        out.read.parts[i] = pexa_upload::scheme_parts(out.read.plans[i], out.read.names);
      });
      return true;
    };
    auto making_parts = pexa_upload::on_executor(blocking, std::move(making));
    co_await std::move(making_parts);
  });
  co_await std::move(reading_beside);
  auto provider_read = std::move(*provider_reading);
  // The digests go back to the driver's slot on every way out from here.
  const auto kept_back = [&] {
    std::lock_guard lock(record->kept_lock);
    digests = std::move(record->kept);
  };
  bool changed = false;
  {
    std::lock_guard lock(record->kept_lock);
    changed = record->kept_changes != changes_before;
  }
  // The pass over the files has ended, and what it found no longer changes: the refresh after it
  // and the digests write read the one map, neither copying it.
  auto passed = pexa_upload::engine::passed_files(*record);
  // The digests go back to the file when the read changed them or an earlier write is owed, and
  // only while no Refresh came in since the survey began: a Refresh's deletion stands. The write
  // takes the digests the read left, copied here, and runs beside the comparisons.
  auto& kept = uploads->survey_kept();
  const bool owed = (changed || kept.read_marked(in.job)) && kept.digests_generation(in.job) == in.digests_generation;
  DigestsWrite write;
  write.job = in.job;
  write.generation = in.digests_generation;
  if (owed) {
    write.scan_dir = in.scan_dir;
    write.source_root = source_root;
    write.frames = &frames;
    {
      std::lock_guard lock(record->kept_lock);
      write.now = record->kept;
    }
    write.found = passed;
    write.seen = record->seen;
  }
  if (!provider_read || pexa_upload::engine::clone_reading(*record) || leaving.look()) {
    if (owed) {
      auto writing = write_back(blocking, kept, hooks, std::move(write));
      co_await std::move(writing);
    }
    kept_back();
    if (!provider_read) co_return std::move(provider_read).error();
    if (auto held = pexa_upload::engine::clone_reading(*record)) co_return std::move(*held);
    co_return leaving.answer_freeing(std::move(out), std::move(planned), std::move(readiness), std::move(ledger),
                                     std::move(record), std::move(frames), std::move(passed), std::move(provider_read));
  }

  // Each scheme compared through its files' digests as the upload would weigh them: a copy the
  // catalog counts as the photo last sent stands for it.
  const auto& reading = *provider_read->reading;
  const auto by_name = pexa_upload::engine::album_ids_by_key(reading);
  // The files looked at once for every scheme: the schemes send the same frames, whose digests
  // the read above has just brought up to date. Then each scheme compared on the blocking pool,
  // side by side, against the ledger as it reads now, and its standing weighed on the same thread
  // from its own plan and comparison. The record still holds the first plan, as it was given it
  // before the files were read.
  std::map<std::string, std::optional<pexa_upload::engine::FileDigest>> refreshed;
  std::vector<std::optional<pexa_upload::SchemeStanding>> standings(confirmed.size());
  // The schemes' parts once the sheet is printed, freed with the rest of what the read made.
  std::vector<pexa_upload::SchemeParts> drawn_parts;
  auto beside = pexa_upload::engine::bounded_each(2, 2, [&](std::size_t which) -> asio::awaitable<void> {
    if (which == 0) {
      if (owed) {
        auto writing = write_back(blocking, kept, hooks, std::move(write));
        co_await std::move(writing);
      }
      co_return;
    }
    auto refreshing = pexa_upload::engine::refresh_passed(blocking, record, {frames.begin(), frames.end()}, passed);
    refreshed = co_await std::move(refreshing);
    if (leaving.look()) co_return;
    const pexa_store::upload_ledger::Record ledger_now = *record->reading.lock();
    auto comparing_all = pexa_upload::engine::bounded_each(
        confirmed.size(), static_cast<std::uint32_t>(confirmed.size()), [&](std::size_t i) -> asio::awaitable<void> {
          if (leaving.look()) co_return;
          // The refreshed digests hold every plan's frames, and the comparison looks up only its
          // own plan's; beside it, on the same thread, the plan's digests as its standing keeps them.
          std::function<pexa_upload::SchemeStanding()> weigh = [&, i] {
            if (leaving.look()) return pexa_upload::SchemeStanding{};
            const auto& confirmed_plan = plan_of(i);
            const auto& plan = confirmed_plan.upload;
            const auto& paths = paths_of(i);
            std::map<std::string, std::string> shas;
            if (paths.size() == plan.frames.size()) {
              // The plan's frames are its paths' names, in name order as the refreshed digests
              // are: the two are walked side by side instead of each frame searched for.
              auto it = refreshed.begin();
              for (const auto& [frame, path] : paths) {
                while (it != refreshed.end() && it->first < frame) ++it;
                if (it == refreshed.end()) break;
                if (it->first == frame && it->second) shas.emplace_hint(shas.end(), frame, it->second->sha256);
              }
            } else {
              for (const auto& f : plan.frames)
                if (auto it = refreshed.find(f.frame); it != refreshed.end() && it->second)
                  shas.emplace(f.frame, it->second->sha256);
            }
            auto comparison = pexa_upload::engine::compare_frames(pexa_upload::engine::CompareInput{
                plan.frames, plan.one_album, ledger_now, reading.everyone_albums, by_name, reading.album_photos,
                refreshed, &leaving.predicate()});
            // A comparison that let go part way is not weighed: the read answers the let-go.
            if (leaving.look()) return pexa_upload::SchemeStanding{};
            return scheme_standing(confirmed_plan, ledger, std::move(comparison), std::move(shas));
          };
          auto weighing = pexa_upload::on_executor(blocking, std::move(weigh));
          standings[i] = co_await std::move(weighing);
        });
    co_await std::move(comparing_all);
    if (leaving.look()) co_return;
    // Every scheme is weighed: the sheet is printed now, while the digests write may still run.
    // The answer waits for both.
    for (auto& standing : standings) out.read.standings.push_back(std::move(*standing));
    out.read.raws.assign(plan_of(0).upload.raws.begin(), plan_of(0).upload.raws.end());
    out.read.storage = reading.room;
    out.read.album_names = reading.album_names;
    out.read.selling = reading.job_status != 0;
    auto asking_ahead = queue_ahead(blocking, uploads, *in.account_handle, rules, in.job);
    const std::optional<pexa_upload::QueueAhead> ahead = co_await std::move(asking_ahead);
    std::function<bool()> printing = [&] {
      out.shown = pexa_upload::print_schemes(out.read, ahead);
      out.plan_digest = out.read.parts.front().digest;
      drawn_parts = std::move(out.read.parts);
      return true;
    };
    auto printed = pexa_upload::on_executor(blocking, std::move(printing));
    co_await std::move(printed);
  });
  co_await std::move(beside);
  if (leaving.look()) {
    kept_back();
    co_return leaving.answer_freeing(std::move(out), std::move(planned), std::move(readiness), std::move(ledger),
                                     std::move(refreshed), std::move(record), std::move(drawn_parts), std::move(frames),
                                     std::move(passed), std::move(provider_read));
  }
  kept_back();
  out.reading = provider_read->reading;
  out.freshness = provider_read->freshness;
  // A survey of every scheme keeps the plan of the scheme its sheet opens on, with what it was made
  // from, for the press that follows; the plan it replaces is let go beside.
  if (!in.scheme && out.shown.opens_on < confirmed.size()) {
    const std::size_t on = out.shown.opens_on;
    auto made = std::make_shared<pexa_upload::engine::PlanMade>();
    made->job = in.job;
    made->reading = std::move(readiness.plan);
    made->passwords = read_rows;
    made->scheme = schemes[on];
    made->orders = pexa_upload::engine::album_orders(ledger);
    made->catalog = plan_files->catalog;
    made->scan = plan_files->scan;
    // The press writes the plan it takes whole, its paths with it.
    if (shares_paths[on]) confirmed[on].paths = record->plan.paths;
    made->plan = std::move(on == 0 ? record->plan : confirmed[on]);
    if (auto replaced = uploads->survey_kept().keep_plan(in.job, std::move(made)))
      free_beside(blocking, std::move(replaced));
  }
  // The survey is done with its record's plan and with the reading it was made from: a press's
  // confirm takes them where it plans from the same.
  if (in.scheme) {
    auto made = std::make_shared<pexa_upload::engine::PlanMade>();
    made->job = in.job;
    made->reading = std::move(readiness.plan);
    made->passwords = read_rows;
    made->scheme = schemes.front();
    made->orders = pexa_upload::engine::album_orders(ledger);
    made->catalog = plan_files->catalog;
    made->scan = plan_files->scan;
    made->plan = std::move(record->plan);
    out.plan_made = std::move(made);
  }
  // What the read made goes with the answer, for its taker to free once done with it.
  using Made = std::tuple<std::vector<pexa_upload::engine::ConfirmedPlan>, pexa_upload::engine::UploadReading,
                          decltype(ledger), decltype(refreshed), decltype(record), decltype(drawn_parts),
                          decltype(frames), decltype(passed), std::shared_ptr<const pexa_upload::engine::PlanFiles>>;
  out.made = std::make_shared<Made>(std::move(confirmed), std::move(readiness), std::move(ledger), std::move(refreshed),
                                    std::move(record), std::move(drawn_parts), std::move(frames), std::move(passed),
                                    std::shared_ptr<const pexa_upload::engine::PlanFiles>(plan_files));
  co_return out;
}

}  // namespace

asio::awaitable<SurveyRun> survey(SurveyParts parts, std::int64_t job, std::optional<std::vector<std::string>> scheme,
                                  SurveyFreshness fresh, bool asked, SurveyHooks hooks) {
  auto scans = parts.scans();
  auto signing = parts.signing();
  auto asking_who = signed_in_now(parts);
  std::optional<pexa_session::account::AccountHandle> account = co_await std::move(asking_who);
  if (!account) co_return sheet::NotReady::of(W::NoLogin);
  auto key = parts.roster_key();
  if (!key) {
    sheet::NotReady unread = sheet::NotReady::of(W::Unread);
    unread.refusal = pexa_commit::CommitRefusal::of(pexa_commit::CommitRefusal::Kind::NoKey);
    co_return unread;
  }
  if (auto holder = scans->holder();
      holder && holder->job == job && holder->purpose != pexa_scan::Purpose::Upload) {
    sheet::NotReady held = sheet::NotReady::of(W::SlotHeld);
    held.by = pexa_scan::slot_holder(*holder, job);
    co_return held;
  }
  std::optional<pexa_core::domain::Job> record = parts.job_record(job);
  if (!record) {
    scans->set_fault(fault_text(job, "not in the job list"));
    co_return sheet::NotReady::of(W::Fault);
  }
  auto reading_journals = parts.device_journals(job);
  pexa_scan::DeviceJournals journals = co_await std::move(reading_journals);

  auto uploads = parts.uploads();
  if (!uploads) co_return sheet::NotReady::of(W::Fault);
  auto& kept = uploads->survey_kept();
  const std::int64_t start_ms = monotonic_ms();
  const auto scan_dir = parts.scan_dir(*account, job);
  if (fresh == SurveyFreshness::Refresh) {
    auto refreshing = pexa_upload::engine::refresh_job(parts.blocking, kept, scan_dir, job);
    co_await std::move(refreshing);
  }
  const std::uint64_t reading_generation = kept.reading_generation(job);
  const std::uint64_t digests_generation = kept.digests_generation(job);

  auto engine_signing = std::make_shared<pexa_upload::engine::EngineSigning>(signing, parts.blocking);
  auto login = pexa_upload::engine::EngineLogin::fresh_login(*engine_signing, account->text());
  auto bearer = engine_signing->bearer();
  if (!login || !bearer || bearer->login != account->text()) co_return sheet::NotReady::of(W::SignedOut);

  ReadInput in;
  in.job = job;
  in.account_handle = *account;
  in.key = *key;
  in.scan_dir = scan_dir;
  if (auto held = signing->studios(); held && !held->second.empty()) in.studio = held->second.front();
  in.record = *record;
  in.account = account->text();
  in.token = bearer->token;
  in.login = login;
  in.signing = engine_signing;
  in.reading_ms = start_ms;
  if (fresh != SurveyFreshness::Refresh) in.kept = kept.kept_reading(job, in.account, in.token, fresh, start_ms);
  if (in.kept) {
    in.reading_ms = in.kept->at_ms;
    std::set<std::int64_t> ids;
    for (const auto& [id, name] : in.kept->reading->albums) ids.insert(id);
    in.ids = std::move(ids);
  }
  in.journals = std::move(journals);
  in.scheme = std::move(scheme);
  in.fresh = fresh;
  in.asked = asked;
  in.digests_generation = digests_generation;

  const std::uint64_t changes = uploads->generation();
  pexa_upload::engine::KeptDigests digests = kept.take_digests(job);
  const std::string token = in.token;
  const std::int64_t reading_ms = in.reading_ms;
  std::optional<std::set<std::int64_t>> ids = in.ids;
  auto reading = survey_read(parts, std::move(in), hooks, digests);
  ReadAnswer answer = co_await std::move(reading);
  (void)kept.put_digests(job, digests_generation, std::move(digests));

  if (auto* not_ready = std::get_if<sheet::NotReady>(&answer)) {
    if (not_ready->why == W::WithoutAPassword) kept.forget_reading(job);
    co_return std::move(*not_ready);
  }
  if (auto* halt = std::get_if<Halt>(&answer)) {
    if (std::holds_alternative<Halt::StopAsked>(halt->arm)) co_return sheet::Stopped{};
    kept.forget_reading(job);
    sheet::NotReady not_ready = sheet::not_ready_for(*halt);
    if (not_ready.why == W::Fault || not_ready.why == W::NotKept)
      scans->set_fault(fault_text(job, "the survey stopped: " + halt_text(*halt)));
    co_return not_ready;
  }
  Surveyed& surveyed = std::get<Surveyed>(answer);
  if (fresh == SurveyFreshness::KeptAnyAge)
    surveyed.hand_over = ReadingHandOver{std::move(ids), account->text(), token, start_ms, reading_ms, surveyed.reading,
                                         changes};
  namespace rf = pexa_upload::engine::reading_freshness;
  std::optional<std::int64_t> keep_at;
  if (std::holds_alternative<rf::Fresh>(surveyed.freshness)) keep_at = start_ms;
  if (const auto* since = std::get_if<rf::Since>(&surveyed.freshness)) keep_at = since->at_ms;
  if (keep_at)
    (void)kept.keep_reading(job, reading_generation,
                            pexa_upload::engine::KeptReading{account->text(), token, *keep_at, surveyed.reading});
  co_return std::move(surveyed);
}

pexa_upload::SchemeStanding scheme_standing(const engine::ConfirmedPlan& confirmed,
                                            const pexa_upload::ledger::Record& ledger, engine::Comparison comparison,
                                            std::map<std::string, std::string> digests) {
  namespace ps = pexa_upload::engine::photo_state;
  const auto& plan = confirmed.upload;
  pexa_upload::SchemeStanding out;
  out.followed = engine::followed_elsewhere(confirmed, comparison);
  out.albums = std::move(comparison.albums);
  out.fields = pexa_provider::upload::scheme_fields(plan);
  out.states = std::move(comparison.frames);
  for (const auto& [frame, state] : out.states) {
    out.bytes += pexa_upload::engine::bytes_of(state);
    if (!std::holds_alternative<ps::Here>(state) && !std::holds_alternative<ps::ElsewhereLeft>(state)) ++out.changes;
  }
  // The plan's frames, gathered only once the ledger holds a photo on the platform for a frame.
  std::optional<std::set<std::string>> delivered;
  for (const auto& [frame, state] : ledger.frame_states) {
    if (!state.copy) continue;
    if (!delivered) {
      delivered.emplace();
      for (const auto& f : plan.frames) delivered->insert(f.frame);
    }
    if (!delivered->contains(frame) && !pexa_store::upload_ledger::has_open_fix(ledger, frame)) ++out.changes;
  }
  out.digests = std::move(digests);
  return out;
}

std::optional<sheet::NotReady> readiness_refusal(const pexa_upload::engine::UploadReading& reading) {
  if (const auto* refused = reading.reading.refused()) {
    if (refused->kind == pexa_commit::CommitRefusal::Kind::NoLogin) return sheet::NotReady::of(W::NoLogin);
    auto unread = sheet::NotReady::of(W::Unread);
    unread.refusal = *refused;
    return unread;
  }
  const auto* read = reading.reading.read();
  if (!read) return sheet::NotReady::of(W::Fault);
  if (!read->blockers.empty()) {
    auto blocked = sheet::NotReady::of(W::Blocked);
    blocked.blockers = read->blockers;
    return blocked;
  }
  return std::nullopt;
}

sheet::Surveying surveying_of(SurveyRun run, asio::any_io_executor freeing) {
  if (auto* s = std::get_if<Surveyed>(&run)) {
    sheet::Surveying shown = std::move(s->shown);
    free_beside(std::move(freeing), std::move(run));
    return shown;
  }
  if (auto* n = std::get_if<sheet::NotReady>(&run)) return std::move(*n);
  return sheet::Stopped{};
}

}  // namespace pexa_upload::board
