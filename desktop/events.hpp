#pragma once
// Typed events: the 20 named events the page hears without asking, their payload types, the
// registry setup mounts before anything may send, and sending.
//
// An event goes to every window. A payload without fields is sent as JSON null, one with
// fields as an object with camelCase keys in declaration order. Senders drop the outcome.
#include <array>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "desktop/app.hpp"
#include "desktop/dto.hpp"
#include "desktop/flag_menu.hpp"
#include "jobs/roster.hpp"
#include "upload/board/notes.hpp"
#include "desktop/tips.hpp"
#include "desktop/update.hpp"
#include "desktop/wire.hpp"
#include "store/settings/guide.hpp"

namespace pexa_desktop::menu {

// What a Photos menu press asks of the page's picked photos.
enum class PhotosMenuAct { Hide, MoveTo, RemoveName, ShowHidden };

struct PhotosMenuActInfo {
  static constexpr std::string_view name = "PhotosMenuAct";
  static constexpr std::string_view module = "pexa_desktop_lib";
  static constexpr std::string_view doc = "A Photos menu press that acts on the photos the page has picked.";
  static constexpr std::array<EnumArm<PhotosMenuAct>, 4> arms{{
      {PhotosMenuAct::Hide, "hide", ""},
      {PhotosMenuAct::MoveTo, "moveTo", ""},
      {PhotosMenuAct::RemoveName, "removeName", ""},
      {PhotosMenuAct::ShowHidden, "showHidden", ""},
  }};
};

}  // namespace pexa_desktop::menu

namespace pexa_desktop::guide {

using pexa_store::settings::guide::Guide;

}  // namespace pexa_desktop::guide

namespace pexa_core::wire {
template <>
struct Wire<pexa_desktop::menu::PhotosMenuAct> : StringEnumWire<pexa_desktop::menu::PhotosMenuAct, pexa_desktop::menu::PhotosMenuActInfo> {};
}  // namespace pexa_core::wire

namespace pexa_desktop {

struct EmitFailure {
  enum class Kind { IllegalName, Payload };
  Kind kind = Kind::IllegalName;
  std::string detail;
};

// The event types that may be sent, filled once at setup.
class EventRegistry {
 public:
  void record(std::string_view name);
  bool holds(std::string_view name) const;

 private:
  mutable std::shared_mutex mutex_;
  std::set<std::string, std::less<>> names_;
};

// Letters, digits, "-", "/", ":" and "_" only, and not empty.
bool legal_event_name(std::string_view name);

// Sends an event to every window. The registry must hold it: a missing registry or an event
// it does not hold stops the process (no input reaches that).
pexa_core::Status<EmitFailure> emit_event(const App& app, std::string_view name, const json::Ordered& payload);

template <class E>
pexa_core::Status<EmitFailure> emit(const App& app, const E& payload) {
  return emit_event(app, E::event_name, Wire<E>::write(payload));
}

// ---- Payload types ----

template <class Self>
struct UnitEvent {
  static TypeRef describe(TypeCollection& types) {
    return UnitWire::describe_unit(types, kRootModule, Self::type_name, Self::doc);
  }
  static json::Ordered write(const Self&) { return nullptr; }
};

struct OpenDiagnostics : UnitEvent<OpenDiagnostics> {
  static constexpr std::string_view event_name = "open-diagnostics", type_name = "OpenDiagnostics",
                                    doc = "Help → Diagnostics: the main window opens the diagnostics sheet.";
};
struct Search : UnitEvent<Search> {
  static constexpr std::string_view event_name = "search", type_name = "Search",
                                    doc = "Edit → Search: the showing screen puts the cursor in its search field.";
};
struct OpenJob : UnitEvent<OpenJob> {
  static constexpr std::string_view event_name = "open-job", type_name = "OpenJob",
                                    doc = "File → Open Job…: the job page opens its switcher; always open, never close.";
};
struct ToggleInspector : UnitEvent<ToggleInspector> {
  static constexpr std::string_view event_name = "toggle-inspector", type_name = "ToggleInspector",
                                    doc = "View → Show Inspector or Hide Inspector.";
};
struct QuickLook : UnitEvent<QuickLook> {
  static constexpr std::string_view event_name = "quick-look", type_name = "QuickLook",
                                    doc = "File → Preview Photo: the job page toggles its preview of the picked photo.";
};
struct UploadsChanged : UnitEvent<UploadsChanged> {
  static constexpr std::string_view event_name = "uploads-changed", type_name = "UploadsChanged",
                                    doc = "The uploads' reading moved; screens read it again.";
};
struct ScanSlotFreed : UnitEvent<ScanSlotFreed> {
  static constexpr std::string_view event_name = "scan-slot-freed", type_name = "ScanSlotFreed",
                                    doc = "The machine's one slot for photo work was let go.";
};
struct PhotosReread : UnitEvent<PhotosReread> {
  static constexpr std::string_view event_name = "photos-reread", type_name = "PhotosReread",
                                    doc = "A re-reading of a job's photos has ended and its index is written.";
};
struct ShowWelcome : UnitEvent<ShowWelcome> {
  static constexpr std::string_view event_name = "show-welcome", type_name = "ShowWelcome",
                                    doc = "Help → Learn Pexa → Show Welcome Again.";
};

struct ActOnTheSelectedJob {
  static constexpr std::string_view event_name = "act-on-the-selected-job";
  pexa_jobs::roster::RowOffer act;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const ActOnTheSelectedJob& e);
};

