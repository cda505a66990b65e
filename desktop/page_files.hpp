#pragma once
// The page's files, compiled into the program and served from the application's own origin.
// Defined by the page's build (library pexa_page), which embeds exactly the document, its
// script, its stylesheet and the practice script.
#include <optional>
#include <string_view>

#include "platform/shell.hpp"

namespace pexa_desktop {

// The file at that path ("/index.html", "/assets/…"), or nothing.
std::optional<pexa_platform::PageFile> page_file(std::string_view path);

}  // namespace pexa_desktop
