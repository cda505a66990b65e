#pragma once
// The window shell as the rest of the program sees it: the calls a page makes, the one-shot
// reply to each, work run on the main thread, and what goes back to the pages (events to
// every window, channel messages to the window that opened the channel). The GTK/WebKit shell
// and the browser host for tests both implement it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/menu_model.hpp"

namespace pexa_platform {

// The answer to one call, given once from any thread. Copies share one answer: the first
// `ok` or `fail` wins and later ones are dropped. When the last copy goes without an answer,
// the call is answered with the failure `unanswered_text` so that no page promise hangs.
class CallReply {
 public:
  // Delivers the answer: true with a success value, false with a failure value, both JSON text.
  using Deliver = std::function<void(bool ok, std::string json)>;

  CallReply() = default;
  explicit CallReply(Deliver deliver);

  void ok(std::string json) const;
  void fail(std::string json) const;
  bool answered() const;

  static constexpr std::string_view unanswered_text = "\"the command ended without answering\"";

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// One call from a page. The body may carry a secret (the sign-in's password): every copy of
// a call overwrites its body with zeros when it goes, and a call moved from is wiped at once.
struct Call {
  enum class Payload { Json, Bytes };

  std::string window;   // label of the calling window
  std::string command;  // as the page named it
  Payload payload = Payload::Json;
  std::string body;     // the request body: JSON text, or raw bytes
  CallReply reply;

  Call() = default;
  Call(const Call&) = default;
  Call& operator=(const Call& other);
  Call(Call&& other) noexcept;
  Call& operator=(Call&& other) noexcept;
  ~Call();
};

// Overwrites the body's whole buffer with zeros and empties it.
void wipe_body(Call& call);

// The failure a shell answers for a name no command bears: the JSON string
// "Command {name} not found", the name as the call gave it.
std::string command_not_found(std::string_view command);

// Decides a call. Answers false when no command bears the name (the shell then answers
// "Command {name} not found"); true when the call was answered or handed on.
using CallHandler = std::function<bool(Call&)>;

// A window to build.
struct WindowSpec {
  std::string label;
  std::string page;  // path under the app origin, with an optional fragment: "index.html#settings"
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  // Run in the main frame, in this order, before the page's own script.
  std::vector<std::string> scripts{};
  // Asked for every address the window's page is about to load, the first one included:
  // whether it may load. A refused address is opened nowhere else. None: the shell's own rule.
  std::function<bool(const std::string&)> navigation{};
};

// A modal question with buttons, asked in front of a window.
struct Question {
  std::string title;        // the dialog's own title
  std::string instruction;  // the main sentence
  std::string detail;       // the sentence under it
  std::vector<std::string> buttons;  // in the order shown; "_" marks the access key
  std::size_t default_button = 0;
};

// What the folder picker came to: the folders picked (in the order given), dismissed, or failed.
struct FolderPick {
  enum class Kind { Picked, Dismissed, Failed };
  Kind kind = Kind::Failed;
  std::vector<std::string> paths;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Whether the caller runs on the thread that owns the windows.
  virtual bool on_main_thread() const = 0;
  // Runs the task on the main thread later, in the order posted.
  virtual void post(std::function<void()> task) = 0;
  // Runs the task on the main thread and waits for it; in place when already there. Once the
  // windows' loop has ended the task does not run and the call returns at once.
  virtual void run_on_main_and_wait(std::function<void()> task) = 0;

  // Unminimizes, shows and focuses the window with that label; nothing when there is none.
  // Only posts the requests, so it may be called from any thread.
  virtual void bring_forward(std::string_view label) = 0;

  // Hands an event to the page of every window. The payload is JSON text.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // Hands a channel message to the page of one window. The message is JSON text.
  virtual void send_channel(std::string_view window, std::uint32_t channel, std::string message_json) = 0;

  // ---- Windows, by label; main thread only. A shell without windows answers nothing. ----

  // The labels of the open windows.
  virtual std::vector<std::string> window_labels() const { return {}; }
  // Makes and shows a window; nothing when one with that label is open.
  virtual void open_window(const WindowSpec&) {}
  // Gives the window the keyboard focus; false when there is no such window.
  virtual bool focus_window(std::string_view) { return false; }
  // Asks the window to close, as its close box would: the close handler decides.
  virtual void request_close(std::string_view) {}
  // Closes the window, asking nothing.
  virtual void close_window(std::string_view) {}
  // Whether the window is maximized; nothing when there is no such window.
  virtual std::optional<bool> window_maximized(std::string_view) const { return std::nullopt; }
  virtual void set_window_maximized(std::string_view, bool) {}
  // Starts moving the window with the pointer, as a press on a title bar would.
  virtual void drag_window(std::string_view) {}
  // Whether the window is the one that has the keyboard focus.
  virtual bool window_active(std::string_view) const { return false; }
  // Asks the question in front of the window `parent` (or of none) and waits for the answer:
  // the chosen button, or nothing when it was dismissed or could not be shown.
  virtual std::optional<std::size_t> ask(std::string_view parent, const Question&) { return std::nullopt; }
  // Ends the event loop with that exit code; from any thread.
  virtual void quit(int) {}
  // The system's folder picker, modal to the window `parent`: folders only, several at once,
  // local ones only, `title` over it and `accept` on its button; waits for the answer.
  virtual FolderPick pick_folders(std::string_view, std::string_view, std::string_view) { return {}; }
  // Starts the desktop's file viewer on a local folder (the folder type's handler, through the
  // system's launcher, never a shell); false when none was started. Main thread.
  virtual bool open_folder(const std::filesystem::path&) { return false; }
  // Gives the windows with these labels an icon list made of the images (PNG bytes, any sizes);
  // false when no image decodes, and then no window is changed.
  virtual bool set_window_icons(const std::vector<std::string>&, const std::vector<std::string>&) { return false; }
  // The icon list of every window not given one of its own; false when no image decodes.
  virtual bool set_default_icons(const std::vector<std::string>&) { return false; }

  // The address under which the pages reach a scheme the program registered, with no trailing
  // slash: "{scheme}://localhost" in a window of the shell. Any thread.
  virtual std::string scheme_base(std::string_view scheme) const { return std::string(scheme) + "://localhost"; }

  // ---- Menus ----

  // The one menu bar every window shows; changed on the main thread (see MenuModel).
  MenuModel& menu() { return menu_; }
  // Evaluates the script in the window's page and drops its result; false when there is no
  // such window. Main thread.
  virtual bool eval_script(std::string_view, const std::string&) { return false; }
  // The zoom level of the window's page; nothing when there is no such window.
  virtual std::optional<double> page_zoom(std::string_view) const { return std::nullopt; }
  // Shows a popup menu in front of the window with its top-left corner at (x, y), in pixels
  // from the top-left of the window's page, and waits until it closes. Main thread.
  virtual PopupOutcome popup(std::string_view, const std::vector<PopupRow>&, int, int) {
    return PopupFailed{"the window has no handle"};
  }

 private:
  MenuModel menu_;
};

// The calling page's origin must be this shell's own; anything else is refused before a
// handler sees it.
struct PageFile {
  std::string_view content_type;
  std::string_view bytes;
};

}  // namespace pexa_platform
