#include "desktop/folders.hpp"

#include <limits>

#include "core/overloaded.hpp"
#include "desktop/events.hpp"
#include "desktop/ledgers.hpp"
#include "desktop/on_main.hpp"
#include "desktop/photos/wire.hpp"
#include "desktop/rosters.hpp"
#include "desktop/slot.hpp"
#include "platform/clock.hpp"
#include "scan/paths.hpp"
#include "scan/thumb_key.hpp"

namespace pexa_desktop::folders {

namespace fs = std::filesystem;
using pexa_core::err;
using pexa_scan::sources::FolderFault;
using Why = pexa_scan::sources::BindRefusal::Why;
using UnboundWhy = pexa_scan::sources::UnboundWhy;
using Text = pexa_core::Result<pexa_core::Unit, std::string>;

namespace {

VariantDesc arm(std::string tag, std::string doc, std::optional<TypeRef> content = std::nullopt) {
  VariantDesc v(std::move(tag), std::move(doc));
  if (content) v.content = std::make_unique<TypeRef>(std::move(*content));
  return v;
}

json::Ordered tagged(std::string_view key, std::string_view tag, std::optional<json::Ordered> detail = std::nullopt) {
  json::Ordered j = json::Ordered::object();
  j[std::string(key)] = std::string(tag);
  if (detail) j["detail"] = std::move(*detail);
  return j;
}

struct RefusalArm {
  Why why;
  std::string_view tag;
  std::string_view doc;
};
constexpr RefusalArm kRefusals[] = {
    {Why::NoLogin, "no-login", "Nobody is signed in."},
    {Why::SeveralDropped, "several-dropped", "More than one thing was dropped."},
    {Why::NotAFolder, "not-a-folder", "What was dropped (or picked) is not a folder."},
    {Why::CouldNotBeRead, "could-not-be-read", "The folder could not be listed."},
    {Why::AScanIsRunning, "a-scan-is-running", "The machine's one slot is held."},
    {Why::PhotosStillCarryCodes, "photos-still-carry-codes", "Photos in the folder still carry codes Pexa wrote."},
    {Why::AnUploadIsInProgress, "an-upload-is-in-progress", "The job's upload is in progress."},
    {Why::TheUploadRecordWillNotRead, "the-upload-record-will-not-read", "The job's upload ledger will not read."},
    {Why::TheUploadLeftWork, "the-upload-left-work", "The job's ended upload left more than was warned of."},
    {Why::BoundToAnotherJob, "bound-to-another-job", "Another job already has this folder."},
    {Why::NoNamesForThisJob, "no-names-for-this-job", "This job's people are not on this machine."},
    {Why::CouldNotBeKept, "could-not-be-kept", "This machine could not keep the binding."},
};

UploadLeftDto left_dto(const pexa_scan::ledgers::LeftWork& l) {
  return UploadLeftDto::of(pexa_upload::ledger::Left{l.to_fix, l.failed});
}

// What every folder command needs: the login's folders, the slot and the ledgers.
struct Reach {
  std::shared_ptr<pexa_scan::Scans> scans;
  pexa_scan::ledgers::Ledgers ledgers;
  std::optional<DataFolders> folders;
  std::shared_ptr<roster::SigningIn> signing;

