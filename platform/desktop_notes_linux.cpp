#include "platform/desktop_notes.hpp"

#include <mutex>
#include <thread>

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
  // The presses: heard on `listener`, which runs `loop` over `context`.
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  guint subscription = 0;
  std::thread listener;
  std::mutex press_lock;
  std::function<void(std::uint32_t)> pressed;

  static void on_action(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    if (std::string_view(action) != "default") return;
    auto* state = static_cast<State*>(data);
    std::function<void(std::uint32_t)> pressed;
    {
      std::lock_guard hold(state->press_lock);
      pressed = state->pressed;
    }
    if (pressed) pressed(id);
  }

  // Subscribes to the presses with `context` as the thread default, so they are dispatched there.
  void listen() {
    context = g_main_context_new();
    loop = g_main_loop_new(context, FALSE);
    g_main_context_push_thread_default(context);
    subscription = g_dbus_connection_signal_subscribe(bus, kService, kService, "ActionInvoked", kPath, nullptr,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, &State::on_action, this, nullptr);
    g_main_context_pop_thread_default(context);
    listener = std::thread([loop = loop] { g_main_loop_run(loop); });
  }

  void stop_listening() {
    if (!context) return;
    // The quit goes through the loop itself: a quit made before the loop runs would be lost.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit, [](gpointer l) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          return G_SOURCE_REMOVE;
        },
        loop, nullptr);
    g_source_attach(quit, context);
    g_source_unref(quit);
    listener.join();
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    g_main_loop_unref(loop);
  }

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
  if (state_->bus) state_->listen();
}

DesktopNotes::~DesktopNotes() {
  state_->stop_listening();
  dbus::drop(state_->bus);
  // Dispatches still pending in the context hold the connection; they go with it.
  if (state_->context) g_main_context_unref(state_->context);
  delete state_;
}

void DesktopNotes::on_pressed(std::function<void(std::uint32_t id)> pressed) {
  std::lock_guard hold(state_->press_lock);
  state_->pressed = std::move(pressed);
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
