#pragma once
// A private bus with one stand-in service on it, answered on a thread of its own: each call
// is recorded as "Method(args)" and handed to the test's answer; the service may emit signals.
#include <gio/gio.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pexa_platform::testing {

class DbusStandIn {
 public:
  // Answers one call: the method's name, its arguments, the invocation to return on.
  using Answer = std::function<void(std::string_view method, GVariant* parameters, GDBusMethodInvocation*)>;

  // `xml`: the introspection of the one interface served at `path` under the name `name`.
  DbusStandIn(const char* name, const char* path, const char* xml, Answer answer) : answer_(std::move(answer)) {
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
      static const GDBusInterfaceVTable vtable{&DbusStandIn::on_call, nullptr, nullptr, {}};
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

  ~DbusStandIn() {
    g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  const std::string& address() const { return address_; }

  // Emits a signal from the service's connection (taking `parameters` if floating) and waits
  // until it has left.
  void emit(const char* path, const char* interface, const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(connection_, nullptr, path, interface, signal, parameters, nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<DbusStandIn*>(data);
    gchar* text = g_variant_print(parameters, FALSE);
    {
      std::lock_guard lock(self->mutex_);
      self->calls_.push_back(std::string(method) + text);
    }
    g_free(text);
    self->answer_(method, parameters, invocation);
  }

  Answer answer_;
  GTestDBus* bus_ = nullptr;
  std::string address_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace pexa_platform::testing