  // Blocking: the login's own folders under "Scans" and "Rosters", or none when nobody is signed in.
  std::optional<std::pair<fs::path, fs::path>> login() const {
    if (!folders || !signing) return std::nullopt;
    auto account = roster::signed_in_account(*signing);
    if (!account) return std::nullopt;
    return std::pair{roster::account_folder(folders->scans, *account), roster::account_folder(folders->rosters, *account)};
  }
};

}  // namespace

namespace {

Reach reach(const App& app) {
  Reach r;
  auto rosters = roster::rosters_state(app);
  if (rosters) r.folders = rosters->folders();
  r.signing = app.state().get<roster::SigningIn>();
  r.scans = scans_state(app);
  r.ledgers = job_ledgers(app);
  return r;
}

std::int64_t now_ms() { return pexa_platform::wall_clock_ms().value_or(0); }

BoundState no_login() { return err(pexa_scan::sources::BindRefusal::of(Why::NoLogin)); }

Task<BoundState> bind_paths(const App& app, std::int64_t job, std::vector<std::string> paths) {
  Reach r = reach(app);
  const std::int64_t now = now_ms();
  std::function<BoundState()> work = [r, job, paths = std::move(paths), now]() -> BoundState {
    auto login = r.login();
    if (!login) return no_login();
    auto bound = pexa_scan::sources::bind_step(*r.scans, {login->first, login->second, job, paths, now}, r.ledgers);
    if (!bound) return err(std::move(bound).error());
    return pexa_scan::read_scan_state(pexa_scan::sources::scan_directory(login->first, job), false);
  };
  BoundState answer = co_await app.runtime().blocking(std::move(work));
  co_return answer;
}

// Runs a sheet step on the blocking pool: the login's scan directory of the job, or "Sign in first.".
template <class T>
Task<pexa_core::Result<T, std::string>> sheet_step(
    const App& app, std::int64_t job,
    std::function<pexa_core::Result<T, std::string>(const Reach&, const fs::path& scan_dir)> step) {
  Reach r = reach(app);
  std::function<pexa_core::Result<T, std::string>()> work = [r, job, step = std::move(step)]() -> pexa_core::Result<T, std::string> {
    auto login = r.login();
    if (!login) return err(std::string(pexa_scan::sources::kSignInFirst));
    return step(r, pexa_scan::sources::scan_directory(login->first, job));
  };
  pexa_core::Result<T, std::string> answer = co_await app.runtime().blocking(std::move(work));
  co_return answer;
}

Text text_of(const pexa_core::Status<FolderFault>& s) {
  if (s) return pexa_core::Unit{};
  return err(pexa_scan::sources::folder_read_failed(s.error()));
}

// A change confirmed from a reading: the slot for the job's folders, then the step.
Text under_slot(const Reach& r, std::int64_t job, const std::function<Text()>& step) {
  r.scans->wait_for_slot();
  auto hold = r.scans->hold(job, pexa_scan::Purpose::Change);
  if (!hold) return err(std::string(pexa_scan::sources::kSlotHeld));
  return step();
}

}  // namespace

// ---- Types ----

TypeRef ScanStateDto::describe(TypeCollection& types) { return photos::describe_scan_state(types); }

json::Ordered ScanStateDto::write(const ScanStateDto& s) { return pexa_scan::to_json(s.state); }

TypeRef BindRefusal::describe(TypeCollection& types) {
  return describe_named(types, kModule, "BindRefusal", "Why a folder was not bound to a job.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Adjacent;
    t.tag = "refusal";
    t.content = "detail";
    for (const RefusalArm& a : kRefusals) {
      std::optional<TypeRef> content;
      if (a.why == Why::TheUploadLeftWork)
        content = describe_named(types, kModule, "UploadLeftWork", "What the upload left, and the folder to bind again.",
                                 [&](NamedType& d) {
                                   d.fields = {field<UploadLeftDto>(types, "left"), field<std::string>(types, "folder")};
                                 });
      if (a.why == Why::BoundToAnotherJob)
        content = describe_named(types, kModule, "OtherJob", "The job that has the folder.",
                                 [&](NamedType& d) { d.fields = {field<dto::JobKey>(types, "job")}; });
      if (a.why == Why::CouldNotBeKept)
        content = describe_named(types, kModule, "KeptWhy", "What the filesystem said, for Diagnostics.",
                                 [&](NamedType& d) { d.fields = {field<std::string>(types, "why")}; });
      t.variants.push_back(arm(std::string(a.tag), std::string(a.doc), std::move(content)));
    }
  });
}

