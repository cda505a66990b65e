// The main window's folder picker and the folder opener of the GTK shell.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk_folders.hpp"

#include <string>
#include <vector>

#include "core/json.hpp"

namespace pexa_platform {

FolderPick pick_folders_modal(GtkWindow* owner, std::string_view title, std::string_view accept) {
  FolderPick answer;
  const std::string title_text(title), accept_text(accept);
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title_text.c_str(), owner, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, accept_text.c_str(), nullptr);
  if (!chooser) return answer;
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
  if (response != GTK_RESPONSE_ACCEPT) {
    answer.kind = FolderPick::Kind::Dismissed;
  } else {
    answer.kind = FolderPick::Kind::Picked;
    GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(chooser));
    for (GSList* at = files; at; at = at->next) {
      char* path = g_file_get_path(G_FILE(at->data));
      if (path) answer.paths.emplace_back(path);
      else answer.kind = FolderPick::Kind::Failed;  // not a local folder
      g_free(path);
    }
    g_slist_free_full(files, g_object_unref);
    if (answer.kind == FolderPick::Kind::Failed) answer.paths.clear();
  }
  g_object_unref(chooser);
  return answer;
}

bool open_folder_with_gio(const std::filesystem::path& folder) {
  if (!folder.is_absolute()) return false;
  GAppInfo* viewer = g_app_info_get_default_for_type("inode/directory", FALSE);
  if (!viewer) return false;
  GFile* file = g_file_new_for_path(folder.c_str());
  GList uris{};
  char* uri = g_file_get_uri(file);
  uris.data = uri;
  GAppLaunchContext* context = nullptr;
  if (GdkDisplay* display = gdk_display_get_default())
    context = G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display));
  GError* error = nullptr;
  const gboolean launched = g_app_info_launch_uris(viewer, &uris, context, &error);
  if (error) g_error_free(error);
  if (context) g_object_unref(context);
  g_free(uri);
  g_object_unref(file);
  g_object_unref(viewer);
  return launched;
}

namespace {

constexpr const char* kDropKey = "pexa-drop-watch";
constexpr const char* kUriList = "text/uri-list";

// One view's drag: whether its paths were told, and whether the data asked for is the drop's.
struct DropWatch {
  bool entered = false;
  bool dropping = false;
};

void tell(WebKitWebView* view, const char* type, const std::vector<std::string>& paths) {
  pexa_core::json::Ordered payload = {{"type", type}, {"paths", paths}};
  auto text = pexa_core::json::checked_compact(payload);
  if (!text) return;
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "name", g_variant_new_string("pexa-drag"));
  g_variant_builder_add(&b, "{sv}", "payload", g_variant_new_string(text.value().c_str()));
  webkit_web_view_call_async_javascript_function(view, "window.__PEXA_BRIDGE__?.event(name, JSON.parse(payload));", -1,
                                                 g_variant_builder_end(&b), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Whether the drag carries a list of files.
bool carries_files(GtkWidget* widget, GdkDragContext* context) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(list, gdk_atom_intern_static_string(kUriList), 0, 0);
  const GdkAtom found = gtk_drag_dest_find_target(widget, context, list);
  gtk_target_list_unref(list);
  return found != GDK_NONE;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!carries_files(widget, context)) return FALSE;
  auto* watch = static_cast<DropWatch*>(g_object_get_data(G_OBJECT(widget), kDropKey));
  if (!watch->entered) {
    watch->entered = true;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer) {
  auto* watch = static_cast<DropWatch*>(g_object_get_data(G_OBJECT(widget), kDropKey));
  if (!watch->entered) return;
  watch->entered = false;
  tell(WEBKIT_WEB_VIEW(widget), "leave", {});
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!carries_files(widget, context)) return FALSE;
  auto* watch = static_cast<DropWatch*>(g_object_get_data(G_OBJECT(widget), kDropKey));
  watch->dropping = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time, gpointer) {
  auto* watch = static_cast<DropWatch*>(g_object_get_data(G_OBJECT(widget), kDropKey));
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** at = uris; *at; ++at)
      if (gchar* path = g_filename_from_uri(*at, nullptr, nullptr)) {
        paths.emplace_back(path);
        g_free(path);
      }
    g_strfreev(uris);
  }
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  if (watch->dropping) {
    watch->dropping = false;
    watch->entered = false;
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    tell(WEBKIT_WEB_VIEW(widget), "drop", paths);
  } else {
    tell(WEBKIT_WEB_VIEW(widget), "enter", paths);
  }
}

}  // namespace

void watch_folder_drops(WebKitWebView* view) {
  g_object_set_data_full(G_OBJECT(view), kDropKey, new DropWatch, [](gpointer p) { delete static_cast<DropWatch*>(p); });
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), nullptr);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), nullptr);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), nullptr);
}

}  // namespace pexa_platform
