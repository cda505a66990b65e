#include <cstdio>
#include <string_view>

#include "desktop/app.hpp"
#include "desktop/lib.hpp"
#include "desktop/page_files.hpp"

int main(int argc, char** argv) {
  // What an update's install asks of the new build before it puts it in place.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("%.*s\n", static_cast<int>(pexa_desktop::kVersion.size()), pexa_desktop::kVersion.data());
    return 0;
  }
  return pexa_desktop::main_entry(pexa_desktop::page_file);
}