json::Ordered BindRefusal::write(const BindRefusal& r) {
  std::string_view tag;
  for (const RefusalArm& a : kRefusals)
    if (a.why == r.refusal.why) tag = a.tag;
  json::Ordered detail = json::Ordered::object();
  switch (r.refusal.why) {
    case Why::TheUploadLeftWork:
      detail["left"] = Wire<UploadLeftDto>::write(left_dto(r.refusal.left));
      detail["folder"] = r.refusal.text;
      return tagged("refusal", tag, std::move(detail));
    case Why::BoundToAnotherJob:
      detail["job"] = r.refusal.job;
      return tagged("refusal", tag, std::move(detail));
    case Why::CouldNotBeKept:
      detail["why"] = r.refusal.text;
      return tagged("refusal", tag, std::move(detail));
    default: return tagged("refusal", tag);
  }
}

namespace {
json::Ordered bound_or_refused(const BoundState& b) {
  if (b) return tagged("outcome", "bound", ScanStateDto::write({b.value()}));
  return tagged("outcome", "refused", BindRefusal::write({b.error()}));
}
}  // namespace

TypeRef Bound::describe(TypeCollection& types) {
  return describe_named(types, kModule, "Bound", "What binding a folder came to.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Adjacent;
    t.tag = "outcome";
    t.content = "detail";
    t.variants.push_back(arm("bound", "The folder is this job's.", ScanStateDto::describe(types)));
    t.variants.push_back(arm("refused", "Nothing was bound, and why.", BindRefusal::describe(types)));
  });
}

json::Ordered Bound::write(const Bound& b) { return bound_or_refused(b.answer); }

TypeRef Chosen::describe(TypeCollection& types) {
  return describe_named(types, kModule, "Chosen", "What the folder picker came to.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Adjacent;
    t.tag = "outcome";
    t.content = "detail";
    t.variants.push_back(arm("bound", "A folder was chosen and bound.", ScanStateDto::describe(types)));
    t.variants.push_back(arm("dismissed", "The picker was dismissed."));
    t.variants.push_back(arm("refused", "A folder was chosen and could not be bound.", BindRefusal::describe(types)));
  });
}

json::Ordered Chosen::write(const Chosen& c) {
  if (!c.answer) return tagged("outcome", "dismissed");
  return bound_or_refused(*c.answer);
}

TypeRef Unbound::describe(TypeCollection& types) {
  return describe_named(types, kModule, "Unbound", "What letting go of a folder came to.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Tagged;
    t.tag = "outcome";
    t.variants = {VariantDesc("unbound", "The folder and everything read out of it are gone."),
                  VariantDesc("a-scan-is-running", "The machine's one slot is held."),
                  VariantDesc("no-login", "Nobody is signed in."),
                  VariantDesc("photos-still-carry-codes", "Photos still carry codes Pexa wrote."),
                  VariantDesc("an-upload-is-in-progress", "The job's upload is in progress."),
                  VariantDesc("the-upload-record-will-not-read", "The job's upload ledger will not read."),
                  VariantDesc("the-upload-left-work", "The ended upload left more than was warned of.",
                              {field<UploadLeftDto>(types, "left")}),
                  VariantDesc("could-not-be-removed", "The job's scan directory could not be removed.")};
  });
}

json::Ordered Unbound::write(const Unbound& u) {
  constexpr std::string_view tags[] = {"unbound",
                                       "a-scan-is-running",
                                       "photos-still-carry-codes",
                                       "an-upload-is-in-progress",
                                       "the-upload-record-will-not-read",
                                       "the-upload-left-work",
                                       "could-not-be-removed",
                                       "no-login"};
  json::Ordered j = tagged("outcome", tags[static_cast<std::size_t>(u.answer.why)]);
  if (u.answer.why == UnboundWhy::TheUploadLeftWork) j["left"] = Wire<UploadLeftDto>::write(left_dto(u.answer.left));
  return j;
}

