#pragma once
// Holding the system awake: an inhibitor taken from the login manager (logind) or, where it
// does not answer, from the session's screensaver, over D-Bus. Where neither answers, holding
// quietly does nothing.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pexa_platform {

// The buses to ask; nothing means the usual one (DBUS_SYSTEM_BUS_ADDRESS or the system
// socket; DBUS_SESSION_BUS_ADDRESS, and no session bus when that is unset).
struct InhibitBuses {
  std::optional<std::string> system;
  std::optional<std::string> session;
};

class SleepInhibitor {
 public:
  enum class Way { None, LoginManager, ScreenSaver };

  explicit SleepInhibitor(InhibitBuses buses = {});
  ~SleepInhibitor();
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;

  // Takes an inhibitor when none is held; answers how the system is held (None: nothing
  // answered). Blocks for at most a few seconds per bus.
  Way hold(std::string_view why);
  // Gives the inhibitor back; nothing when none is held.
  void release();
  Way held() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace pexa_platform
