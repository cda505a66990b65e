#include "desktop/upload/row_commands.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>

#include "desktop/photos/reach.hpp"
#include "jobs/roster.hpp"
#include "desktop/upload/press.hpp"
#include "desktop/upload/set_aside.hpp"
#include "desktop/upload/worker.hpp"
#include "scan/bind.hpp"
#include "session/signin.hpp"
#include "upload/confirmed_file.hpp"
#include "upload/queue_file.hpp"

namespace pexa_desktop::upload {

namespace fs = std::filesystem;
namespace ul = pexa_store::upload_ledger;
using pexa_upload::engine::Uploads;

namespace {

constexpr std::string_view kModule = "pexa_desktop_lib::upload::board";

template <class Outcome>
struct Arm {
  Outcome outcome;
  std::string_view tag;
  std::string_view doc;
};

constexpr Arm<Stopping::Outcome> kStoppingArms[] = {
    {Stopping::Outcome::Stopped, "stopped", "The upload is ended and off the queue."},
    {Stopping::Outcome::PressedAgain, "pressed-again",
     "The job was pressed again since the screen drew it, and that later press stands."},
    {Stopping::Outcome::AlreadyEnded, "already-ended", "The upload had already ended, so nothing changed."},
    {Stopping::Outcome::Stopping, "stopping",
     "A Stop pressed before is waiting for the uploads in flight and will end the upload; this press changed "
     "nothing."},
    {Stopping::Outcome::NoLogin, "no-login", "No login is signed in, so there is no queue to stop it in."},
    {Stopping::Outcome::NotKept, "not-kept",
     "The ledger or the queue could not be written; the upload may still be in progress."},
};

constexpr Arm<Marked::Outcome> kMarkedArms[] = {
    {Marked::Outcome::Marked, "marked", "The mark is in the ledger; the row is drawn fixed once it is read again."},
    {Marked::Outcome::NotAPhoto, "not-a-photo", "What was handed back is not a photo's id."},
    {Marked::Outcome::NoLogin, "no-login", "No login is signed in."},
    {Marked::Outcome::NotKept, "not-kept", "The ledger could not be written."},
};

template <class Arms>
TypeRef describe_outcomes(TypeCollection& types, std::string_view name, std::string_view doc, const Arms& arms) {
  return describe_named(types, kModule, name, doc, [&](NamedType& t) {
    t.shape = NamedType::Shape::Tagged;
    t.tag = "outcome";
    for (const auto& arm : arms) t.variants.push_back(VariantDesc{std::string(arm.tag), std::string(arm.doc)});
  });
}

template <class Outcome, std::size_t N>
json::Ordered write_outcome(const Arm<Outcome> (&arms)[N], Outcome outcome) {
  json::Ordered j = json::Ordered::object();
  j["outcome"] = std::string(arms[static_cast<std::size_t>(outcome)].tag);
  return j;
}

// The folder of the login the commands act for: none when nobody is signed in.
std::optional<fs::path> login_folder_of(const App& app, const Uploads& uploads) {
  auto signing = app.state().get<pexa_session::signin::SigningIn>();
  if (!signing) return std::nullopt;
  auto account = pexa_jobs::roster::signed_in_account(*signing);
  if (!account) return std::nullopt;
  return pexa_jobs::roster::account_folder(uploads.scans_folder(), *account);
}

std::optional<Stopping> verdict_of(const ul::Record& record, std::uint32_t press) {
  if (record.press > press) return Stopping{Stopping::Outcome::PressedAgain};
  if (!record.in_progress || record.press != press) return Stopping{Stopping::Outcome::AlreadyEnded};
  return std::nullopt;
}

// Takes a job's place among the jobs being stopped for as long as it lives.
struct StoppingMark {
  pexa_upload::engine::Discards* discards = nullptr;
  std::int64_t job = 0;
  StoppingMark() = default;
  StoppingMark(const StoppingMark&) = delete;
  StoppingMark& operator=(const StoppingMark&) = delete;
  ~StoppingMark() {
    if (discards) discards->end_stopping(job);
  }
};

}  // namespace

TypeRef Stopping::describe(TypeCollection& types) {
  return describe_outcomes(types, "Stopping", "What a press of Stop came to.", kStoppingArms);
}

json::Ordered Stopping::write(const Stopping& s) { return write_outcome(kStoppingArms, s.outcome); }

TypeRef Marked::describe(TypeCollection& types) {
  return describe_outcomes(types, "Marked", "What marking a photo's fixes done came to.", kMarkedArms);
}

json::Ordered Marked::write(const Marked& m) { return write_outcome(kMarkedArms, m.outcome); }

TypeRef FixKey::describe(TypeCollection& types) {
  return describe_named(types, kModule, "FixKey", "One fix as a screen hands it back to be marked done.",
                        [&](NamedType& t) {
                          t.fields.push_back(field<std::string>(types, "frame", "The frame the fix is listed for."));
                          t.fields.push_back(field<std::string>(types, "photo", "The platform's id of the photo."));
                        });
}

json::Read<FixKey> FixKey::read(const json::Value& v) {
  FixKey k;
  if (auto e = json::read_fields(v, "struct FixKey", {json::req_string("frame", k.frame), json::req_string("photo", k.photo)}))
    return pexa_core::err(std::move(*e));
  return k;
}

std::optional<Stopping> stop_verdict(Uploads& uploads, const fs::path& login_folder, std::int64_t job,
                                     std::uint32_t press) {
  auto handle = uploads.ledger_for(pexa_scan::sources::scan_directory(login_folder, job));
  std::lock_guard hold(handle->lock());
  auto read = handle->read();
  if (!read) return Stopping{Stopping::Outcome::NotKept};
  return verdict_of(*read, press);
}

Stopping discard_step(Uploads& uploads, const std::optional<fs::path>& login_folder, std::int64_t job,
                      std::uint32_t press, std::int64_t at_ms, const std::vector<ul::FailedFrame>& failures) {
  if (!login_folder) return {Stopping::Outcome::NoLogin};
  const fs::path dir = pexa_scan::sources::scan_directory(*login_folder, job);
  auto handle = uploads.ledger_for(dir);
  {
    std::lock_guard hold(handle->lock());
    auto read = handle->read();
    if (!read) return {Stopping::Outcome::NotKept};
    if (auto verdict = verdict_of(*read, press)) return *verdict;
    ul::Event ended;
    ended.kind = ul::Kind::Ended;
    ended.how = ul::How::Discarded;
    for (const auto& f : failures) ended.failed.push_back(f.frame);
    ended.failures = failures;
    if (!handle->append({ended}, at_ms, false)) return {Stopping::Outcome::NotKept};
  }
  auto entries = pexa_upload::engine::read_queue_file(*login_folder);
  if (!entries) return {Stopping::Outcome::NotKept};
  const auto before = entries->size();
  std::erase_if(*entries, [job](const pexa_upload::engine::QueueEntry& e) { return e.job == job; });
  if (entries->size() != before && !pexa_upload::engine::write_queue_file(*login_folder, *entries))
    return {Stopping::Outcome::NotKept};
  std::error_code ec;
  fs::remove(dir / pexa_upload::engine::kConfirmedName, ec);
  if (ec) return {Stopping::Outcome::NotKept};
  pexa_upload::ledger::mark_changed(uploads.registry().changed(), dir);
  return {Stopping::Outcome::Stopped};
}

Marked mark_step(Uploads& uploads, const std::optional<fs::path>& login_folder, std::int64_t job,
                 const std::vector<FixKey>& fixes, std::int64_t at_ms) {
  if (!login_folder) return {Marked::Outcome::NoLogin};
  std::vector<ul::Event> events;
  for (const auto& fix : fixes) {
    auto photo = ul::parse_photo_id(fix.photo);
    if (!photo) return {Marked::Outcome::NotAPhoto};
    ul::Event done;
    done.kind = ul::Kind::FixDone;
    done.frame = fix.frame;
    done.photo = std::move(*photo);
    events.push_back(std::move(done));
  }
  auto handle = uploads.ledger_for(pexa_scan::sources::scan_directory(*login_folder, job));
  if (!handle->append_locked(events, at_ms)) return {Marked::Outcome::NotKept};
  return {Marked::Outcome::Marked};
}

std::uint32_t clear_step(Uploads& uploads, const std::optional<fs::path>& login_folder, std::int64_t at_ms) {
  if (!login_folder) return 0;
  std::uint32_t cleared = 0;
  std::error_code ec;
  for (fs::directory_iterator it(*login_folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.size() > 19 ||
        !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
      continue;
    std::error_code is_dir;
    if (!it->is_directory(is_dir) || is_dir) continue;
    const auto job = std::stoll(name);
    auto handle = uploads.ledger_for(pexa_scan::sources::scan_directory(*login_folder, job));
    auto done = handle->clear(at_ms);
    if (done && *done && cleared < std::numeric_limits<std::uint32_t>::max()) ++cleared;
  }
  return cleared;
}

Task<Stopping> stop_upload(const Invoke& ctx, dto::JobKey job, std::uint32_t press) {
  App& app = ctx.app;
  auto uploads = uploads_state(app);
  const std::optional<fs::path> folder = login_folder_of(app, *uploads);
  if (!folder) co_return Stopping{Stopping::Outcome::NoLogin};
  auto worker = upload_worker(app);
  std::shared_ptr<UploadQueue> queue = worker ? worker->queue(*folder) : nullptr;
  auto shared = press_state(app);
  StoppingMark mark;
  if (queue) {
    if (!shared->stopped().begin_stopping(job.id)) co_return Stopping{Stopping::Outcome::Stopping};
    mark.discards = &shared->stopped();
    mark.job = job.id;
    std::function<std::optional<Stopping>()> check = [uploads, folder = *folder, id = job.id, press] {
      return stop_verdict(*uploads, folder, id, press);
    };
    if (auto verdict = co_await app.runtime().blocking(std::move(check))) co_return *verdict;
    // The run of this press stops at its next look; the sendings in flight land in the ledger.
    shared->stopped().discard(job.id, press);
    while (queue->running_job() == job.id) {
      auto waiting = sleep_for(std::chrono::milliseconds(50));
      co_await std::move(waiting);
    }
  }
  // The queue file changes under the engine's queue lock, as the press and the worker change it.
  auto locking = shared->queue_lock().acquire();
  pexa_upload::Permits queue_lock = co_await std::move(locking);
  std::function<Stopping()> work = [uploads, folder, id = job.id, press, failures = shared->failures_of(job.id)] {
    return discard_step(*uploads, folder, id, press, photos::now_ms(), failures);
  };
  Stopping answer = co_await app.runtime().blocking(std::move(work));
  co_return answer;
}

Task<Marked> mark_fixes_done(const Invoke& ctx, dto::JobKey job, std::vector<FixKey> fixes) {
  App& app = ctx.app;
  auto uploads = uploads_state(app);
  const std::optional<fs::path> folder = login_folder_of(app, *uploads);
  std::function<Marked()> work = [uploads, folder, id = job.id, fixes = std::move(fixes)] {
    return mark_step(*uploads, folder, id, fixes, photos::now_ms());
  };
  Marked answer = co_await app.runtime().blocking(std::move(work));
  co_return answer;
}

Task<Marked> mark_fix_done(const Invoke& ctx, dto::JobKey job, std::string frame, std::string photo) {
  std::vector<FixKey> one{FixKey{std::move(frame), std::move(photo)}};
  auto marking = mark_fixes_done(ctx, job, std::move(one));
  co_return co_await std::move(marking);
}

Task<std::uint32_t> clear_uploads(const Invoke& ctx) {
  App& app = ctx.app;
  auto uploads = uploads_state(app);
  const std::optional<fs::path> folder = login_folder_of(app, *uploads);
  std::function<std::uint32_t()> work = [uploads, folder] { return clear_step(*uploads, folder, photos::now_ms()); };
  std::uint32_t answer = co_await app.runtime().blocking(std::move(work));
  co_return answer;
}

}  // namespace pexa_desktop::upload
