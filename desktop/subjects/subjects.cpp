#include "desktop/subjects/subjects.hpp"

#include "desktop/directory.hpp"
#include "desktop/rosters.hpp"
#include "platform/clock.hpp"
#include "scan/names/read.hpp"
#include "session/device.hpp"
#include "store/caches/roster_cache.hpp"

namespace pexa_desktop::subjects {

namespace fs = std::filesystem;
using pexa_scan::names::JournalsPlace;
using pexa_scan::names::read_job_tally;
using pexa_session::directory::MemberDirectory;

// ---- The held names ----

std::optional<SubjectsView> Subjects::view_of_held(std::int64_t job, const std::string& account, const Asked& asked) {
  std::lock_guard hold(slot_);
  if (!held_ || held_->job != job || held_->account != account) return std::nullopt;
  return build_view(*held_, asked);
}

Task<SubjectsView> Subjects::open(Runtime& runtime, const OpenSources& sources, std::int64_t job, Asked asked,
                                  bool reread) {
  std::function<std::optional<std::string>()> ask_account = sources.account;
  const std::optional<std::string> account = co_await runtime.blocking(std::move(ask_account));
  if (!account) co_return empty_opened(job, asked, SubjectsRefusal::NoLogin);
  std::function<std::optional<pexa_store::RosterKey>()> ask_key = sources.roster_key;
  const std::optional<pexa_store::RosterKey> key = co_await runtime.blocking(std::move(ask_key));
  if (!key) co_return empty_opened(job, asked, SubjectsRefusal::NoKey);
  std::function<std::optional<std::string>()> ask_device = sources.device_id;
  const std::optional<std::string> device = co_await runtime.blocking(std::move(ask_device));

  if (!reread) {
    if (auto view = view_of_held(job, *account, asked)) co_return std::move(*view);
  }
  pexa_upload::Permits gate = co_await gate_.acquire();
  if (!reread) {
    if (auto view = view_of_held(job, *account, asked)) co_return std::move(*view);
  }
  std::uint64_t generation = 0;
  {
    std::lock_guard hold(slot_);
    generation = generation_;
  }
  std::optional<MemberDirectory> directory = sources.directory ? sources.directory() : std::nullopt;
  const fs::path roster_path = pexa_store::roster_cache_path(folders_.rosters / *account, job);
  std::optional<JournalsPlace> place;
  if (device) place = JournalsPlace{folders_.journals / *device / std::to_string(job), *device};
  ++reads_;
  std::function<pexa_core::Result<Opened, SubjectsRefusal>()> work = [roster_path, account = *account, key = *key,
                                                                      job, place, directory] {
    return read_job_tally(roster_path, account, key, job, place, directory);
  };
  std::optional<pexa_core::Result<Opened, SubjectsRefusal>> read;
  try {
    read.emplace(co_await runtime.blocking(std::move(work)));
  } catch (...) {
    read.reset();
  }
  if (!read || !*read) {
    const SubjectsRefusal refusal = read ? read->error() : SubjectsRefusal::CouldNotBeRead;
    {
      std::lock_guard hold(slot_);
      held_.reset();
    }
    co_return empty_opened(job, asked, refusal);
  }
  SubjectsView view = build_view(**read, asked);
  {
    std::lock_guard hold(slot_);
    if (generation_ == generation) held_ = std::move(**read);
  }
  co_return view;
}

void Subjects::close() {
  std::lock_guard hold(slot_);
  held_.reset();
  ++generation_;
}

std::optional<SubjectRef> Subjects::reference_of(std::int64_t job, std::string_view key) {
  return with_held(job, [&](const Opened& names) { return subjects::reference_of(names, key); });
}

std::map<SubjectRef, std::string> Subjects::held_row_keys(std::int64_t job) {
  return with_held(job, [](const Opened& names) { return row_keys_by_reference(names); });
}

// ---- What the commands reach ----

std::shared_ptr<Subjects> subjects_state(const App& app) {
  if (auto held = app.state().get<Subjects>()) return held;
  if (!app.app_data()) return nullptr;
  return app.state().get_or_put<Subjects>([&] { return std::make_shared<Subjects>(data_folders(*app.app_data())); });
}

OpenSources sources_of(const App& app) {
  OpenSources s;
  s.account = [&app]() -> std::optional<std::string> {
    auto signing = app.state().get<pexa_session::signin::SigningIn>();
    if (!signing) return std::nullopt;
    auto account = roster::signed_in_account(*signing);
    if (!account) return std::nullopt;
    return account->text();
  };
  s.roster_key = [&app]() -> std::optional<pexa_store::RosterKey> {
    auto key = roster::read_roster_key(app);
    if (!key) return std::nullopt;
    return key->bytes();
  };
  s.device_id = [&app]() -> std::optional<std::string> {
    auto items = app.state().get<pexa_session::signin::SecretItems>();
    if (!items) return std::nullopt;
    auto identity = pexa_session::device::device_identity(*items);
    if (!identity || !identity->has_value()) return std::nullopt;
    return pexa_session::device::key_text(**identity);
  };
  s.directory = [&app]() -> std::optional<MemberDirectory> {
    auto d = app.state().get<directory::Directory>();
    return d ? d->held() : std::nullopt;
  };
  return s;
}

namespace {
Task<SubjectsView> open_names(const Invoke& ctx, dto::JobKey job, Asked asked, bool reread) {
  auto state = subjects_state(ctx.app);
  if (!state) co_return empty_opened(job.id, asked, SubjectsRefusal::NoLogin);
  const OpenSources sources = sources_of(ctx.app);
  SubjectsView view = co_await state->open(ctx.app.runtime(), sources, job.id, std::move(asked), reread);
  co_return view;
}
}  // namespace

Task<SubjectsView> subjects(const Invoke& ctx, dto::JobKey job, Asked asked) {
  SubjectsView view = co_await open_names(ctx, job, std::move(asked), false);
  co_return view;
}

Task<SubjectsView> reread_subjects(const Invoke& ctx, dto::JobKey job, Asked asked) {
  SubjectsView view = co_await open_names(ctx, job, std::move(asked), true);
  co_return view;
}

Task<void> close_subjects(const Invoke& ctx) {
  if (auto state = subjects_state(ctx.app)) state->close();
  co_return;
}

Task<std::vector<SubjectEntryDto>> subject_timeline(const Invoke& ctx, dto::JobKey job, std::string subject,
                                                         dto::SubjectOrderDto order) {
  auto state = subjects_state(ctx.app);
  if (!state) co_return std::vector<SubjectEntryDto>{};
  const std::int64_t now = pexa_platform::wall_clock_ms().value_or(0);
  co_return state->with_held(job.id, [&](const Opened& names) { return timeline_of(names, subject, order, now); });
}

}  // namespace pexa_desktop::subjects
