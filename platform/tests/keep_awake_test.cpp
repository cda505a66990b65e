// The sleep inhibitor against stand-ins of the login manager and the session's screensaver on
// private buses.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/keep_awake.hpp"

namespace pexa_platform {
namespace {

constexpr const char* kLoginXml = R"(<node><interface name="org.freedesktop.login1.Manager">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/>
  <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="h" direction="out"/></method>
</interface></node>)";
constexpr const char* kSaverXml = R"(<node><interface name="org.freedesktop.ScreenSaver">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="u" direction="out"/></method>
  <method name="UnInhibit"><arg type="u" direction="in"/></method>
</interface></node>)";

// A private bus with one service on it, answered on a thread of its own.
class StandIn {
 public:
  StandIn(const char* name, const char* path, const char* xml) {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    address_ = g_test_dbus_get_bus_address(bus_);
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::atomic<bool> ready{false};
    thread_ = std::thread([&, name, path, xml] {
      g_main_context_push_thread_default(context_);
      auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
      connection_ = g_dbus_connection_new_for_address_sync(address_.c_str(), flags, nullptr, nullptr, nullptr);
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
      static const GDBusInterfaceVTable vtable{&StandIn::on_call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(connection_, path, info->interfaces[0], &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(info);
      GVariant* owned = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 0u),
                                                    nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (owned) g_variant_unref(owned);
      ready = true;
      g_main_loop_run(loop_);
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
      g_main_context_pop_thread_default(context_);
    });
    while (!ready) std::this_thread::yield();
  }

  ~StandIn() {
    g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    if (held_ >= 0) ::close(held_);
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  const std::string& address() const { return address_; }

  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // Whether the inhibitor handed out is still held by someone.
  bool inhibitor_open() const {
    pollfd p{held_, POLLIN, 0};
    return held_ >= 0 && ::poll(&p, 1, 100) == 0;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StandIn*>(data);
    gchar* text = g_variant_print(parameters, FALSE);
    {
      std::lock_guard lock(self->mutex_);
      self->calls_.push_back(std::string(method) + text);
    }
    g_free(text);
    std::string_view m(method);
    if (m == "Inhibit" && g_variant_n_children(parameters) == 4) {
      int ends[2];
      if (::pipe(ends) != 0) return g_dbus_method_invocation_return_dbus_error(invocation, "x.Failed", "pipe");
      self->held_ = ends[0];
      GUnixFDList* fds = g_unix_fd_list_new_from_array(&ends[1], 1);  // takes the write end
      g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), fds);
      g_object_unref(fds);
    } else if (m == "Inhibit") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 41u));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  GTestDBus* bus_ = nullptr;
  std::string address_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
  int held_ = -1;
};

constexpr const char* kNoBus = "unix:path=/nonexistent/pexa-test-bus";

TEST(SleepInhibitor, TakesTheLoginManagersInhibitorAndClosesItOnRelease) {
  StandIn login("org.freedesktop.login1", "/org/freedesktop/login1", kLoginXml);
  SleepInhibitor inhibitor({login.address(), std::string(kNoBus)});
  EXPECT_EQ(inhibitor.hold("Photos are uploading."), SleepInhibitor::Way::LoginManager);
  EXPECT_EQ(inhibitor.hold("again"), SleepInhibitor::Way::LoginManager);
  EXPECT_EQ(login.calls(), std::vector<std::string>{"Inhibit('sleep:idle', 'Pexa', 'Photos are uploading.', 'block')"});
  EXPECT_TRUE(login.inhibitor_open());
  inhibitor.release();
  EXPECT_EQ(inhibitor.held(), SleepInhibitor::Way::None);
  EXPECT_FALSE(login.inhibitor_open());
}

TEST(SleepInhibitor, FallsBackToTheScreensaverAndGivesTheCookieBack) {
  StandIn saver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", kSaverXml);
  {
    SleepInhibitor inhibitor({std::string(kNoBus), saver.address()});
    EXPECT_EQ(inhibitor.hold("Photos are uploading."), SleepInhibitor::Way::ScreenSaver);
    inhibitor.release();
    EXPECT_EQ(inhibitor.hold("Photos are uploading."), SleepInhibitor::Way::ScreenSaver);
  }  // dropped while held: given back too
  EXPECT_EQ(saver.calls(), (std::vector<std::string>{"Inhibit('Pexa', 'Photos are uploading.')", "UnInhibit(41,)",
                                                     "Inhibit('Pexa', 'Photos are uploading.')", "UnInhibit(41,)"}));
}

TEST(SleepInhibitor, DoesNothingWhereNobodyAnswers) {
  SleepInhibitor inhibitor({std::string(kNoBus), std::string(kNoBus)});
  EXPECT_EQ(inhibitor.hold("Photos are uploading."), SleepInhibitor::Way::None);
  inhibitor.release();
  EXPECT_EQ(inhibitor.held(), SleepInhibitor::Way::None);
}

}  // namespace
}  // namespace pexa_platform
