// The program as the window road runs it: the shipped program's run, with the platform at a
// stand-in and its main window's page open to a WebDriver session. Never installed; the shipped
// program's entry has neither switch.
//
//   pexa-desktop-road --platform BASE [--automation]
//
// WebKitWebDriver starts it with "--automation" added to the arguments it is given.
#include <cstdio>
#include <cstring>
#include <memory>

#include "desktop/lib.hpp"
#include "desktop/page_files.hpp"

// WebKit's JavaScript engine releases its shared pointers through the program's copy of the
// standard library's count, whose type check cannot see the engine's hidden types and takes them
// for a fault. This file is built without that check and comes first in the link, so its copy is
// the one the program keeps.
template class std::_Sp_counted_base<__gnu_cxx::_S_atomic>;

int main(int argc, char** argv) {
  pexa_desktop::TestSwitches switches;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--platform") == 0 && i + 1 < argc) switches.platform = argv[++i];
    else if (std::strcmp(argv[i], "--automation") == 0) switches.automation = true;
    else {
      std::fprintf(stderr, "usage: pexa-desktop-road --platform BASE [--automation]\n");
      return 2;
    }
  }
  if (!switches.platform) {
    std::fprintf(stderr, "pexa-desktop-road: --platform is needed\n");
    return 2;
  }
  auto outcome = pexa_desktop::run(pexa_desktop::page_file, switches);
  if (!outcome) {
    std::fprintf(stderr, "pexa-desktop-road failed to start: %s\n", outcome.error().c_str());
    return 1;
  }
  return *outcome;
}
