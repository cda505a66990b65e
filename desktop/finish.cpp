#include "desktop/finish.hpp"

#include <memory>

#include "desktop/ledgers.hpp"
#include "jobs/roster_peers.hpp"
#include "desktop/rosters.hpp"
#include "upload/board/left.hpp"
#include "platform/clock.hpp"
#include "scan/disk.hpp"
#include "session/device.hpp"
#include "store/jobs/roster_closing.hpp"
#include "upload/ledger/ledger.hpp"

namespace pexa_desktop::roster {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTags[] = {"removed",
                                 "subjects-stay-for-now",
                                 "stale",
                                 "ended-but-holding",
                                 "could-not-end-it",
                                 "a-download-is-running",
                                 "a-scan-is-running",
                                 "an-upload-is-in-progress",
                                 "the-upload-record-will-not-read",
                                 "the-upload-left-work"};

Finished arm(Finished::Arm a) { return Finished{a, {}, {}}; }

Finished closed(const pexa_store::CloseOutcome& c) {
  using C = pexa_store::CloseOutcome;
  if (std::holds_alternative<C::Removed>(c.arm)) return arm(Finished::Arm::Removed);
  if (const auto* stale = std::get_if<C::Stale>(&c.arm)) return Finished{Finished::Arm::Stale, dto::to_dto(stale->now), {}};
  if (std::holds_alternative<C::EndedButHolding>(c.arm)) return arm(Finished::Arm::EndedButHolding);
  return arm(Finished::Arm::CouldNotEndIt);
}

// Steps from the roster key to the clearing, on the blocking pool, with the slot held.
struct Closing {
  std::shared_ptr<Rosters> rosters;
  std::shared_ptr<SigningIn> signing;
  std::shared_ptr<pexa_session::signin::SecretItems> items;
  std::shared_ptr<pexa_upload::engine::Uploads> uploads;
  JobId job = 0;
  pexa_core::domain::CloseControl control = pexa_core::domain::CloseControl::Done;
  folders::UploadLeftDto warned;
  std::int64_t closing_at_ms = 0;
  pexa_scan::disk::UploadGuard upload_guard;

  Finished run(const pexa_store::RosterKey& key) const {
    if (!rosters->try_begin_download()) return arm(Finished::Arm::ADownloadIsRunning);
    Finished out = under_download_lock(key);
    rosters->end_download();
    return out;
  }

  Finished under_download_lock(const pexa_store::RosterKey& key) const {
    const auto held = signing ? signing->studios() : std::nullopt;
    if (!held) return arm(Finished::Arm::CouldNotEndIt);
    const AccountHandle& account = held->first;

    std::optional<fs::path> journal;
    if (items) {
      if (auto id = pexa_session::device::device_identity(*items); id && id->has_value())
        journal = pexa_jobs::roster::path_for_id(rosters->folders().journals, **id) / std::to_string(job);
    }

    const fs::path scan_dir = pexa_scan::sources::scan_directory(account_folder(rosters->folders().scans, account), job);
    {
      using namespace pexa_upload::ledger;
      auto handle = uploads->registry().get(scan_dir);
      auto guard = let_go(*handle, warned.to_fix, warned.failed, closing_at_ms);
      if (!guard) return arm(Finished::Arm::CouldNotEndIt);
      if (guard->arm == Beyond::Arm::Held)
        return arm(guard->hold == Hold::Unreadable ? Finished::Arm::TheUploadRecordWillNotRead
                                                   : Finished::Arm::AnUploadIsInProgress);
      if (guard->arm == Beyond::Arm::Left) {
        return Finished{Finished::Arm::TheUploadLeftWork, {}, folders::UploadLeftDto::of(guard->left)};
      }
    }

    const fs::path roster = pexa_store::roster_cache_path(rosters->roster_dir(account), job);
    Finished out = closed(pexa_store::close_roster(roster, account.text(), key, journal, control, closing_at_ms));
    if (out.arm == Finished::Arm::Removed) {
      (void)pexa_scan::disk::clear_regenerable(scan_dir, pexa_scan::ledgers::Asked{warned.to_fix, warned.failed},
                                               upload_guard);
    }
    return out;
  }
};

}  // namespace

