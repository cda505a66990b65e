#include "upload/run/runner.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "upload/requests/engine_signing.hpp"
#include "scan/bind.hpp"
#include "upload/tasks/free_beside.hpp"
#include "upload/tasks/guarded.hpp"
#include "upload/survey/provider_reading.hpp"

namespace pexa_upload::board {

namespace fs = std::filesystem;

namespace {

std::chrono::steady_clock::time_point instant_of(std::int64_t monotonic_ms) {
  return std::chrono::steady_clock::time_point(std::chrono::milliseconds(monotonic_ms));
}

// The survey's reading the press of this run handed over, taken out of the press state when it
// was made for this press, kept only when made under the same login and token.
std::optional<engine::CarriedReading> carried_for(PressState& presses, std::int64_t job,
                                                  const std::optional<std::uint32_t>& press, const std::string& login,
                                                  const std::string& token) {
  auto handed = presses.hand_over_of(job);
  if (!handed || !press || handed->press != *press) return std::nullopt;
  presses.hand_over(job, std::nullopt);
  const ReadingHandOver& over = handed->reading;
  if (over.account != login || over.token != token || !over.reading) return std::nullopt;
  engine::CarriedReading carried;
  carried.press = handed->press;
  carried.login = over.account;
  carried.token = over.token;
  carried.read_at = instant_of(over.reading_ms);
  carried.began_at = instant_of(over.began_ms);
  carried.generation = over.changes;
  carried.quota = over.reading->room;
  // The survey listed the albums and their photos with the rest of its reading.
  carried.albums_read_at = carried.read_at;
  carried.album_ids_by_key = engine::album_ids_by_key(*over.reading);
  for (const auto& [id, name] : over.reading->albums)
    carried.albums.emplace(id, pexa_provider::AlbumRow{id, name, over.reading->everyone_albums.contains(id)});
  carried.album_photos = over.reading->album_photos;
  return carried;
}

// What a press kept for its run, let go once.
class KeptForRun {
 public:
  KeptForRun(asio::any_io_executor freeing, std::shared_ptr<void> held) : freeing_(std::move(freeing)), held_(std::move(held)) {}
  void let_go() {
    std::shared_ptr<void> held;
    {
      std::lock_guard hold(lock_);
      held = std::move(held_);
    }
    if (held) free_beside(freeing_, std::move(held));
  }

