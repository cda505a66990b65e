#pragma once
// Handing a web address to the user's default browser. The application state holds one opener;
// tests put in one that only records what it was asked to open.
#include <memory>
#include <string_view>

namespace pexa_platform {

class UriOpener {
 public:
  virtual ~UriOpener() = default;

  // Opens an absolute http or https address in the default browser; answers whether the system
  // took it. Any other address is refused without asking the system. Call it on the main thread
  // (the windows' thread): the launch is tied to the display the windows are on.
  virtual bool open(std::string_view uri) = 0;
};

// The desktop's default handler for the address's scheme through GIO (the desktop portal when
// running sandboxed); the browser is started as a program with the address as its argument,
// never through a shell. False when no handler is registered or it could not be started.
std::shared_ptr<UriOpener> default_browser();

}  // namespace pexa_platform
