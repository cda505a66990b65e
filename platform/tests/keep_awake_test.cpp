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
#include "platform/tests/dbus_standin.hpp"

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

// The login manager and the screensaver: an inhibitor handed out (a pipe's write end, whose
// read end tells whether it is still held) or a cookie.
class StandIn {
 public:
  StandIn(const char* name, const char* path, const char* xml)
      : service_(name, path, xml, [this](std::string_view method, GVariant* parameters, GDBusMethodInvocation* invocation) {
          answer(method, parameters, invocation);
        }) {}
  ~StandIn() {
    if (held_ >= 0) ::close(held_);
  }

  const std::string& address() const { return service_.address(); }
  std::vector<std::string> calls() { return service_.calls(); }

  // Whether the inhibitor handed out is still held by someone.
  bool inhibitor_open() const {
    pollfd p{held_, POLLIN, 0};
    return held_ >= 0 && ::poll(&p, 1, 100) == 0;
  }

 private:
  void answer(std::string_view m, GVariant* parameters, GDBusMethodInvocation* invocation) {
    if (m == "Inhibit" && g_variant_n_children(parameters) == 4) {
      int ends[2];
      if (::pipe(ends) != 0) return g_dbus_method_invocation_return_dbus_error(invocation, "x.Failed", "pipe");
      held_ = ends[0];
      GUnixFDList* fds = g_unix_fd_list_new_from_array(&ends[1], 1);  // takes the write end
      g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), fds);
      g_object_unref(fds);
    } else if (m == "Inhibit") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 41u));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  std::atomic<int> held_{-1};
  testing::DbusStandIn service_;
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
