// Writes the page's bindings module from the command-and-event builder; the file is only
// rewritten when its text changes.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "desktop/bindings.hpp"
#include "platform/file.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pexa_bindgen <bindings.ts>\n");
    return 2;
  }
  std::string text = pexa_desktop::render_bindings(pexa_desktop::dto::builder());
  auto old = pexa_platform::read_file(argv[1]);
  if (old && *old == text) return 0;
  auto written = pexa_platform::replace_file(argv[1], text);
  if (!written) {
    std::fprintf(stderr, "pexa_bindgen: cannot write %s: %s\n", argv[1], written.error().message().c_str());
    return 1;
  }
  return 0;
}
