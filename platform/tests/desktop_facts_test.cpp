// The lid and the portal's appearance against stand-ins of UPower and the desktop portal on
// private buses.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/desktop_facts.hpp"
#include "platform/tests/dbus_standin.hpp"

namespace pexa_platform {
namespace {

using testing::DbusStandIn;
using namespace std::chrono_literals;

constexpr const char* kProperties = R"(<node><interface name="org.freedesktop.DBus.Properties">
  <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
</interface></node>)";
constexpr const char* kPortal = R"(<node><interface name="org.freedesktop.portal.Settings">
  <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
</interface></node>)";
constexpr const char* kNoBus = "unix:path=/nonexistent/pexa-test-bus";

DbusStandIn upower(bool lid, std::chrono::milliseconds delay = 0ms) {
  return DbusStandIn("org.freedesktop.UPower", "/org/freedesktop/UPower", kProperties,
                     [lid, delay](std::string_view, GVariant*, GDBusMethodInvocation* invocation) {
                       std::this_thread::sleep_for(delay);
                       g_dbus_method_invocation_return_value(invocation,
                                                             g_variant_new("(v)", g_variant_new_boolean(lid)));
                     });
}

TEST(Lid, AsksUPowerForLidIsPresent) {
  DbusStandIn laptop = upower(true);
  EXPECT_EQ(lid_present(laptop.address(), 1s), true);
  EXPECT_EQ(laptop.calls(), std::vector<std::string>{"Get('org.freedesktop.UPower', 'LidIsPresent')"});
  DbusStandIn desktop = upower(false);
  EXPECT_EQ(lid_present(desktop.address(), 1s), false);
  EXPECT_EQ(lid_present(std::string(kNoBus), 1s), std::nullopt);
  DbusStandIn slow = upower(true, 600ms);
  EXPECT_EQ(lid_present(slow.address(), 200ms), std::nullopt);
}

// The portal's settings: a contrast and an accent, each answered wrapped in a variant once
// more, as the older Read does.
DbusStandIn portal(guint32 contrast, std::optional<std::array<double, 3>> accent) {
  return DbusStandIn("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", kPortal,
                     [contrast, accent](std::string_view, GVariant* parameters, GDBusMethodInvocation* invocation) {
                       const gchar* space = nullptr;
                       const gchar* key = nullptr;
                       g_variant_get(parameters, "(&s&s)", &space, &key);
                       GVariant* value = nullptr;
                       if (std::string_view(key) == "contrast") value = g_variant_new_uint32(contrast);
                       else if (std::string_view(key) == "accent-color" && accent)
                         value = g_variant_new("(ddd)", (*accent)[0], (*accent)[1], (*accent)[2]);
                       if (!value)
                         return g_dbus_method_invocation_return_dbus_error(
                             invocation, "org.freedesktop.portal.Error.NotFound", "no such key");
                       g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", g_variant_new_variant(value)));
                     });
}

TEST(PortalLook, ReadsTheAccentRoundedAndTheContrast) {
  DbusStandIn blue = portal(0, std::array<double, 3>{0, 0.47, 0.83});
  PortalLook look = portal_look(blue.address(), 500ms);
  EXPECT_FALSE(look.high_contrast);
  EXPECT_EQ(look.accent, (Rgb{0x00, 0x78, 0xd4}));
  DbusStandIn high = portal(1, std::array<double, 3>{0, 0.47, 0.83});
  EXPECT_TRUE(portal_look(high.address(), 500ms).high_contrast);
  DbusStandIn unset = portal(0, std::array<double, 3>{-1, -1, -1});
  EXPECT_EQ(portal_look(unset.address(), 500ms).accent, std::nullopt);
  DbusStandIn none = portal(0, std::nullopt);
  EXPECT_EQ(portal_look(none.address(), 500ms).accent, std::nullopt);
  PortalLook nobody = portal_look(std::string(kNoBus), 500ms);
  EXPECT_FALSE(nobody.high_contrast);
  EXPECT_EQ(nobody.accent, std::nullopt);
}

}  // namespace
}  // namespace pexa_platform
