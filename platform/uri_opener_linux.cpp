#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/uri_opener.hpp"

namespace pexa_platform {

namespace {

bool web_scheme(const std::string& uri) {
  const char* scheme = g_uri_peek_scheme(uri.c_str());  // lower-cased, interned; null when none
  return scheme && (std::string_view(scheme) == "https" || std::string_view(scheme) == "http");
}

class GioOpener final : public UriOpener {
 public:
  bool open(std::string_view uri) override {
    const std::string text(uri);
    if (text.find('\0') != std::string::npos || !web_scheme(text)) return false;
    // With a display, the launch carries it and a startup notification, so the browser comes
    // up in front on the operator's screen.
    GAppLaunchContext* context = nullptr;
    if (GdkDisplay* display = gdk_display_get_default()) {
      context = G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display));
    }
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch_default_for_uri(text.c_str(), context, &error);
    if (error) g_error_free(error);
    if (context) g_object_unref(context);
    return launched;
  }
};

}  // namespace

std::shared_ptr<UriOpener> default_browser() { return std::make_shared<GioOpener>(); }

}  // namespace pexa_platform
