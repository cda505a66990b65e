#include "desktop/events.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "desktop/instance.hpp"

namespace pexa_desktop {

namespace {

[[noreturn]] void fatal(std::string_view what) {
  std::fprintf(stderr, "pexa-desktop: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

template <class E>
constexpr EventDecl decl() {
  return EventDecl{E::event_name, &E::describe};
}

constexpr EventDecl kEvents[] = {
    decl<OpenDiagnostics>(),  decl<ActOnTheSelectedJob>(),    decl<Search>(),
    decl<OpenJob>(),          decl<ToggleInspector>(),        decl<TileZoom>(),
    decl<GroupBy>(),          decl<flag_menu::FlagFromMenu>(), decl<QuickLook>(),
    decl<QuickLookShown>(),   decl<PhotosMenuPressed>(),      decl<update::UpdateChecked>(),
    decl<update::UpdateProgress>(), decl<UploadsChanged>(),   decl<ScanSlotFreed>(),
    decl<PhotosReread>(),     decl<ShowUploadedJob>(),        decl<ShowWelcome>(),
    decl<TipsChanged>(),      decl<GuideChanged>(),
};

json::Ordered object() { return json::Ordered::object(); }

}  // namespace

void EventRegistry::record(std::string_view name) {
  std::unique_lock lock(mutex_);
  names_.emplace(name);
}

bool EventRegistry::holds(std::string_view name) const {
  std::shared_lock lock(mutex_);
  return names_.find(name) != names_.end();
}

bool legal_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

pexa_core::Status<EmitFailure> emit_event(const App& app, std::string_view name, const json::Ordered& payload) {
  auto registry = app.state().get<EventRegistry>();
  if (!registry) fatal("an event was sent before the events were mounted");
  if (!registry->holds(name)) fatal("an event was sent that is not registered: " + std::string(name));
  if (!legal_event_name(name)) return pexa_core::err(EmitFailure{EmitFailure::Kind::IllegalName, std::string(name)});
  auto text = json::checked_compact(payload);
  if (!text) return pexa_core::err(EmitFailure{EmitFailure::Kind::Payload, text.error().message});
  app.shell().emit(name, std::move(text).value());
  return pexa_core::Unit{};
}

std::span<const EventDecl> event_table() { return kEvents; }

void mount_events(const App& app) {
  auto registry = app.state().get_or_put<EventRegistry>([] { return new EventRegistry; });
  for (const EventDecl& e : kEvents) {
    if (registry->holds(e.name)) fatal("an event is registered twice: " + std::string(e.name));
    registry->record(e.name);
  }
}

TypeRef ActOnTheSelectedJob::describe(TypeCollection& types) {
  return describe_named(types, kRootModule, "ActOnTheSelectedJob",
                        "A Job menu item or the job row's context menu was chosen: the act the selected row offers.",
                        [&](NamedType& t) {
                          t.fields.push_back(field<pexa_jobs::roster::RowOffer>(
                              types, "act", "What the selected row offers, which is what the press asked for."));
                        });
}
json::Ordered ActOnTheSelectedJob::write(const ActOnTheSelectedJob& e) {
  json::Ordered j = object();
  j["act"] = pexa_jobs::roster::RowOffer::write(e.act);
  return j;
}

TypeRef TileZoom::describe(TypeCollection& types) {
  return describe_named(types, kRootModule, "TileZoom", "View → Zoom In or Zoom Out.", [&](NamedType& t) {
    t.fields.push_back(field<bool>(types, "larger", "Larger where true, smaller where false."));
  });
}
json::Ordered TileZoom::write(const TileZoom& e) {
  json::Ordered j = object();
  j["larger"] = e.larger;
  return j;
}

TypeRef GroupBy::describe(TypeCollection& types) {
  return describe_named(types, kRootModule, "GroupBy", "View → Group By: the names screen's grouping.",
                        [&](NamedType& t) {
                          t.fields.push_back(pexa_desktop::field<std::optional<std::string>>(
                              types, "field", "The dimension chosen, null for one list."));
                        });
}
json::Ordered GroupBy::write(const GroupBy& e) {
  json::Ordered j = object();
  j["field"] = Wire<std::optional<std::string>>::write(e.field);
  return j;
}

TypeRef QuickLookShown::describe(TypeCollection& types) {
  return describe_named(types, kRootModule, "QuickLookShown",
                        "Whether a system quick look panel over the application's photos is up.",
                        [&](NamedType& t) { t.fields.push_back(field<bool>(types, "shown")); });
}
json::Ordered QuickLookShown::write(const QuickLookShown& e) {
  json::Ordered j = object();
  j["shown"] = e.shown;
  return j;
}

TypeRef PhotosMenuPressed::describe(TypeCollection& types) {
  return describe_named(types, kRootModule, "PhotosMenuPressed",
                        "A Photos menu item was pressed; it acts on the photos the page has picked.",
                        [&](NamedType& t) { t.fields.push_back(field<menu::PhotosMenuAct>(types, "act")); });
}
json::Ordered PhotosMenuPressed::write(const PhotosMenuPressed& e) {
  json::Ordered j = object();
  j["act"] = Wire<menu::PhotosMenuAct>::write(e.act);
  return j;
}

TypeRef ShowUploadedJob::describe(TypeCollection& types) {
  return describe_named(types, kRootModule, "ShowUploadedJob", "A press on an upload notification naming a job.",
                        [&](NamedType& t) { t.fields.push_back(field<dto::JobKey>(types, "job", "The job.")); });
}
json::Ordered ShowUploadedJob::write(const ShowUploadedJob& e) {
  json::Ordered j = object();
  j["job"] = e.job.id;
  return j;
}

TypeRef TipsChanged::describe(TypeCollection& types) {
  return describe_named(types, kRootModule, "TipsChanged", "The tips setting was written from the menu.",
                        [&](NamedType& t) { t.fields.push_back(field<tips::Kept>(types, "kept", "What is stored now.")); });
}
json::Ordered TipsChanged::write(const TipsChanged& e) {
  json::Ordered j = object();
  j["kept"] = tips::Kept::write(e.kept);
  return j;
}

TypeRef GuideChanged::describe(TypeCollection& types) {
  return describe_named(types, kRootModule, "GuideChanged", "Where this machine stands with practice has changed.",
                        [&](NamedType& t) {
                          t.fields.push_back(field<guide::Guide>(types, "guide", "What is stored now."));
                        });
}
json::Ordered GuideChanged::write(const GuideChanged& e) {
  json::Ordered j = object();
  j["guide"] = guide::Guide::write(e.guide);
  return j;
}

TypeRef FixMenuItems::describe(TypeCollection& types) {
  return describe_named(
      types, kRootModule, "FixMenuItems",
      "The photo platform's web-app words for the menu items with which a photo to fix is put right.",
      [&](NamedType& t) {
        t.fields.push_back(field<std::string>(types, "movePhoto",
                                              "The item that moves one of a photo's codes to another person's."));
        t.fields.push_back(field<std::string>(types, "addCode", "The item that files a photo under another code."));
      });
}
json::Ordered FixMenuItems::write(const FixMenuItems& f) {
  json::Ordered j = object();
  j["movePhoto"] = f.move_photo;
  j["addCode"] = f.add_code;
  return j;
}

}  // namespace pexa_desktop

namespace pexa_desktop::events {

void emit_scan_slot_events(const App& app, bool reread) {
  if (reread) (void)emit(app, PhotosReread{});
  else (void)emit(app, ScanSlotFreed{});
}

void emit_show_uploaded_job(const App& app, std::string tag) {
  auto job = notify::job_of_argument(tag);
  if (!job) return;
  instance::bring_forward(app);
  (void)emit(app, ShowUploadedJob{dto::JobKey{*job}});
}

pexa_core::Status<EmitFailure> emit_open_job(const App& app) { return emit(app, OpenJob{}); }

pexa_core::Status<EmitFailure> emit_toggle_inspector(const App& app) { return emit(app, ToggleInspector{}); }

pexa_core::Status<EmitFailure> emit_photos_menu_pressed(const App& app, menu::PhotosMenuAct act) {
  return emit(app, PhotosMenuPressed{act});
}

}  // namespace pexa_desktop::events
