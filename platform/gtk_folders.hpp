#pragma once
// The GTK shell's folder picker (GtkFileChooserNative: folders, several, local only, modal to its
// owner) and folder opener (the inode/directory handler started through GIO with the folder's
// file URI). Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string_view>

#include "platform/shell.hpp"

namespace pexa_platform {

FolderPick pick_folders_modal(GtkWindow* owner, std::string_view title, std::string_view accept);
bool open_folder_with_gio(const std::filesystem::path& folder);

// Takes drags of local files over the view from the page's own handling and tells that window's
// page alone, as the event "pexa-drag" with {"type":"enter"|"drop"|"leave","paths":[…]}.
void watch_folder_drops(WebKitWebView* view);

}  // namespace pexa_platform
