#pragma once
// The window shell of the browser host: a thread of its own stands for the main thread, each
// connected page has a queue of what the native side sends it (events to every page, channel
// messages to the pages of the window that called), drained by its event stream.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell.hpp"
#include "tests/host/host_folders.hpp"

namespace pexa_host {

class HostShell : public pexa_platform::Shell {
 public:
  HostShell();
  ~HostShell() override;

  bool on_main_thread() const override;
  void post(std::function<void()> task) override;
  void run_on_main_and_wait(std::function<void()> task) override;
  void bring_forward(std::string_view label) override;
  // Recorded, not made: the host runs on until it is ended.
  void quit(int code) override;
  std::vector<int> quits() const;
  void emit(std::string_view event, std::string payload_json) override;
  void send_channel(std::string_view window, std::uint32_t channel, std::string message_json) override;
  pexa_platform::FolderPick pick_folders(std::string_view, std::string_view, std::string_view) override {
    return folders.pick([this] { return run_one_task(); });
  }
  bool open_folder(const std::filesystem::path& folder) override { return folders.open(folder); }
  // Schemes are served under the page's own origin: "/{scheme}/…".
  std::string scheme_base(std::string_view scheme) const override {
    std::string base(1, '/');
    base += scheme;
    return base;
  }
  HostFolders folders;
  // Runs one posted task in place, as a nested loop does; false when none waits.
  bool run_one_task();

  // The windows whose pages are connected; each is taken to be in front.
  std::vector<std::string> window_labels() const override;
  bool window_active(std::string_view label) const override;
  // A popup menu: recorded, and answered with the first enabled item whose id was queued by
  // choose_next, or dismissed when nothing was queued.
  pexa_platform::PopupOutcome popup(std::string_view window, const std::vector<pexa_platform::PopupRow>& rows, int x,
                                    int y) override;
  void choose_next(std::string id);
  // The popups shown so far, as JSON: [{"window","x","y","rows":[{"id","title","enabled"}…]}…].
  std::string popups_json() const;

  // A page's queue: made when the page first calls or listens, kept until its stream ends.
  void attach(const std::string& client, const std::string& window);
  void detach(const std::string& client);
  // The next item for the page, waiting at most `limit`; nothing on time-out or once detached.
  std::optional<std::string> next(const std::string& client, std::chrono::milliseconds limit);

 private:
  struct Client {
    std::string window;
    std::deque<std::string> items;
  };
  void push_where(const std::function<bool(const Client&)>& to, const std::string& item);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> choices_;
  std::vector<std::string> popups_;
  std::map<std::string, Client> clients_;
  std::vector<int> quits_;

  std::mutex tasks_mutex_;
  std::condition_variable tasks_changed_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread main_;
};

}  // namespace pexa_host
