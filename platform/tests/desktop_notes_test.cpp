#include "platform/desktop_notes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/tests/dbus_standin.hpp"

namespace pexa_platform {
namespace {

constexpr const char* kXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='Notify'><arg type='s'/><arg type='u'/><arg type='s'/><arg type='s'/><arg type='s'/>"
    "<arg type='as'/><arg type='a{sv}'/><arg type='i'/><arg type='u' direction='out'/></method>"
    "</interface></node>";

TEST(DesktopNotes, ANoteGoesToTheNotificationServiceQuietly) {
  testing::DbusStandIn service("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kXml,
                               [](std::string_view method, GVariant*, GDBusMethodInvocation* call) {
                                 if (method == "GetCapabilities") {
                                   const gchar* caps[] = {"body", "body-markup", "actions", nullptr};
                                   g_dbus_method_invocation_return_value(call, g_variant_new("(^as)", caps));
                                 } else {
                                   g_dbus_method_invocation_return_value(call, g_variant_new("(u)", 7u));
                                 }
                               });
  DesktopNotes notes(service.address());
  EXPECT_TRUE(notes.body_markup());
  EXPECT_EQ(notes.show("Spring", "Uploaded and filed in GotPhoto.", 3), 7u);
  const auto calls = service.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1],
            "Notify('Pexa', 3, '', 'Spring', 'Uploaded and filed in GotPhoto.', ['default', 'Show'], "
            "{'suppress-sound': <true>, 'desktop-entry': <'photo.pexa.Pexa'>, 'category': <'transfer'>}, -1)");
  EXPECT_TRUE(notes.dock_progress(42));
  EXPECT_TRUE(notes.dock_progress(std::nullopt));
}

TEST(DesktopNotes, APressOfTheDefaultActionHandsOnTheNotesId) {
  testing::DbusStandIn service("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kXml,
                               [](std::string_view method, GVariant*, GDBusMethodInvocation* call) {
                                 if (method == "GetCapabilities") {
                                   const gchar* caps[] = {"body", "actions", nullptr};
                                   g_dbus_method_invocation_return_value(call, g_variant_new("(^as)", caps));
                                 } else {
                                   g_dbus_method_invocation_return_value(call, g_variant_new("(u)", 7u));
                                 }
                               });
  // Notifiers made and dropped at once stop cleanly, whether or not their thread got going.
  for (int i = 0; i < 5; ++i) DesktopNotes dropped(service.address());

  std::mutex lock;
  std::condition_variable heard;
  std::vector<std::uint32_t> pressed;
  DesktopNotes notes(service.address());
  notes.on_pressed([&](std::uint32_t id) {
    std::lock_guard hold(lock);
    pressed.push_back(id);
    heard.notify_all();
  });
  // The answered call shows the bus has taken the subscription made before it.
  ASSERT_EQ(notes.show("Spring", "Uploaded and filed in GotPhoto.", 0), 7u);
  const char* path = "/org/freedesktop/Notifications";
  const char* iface = "org.freedesktop.Notifications";
  service.emit(path, iface, "ActionInvoked", g_variant_new("(us)", 7u, "default"));
  service.emit(path, iface, "ActionInvoked", g_variant_new("(us)", 8u, "snooze"));
  service.emit(path, iface, "NotificationClosed", g_variant_new("(uu)", 7u, 2u));
  service.emit(path, iface, "ActionInvoked", g_variant_new("(us)", 9u, "default"));
  std::unique_lock hold(lock);
  ASSERT_TRUE(heard.wait_for(hold, std::chrono::seconds(10), [&] { return pressed.size() >= 2; }));
  EXPECT_EQ(pressed, (std::vector<std::uint32_t>{7, 9}));
}

TEST(DesktopNotes, NothingIsShownWithoutABusOrAService) {
  DesktopNotes none(std::string("unix:path=/nonexistent/bus"));
  EXPECT_EQ(none.show("A", "B", 0), std::nullopt);
  EXPECT_FALSE(none.dock_progress(10));
  EXPECT_FALSE(none.body_markup());
}

}  // namespace
}  // namespace pexa_platform
