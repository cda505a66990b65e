#include "platform/desktop_notes.hpp"

#include <gtest/gtest.h>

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

TEST(DesktopNotes, NothingIsShownWithoutABusOrAService) {
  DesktopNotes none(std::string("unix:path=/nonexistent/bus"));
  EXPECT_EQ(none.show("A", "B", 0), std::nullopt);
  EXPECT_FALSE(none.dock_progress(10));
  EXPECT_FALSE(none.body_markup());
}

}  // namespace
}  // namespace pexa_platform
