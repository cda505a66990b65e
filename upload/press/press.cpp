#include "upload/press/press.hpp"

#include "core/album.hpp"
#include "provider/provider.hpp"
#include "provider/upload.hpp"
#include "upload/sheet/plan.hpp"
#include "upload/run/job_run.hpp"
#include "upload/survey/names_for_plan.hpp"
#include "upload/press/press_steps.hpp"
#include "upload/sheet/sheet_print.hpp"
#include "upload/survey/steps.hpp"
#include "upload/tasks/free_beside.hpp"

namespace pexa_upload::board {

namespace {

using W = sheet::NotReady::Why;

sheet::NotReady fault() { return sheet::NotReady::of(W::Fault); }

// Why the confirm step gave up: the reason the page is told, and the words kept as the scan
// fault where there are any.
struct ConfirmFault {
  sheet::NotReady answer;
  std::optional<std::string> words;
};

// What the confirm step hands on: the plan with its press, the job's studio, and the queue lock,
// held from before the press line until the job stands in the queue.
struct Confirmed {
  engine::ConfirmedPlan plan;
  std::optional<std::int64_t> studio;
  pexa_upload::Permits queue_lock{};  // handed in once the confirm step has answered
};
using ConfirmAnswer = std::variant<Confirmed, ConfirmFault>;

// The survey's answer, with what its read made, held for the press's length and handed to the
// blocking pool to be freed on every way out but a queued one: the press's steps and its answer
// never wait for it, and the freeing does not run beside the confirm's own read of the job. A
// queued press leaves it to its run, which lets it go once its first photo is on its way.
struct SurveyHeld {
  asio::any_io_executor freeing;
  SurveyRun run;
  SurveyHeld(asio::any_io_executor ex, SurveyRun r) : freeing(std::move(ex)), run(std::move(r)) {}
  SurveyHeld(const SurveyHeld&) = delete;
  SurveyHeld& operator=(const SurveyHeld&) = delete;
  ~SurveyHeld() { free_beside(freeing, std::move(run)); }
  // Taken out whole; what stays is freed as before.
  std::shared_ptr<void> take() { return std::make_shared<SurveyRun>(std::move(run)); }
};

// What the blocking part of the confirm works from.
struct Recording {
  std::int64_t job = 0;
  std::shared_ptr<pexa_scan::Scans> scans;
  std::shared_ptr<pexa_upload::ledger::UploadLedger> ledger;
  pexa_upload::engine::PlanReading reading;
  pexa_provider::PasswordsRead passwords;
  pexa_core::album::AlbumScheme scheme;
  std::string digest;
  std::int64_t at_ms = 0;
  std::shared_ptr<engine::PlanMade> made;  // the survey's plan, taken where this planning is handed the same
};

// Under the scan directories' write lock: the ledger read, the plan built and checked against the
// digest the sheet was printed from, and the press recorded.
ConfirmAnswer record_under_lock(const Recording& r) {
  auto writes = r.scans->lock_writes();
  // The plan is built from the ledger's record where the read keeps it, not from a copy: at a
  // day's size the record holds every frame the job ever sent.
  using Planned = std::variant<engine::ConfirmedPlan, ConfirmFault>;
  auto planning = r.ledger->read_with([&r](const pexa_store::upload_ledger::Record& record) -> Planned {
    auto plan = engine::plan_again(r.made.get(), r.job, r.reading, r.passwords, r.scheme, record);
    if (!plan) return ConfirmFault{pexa_upload::not_ready_for(plan.error()), std::nullopt};
    return std::move(plan).value();
  });
  if (!planning) return ConfirmFault{fault(), planning.error().message()};
  if (auto* refused = std::get_if<ConfirmFault>(&*planning)) return std::move(*refused);
  auto plan = std::get_if<engine::ConfirmedPlan>(&*planning);
  const auto names = pexa_upload::album_rows(r.passwords.rows, r.reading.names);
  if (engine::plan_digest(plan->upload, names) != r.digest)
    return ConfirmFault{sheet::NotReady::of(W::Changed), std::nullopt};
  const auto rows = engine::press_rows(plan->upload.frames, r.reading.sizes, r.passwords.rows);
  auto press = engine::record_press(*r.ledger, plan->upload.frames.size(), rows, r.at_ms);
  if (!press) return ConfirmFault{sheet::NotReady::of(W::NotKept), press.error()};
  plan->press = *press;
  return Confirmed{std::move(*plan), r.reading.studio};
}

// The confirm step: the slot (waited for only while a re-tag or an upload holds it), the job's
// readiness, then the recording on one blocking thread.
asio::awaitable<ConfirmAnswer> confirm(const PressParts& parts, Recording r,
                                       pexa_session::account::AccountHandle account) {
  // Named locals: GCC 12 can destroy a temporary of a co_await expression twice.
  pexa_scan::SlotClock clock = parts.slot_clock();
  auto waiting = r.scans->wait_for_slot(std::move(clock));
  (void)co_await std::move(waiting);
  auto hold = r.scans->hold(r.job, pexa_scan::Purpose::Codes);
  if (!hold) {
    auto held = sheet::NotReady::of(W::SlotHeld);
    held.by = pexa_scan::slot_holder(hold.error(), r.job);
    co_return ConfirmFault{std::move(held), std::nullopt};
  }
  // A hide that found the slot free just before it was taken may still be writing: the write lock,
  // taken and let go, waits it out, and every later hide finds the slot held. Only then is the job
  // read, so that the plan never misses a photo hidden before the press.
  std::function<bool()> barrier = [scans = r.scans] {
    auto writes = scans->lock_writes();
    return true;
  };
  auto settling = engine::run_step(parts.blocking, std::move(barrier));
  std::optional<bool> settled = co_await std::move(settling);
  if (!settled) co_return ConfirmFault{fault(), std::nullopt};
  asio::awaitable<engine::UploadReading> reading_task = parts.reads.readiness(r.job, std::move(account));
  engine::UploadReading reading = co_await std::move(reading_task);
  if (auto refused = readiness_refusal(reading)) co_return ConfirmFault{std::move(*refused), std::nullopt};
  r.reading = std::move(reading.plan);
  // The uploads reading takes the queue lock for its read of the queue: it never sees the job
  // pressed in its ledger but not yet in the queue, which it would draw as left off the queue.
  auto locking = parts.presses->queue_lock().acquire();
  pexa_upload::Permits queue_lock = co_await std::move(locking);
  const std::int64_t job = r.job;
  std::function<ConfirmAnswer()> work = [r = std::move(r)] { return record_under_lock(r); };
  auto recorded = engine::run_step(parts.blocking, std::move(work));
  std::optional<ConfirmAnswer> answer = co_await std::move(recorded);
  hold->release();
  if (!answer) {
    co_return ConfirmFault{sheet::NotReady::of(W::NotKept),
                           engine::press_fault(job, "the press could not be recorded")};
  }
  if (auto* done = std::get_if<Confirmed>(&*answer)) done->queue_lock = std::move(queue_lock);
  co_return std::move(*answer);
}

// The job's readiness read as the commit reads it.
asio::awaitable<engine::UploadReading> readiness_through(SurveyParts parts, std::int64_t job,
                                                         pexa_session::account::AccountHandle account) {
  auto key = parts.roster_key();
  if (!key) {
    const auto no_key = pexa_commit::CommitRefusal::of(pexa_commit::CommitRefusal::Kind::NoKey);
    co_return engine::UploadReading{pexa_commit::Reading{no_key}, {}};
  }
  asio::awaitable<pexa_scan::DeviceJournals> journals_task = parts.device_journals(job);
  pexa_scan::DeviceJournals journals = co_await std::move(journals_task);
  asio::awaitable<engine::UploadReading> read = parts.readiness(std::move(account), *key, job, std::move(journals));
  engine::UploadReading reading = co_await std::move(read);
  co_return reading;
}

// The survey of the one pressed scheme.
asio::awaitable<SurveyRun> survey_through(SurveyParts parts, std::int64_t job, std::vector<std::string> fields) {
  auto scans = parts.scans();
  SurveyHooks hooks;
  hooks.progress = [](std::uint32_t, std::uint32_t) {};
  hooks.slot = [scans, job]() -> std::optional<pexa_scan::Scans::Hold> {
    auto hold = scans->hold(job, pexa_scan::Purpose::Upload);
    if (!hold) return std::nullopt;
    return std::move(hold).value();
  };
  asio::awaitable<SurveyRun> surveying = survey(std::move(parts), job, std::move(fields),
                                                engine::SurveyFreshness::KeptAnyAge, true, std::move(hooks));
  SurveyRun run = co_await std::move(surveying);
  co_return run;
}

}  // namespace

PressReads press_reads(SurveyParts parts) {
  PressReads reads;
  reads.survey = [parts](std::int64_t job, std::vector<std::string> fields) {
    return survey_through(parts, job, std::move(fields));
  };
  reads.readiness = [parts](std::int64_t job, pexa_session::account::AccountHandle account) {
    return readiness_through(parts, job, std::move(account));
  };
  return reads;
}

asio::awaitable<sheet::UploadPressed> press(PressParts parts, std::int64_t job, std::vector<std::string> fields,
                                            std::string seen) {
  auto scans = parts.scans;
  auto uploads = parts.uploads;
  if (!uploads) co_return fault();

  // Only a scheme the platform offers can be pressed; no fields press the one album.
  const auto scheme = engine::pressed_scheme(fields);
  if (std::holds_alternative<engine::NotOffered>(scheme)) {
    scans->set_fault(engine::no_scheme_fault(job, fields));
    co_return fault();
  }

  asio::awaitable<SurveyRun> surveying = parts.reads.survey(job, fields);
  SurveyRun run = co_await std::move(surveying);
  SurveyHeld held(parts.blocking, std::move(run));
  if (auto* not_ready = std::get_if<sheet::NotReady>(&held.run)) co_return std::move(*not_ready);
  auto* surveyed = std::get_if<Surveyed>(&held.run);
  if (!surveyed) co_return fault();
  const auto& schemes = surveyed->shown.schemes;
  if (schemes.empty() || schemes.front().print != seen || surveyed->read.plans.empty())
    co_return sheet::NotReady::of(W::Changed);
  const auto login = pexa_session::account::AccountHandle::parse(surveyed->account);
  if (!login) co_return fault();

  Recording recording;
  recording.job = job;
  recording.scans = scans;
  recording.ledger = uploads->ledger_for(engine::job_folder(uploads->scans_folder(), *login, job));
  recording.passwords = pexa_provider::PasswordsRead{surveyed->password_rows, job};
  if (const auto* named = std::get_if<pexa_core::album::AlbumScheme>(&scheme)) recording.scheme = *named;
  // The digest the survey's print of the pressed scheme was made of: the plan and the names here.
  recording.digest = std::move(surveyed->plan_digest);
  recording.at_ms = engine::now_ms();
  // Shared, not moved: what the plan was made from is freed with the rest of the survey's reading.
  recording.made = surveyed->plan_made;
  auto ledger = recording.ledger;
  asio::awaitable<ConfirmAnswer> confirming = confirm(parts, std::move(recording), *login);
  ConfirmAnswer confirmed = co_await std::move(confirming);
  if (auto* refused = std::get_if<ConfirmFault>(&confirmed)) {
    if (refused->words) scans->set_fault(*refused->words);
    co_return std::move(refused->answer);
  }
  auto& done = std::get<Confirmed>(confirmed);
  const std::uint32_t press_number = done.plan.press.value_or(0);
  const std::int64_t queued_at_ms = engine::now_ms();

  engine::PressFiles files{uploads->scans_folder(), *login, job, std::move(done.plan),
                           done.studio.value_or(surveyed->studio.value_or(0)), queued_at_ms};
  auto state = parts.presses;
  std::optional<PressHandOver> hand_over;
  if (surveyed->hand_over) hand_over = PressHandOver{press_number, std::move(*surveyed->hand_over), queued_at_ms};
  const auto checked = [state, job, press_number, hand_over = std::move(hand_over)]() mutable {
    state->stopped().forget_from(job, press_number);
    state->hand_over(job, std::move(hand_over));
  };
  {
    pexa_upload::Permits queue_lock = std::move(done.queue_lock);
    std::function<engine::HandOver()> work = [ledger, files = std::move(files), press_number, queued_at_ms,
                                              checked = std::move(checked)]() mutable {
      return engine::hand_to_queue(*ledger, std::move(files), press_number, queued_at_ms, std::move(checked));
    };
    auto handing = engine::run_step(parts.blocking, std::move(work));
    std::optional<engine::HandOver> handed = co_await std::move(handing);
    if (!handed) {
      scans->set_fault(engine::press_fault(job, "the plan and the queue could not be kept"));
      co_return sheet::NotReady::of(W::NotKept);
    }
    if (handed->outcome != engine::Handed::Queued) {
      scans->set_fault(handed->words);
      co_return handed->outcome == engine::Handed::NotKept ? sheet::NotReady::of(W::NotKept) : fault();
    }
  }
  // Kept for the run before the queue is started: the run takes it as it begins.
  if (std::shared_ptr<void> replaced = state->keep_for_run(job, press_number, held.take()))
    free_beside(parts.blocking, std::move(replaced));
  if (parts.kick) parts.kick();
  co_return sheet::Queued{press_number};
}

}  // namespace pexa_upload::board
