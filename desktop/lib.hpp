#pragma once
// The process's start-up and run: the compiled-in configuration, the check of the user-agent
// string, and `run`, which assembles the application in a fixed order and hands the main thread
// to the event loop.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"
#include "platform/gtk_shell.hpp"

namespace pexa_desktop {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kMainPage = "index.html";
inline constexpr std::string_view kMainTitle = "Pexa";
inline constexpr int kMainWidth = 1180;
inline constexpr int kMainHeight = 800;
inline constexpr int kMainMinWidth = 640;
inline constexpr int kMainMinHeight = 480;

// The page's content-security policy: its own origin, calls on the "ipc" scheme, images from
// the thumbnail scheme.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; connect-src ipc:; img-src 'self' data: pexa-thumb:; style-src 'self' 'unsafe-inline'; "
    "base-uri 'none'; form-action 'none'";

// The heap arenas the program's threads share: a few, so that memory one thread frees serves the
// others instead of each arena keeping a high water of its own (a season's upload run holds about
// half as much at its peak as with an arena a thread), and not so few that the threads a press or
// a survey runs on wait for each other's arena and take their blocks from the pieces the day's
// scan, sheets and surveys left in it.
inline constexpr std::size_t kHeapArenas = 4;

// Whether every byte is a tab or in 0x20..0x7E or 0x80..0xFF.
bool valid_header_value(std::string_view value);

// What a test build of the program changes; the shipped program's entry leaves them all unset.
struct TestSwitches {
  // The base address of a stand-in of the photo platform and the maker's service.
  std::optional<std::string> platform;
  // Whether a WebDriver session may drive the main window's page.
  bool automation = false;
  // The key the stand-in signs its member directory with, in place of the maker's: its id and its
  // public point (65 bytes).
  std::optional<std::pair<std::string, std::string>> directory_key;
};

// What `run` ended with: the exit status, or the start-up error's text (exit status 1).
pexa_core::Result<int, std::string> run(const pexa_platform::PageLookup& pages, const TestSwitches& switches = {});

// The process entry: runs and turns the outcome into the exit status.
int main_entry(const pexa_platform::PageLookup& pages);

}  // namespace pexa_desktop
