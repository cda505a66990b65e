#include "desktop/scan/commands.hpp"

#include <future>

#include "desktop/slot.hpp"
#include "desktop/ledgers.hpp"
#include "desktop/photos/sheet.hpp"
#include "desktop/rosters.hpp"
#include "desktop/scan/watch.hpp"
#include "desktop/subjects/subjects.hpp"
#include "jobs/scan_codes.hpp"
#include "photo/image_key.hpp"
#include "platform/clock.hpp"
#include "scan/bind.hpp"
#include "scan/catalog.hpp"
#include "scan/journals.hpp"
#include "scan/pass_instants.hpp"
#include "store/peers/peer_journals.hpp"

namespace pexa_desktop::scan_cmd {

namespace fs = std::filesystem;
using pexa_scan::Purpose;
using pexa_scan::ScanRefusal;
using pexa_scan::Scanned;
using pexa_store::scan::ScanFile;
using Left = pexa_upload::ledger::UploadLeftDto;

namespace {

Scanned refused(ScanRefusal::Why why) { return Scanned{ScanRefusal{why, {}}}; }

Seams seams_of(const App& app) {
  auto s = app.state().get<Seams>();
  return s ? *s : Seams{};
}

// The signed-in account and its scans folder, looked up on the blocking pool.
struct Login {
  roster::AccountHandle account;
  fs::path scans;    // the login's folder under "Scans"
  fs::path rosters;  // the data folder "Rosters"
  fs::path journals; // the data folder "Journals"
};

Task<std::optional<Login>> signed_in(const App& app) {
  auto rosters = roster::rosters_state(app);
  auto signing = app.state().get<roster::SigningIn>();
  std::function<std::optional<Login>()> ask = [rosters, signing]() -> std::optional<Login> {
    if (!rosters || !signing) return std::nullopt;
    auto account = roster::signed_in_account(*signing);
    if (!account) return std::nullopt;
    const DataFolders folders = rosters->folders();
    return Login{*account, roster::account_folder(folders.scans, *account), folders.rosters, folders.journals};
  };
  std::optional<Login> login = co_await app.runtime().blocking(std::move(ask));
  co_return login;
}

// The uploads board reads the job's upload record again; only while somebody is signed in.
Task<void> board_notice(const App& app, std::int64_t job) {
  std::optional<Login> login = co_await signed_in(app);
  if (!login) co_return;
  roster::mark_job_changed(app, job);
  const Seams seams = seams_of(app);
  if (seams.board_notice) seams.board_notice(job);
}

asio::awaitable<void> wait_for_slot(const App& app, const pexa_scan::Scans& scans) {
  (void)co_await scans.wait_for_slot(folders::slot_clock(app));
}

// The job's device journals and codes, which the run needs only once the files are found: read
// beside its first steps.
pexa_scan::ReadBeside gather(const App& app, const Login& login, std::int64_t job) {
  pexa_scan::DeviceJournals journals;
  // What header codes are read with and resolved against.
  pexa_scan::tag::TagContext tags;
  const auto device = subjects::sources_of(app).device_id();
  std::optional<fs::path> root;
  if (device) root = login.journals / *device;
  journals = pexa_scan::read_journals(root, job, pexa_store::list_peer_journals,
                                      device ? photos::own_binder(app, job, *device) : std::nullopt);
  auto codes = pexa_jobs::roster::scan_codes(login.rosters, login.account, job,
                                             roster::job_code_reader(app, login.rosters, login.account, job));
  tags.prefix = std::move(codes.prefix);
  if (codes.codes) tags.codes = std::make_shared<const pexa_core::CodeIndex>(std::move(*codes.codes));
  std::optional<pexa_core::photo::Against> against;
  if (tags.codes) against = pexa_scan::tag::against_of(tags.codes->against);
  return {std::move(against), pexa_scan::pass_instants(journals), std::move(tags)};
}

}  // namespace

std::string body_failed(std::string_view what) { return "the scan stopped without answering: " + std::string(what); }

Task<Scanned> scan(const Invoke& ctx, dto::JobKey job, Channel<pexa_scan::ScanStep> progress) {
  App& app = ctx.app;
  std::optional<Login> login = co_await signed_in(app);
  if (!login) co_return refused(ScanRefusal::Why::NoLogin);
  auto scans = folders::scans_state(app);
  const Login who = *login;
  std::optional<std::int64_t> start_ms;
  if (auto now = pexa_platform::wall_clock_ms(); now && *now >= 0) start_ms = *now;

  co_await wait_for_slot(app, *scans);
  auto taken = scans->hold(job.id, Purpose::Scan);
  if (!taken) {
    co_await board_notice(app, job.id);
    co_return refused(ScanRefusal::Why::AScanIsRunning);
  }
  pexa_scan::Scans::Hold hold = std::move(taken).value();

  const fs::path scan_dir = pexa_scan::sources::scan_directory(who.scans, job.id);
  const Seams seams = seams_of(app);
  auto fault = std::make_shared<pexa_scan::FaultNote>();
  auto stop = hold.stop();
  auto warned = hold.warned();
  auto reader = scan_cmd::reader_of(app, *scans);
  auto ledgers = job_ledgers(app);
  const std::string url_base = ctx.app.shell().scheme_base(pexa_photo::THUMB_SCHEME);
  std::function<Scanned()> body = [&app, who, scan_dir, start_ms, fault, stop, warned, reader, ledgers, seams, progress,
                                   url_base, id = job.id]() -> Scanned {
    auto record = pexa_store::scan::read_scan_file(scan_dir);
    if (!record) return refused(ScanRefusal::Why::NoFolder);
    // The catalog read for its folders is the one the run's refresh starts from: read once.
    auto catalog = pexa_scan::sources::catalog_or_fresh(scan_dir, *record);
    // A list of folders that will not read is no drive to put back: its reader's words are kept.
    if (!catalog) return Scanned::kept_fault(std::move(catalog).error());
    if (catalog->roots.empty()) return refused(ScanRefusal::Why::FolderNotThere);
    if (!reader) return Scanned::kept_fault("no photo reader");
    // Read on a thread of its own while the run holds the last scan aside and walks the folders;
    // waited for where the run asks, or where the body ends.
    auto reading = std::async(std::launch::async, [&app, &who, id] { return gather(app, who, id); });
    pexa_scan::RunInputs in{.scan_dir = scan_dir,
                            .reader = *reader,
                            .stop = *stop,
                            .warned = *warned,
                            .progress = [progress](pexa_scan::ScanStep step) { progress.send(step); },
                            .fault = *fault,
                            .header_check = {},
                            .start_ms = start_ms.value_or(0),
                            .job = id,
                            .ledgers = ledgers,
                            .url_base = url_base,
                            .beside = [&reading] { return reading.get(); }};
    return seams.run ? seams.run(in, *record) : pexa_scan::run(in, *record, std::move(catalog).value());
  };
  Scanned outcome = refused(ScanRefusal::Why::CouldNotBeKept);
  std::optional<std::string> failed;
  try {
    outcome = co_await app.runtime().blocking(std::move(body));
  } catch (const std::exception& e) {
    failed = body_failed(e.what());
  } catch (...) {
    failed = body_failed("an unknown failure");
  }
  if (failed) {
    outcome = Scanned::kept_fault(*failed);
    scans->set_fault(*failed);
  } else {
    if (auto note = fault->text()) scans->set_fault(*note);
    if (const auto* r = std::get_if<ScanRefusal>(&outcome.arm); r && r->why == ScanRefusal::Why::CouldNotBeKept)
      scans->set_fault(r->text);
  }
  hold.release();
  co_await board_notice(app, job.id);
  co_return outcome;
}

Paused pause_scan(const Invoke& ctx, dto::JobKey job) {
  auto scans = folders::scans_state(ctx.app);
  return Paused{scans->ask(job.id, pexa_scan::kPause, {})};
}

namespace {

using pexa_scan::cancel::UploadHold;
using pexa_scan::cancel::Verdict;
using CA = Canceling::Arm;

Canceling of(CA arm) { return Canceling{arm, {}}; }

// An upload's hold, worded for the page; an unreadable record is also the last scan fault.
Canceling held_by_upload(const Verdict& v, pexa_scan::Scans& scans) {
  switch (v.hold) {
    case UploadHold::InProgress: return of(CA::AnUploadIsInProgress);
    case UploadHold::WillNotRead:
      scans.set_fault(std::string(pexa_scan::sources::kUploadRecordFault));
      return of(CA::TheUploadRecordWillNotRead);
    case UploadHold::LeftWork:
      return Canceling{CA::TheUploadLeftWork, Left::of(pexa_upload::ledger::Left{v.left.to_fix, v.left.failed})};
    case UploadHold::None: break;
  }
  return of(CA::Unchanged);
}

Canceling worded(const Verdict& v, pexa_scan::Scans& scans) {
  switch (v.arm) {
    case Verdict::Arm::Go: return of(CA::Asked);
    case Verdict::Arm::Canceled: return of(CA::Canceled);
    case Verdict::Arm::CanceledAndKept: return of(CA::CanceledAndKept);
    case Verdict::Arm::NotScanning: return of(CA::NotScanning);
    case Verdict::Arm::PhotosStillCarryCodes: return of(CA::PhotosStillCarryCodes);
    case Verdict::Arm::OnlyContinues: return of(CA::OnlyContinues);
    case Verdict::Arm::CouldNotGoBack: return of(CA::CouldNotGoBack);
    case Verdict::Arm::CouldNotBeRemoved: return of(CA::CouldNotBeRemoved);
    case Verdict::Arm::UploadHeld: return held_by_upload(v, scans);
  }
  return of(CA::Unchanged);
}

// A file step of the cancel on the blocking pool; none where the task failed.
Task<std::optional<Verdict>> on_pool(const App& app, std::function<Verdict()> step) {
  std::optional<Verdict> verdict = co_await app.runtime().attempt(std::move(step));
  co_return verdict;
}

// The stopped path: the slot for the job's folder, then the ending now.
Task<Canceling> end_stopped(const App& app, pexa_scan::Scans& scans, const fs::path& scan_dir, std::int64_t job,
                            pexa_scan::ledgers::Asked asked) {
  co_await wait_for_slot(app, scans);
  auto taken = scans.hold(job, Purpose::Bind);
  if (!taken) co_return of(CA::NotScanning);
  pexa_scan::Scans::Hold hold = std::move(taken).value();
  auto ledgers = job_ledgers(app);
  std::function<Verdict()> step = [scan_dir, asked, ledgers] { return pexa_scan::cancel::end_stopped(scan_dir, asked, ledgers); };
  std::optional<Verdict> verdict = co_await on_pool(app, std::move(step));
  Canceling answer = verdict ? worded(*verdict, scans) : of(CA::CouldNotBeRemoved);
  if (verdict && verdict->fault) scans.set_fault(*verdict->fault);
  hold.release();
  co_return answer;
}

}  // namespace

Task<Canceling> cancel_scan(const Invoke& ctx, dto::JobKey job, std::optional<Left> warned) {
  App& app = ctx.app;
  std::optional<Login> login = co_await signed_in(app);
  if (!login) co_return of(CA::NotScanning);
  auto scans = folders::scans_state(app);
  const pexa_scan::ledgers::Asked asked{warned ? warned->to_fix : 0u, warned ? warned->failed : 0u};
  const fs::path scan_dir = pexa_scan::sources::scan_directory(login->scans, job.id);
  const auto holder = scans->holder();
  Canceling answer = of(CA::NotScanning);
  bool stopped = true;
  if (holder && holder->purpose == Purpose::Scan) {
    stopped = false;
    if (holder->job != job.id) {
      answer = of(CA::AnotherJobs);
    } else {
      auto ledgers = job_ledgers(app);
      std::function<Verdict()> step = [scan_dir, asked, ledgers] { return pexa_scan::cancel::check_running(scan_dir, asked, ledgers); };
      std::optional<Verdict> verdict = co_await on_pool(app, std::move(step));
      if (!verdict) answer = of(CA::Unchanged);
      else if (verdict->arm != Verdict::Arm::Go) answer = worded(*verdict, *scans);
      else {
        const pexa_scan::AskAnswer asked_now = scans->ask(job.id, pexa_scan::kCancel, asked);
        if (asked_now == pexa_scan::AskAnswer::Asked) answer = of(CA::Asked);
        else if (asked_now == pexa_scan::AskAnswer::AnotherJobs) answer = of(CA::AnotherJobs);
        else stopped = true;  // the scan ended meanwhile
      }
    }
  }
  if (stopped) answer = co_await end_stopped(app, *scans, scan_dir, job.id, asked);
  co_await board_notice(app, job.id);
  co_return answer;
}

}  // namespace pexa_desktop::scan_cmd
