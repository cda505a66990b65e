#pragma once
// Desktop notifications and the dock's progress over the session bus: a note goes to
// org.freedesktop.Notifications (Notify, app "Pexa", quiet, transfer category, the "default"
// action where the server offers actions), and the dock's progress is the Update signal of
// com.canonical.Unity.LauncherEntry for the application's desktop entry. Without a bus, a service
// or an answer, nothing is shown and nothing is said; no call waits more than 2 s.
//
// A press on a note (the server's ActionInvoked with the action "default") is heard on a thread
// of the notifier's own, which iterates a main context of its own and does nothing else.
//
// Threading: one caller at a time for `body_markup`, `show` and `dock_progress`. `on_pressed` may
// be called from any thread; the press callback runs on the notifier's thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pexa_platform {

class DesktopNotes {
 public:
  // `bus`: the session bus's address; nothing: DBUS_SESSION_BUS_ADDRESS.
  explicit DesktopNotes(std::optional<std::string> bus = std::nullopt);
  ~DesktopNotes();
  DesktopNotes(const DesktopNotes&) = delete;
  DesktopNotes& operator=(const DesktopNotes&) = delete;

  // Whether the server reads markup in bodies (then the body must come escaped).
  bool body_markup();
  // Shows a note, replacing the note `replaces` (0: none); its id, or none.
  std::optional<std::uint32_t> show(std::string_view summary, std::string_view body, std::uint32_t replaces);
  // Sets the dock's progress (0 to 100) or clears it; whether the signal was sent.
  bool dock_progress(std::optional<std::uint64_t> percent);
  // Calls `pressed` with the id of each note the operator presses (replacing the callback before).
  void on_pressed(std::function<void(std::uint32_t id)> pressed);

 private:
  struct State;
  State* state_;
};

}  // namespace pexa_platform
