#include "platform/dbus_linux.hpp"

#include <cstdlib>

namespace pexa_platform::dbus {

std::optional<std::string> bus_address(const std::optional<std::string>& given, const char* variable,
                                       const char* fallback) {
  if (given) return given;
  const char* value = std::getenv(variable);
  if (value && *value) return std::string(value);
  if (fallback) return std::string(fallback);
  return std::nullopt;
}

GDBusConnection* connect(const std::optional<std::string>& address) {
  if (!address || address->empty()) return nullptr;
  GError* error = nullptr;
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address->c_str(), flags, nullptr, nullptr, &error);
  if (error) g_error_free(error);
  return bus;
}

void drop(GDBusConnection*& bus) {
  if (!bus) return;
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  bus = nullptr;
}

GVariant* property(GDBusConnection* bus, const char* service, const char* path, const char* interface,
                   const char* name, int timeout_ms) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, service, path, "org.freedesktop.DBus.Properties", "Get",
                                                g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"),
                                                G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &error);
  if (error) g_error_free(error);
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

}  // namespace pexa_platform::dbus
