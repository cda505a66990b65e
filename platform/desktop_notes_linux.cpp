#include "platform/desktop_notes.hpp"

#include "platform/dbus_linux.hpp"

namespace pexa_platform {

namespace {
constexpr int kWaitMs = 2000;
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
}  // namespace

struct DesktopNotes::State {
  GDBusConnection* bus = nullptr;
  std::optional<bool> markup;
  std::optional<bool> actions;

  void capabilities() {
    if (markup || !bus) return;
    GVariant* reply = g_dbus_connection_call_sync(bus, kService, kPath, kService, "GetCapabilities", nullptr,
                                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kWaitMs, nullptr, nullptr);
    markup = false;
    actions = false;
    if (!reply) return;
    GVariantIter* it = nullptr;
    const gchar* cap = nullptr;
    g_variant_get(reply, "(as)", &it);
    while (g_variant_iter_loop(it, "&s", &cap)) {
      if (std::string_view(cap) == "body-markup") markup = true;
      if (std::string_view(cap) == "actions") actions = true;
    }
    g_variant_iter_free(it);
    g_variant_unref(reply);
  }
};

DesktopNotes::DesktopNotes(std::optional<std::string> bus) : state_(new State) {
  state_->bus = dbus::connect(dbus::bus_address(bus, "DBUS_SESSION_BUS_ADDRESS", nullptr));
}

DesktopNotes::~DesktopNotes() {
  dbus::drop(state_->bus);
  delete state_;
}

bool DesktopNotes::body_markup() {
  state_->capabilities();
  return state_->markup.value_or(false);
}

std::optional<std::uint32_t> DesktopNotes::show(std::string_view summary, std::string_view body, std::uint32_t replaces) {
  if (!state_->bus) return std::nullopt;
  state_->capabilities();
  const std::string s(summary), b(body);
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  if (state_->actions.value_or(false)) {
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Show");
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("photo.pexa.Pexa"));
  g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("transfer"));
  GVariant* reply = g_dbus_connection_call_sync(
      state_->bus, kService, kPath, kService, "Notify",
      g_variant_new("(susssasa{sv}i)", "Pexa", replaces, "", s.c_str(), b.c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kWaitMs, nullptr, nullptr);
  if (!reply) return std::nullopt;
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  return id;
}

bool DesktopNotes::dock_progress(std::optional<std::uint64_t> percent) {
  if (!state_->bus) return false;
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  if (percent) {
    g_variant_builder_add(&props, "{sv}", "progress", g_variant_new_double(static_cast<double>(*percent) / 100.0));
    g_variant_builder_add(&props, "{sv}", "progress-visible", g_variant_new_boolean(TRUE));
  } else {
    g_variant_builder_add(&props, "{sv}", "progress-visible", g_variant_new_boolean(FALSE));
  }
  const gboolean sent = g_dbus_connection_emit_signal(
      state_->bus, nullptr, "/photo/pexa/Pexa", "com.canonical.Unity.LauncherEntry", "Update",
      g_variant_new("(sa{sv})", "application://photo.pexa.Pexa.desktop", &props), nullptr);
  return sent && g_dbus_connection_flush_sync(state_->bus, nullptr, nullptr);
}

}  // namespace pexa_platform