struct TileZoom {
  static constexpr std::string_view event_name = "tile-zoom";
  bool larger = false;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const TileZoom& e);
};

struct GroupBy {
  static constexpr std::string_view event_name = "group-by";
  std::optional<std::string> field;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const GroupBy& e);
};

struct QuickLookShown {
  static constexpr std::string_view event_name = "quick-look-shown";
  bool shown = false;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const QuickLookShown& e);
};

struct PhotosMenuPressed {
  static constexpr std::string_view event_name = "photos-menu-pressed";
  menu::PhotosMenuAct act = menu::PhotosMenuAct::Hide;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const PhotosMenuPressed& e);
};

struct ShowUploadedJob {
  static constexpr std::string_view event_name = "show-uploaded-job";
  dto::JobKey job;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const ShowUploadedJob& e);
};

struct TipsChanged {
  static constexpr std::string_view event_name = "tips-changed";
  tips::Kept kept;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const TipsChanged& e);
};

struct GuideChanged {
  static constexpr std::string_view event_name = "guide-changed";
  guide::Guide guide;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const GuideChanged& e);
};

// One event as the builder declares it.
struct EventDecl {
  std::string_view name;
  TypeRef (*describe)(TypeCollection&);
};

// The 20 events in registration order.
std::span<const EventDecl> event_table();

// Records every event of the table in the application's registry, making the registry when
// the application has none. The first step of setup.
void mount_events(const App& app);

// The photo platform's web-app words for the menu items with which a photo to fix is put
// right (the reply of `fix_menu_items`).
struct FixMenuItems {
  std::string move_photo;  // the item that moves one of a photo's codes to another person's
  std::string add_code;    // the item that files a photo under another code
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const FixMenuItems& f);
};

}  // namespace pexa_desktop

namespace pexa_desktop {
namespace notify = pexa_upload::board::notify;
}  // namespace pexa_desktop

namespace pexa_desktop::events {

// Sends "photos-reread" when `reread`, else "scan-slot-freed"; the outcome is dropped.
void emit_scan_slot_events(const App& app, bool reread);
// A press on an upload notification: brings the main window forward and shows the job its
// tag names; nothing for a tag that names none.
void emit_show_uploaded_job(const App& app, std::string tag);

pexa_core::Status<EmitFailure> emit_open_job(const App& app);
pexa_core::Status<EmitFailure> emit_toggle_inspector(const App& app);
pexa_core::Status<EmitFailure> emit_photos_menu_pressed(const App& app, menu::PhotosMenuAct act);

}  // namespace pexa_desktop::events