TypeRef Finished::describe(TypeCollection& types) {
  return describe_named(types, kOutcomeModule, "Finished", "What ending a job on this machine came to.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Adjacent;
    t.tag = "outcome";
    t.content = "detail";
    TypeRef stale = describe_named(types, kOutcomeModule, "FinishedStale", "What the job draws now.", [&](NamedType& s) {
      s.shape = NamedType::Shape::Record;
      s.fields = {field<dto::CloseControlDto>(types, "now", "The control the job draws now.")};
    });
    const char* docs[] = {"The job is ended and its subjects are off this machine.",
                          "The job is ended and its subjects stay until its work has left.",
                          "The control was drawn against a state the job is no longer in; nothing changed.",
                          "The job is ended and some of its subjects are still on this machine.",
                          "Nothing was ended and nothing was destroyed.",
                          "A roster download is running; nothing changed.",
                          "The machine's one slot is held; nothing changed.",
                          "This job's upload is in progress; nothing changed.",
                          "This job's upload ledger will not read; nothing changed.",
                          "The ended upload left more than was warned of; nothing changed."};
    for (std::size_t i = 0; i < std::size(kTags); ++i) {
      VariantDesc v(kTags[i], docs[i]);
      if (i == static_cast<std::size_t>(Arm::Stale)) v.content = std::make_unique<TypeRef>(stale);
      if (i == static_cast<std::size_t>(Arm::TheUploadLeftWork))
        v.content = std::make_unique<TypeRef>(Wire<folders::UploadLeftDto>::describe(types));
      t.variants.push_back(std::move(v));
    }
  });
}

json::Ordered Finished::write(const Finished& f) {
  json::Ordered j = json::Ordered::object();
  j["outcome"] = kTags[static_cast<std::size_t>(f.arm)];
  if (f.arm == Arm::Stale) {
    json::Ordered detail = json::Ordered::object();
    detail["now"] = Wire<dto::CloseControlDto>::write(f.now);
    j["detail"] = std::move(detail);
  } else if (f.arm == Arm::TheUploadLeftWork) {
    j["detail"] = Wire<folders::UploadLeftDto>::write(f.left);
  }
  return j;
}

Task<Finished> finish_job(const Invoke& ctx, dto::JobKey job, dto::CloseControlDto control,
                          std::optional<folders::UploadLeftDto> warned) {
  App& app = ctx.app;
  auto scans = folders::scans_state(app);
  auto sleeper = app.state().get<SlotSleep>();
  std::function<void(std::chrono::milliseconds)> sleep = sleeper ? sleeper->sleep : nullptr;
  std::function<std::optional<pexa_scan::Scans::Hold>()> take = [scans, sleep, job]() -> std::optional<pexa_scan::Scans::Hold> {
    scans->wait_for_slot(sleep);
    auto hold = scans->hold(job.id, pexa_scan::Purpose::Change);
    if (!hold) return std::nullopt;
    return std::move(hold).value();
  };
  std::optional<pexa_scan::Scans::Hold> hold = co_await app.runtime().blocking(std::move(take));
  if (!hold) co_return arm(Finished::Arm::AScanIsRunning);

  Closing closing;
  closing.rosters = rosters_state(app);
  closing.signing = app.state().get<SigningIn>();
  closing.items = app.state().get<pexa_session::signin::SecretItems>();
  closing.uploads = upload::uploads_state(app);
  closing.upload_guard = job_ledgers(app).left_beyond;
  closing.job = job.id;
  closing.control = dto::from_dto(control);
  closing.warned = warned.value_or(folders::UploadLeftDto{});
  std::function<std::optional<Finished>()> work = [&app, closing]() -> std::optional<Finished> {
    auto key = read_roster_key(app);
    if (!key || !closing.rosters) return std::nullopt;
    Closing c = closing;
    c.closing_at_ms = pexa_platform::wall_clock_ms().value_or(0);
    return c.run(key->bytes());
  };
  // A step that throws ends it as one that could not: the job is left as the steps before left it.
  std::optional<std::optional<Finished>> ran = co_await app.runtime().attempt(std::move(work));
  std::optional<Finished> outcome = ran ? std::move(*ran) : std::nullopt;
  if (!outcome) {
    hold->release();
    co_return arm(Finished::Arm::CouldNotEndIt);
  }
  if (outcome->arm == Finished::Arm::TheUploadRecordWillNotRead) scans->set_fault(std::string(kUploadRecordFault));
  hold->release();
  mark_job_changed(app, job.id);
  co_await refresh_job_menu(app);
  co_return *outcome;
}

}  // namespace pexa_desktop::roster