 private:
  asio::any_io_executor freeing_;
  std::mutex lock_;
  std::shared_ptr<void> held_;
};

// The board's name for what an album check came to.
engine::Rereading rereading_of(engine::AlbumCheck check) {
  switch (check) {
    case engine::AlbumCheck::OursMissing: return engine::Rereading::OursChanged;
    case engine::AlbumCheck::OthersChanged: return engine::Rereading::OthersChanged;
    case engine::AlbumCheck::Settled: return engine::Rereading::Refreshed;
    case engine::AlbumCheck::StillChanging: return engine::Rereading::Disagreed;
    case engine::AlbumCheck::CheckFailed: return engine::Rereading::Faulted;
    case engine::AlbumCheck::NoSettledListing: return engine::Rereading::Unsettled;
  }
  return engine::Rereading::Faulted;
}

const engine::Tally& tally_of(const RunEnd& end) {
  return std::visit([](const auto& arm) -> const engine::Tally& { return arm.tally; }, end);
}

}  // namespace

engine::RunWatch board_watch(std::shared_ptr<engine::Uploads> uploads, std::int64_t job, engine::RunWatch also) {
  const auto started = std::chrono::steady_clock::now();
  engine::RunWatch watch = also;
  watch.began = [uploads, job, also](const engine::JobRun& run) {
    engine::Progressing progress;
    progress.job = job;
    progress.frames = run.frames().size();
    auto people = std::make_shared<engine::People>();
    auto group = std::make_shared<std::set<std::string>>();
    for (const auto& frame : run.frames()) {
      (*people)[frame.frame] = frame.passwords;
      if (frame.kind == pexa_provider::FrameKind::Group) group->insert(frame.frame);
    }
    progress.people = std::move(people);
    progress.group = std::move(group);
    uploads->reading().set_queue(engine::QueueState::Running{job});
    uploads->reading().start_progress(std::move(progress));
    if (also.began) also.began(run);
  };
  // What is left to send, published once the run has worked it out (with the frames it delivers,
  // just before): the watcher is woken to show it, rather than at the round's first ledger line.
  watch.before_start = [uploads, also](std::uint64_t to_send, const std::optional<pexa_provider::QuotaRecord>& room) {
    uploads->reading().publish_progress([&](engine::Progressing& p) {
      engine::BeforeStart before{to_send, std::nullopt};
      if (room) before.storage = engine::Storage{room->used_bytes, room->allowed_bytes, room->unlimited};
      p.before = before;
    });
    if (also.before_start) also.before_start(to_send, room);
  };
  // The board counts a frame done once, the first time it gets as far as it goes before the
  // read-backs: the platform took its body, it settled, or it failed. A frame leaves the queue
  // more than once in a run (offered again for its read-back, or settled after it failed), and a
  // sent frame waits for its read-back until the transfer's end, so neither counts it again.
  // Once what is left is worked out, the run delivers the frames with work; a frame the platform
  // already holds as planned counts in neither, unless its body goes after all or it fails.
  struct Counts {
    std::optional<std::set<std::string>> delivers;  // none until what is left is worked out
    std::set<std::string> done;
  };
  auto counts = std::make_shared<pexa_upload::Guarded<Counts>>();
  auto count = [uploads, counts](const std::string& frame, bool has_work) {
    auto held = counts->lock();
    if (held->done.contains(frame)) return;
    bool more = false;
    if (held->delivers && !held->delivers->contains(frame)) {
      if (!has_work) return;
      more = held->delivers->insert(frame).second;
    }
    held->done.insert(frame);
    uploads->reading().update_progress([&](engine::Progressing& p) {
      if (more) ++p.frames;
      ++p.taken;
    });
  };
  watch.delivers = [uploads, also, counts](const std::set<std::string>& frames) {
    auto held = counts->lock();
    held->delivers = frames;
    held->delivers->insert(held->done.begin(), held->done.end());
    uploads->reading().update_progress([&](engine::Progressing& p) {
      p.frames = held->delivers->size();
      p.taken = held->done.size();
    });
    if (also.delivers) also.delivers(frames);
  };
  watch.board.left_queue = [also, count](const std::string& frame) {
    count(frame, false);
    if (also.board.left_queue) also.board.left_queue(frame);
  };
  watch.board.failed = [uploads, also, count](const std::string& frame, const engine::FailedWhy& why) {
    count(frame, true);
    uploads->reading().update_progress([&](engine::Progressing& p) { p.failed.push_back(engine::FrameFailed{frame, why}); });
    if (also.board.failed) also.board.failed(frame, why);
  };
  watch.sending = [uploads, job, count](const std::string& frame, std::uint64_t size) -> engine::SendingWatch {
    auto photo = uploads->reading().fly(job, frame, size);
    engine::SendingWatch sending;
    // Live while the body goes; the board reads at most the photo's size of it.
    sending.handed = [photo](std::uint64_t bytes) { photo->sent.store(bytes); };
    sending.ended = [uploads, job, frame, size, photo, count](bool taken) {
      if (taken) {
        photo->sent.store(size);
        uploads->reading().count_photo(job, frame, size);
        uploads->reading().update_progress([&](engine::Progressing& p) { p.sent_bytes += size; });
        count(frame, true);
      }
      uploads->reading().land(photo);
    };
    return sending;
  };
  watch.asked_to_wait = [uploads](std::int64_t until_ms) { uploads->reading().ask_to_wait(until_ms); };
  watch.checked = [uploads, job, started](std::int64_t album, engine::AlbumCheck outcome) {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    uploads->reading().record_reread(
        engine::Reread{job, album, static_cast<std::uint64_t>(std::max<std::int64_t>(0, since.count())), rereading_of(outcome)});
  };
  watch.started = [uploads, also](const engine::StartedShown& shown) {
    uploads->reading().set_start_timing(
        engine::StartTiming{shown.job, shown.press_ms, shown.before_ms, shown.making_ms, shown.listing_ms, shown.total_ms});
    if (also.started) also.started(shown);
  };
  return watch;
}

JobRunner job_runner(std::function<RunnerParts()> parts, RunnerSeam seam) {
  return [parts = std::move(parts), seam](const fs::path& login_folder, const QueueEntry& entry) -> asio::awaitable<RunEnd> {
    RunnerParts got = parts();
    auto signing = got.signing;
    auto transport = got.transport;
    auto uploads = got.uploads;
    auto presses = got.presses;
    if (!signing || !transport || !uploads || !presses)
      co_return engine::run_end::Halted{engine::Halt(engine::Pause(engine::Pause::SignedOut{}))};
    auto blocking = got.blocking;
    auto engine_signing = std::make_shared<pexa_upload::engine::EngineSigning>(signing, blocking);
    const auto account = signing->signed_in_account();
    const auto bearer = signing->bearer();
    if (!account || !bearer || login_folder.filename() != account->text())
      co_return engine::run_end::Halted{engine::Halt(engine::Pause(engine::Pause::SignedOut{}))};
    auto login = engine::EngineLogin::fresh_login(*engine_signing, account->text());
    if (!login) co_return engine::run_end::Halted{engine::Halt(engine::Pause(engine::Pause::SignedOut{}))};

    auto provider = std::make_shared<const pexa_provider::GotPhoto>(
        pexa_provider::gotphoto::endpoints(signing->settings().api_base));
    const std::uint32_t threads = std::max<std::uint32_t>(1, uploads->settings().concurrency);
    auto pool = std::make_shared<engine::NetworkPool>(transport->api, threads);

    engine::RunInput input;
    input.job = entry.job;
    input.press = entry.press;
    input.job_list = got.job_list();
    input.scan_dir = pexa_scan::sources::scan_directory(login_folder, entry.job);
    input.rules = provider->upload_rules().upload;
    input.carried = carried_for(*presses, entry.job, entry.press, account->text(), bearer->second);
    input.generation = uploads->generation();
    input.recorded = got.recorded();

    engine::RunnerDeps deps;
    deps.blocking = blocking;
    deps.engine = uploads;
    deps.clock = seam.clock ? seam.clock : engine::system_clock();
    deps.timing = seam.timing;
    deps.login = std::move(login);
    deps.signing = engine_signing;
    deps.exchange = pool->exchange();
    deps.post = engine::post_on(*pool, transport->transfers);
    deps.provider = provider;
    // The storage read is the studio's the job was pressed under, as the survey reads it.
    deps.account = entry.studio;
    deps.discarded = [presses](std::int64_t job, std::uint32_t press) { return presses->stopped().discarded(job, press); };
    deps.watch = board_watch(uploads, entry.job, seam.watch);
    // What the press's survey read made, let go on the blocking pool once the run's first photo
    // is on its way, or at the run's end where none goes: freed as the run starts, it took the
    // cores from the run's own first reads.
    auto kept = std::make_shared<KeptForRun>(blocking, entry.press ? presses->take_for_run(entry.job, *entry.press) : nullptr);
    deps.watch.started = [kept, shown = std::move(deps.watch.started)](const engine::StartedShown& s) {
      kept->let_go();
      if (shown) shown(s);
    };
    auto running = engine::run_upload(std::move(deps), std::move(input));
    RunEnd end = co_await std::move(running);
    kept->let_go();
    // The board keeps what the run left until the next one starts; the ledger has the rest.
    if (auto progress = uploads->reading().main().progressing; progress && progress->job == entry.job) {
      std::vector<pexa_store::upload_ledger::FailedFrame> failures;
      for (const auto& failed : progress->failed) {
        pexa_store::upload_ledger::FailedFrame f{failed.frame, failed.why, {}, false};
        if (progress->people)
          if (auto it = progress->people->find(failed.frame); it != progress->people->end()) f.passwords = it->second;
        f.group = progress->group && progress->group->contains(failed.frame);
        failures.push_back(std::move(f));
      }
      presses->keep_failures(entry.job, std::move(failures));
    }
    uploads->reading().end_progress();
    uploads->reading().forget_counted(entry.job);
    uploads->reading().raise_progress(tally_of(end).done);
    co_return end;
  };
}

}  // namespace pexa_upload::board
