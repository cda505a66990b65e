#include "desktop/photos/moves.hpp"

#include "desktop/slot.hpp"
#include "desktop/photos/reach.hpp"
#include "desktop/photos/sheet.hpp"
#include "desktop/photos/wire.hpp"
#include "desktop/rosters.hpp"
#include "desktop/subjects/subjects.hpp"
#include "upload/tasks/semaphore.hpp"

namespace pexa_desktop::photos {

namespace {

using pexa_scan::moves::MoveRefusal;
using pexa_scan::moves::UndoRefusal;
using Why = MoveRefusal::Why;

// Moves, confirmations and undos of every job, one at a time.
struct MoveLock {
  pexa_upload::Semaphore gate{1};
};

std::shared_ptr<MoveLock> move_lock(const App& app) {
  return app.state().get_or_put<MoveLock>([] { return std::make_shared<MoveLock>(); });
}

Moved refused(Why why) { return {{MoveRefusal{why, {}, {}}}}; }

std::vector<VariantDesc> refusal_arms(TypeCollection& types, bool undo) {
  const TypeRef text = TypeRef::of(TypeRef::Kind::String);
  const auto arm = [](const char* tag, const char* doc, std::vector<FieldDesc> fields = {}) {
    return VariantDesc(tag, doc, std::move(fields));
  };
  if (undo)
    return {arm("no-login", "Nobody is signed in."),
            arm("no-folder", "No folder is bound."),
            arm("could-not-be-read", "The decisions could not be read."),
            arm("superseded", "The press no longer stands, or was made over another decision."),
            arm("took-the-name-off", "The press took the name off the photo."),
            arm("could-not-be-kept", "This machine could not keep the undo.", {FieldDesc{"why", "For Diagnostics.", text}}),
            arm("a-scan-is-running", "The slot is held for this job by work other than an upload.")};
  const TypeRef codes = describe_code_readiness(types);
  return {arm("no-login", "Nobody is signed in."),
          arm("no-folder", "No folder is bound."),
          arm("no-such-photo", "The first photo named that the job does not show.", {FieldDesc{"photo", "", text}}),
          arm("nobody-there", "The row names nobody a photo can be filed under."),
          arm("group-gone", "The group is not among the groups of the names open now."),
          arm("could-not-be-read", "A file of the job's scan could not be read."),
          arm("could-not-be-kept", "A line could not be kept.", {FieldDesc{"why", "For Diagnostics.", text}}),
          arm("a-scan-is-running", "The slot is held for this job by work other than an upload."),
          arm("no-key", "The key the job's codes are sealed under could not be reached."),
          arm("codes-not-read", "Some photos' codes are not an answer about the codes held now.",
              {FieldDesc{"codes", "", codes}}),
          arm("changed", "The photo is no longer drawn under that person alone.")};
}

TypeRef outcome(TypeCollection& types, std::string_view name, std::string_view doc, VariantDesc done, bool undo) {
  const TypeRef refusal = describe_named(types, kModule, undo ? "UndoRefusal" : "MoveRefusal",
                                         undo ? "Why an undo wrote nothing." : "Why a move wrote nothing.",
                                         [&](NamedType& t) {
                                           t.shape = NamedType::Shape::Tagged;
                                           t.tag = "refusal";
                                           t.variants = refusal_arms(types, undo);
                                         });
  return describe_named(types, kModule, name, doc, [&](NamedType& t) {
    t.shape = NamedType::Shape::Adjacent;
    t.tag = "outcome";
    t.content = "detail";
    VariantDesc r("refused", "Nothing was written, and why.");
    r.content = std::make_unique<TypeRef>(refusal);
    t.variants.push_back(std::move(done));
    t.variants.push_back(std::move(r));
  });
}

// The core of a move and a confirmation, after the command has resolved its target.
Task<Moved> run_move(const App& app, const roster::AccountHandle& account, std::int64_t job,
                     pexa_scan::moves::Move move) {
  auto scans = folders::scans_state(app);
  pexa_scan::moves::MoveInput in;
  in.groups = open_groups(app, job);
  in.journals = co_await device_journals(app, job);
  in.lookups = open_list_lookups(app, job, in.journals);

  std::function<std::optional<std::string>()> key_fault = [&app, account, job]() -> std::optional<std::string> {
    auto rosters = roster::rosters_state(app);
    const auto reader = roster::job_code_reader(app, rosters->folders().rosters, account, job);
    if (const auto* f = std::get_if<roster::CodeReader::KeyFault>(&reader.arm)) return f->refusal.text();
    return std::nullopt;
  };
  const std::optional<std::string> fault = co_await app.runtime().blocking(std::move(key_fault));
  if (fault) {
    scans->set_fault("the key a move reads codes with: " + *fault);
    co_return refused(Why::NoKey);
  }
  in.now_ms = now_ms();
  if (held_for_this_job(*scans, job)) co_return refused(Why::AScanIsRunning);

  auto lock = move_lock(app);
  pexa_upload::Permits held = co_await lock->gate.acquire();
  in.scan_dir = scan_dir_of(app, account, job);
  in.job = job;
  std::function<pexa_scan::moves::Moved()> work = [&app, in = std::move(in), move = std::move(move)]() mutable {
    in.roster = roster_state(app, in.job);
    return pexa_scan::moves::move_photos_blocking(move, in);
  };
  std::optional<pexa_scan::moves::Moved> answer;
  try {
    answer = co_await app.runtime().blocking(std::move(work));
  } catch (const std::exception& e) {
    answer = pexa_scan::moves::Moved{MoveRefusal{Why::CouldNotBeKept, e.what(), {}}};
  }
  held.release();
  if (const auto* r = std::get_if<MoveRefusal>(&answer->arm); r && r->why == Why::CouldNotBeKept)
    scans->set_fault(r->text);
  co_return Moved{std::move(*answer)};
}

}  // namespace

TypeRef MoveTargetDto::describe(TypeCollection& types) {
  return describe_named(types, kModule, "MoveTargetDto", "Where a move files its photos, by the key the page was handed.",
                        [&](NamedType& t) {
                          t.shape = NamedType::Shape::Tagged;
                          t.tag = "kind";
                          const TypeRef text = TypeRef::of(TypeRef::Kind::String);
                          t.variants = {VariantDesc("name", "A person, by the names list's row key.",
                                                    {FieldDesc{"key", "", text}}),
                                        VariantDesc("group", "A group, by its group key.", {FieldDesc{"key", "", text}})};
                        });
}

json::Read<MoveTargetDto> MoveTargetDto::read(const json::Value& v) {
  MoveTargetDto out;
  std::size_t arm = 0;
  if (auto e = json::read_arm(v, "kind", "MoveTargetDto", {{"name", "Name"}, {"group", "Group"}},
                              [&](std::size_t) { return std::vector<json::Field>{json::req_string("key", out.key)}; },
                              arm))
    return pexa_core::err(std::move(*e));
  out.kind = arm == 0 ? Kind::Name : Kind::Group;
  return out;
}

TypeRef PressDto::describe(TypeCollection& types) {
  return describe_named(types, kModule, "PressDto", "One press of a move, as its undo names it.", [&](NamedType& t) {
    t.fields = {FieldDesc{"photo", "The photo.", TypeRef::of(TypeRef::Kind::String)},
                FieldDesc{"atMs", "The instant the move answered.", TypeRef::of(TypeRef::Kind::I64)}};
  });
}

json::Read<PressDto> PressDto::read(const json::Value& v) {
  PressDto out;
  if (auto e = json::read_record(v, "struct PressDto",
                                 {json::req_string("photo", out.press.photo), json::req_i64("atMs", out.press.at_ms)}))
    return pexa_core::err(std::move(*e));
  return out;
}

TypeRef Moved::describe(TypeCollection& types) {
  const TypeRef done = describe_named(types, kModule, "MovedDto", "The lines a move kept.", [&](NamedType& t) {
    t.fields = {FieldDesc{"count", "Photos filed, one line each.", TypeRef::of(TypeRef::Kind::U32)},
                FieldDesc{"atMs", "The instant every line carries; an undo names the press by it.",
                          TypeRef::of(TypeRef::Kind::I64)}};
  });
  VariantDesc moved("moved", "Every photo is filed where it was moved.");
  moved.content = std::make_unique<TypeRef>(done);
  return outcome(types, "Moved", "What a move or a confirmation came to.", std::move(moved), false);
}

TypeRef Undone::describe(TypeCollection& types) {
  return outcome(types, "Undone", "What an undo came to.", VariantDesc("undone", "The press is taken back."), true);
}

Task<Moved> move_photos(const Invoke& ctx, dto::JobKey job, std::vector<std::string> photos,
                        std::optional<MoveTargetDto> to) {
  const App& app = ctx.app;
  const auto account = account_of(app);
  if (!account) co_return refused(Why::NoLogin);
  pexa_scan::moves::Move move;
  move.photos = std::move(photos);
  if (to && to->kind == MoveTargetDto::Kind::Group) {
    move.to = pexa_scan::moves::GroupKey{to->key};
  } else if (to) {
    auto state = subjects::subjects_state(app);
    auto ref = state ? state->reference_of(job.id, to->key) : std::nullopt;
    if (!ref) co_return refused(Why::NobodyThere);
    move.to = *ref;
  }
  Moved answer = co_await run_move(app, *account, job.id, std::move(move));
  co_return answer;
}

Task<Moved> confirm_photo(const Invoke& ctx, dto::JobKey job, std::string photo, std::string to) {
  const App& app = ctx.app;
  const auto account = account_of(app);
  if (!account) co_return refused(Why::NoLogin);
  auto state = subjects::subjects_state(app);
  auto ref = state ? state->reference_of(job.id, to) : std::nullopt;
  if (!ref) co_return refused(Why::NobodyThere);
  pexa_scan::moves::Move move{{std::move(photo)}, *ref, true};
  Moved answer = co_await run_move(app, *account, job.id, std::move(move));
  co_return answer;
}

Task<Undone> undo_move(const Invoke& ctx, dto::JobKey job, PressDto press) {
  const App& app = ctx.app;
  using R = pexa_scan::moves::Undone::Refused;
  const auto account = account_of(app);
  if (!account) co_return Undone{{R{UndoRefusal::NoLogin, {}}}};
  auto scans = folders::scans_state(app);
  const std::int64_t now = now_ms();
  if (held_for_this_job(*scans, job.id)) co_return Undone{{R{UndoRefusal::AScanIsRunning, {}}}};
  auto lock = move_lock(app);
  pexa_upload::Permits held = co_await lock->gate.acquire();
  std::function<pexa_scan::moves::Undone()> work = [dir = scan_dir_of(app, *account, job.id), p = press.press, now] {
    return pexa_scan::moves::undo_move_blocking(dir, p, now);
  };
  std::optional<pexa_scan::moves::Undone> answer;
  try {
    answer = co_await app.runtime().blocking(std::move(work));
  } catch (const std::exception& e) {
    answer = pexa_scan::moves::Undone{R{UndoRefusal::CouldNotBeKept, e.what()}};
  }
  held.release();
  if (const auto* r = std::get_if<R>(&answer->arm); r && r->why == UndoRefusal::CouldNotBeKept) scans->set_fault(r->text);
  co_return Undone{std::move(*answer)};
}

}  // namespace pexa_desktop::photos
