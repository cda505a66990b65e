#pragma once
// The browser host's stand-ins for the folder picker, the drag of folders onto the window and
// the file viewer: a picker that waits on the host's main thread until a test answers it, drag
// events a test injects, and an opener that records what it was asked to open.
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace httplib {
class Server;
}

namespace pexa_host {

class HostShell;

class HostFolders {
 public:
  // Shows a picker (counted) and waits until a test answers it, running `other_work` meanwhile
  // as a modal dialog's own loop would (it answers whether it ran anything).
  pexa_platform::FolderPick pick(const std::function<bool()>& other_work);
  bool open(const std::filesystem::path& folder);

  // POST /_test/picker {"answer":"picked","paths":[…]} | {"answer":"dismissed"}: answers the
  // picker showing, or the next one; GET /_test/picker: {"shown":N,"open":bool};
  // POST /_test/drag {"type":"enter"|"drop"|"leave","paths":[…]}: the window's drag event;
  // GET /_test/opened: the folders the viewer was asked to open.
  void add_routes(httplib::Server& server, HostShell& shell);

 private:
  std::mutex mutex_;
  std::condition_variable answered_;
  std::optional<pexa_platform::FolderPick> answer_;
  int shown_ = 0;
  bool open_ = false;
  std::vector<std::string> opened_;
};

}  // namespace pexa_host
