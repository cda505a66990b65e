#pragma once
// Private connections to a D-Bus bus, for the Linux files of this folder only.
#include <gio/gio.h>

#include <optional>
#include <string>

namespace pexa_platform::dbus {

inline constexpr const char* kSystemSocket = "unix:path=/var/run/dbus/system_bus_socket";

// The address given, else the environment variable's, else the fallback (when any).
std::optional<std::string> bus_address(const std::optional<std::string>& given, const char* variable,
                                       const char* fallback);

// A private connection to the bus at that address, or null.
GDBusConnection* connect(const std::optional<std::string>& address);

// Closes and lets go of the connection; nothing for null.
void drop(GDBusConnection*& bus);

// One property's value (org.freedesktop.DBus.Properties.Get), or null; the caller unrefs it.
GVariant* property(GDBusConnection* bus, const char* service, const char* path, const char* interface,
                   const char* name, int timeout_ms);

}  // namespace pexa_platform::dbus