TypeRef Folders::describe(TypeCollection& types) {
  TypeRef folder = describe_named(types, kModule, "Folder", "One attached folder.", [&](NamedType& t) {
    t.fields = {field<std::string>(types, "path", "The folder's path as display text."),
                field<bool>(types, "available", "Whether it is a reachable folder now."),
                field<std::uint32_t>(types, "files", "The job's files under it."),
                field<std::uint32_t>(types, "recovery", "Files under it that Pexa wrote codes to.")};
  });
  TypeRef held = describe_named(types, kModule, "HeldSource", "A changed copy on hold.", [&](NamedType& t) {
    t.fields = {field<std::optional<std::string>>(types, "thumbnail", "Its tile's address, where known."),
                field<std::string>(types, "id", "Its key in the catalog."),
                field<std::string>(types, "path", "Its path as display text.")};
  });
  return describe_named(types, kModule, "Folders", "A job's attached folders and changed copies.", [&](NamedType& t) {
    t.fields = {FieldDesc{"roots", "The attached folders.", TypeRef::list(folder)},
                FieldDesc{"holds", "The changed copies on hold.", TypeRef::list(held)},
                field<std::string>(types, "print", "The fingerprint a change confirmed from this reading carries."),
                field<std::uint32_t>(types, "physicalFiles", "Files under the attached folders."),
                field<std::uint32_t>(types, "logicalPhotos", "Distinct visible photos among them.")};
  });
}

json::Ordered Folders::write(const Folders& f) {
  json::Ordered roots = json::Ordered::array();
  for (const auto& r : f.reading.roots)
    roots.push_back({{"path", r.path}, {"available", r.available}, {"files", r.files}, {"recovery", r.recovery}});
  json::Ordered holds = json::Ordered::array();
  for (const auto& h : f.reading.holds)
    holds.push_back({{"thumbnail", h.thumbnail ? json::Ordered(*h.thumbnail) : json::Ordered(nullptr)}, {"id", h.id}, {"path", h.path}});
  json::Ordered j = json::Ordered::object();
  j["roots"] = std::move(roots);
  j["holds"] = std::move(holds);
  j["print"] = f.reading.print;
  j["physicalFiles"] = f.reading.physical_files;
  j["logicalPhotos"] = f.reading.logical_photos;
  return j;
}

// ---- Commands ----

Task<Bound> bind_folder(const Invoke& ctx, dto::JobKey job, std::vector<std::string> paths, std::optional<UploadLeftDto>) {
  BoundState answer = co_await bind_paths(ctx.app, job.id, std::move(paths));
  roster::mark_job_changed(ctx.app, job.id);
  co_return Bound{std::move(answer)};
}

Task<Chosen> choose_folder(const Invoke& ctx, dto::JobKey job, std::optional<UploadLeftDto>) {
  App& app = ctx.app;
  Reach r = reach(app);
  std::function<bool()> signed_in = [r] { return r.login().has_value(); };
  const bool in = co_await app.runtime().blocking(std::move(signed_in));
  if (!in) co_return Chosen{no_login()};
  auto picker = app.state().get_or_put<PickerOpen>([] { return std::make_shared<PickerOpen>(); });
  bool expected = false;
  // A call while a picker shows is dismissed and leaves the flag to the picker that shows.
  if (!picker->open.compare_exchange_strong(expected, true)) co_return Chosen{};
  const std::string window = ctx.window;
  // The picker runs on the main thread; nothing here holds a thread while it shows.
  std::function<pexa_platform::FolderPick()> pick = [&app, picker, window] {
    pexa_platform::FolderPick answer = app.shell().pick_folders(window, kPickerTitle, kPickerAccept);
    picker->open.store(false);
    return answer;
  };
  pexa_platform::FolderPick failed;
  pexa_platform::FolderPick picked = co_await on_main<pexa_platform::FolderPick>(app.shell(), std::move(pick), failed);
  picker->open.store(false);
  if (picked.kind == pexa_platform::FolderPick::Kind::Dismissed) co_return Chosen{};
  if (picked.kind == pexa_platform::FolderPick::Kind::Failed)
    co_return Chosen{BoundState(err(pexa_scan::sources::BindRefusal::of(Why::CouldNotBeRead)))};
  BoundState answer = co_await bind_paths(app, job.id, std::move(picked.paths));
  if (answer) roster::mark_job_changed(app, job.id);
  co_return Chosen{std::move(answer)};
}

