// The main window's folder picker and the folder opener of the GTK shell.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk_folders.hpp"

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

}  // namespace pexa_platform
