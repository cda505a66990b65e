#include "desktop/upload/row_commands.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "desktop/folders.hpp"
#include "desktop/photos/reach.hpp"
#include "jobs/roster.hpp"
#include "desktop/slot.hpp"
#include "desktop/upload/set_aside.hpp"
#include "desktop/upload/worker.hpp"
#include "session/signin.hpp"

namespace pexa_desktop::upload {

namespace fs = std::filesystem;
using pexa_upload::engine::Uploads;

namespace {

// The folder of the login the commands act for: none when nobody is signed in.
std::optional<fs::path> login_folder_of(const App& app, const Uploads& uploads) {
  auto signing = app.state().get<pexa_session::signin::SigningIn>();
  if (!signing) return std::nullopt;
  auto account = pexa_jobs::roster::signed_in_account(*signing);
  if (!account) return std::nullopt;
  return pexa_jobs::roster::account_folder(uploads.scans_folder(), *account);
}

// A stop that could not be kept leaves its words for Diagnostics.
void note_fault(const App& app, const std::string& why) {
  if (!why.empty()) folders::scans_state(app)->set_fault(why);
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
    if (auto verdict = co_await app.runtime().blocking(std::move(check))) {
      if (verdict->outcome == Stopping::Outcome::NotKept) note_fault(app, verdict->fault);
      co_return *verdict;
    }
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
  if (answer.outcome == Stopping::Outcome::NotKept) note_fault(app, answer.fault);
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

namespace pexa_core::wire {

namespace {

constexpr std::string_view kBoardModule = "pexa_desktop_lib::upload::board";

template <class Outcome>
struct OutcomeArm {
  Outcome outcome;
  std::string_view tag;
  std::string_view doc;
};

constexpr OutcomeArm<pexa_upload::board::Stopping::Outcome> kStoppingArms[] = {
    {pexa_upload::board::Stopping::Outcome::Stopped, "stopped", "The upload is ended and off the queue."},
    {pexa_upload::board::Stopping::Outcome::PressedAgain, "pressed-again",
     "The job was pressed again since the screen drew it, and that later press stands."},
    {pexa_upload::board::Stopping::Outcome::AlreadyEnded, "already-ended", "The upload had already ended, so nothing changed."},
    {pexa_upload::board::Stopping::Outcome::Stopping, "stopping",
     "A Stop pressed before is waiting for the uploads in flight and will end the upload; this press changed "
     "nothing."},
    {pexa_upload::board::Stopping::Outcome::NoLogin, "no-login", "No login is signed in, so there is no queue to stop it in."},
    {pexa_upload::board::Stopping::Outcome::NotKept, "not-kept",
     "The ledger or the queue could not be written; the upload may still be in progress."},
};

constexpr OutcomeArm<pexa_upload::board::Marked::Outcome> kMarkedArms[] = {
    {pexa_upload::board::Marked::Outcome::Marked, "marked", "The mark is in the ledger; the row is drawn fixed once it is read again."},
    {pexa_upload::board::Marked::Outcome::NotAPhoto, "not-a-photo", "What was handed back is not a photo's id."},
    {pexa_upload::board::Marked::Outcome::NoLogin, "no-login", "No login is signed in."},
    {pexa_upload::board::Marked::Outcome::NotKept, "not-kept", "The ledger could not be written."},
};

template <class Arms>
TypeRef describe_outcomes(TypeCollection& types, std::string_view name, std::string_view doc, const Arms& arms) {
  return describe_named(types, kBoardModule, name, doc, [&](NamedType& t) {
    t.shape = NamedType::Shape::Tagged;
    t.tag = "outcome";
    for (const auto& arm : arms) t.variants.push_back(VariantDesc{std::string(arm.tag), std::string(arm.doc)});
  });
}

template <class Outcome, std::size_t N>
json::Ordered write_outcome(const OutcomeArm<Outcome> (&arms)[N], Outcome outcome) {
  json::Ordered j = json::Ordered::object();
  j["outcome"] = std::string(arms[static_cast<std::size_t>(outcome)].tag);
  return j;
}

}  // namespace

TypeRef Wire<pexa_upload::board::Stopping>::describe(TypeCollection& types) {
  return describe_outcomes(types, "Stopping", "What a press of Stop came to.", kStoppingArms);
}

json::Ordered Wire<pexa_upload::board::Stopping>::write(const pexa_upload::board::Stopping& s) { return write_outcome(kStoppingArms, s.outcome); }

TypeRef Wire<pexa_upload::board::Marked>::describe(TypeCollection& types) {
  return describe_outcomes(types, "Marked", "What marking a photo's fixes done came to.", kMarkedArms);
}

json::Ordered Wire<pexa_upload::board::Marked>::write(const pexa_upload::board::Marked& m) { return write_outcome(kMarkedArms, m.outcome); }

TypeRef Wire<pexa_upload::board::FixKey>::describe(TypeCollection& types) {
  return describe_named(types, kBoardModule, "FixKey", "One fix as a screen hands it back to be marked done.",
                        [&](NamedType& t) {
                          t.fields.push_back(field<std::string>(types, "frame", "The frame the fix is listed for."));
                          t.fields.push_back(field<std::string>(types, "photo", "The platform's id of the photo."));
                        });
}

json::Read<pexa_upload::board::FixKey> Wire<pexa_upload::board::FixKey>::read(const json::Value& v) {
  pexa_upload::board::FixKey k;
  if (auto e = json::read_fields(v, "struct FixKey", {json::req_string("frame", k.frame), json::req_string("photo", k.photo)}))
    return pexa_core::err(std::move(*e));
  return k;
}

}  // namespace pexa_core::wire