Task<Unbound> unbind_folder(const Invoke& ctx, dto::JobKey job, std::optional<UploadLeftDto> warned) {
  App& app = ctx.app;
  Reach r = reach(app);
  const pexa_scan::ledgers::Asked asked{warned ? warned->to_fix : 0u, warned ? warned->failed : 0u};
  std::function<std::optional<pexa_scan::sources::Unbound>()> work = [r, job, asked]() -> std::optional<pexa_scan::sources::Unbound> {
    auto login = r.login();
    if (!login) return std::nullopt;
    return pexa_scan::sources::unbind_step(*r.scans, pexa_scan::sources::scan_directory(login->first, job.id), job.id,
                                           asked, r.ledgers);
  };
  std::optional<pexa_scan::sources::Unbound> answer = co_await app.runtime().blocking(std::move(work));
  if (!answer) {
    co_return Unbound{{UnboundWhy::NoLogin, {}, {}}};
  }
  roster::mark_job_changed(app, job.id);
  co_return Unbound{*answer};
}

Task<pexa_core::Result<Folders, std::string>> source_folders(const Invoke& ctx, dto::JobKey job) {
  // Held copies show their tiles as the page's image elements load them from the scheme.
  pexa_scan::sources::TileAddress tile = [base = ctx.app.shell().scheme_base(pexa_photo::THUMB_SCHEME)](
                                             std::int64_t job_number, const pexa_store::scan::PhotoRow& row) {
    return std::optional(pexa_scan::thumb_url(base, job_number, pexa_scan::thumb_key(row), pexa_scan::ImageKind::Tile));
  };
  std::function<pexa_core::Result<Folders, std::string>(const Reach&, const fs::path&)> step =
      [tile](const Reach& r, const fs::path& dir) -> pexa_core::Result<Folders, std::string> {
    auto reading = pexa_scan::sources::folders_reading(dir, r.ledgers, tile);
    if (!reading) return err(pexa_scan::sources::folder_read_failed(reading.error()));
    return Folders{std::move(reading).value()};
  };
  pexa_core::Result<Folders, std::string> answer = co_await sheet_step<Folders>(ctx.app, job.id, std::move(step));
  co_return answer;
}

Task<Text> remove_source_folder(const Invoke& ctx, dto::JobKey job, std::string path, std::string shown) {
  std::function<Text(const Reach&, const fs::path&)> step = [job, path, shown](const Reach& r, const fs::path& dir) {
    return under_slot(r, job.id, [&] { return text_of(pexa_scan::sources::remove_root(dir, path, shown, r.ledgers)); });
  };
  Text answer = co_await sheet_step<pexa_core::Unit>(ctx.app, job.id, std::move(step));
  co_return answer;
}

Task<Text> review_source_photo(const Invoke& ctx, dto::JobKey job, std::string source, std::string shown) {
  const std::int64_t now = now_ms();
  std::function<Text(const Reach&, const fs::path&)> step = [job, source, shown, now](const Reach& r, const fs::path& dir) {
    return under_slot(r, job.id, [&] {
      auto writes = r.scans->lock_writes();
      return text_of(pexa_scan::sources::review_photo(dir, source, shown, now, r.ledgers));
    });
  };
  Text answer = co_await sheet_step<pexa_core::Unit>(ctx.app, job.id, std::move(step));
  co_return answer;
}

Task<Text> open_source_folder(const Invoke& ctx, dto::JobKey job, std::string path) {
  App& app = ctx.app;
  std::function<Text(const Reach&, const fs::path&)> step = [&app, path](const Reach& r, const fs::path& dir) -> Text {
    auto root = pexa_scan::sources::root_to_open(dir, path, r.ledgers);
    if (!root) return err(pexa_scan::sources::folder_read_failed(root.error()));
    bool opened = false;
    app.shell().run_on_main_and_wait([&] { opened = app.shell().open_folder(root.value()); });
    if (!opened) return err(std::string(pexa_scan::sources::kCouldNotOpen));
    return pexa_core::Unit{};
  };
  Text answer = co_await sheet_step<pexa_core::Unit>(app, job.id, std::move(step));
  co_return answer;
}

}  // namespace pexa_desktop::folders
