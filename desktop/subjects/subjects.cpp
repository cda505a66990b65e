#include "desktop/subjects/subjects.hpp"

#include <algorithm>
#include <set>

#include "core/overloaded.hpp"
#include "core/tally.hpp"
#include "core/timeline.hpp"
#include "desktop/directory.hpp"
#include "desktop/rosters.hpp"
#include "platform/clock.hpp"
#include "session/device.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/journal/journal_readers.hpp"
#include "store/walkup/walkup_annex_file.hpp"

namespace pexa_desktop::subjects {

namespace fs = std::filesystem;
using pexa_core::err;
using pexa_session::directory::MemberDirectory;

namespace {

constexpr std::string_view kProvider = "gotphoto";

SubjectsRefusal refusal_of(const pexa_store::RosterCacheFault& fault) {
  namespace f = pexa_store::cache_fault;
  return std::visit(pexa_core::Overloaded{
                        [](const f::Missing&) { return SubjectsRefusal::NotHere; },
                        [](const f::Version&) { return SubjectsRefusal::WrittenByANewerBuild; },
                        [](const f::ZeroKey&) { return SubjectsRefusal::NoKey; },
                        [](const auto&) { return SubjectsRefusal::CouldNotBeRead; },
                    },
                    fault.arm);
}

// The studios of the photo platform, the job's own first.
std::vector<const pexa_session::directory::Studio*> studios_of(const MemberDirectory& d,
                                                               std::optional<std::int64_t> studio) {
  std::vector<const pexa_session::directory::Studio*> out;
  for (const auto& p : d.providers) {
    if (p.provider != kProvider) continue;
    for (const auto& s : p.studios) {
      if (studio && s.studio == static_cast<std::uint64_t>(*studio)) out.insert(out.begin(), &s);
    }
  }
  return out;
}

// Taps and standing flags per subject reference, from the job's tally.
void fold_tally(Opened& o, const pexa_core::tally::JobTally& tally) {
  for (const auto& mark : tally.marks) {
    const std::uint32_t taps = mark.taps();
    if (taps == 0) continue;
    o.taps[mark.subject] = TapCount{taps, mark.latest_at_ms().value_or(0)};
  }
  std::map<SubjectRef, std::set<FlagKind>> standing;
  for (const auto& r : tally.flags.resolutions) {
    if (r.state == pexa_core::event::FlagState::Raised) standing[r.subject].insert(r.flag);
  }
  for (auto& [ref, kinds] : standing) o.flags[ref] = std::vector<FlagKind>(kinds.begin(), kinds.end());
}

}  // namespace

std::optional<OperatorIdentity> operator_for(const MemberDirectory& d, std::optional<std::int64_t> studio) {
  for (const auto* s : studios_of(d, studio)) {
    for (const auto& m : s->members)
      if (m.person_id == d.person_id) return OperatorIdentity{m.person_id, m.display_name};
  }
  for (const auto& p : d.providers)
    for (const auto& s : p.studios)
      for (const auto& m : s.members)
        if (m.person_id == d.person_id) return OperatorIdentity{m.person_id, m.display_name};
  return std::nullopt;
}

std::optional<MemberNames> members_for(const MemberDirectory& d, std::optional<std::int64_t> studio) {
  const auto studios = studios_of(d, studio);
  if (!studio || studios.empty()) return std::nullopt;
  MemberNames names;
  names.valid_until_ms = d.expires_at_ms;
  for (const auto& m : studios.front()->members)
    names.members.push_back(dto::DirectoryMember{m.person_id, m.display_name, m.removed_at_ms.has_value()});
  return names;
}

pexa_core::Result<Opened, SubjectsRefusal> read_job_tally(const fs::path& roster_path, const std::string& account,
                                                          const pexa_store::RosterKey& key, std::int64_t job,
                                                          const std::optional<JournalsPlace>& journals,
                                                          const std::optional<MemberDirectory>& directory) {
  auto cache = pexa_store::read_roster_cache(roster_path, key, account, job);
  if (!cache) return err(refusal_of(cache.error()));
  if (cache->roster.subjects.empty()) return err(SubjectsRefusal::NobodyOnThisJob);

  Opened o;
  o.account = account;
  o.job = job;
  o.studio = cache->studio;
  o.pulled_at_ms = cache->pulled_at_ms;
  o.dimensions = cache->roster.dimensions;
  o.listed.reserve(cache->roster.subjects.size());
  for (auto& s : cache->roster.subjects) o.listed.emplace_back(std::move(s));
  // The walk-ups this machine knows of, where their annex opens.
  if (auto annex = pexa_store::read_walkup_annex_at(roster_path, key, account, job)) {
    for (const auto& row : annex->rows) o.listed.push_back(Listed::walk_up(row));
  }
  if (directory) {
    o.me = operator_for(*directory, o.studio);
    o.members = members_for(*directory, o.studio);
  }

  if (!journals) return o;
  o.device_id = journals->device_id;
  auto read = pexa_store::read_job_journals(journals->dir, job, journals->device_id, pexa_store::list_peer_journals);
  if (!read) {
    o.journals.state = JournalsRead::State::CouldNotBeRead;
    return o;
  }
  o.journals.state = read->peers_hold_records ? JournalsRead::State::Read : JournalsRead::State::NothingHere;
  o.log = std::make_shared<const HeldLog>(read->log ? std::move(*read->log) : pexa_core::event::MergedLog{}, job);
  std::optional<std::string_view> actor;
  if (o.me) actor = o.me->actor_id;
  fold_tally(o, pexa_core::tally::tally(o.log->merged, {journals->device_id, job}, actor));
  return o;
}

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

std::vector<dto::SubjectEntryDto> timeline_of(const Opened& names, std::string_view subject, dto::SubjectOrderDto order,
                                              std::int64_t now_ms) {
  std::vector<dto::SubjectEntryDto> out;
  if (!names.log) return out;
  const auto person = std::find_if(names.listed.begin(), names.listed.end(),
                                   [&](const Listed& l) { return l.key() == subject; });
  if (person == names.listed.end()) return out;
  const std::vector<SubjectRef> refs = person->subject_refs();
  std::optional<std::string_view> device;
  if (names.device_id) device = *names.device_id;
  const auto entries = pexa_core::event::subject_timeline(names.log->timeline, refs, device);
  dto::TimelineContext context;
  context.rows = names.listed;
  context.order = order;
  context.me = names.me;
  if (names.members) {
    context.members = &names.members->members;
    context.valid_until_ms = names.members->valid_until_ms;
  }
  context.now_ms = now_ms;
  return dto::to_dto(entries, context);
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

Task<std::vector<dto::SubjectEntryDto>> subject_timeline(const Invoke& ctx, dto::JobKey job, std::string subject,
                                                         dto::SubjectOrderDto order) {
  auto state = subjects_state(ctx.app);
  if (!state) co_return std::vector<dto::SubjectEntryDto>{};
  const std::int64_t now = pexa_platform::wall_clock_ms().value_or(0);
  co_return state->with_held(job.id, [&](const Opened& names) { return timeline_of(names, subject, order, now); });
}

}  // namespace pexa_desktop::subjects
