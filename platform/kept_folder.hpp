#pragma once
// Folders the program keeps its own files in, and no symbolic link inside them.
//
// A file's own name is never followed as a link where the program opens it (see `File`); a link
// standing for a folder between the kept folder and the file would still lead there. Once a
// folder is kept, every file opened, locked, renamed or removed below it is refused with
// `not_a_regular_file()` where a folder on its way down from the kept folder is a symbolic link.
// The kept folder itself may be one (a home moved to another disk, say).
#include <filesystem>
#include <string_view>

namespace pexa_platform {

// Keeps links out of `folder` from now on, for the rest of the process. The application-data
// folder is kept so as soon as it is known.
void keep_links_out_of(const std::filesystem::path& folder);

// Whether a folder between a kept folder and `path` is a symbolic link: the folders above the
// path's last part, and the last part too where `last_too`. False for a path under no kept folder.
bool through_a_link(const std::filesystem::path& path, bool last_too = false);

// Whether a path is absolute and in its plain form: no "." or ".." among its parts, no empty part
// and no "/" at its end. Walked through no link, such a path is the system's own name for what it
// reaches.
bool plainly_absolute(std::string_view path);

}  // namespace pexa_platform
