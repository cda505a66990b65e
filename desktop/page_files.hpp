#pragma once
// The page's files, compiled into the program and served from the application's own origin.
#include <optional>
#include <string_view>

#include "platform/shell.hpp"

namespace pexa_desktop {

// The file at that path ("/index.html", "/assets/…"), or nothing.
std::optional<pexa_platform::PageFile> page_file(std::string_view path);

}  // namespace pexa_desktop
