#include "platform/desktop_facts.hpp"

#include <gtk/gtk.h>

#include <cmath>
#include <string_view>

#include "platform/dbus_linux.hpp"

namespace pexa_platform {

namespace {

int millis(std::chrono::milliseconds limit) { return static_cast<int>(std::max<std::int64_t>(1, limit.count())); }

// The portal's Read answers the value wrapped once more in a variant (older portals) or not.
GVariant* unwrap(GVariant* v) {
  while (v && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  return v;
}

GVariant* portal_setting(GDBusConnection* bus, const char* key, int timeout_ms) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
      "Read", g_variant_new("(ss)", "org.freedesktop.appearance", key), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      timeout_ms, nullptr, &error);
  if (error) g_error_free(error);
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return unwrap(value);
}

std::uint8_t channel(double c) { return static_cast<std::uint8_t>(std::lround(c * 255.0)); }

bool in_unit(double c) { return std::isfinite(c) && c >= 0.0 && c <= 1.0; }

}  // namespace

std::optional<bool> lid_present(const std::optional<std::string>& system_bus, std::chrono::milliseconds limit) {
  GDBusConnection* bus = dbus::connect(dbus::bus_address(system_bus, "DBUS_SYSTEM_BUS_ADDRESS", dbus::kSystemSocket));
  if (!bus) return std::nullopt;
  GVariant* value = dbus::property(bus, "org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.UPower",
                                   "LidIsPresent", millis(limit));
  dbus::drop(bus);
  if (!value) return std::nullopt;
  std::optional<bool> present;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) present = g_variant_get_boolean(value) != FALSE;
  g_variant_unref(value);
  return present;
}

PortalLook portal_look(const std::optional<std::string>& session_bus, std::chrono::milliseconds limit) {
  PortalLook look;
  GDBusConnection* bus = dbus::connect(dbus::bus_address(session_bus, "DBUS_SESSION_BUS_ADDRESS", nullptr));
  if (!bus) return look;
  if (GVariant* contrast = portal_setting(bus, "contrast", millis(limit))) {
    look.high_contrast = g_variant_is_of_type(contrast, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(contrast) == 1;
    g_variant_unref(contrast);
  }
  if (GVariant* accent = look.high_contrast ? nullptr : portal_setting(bus, "accent-color", millis(limit))) {
    if (g_variant_is_of_type(accent, G_VARIANT_TYPE("(ddd)"))) {
      double r = 0, g = 0, b = 0;
      g_variant_get(accent, "(ddd)", &r, &g, &b);
      // Out of range (the portal's "unset" is -1 or more than 1): no accent chosen.
      if (in_unit(r) && in_unit(g) && in_unit(b)) look.accent = Rgb{channel(r), channel(g), channel(b)};
    }
    g_variant_unref(accent);
  }
  dbus::drop(bus);
  return look;
}

std::optional<Rgb> gtk_selection_colour() {
  // Without a display (a program that opens no windows) there is no theme to ask.
  if (!gdk_display_get_default()) return std::nullopt;
  GtkWidget* probe = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!probe) return std::nullopt;
  GdkRGBA colour{};
  bool found = gtk_style_context_lookup_color(gtk_widget_get_style_context(probe), "theme_selected_bg_color", &colour);
  gtk_widget_destroy(probe);
  if (!found) return std::nullopt;
  return Rgb{channel(colour.red), channel(colour.green), channel(colour.blue)};
}

bool gtk_high_contrast_theme() {
  if (!gdk_display_get_default()) return false;
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-theme-name", &name, nullptr);
  bool high = name && (std::string_view(name).find("HighContrast") != std::string_view::npos ||
                       std::string_view(name).find("ContrastHigh") != std::string_view::npos);
  g_free(name);
  return high;
}

}  // namespace pexa_platform
