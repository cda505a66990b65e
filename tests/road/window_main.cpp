// The program as the window road runs it: the shipped program's run, with the platform at a
// stand-in and its main window's page open to a WebDriver session. Never installed; the shipped
// program's entry has neither switch.
//
//   pexa-desktop-road --platform BASE [--directory-key KID:HEX] [--automation]
//
// WebKitWebDriver starts it with "--automation" added to the arguments it is given. With the
// stand-in's directory key (GET /_standin/directory-key gives it), the program takes the member
// directory the stand-in signs, as a real account's machine takes the maker's.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "desktop/lib.hpp"
#include "desktop/page_files.hpp"

// WebKit's JavaScript engine releases its shared pointers through the program's copy of the
// standard library's count, whose type check cannot see the engine's hidden types and takes them
// for a fault. This file is built without that check and comes first in the link, so its copy is
// the one the program keeps.
template class std::_Sp_counted_base<__gnu_cxx::_S_atomic>;

namespace {

// "KID:HEX" as the key's id and its bytes.
std::optional<std::pair<std::string, std::string>> directory_key_of(const std::string& given) {
  const auto colon = given.find(':');
  if (colon == std::string::npos || (given.size() - colon - 1) % 2 != 0 || colon + 1 == given.size()) return std::nullopt;
  std::string point;
  for (std::size_t i = colon + 1; i < given.size(); i += 2) {
    unsigned byte = 0;
    const auto [end, fault] = std::from_chars(given.data() + i, given.data() + i + 2, byte, 16);
    if (fault != std::errc() || end != given.data() + i + 2) return std::nullopt;
    point += static_cast<char>(byte);
  }
  return std::pair{given.substr(0, colon), point};
}

}  // namespace

int main(int argc, char** argv) {
  pexa_desktop::TestSwitches switches;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--platform") == 0 && i + 1 < argc) switches.platform = argv[++i];
    else if (std::strcmp(argv[i], "--automation") == 0) switches.automation = true;
    else if (std::strcmp(argv[i], "--directory-key") == 0 && i + 1 < argc) {
      switches.directory_key = directory_key_of(argv[++i]);
      if (!switches.directory_key) {
        std::fprintf(stderr, "pexa-desktop-road: a directory key is KID:HEX\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: pexa-desktop-road --platform BASE [--directory-key KID:HEX] [--automation]\n");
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
