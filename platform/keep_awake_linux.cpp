#include "platform/keep_awake.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include "platform/dbus_linux.hpp"

namespace pexa_platform {

namespace {

constexpr int kCallTimeoutMs = 3000;
constexpr const char* kWho = "Pexa";
using dbus::bus_address;
using dbus::connect;
using dbus::drop;
using dbus::kSystemSocket;

}  // namespace

struct SleepInhibitor::State {
  InhibitBuses buses;
  Way way = Way::None;
  int fd = -1;                          // logind's inhibitor: held while open
  GDBusConnection* session = nullptr;   // the screensaver's inhibitor lives with this connection
  guint32 cookie = 0;

  bool by_login_manager(std::string_view why) {
    GDBusConnection* bus = connect(bus_address(buses.system, "DBUS_SYSTEM_BUS_ADDRESS", kSystemSocket));
    if (!bus) return false;
    std::string reason(why);
    GUnixFDList* fds = nullptr;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep:idle", kWho, reason.c_str(), "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, nullptr, &error);
    bool held = false;
    if (reply && fds) {
      gint32 index = -1;
      g_variant_get(reply, "(h)", &index);
      int got = g_unix_fd_list_get(fds, index, nullptr);
      if (got >= 0) {
        fd = got;
        held = true;
      }
    }
    if (reply) g_variant_unref(reply);
    if (fds) g_object_unref(fds);
    if (error) g_error_free(error);
    drop(bus);
    return held;
  }

  bool by_screensaver(std::string_view why) {
    GDBusConnection* bus = connect(bus_address(buses.session, "DBUS_SESSION_BUS_ADDRESS", nullptr));
    if (!bus) return false;
    std::string reason(why);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "Inhibit",
        g_variant_new("(ss)", kWho, reason.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
        nullptr, &error);
    if (error) g_error_free(error);
    if (!reply) {
      drop(bus);
      return false;
    }
    g_variant_get(reply, "(u)", &cookie);
    g_variant_unref(reply);
    session = bus;
    return true;
  }

  void give_back() {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
    if (session) {
      GVariant* reply = g_dbus_connection_call_sync(
          session, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
          "UnInhibit", g_variant_new("(u)", cookie), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
      // Closing the connection gives the inhibitor back even where the call went unanswered.
      drop(session);
    }
    way = Way::None;
  }
};

SleepInhibitor::SleepInhibitor(InhibitBuses buses) : state_(std::make_unique<State>()) {
  state_->buses = std::move(buses);
}

SleepInhibitor::~SleepInhibitor() { release(); }

SleepInhibitor::Way SleepInhibitor::hold(std::string_view why) {
  if (state_->way != Way::None) return state_->way;
  if (state_->by_login_manager(why)) state_->way = Way::LoginManager;
  else if (state_->by_screensaver(why)) state_->way = Way::ScreenSaver;
  return state_->way;
}

void SleepInhibitor::release() { state_->give_back(); }

SleepInhibitor::Way SleepInhibitor::held() const { return state_->way; }

}  // namespace pexa_platform
