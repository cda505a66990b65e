#pragma once
// The desktop window shell on GTK 3 and WebKitGTK 4.1. The page is served from memory under
// the app scheme ("pexa://localhost/…") with a content-security policy; calls arrive as POST
// requests on the "ipc" scheme ("ipc://localhost/<command>", body = JSON arguments) and are
// handed to the call handler on the main thread; requests and navigations from any other
// origin are refused.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/shell.hpp"

namespace pexa_platform {

struct HttpHeader {
  std::string name;
  std::string value;
};

// A request on a scheme the program registered (for instance the thumbnail scheme).
struct SchemeRequest {
  std::string window;  // label of the requesting window
  std::string method;
  std::string uri;
  std::string path;
};

struct SchemeResponse {
  int status = 200;
  std::string content_type = "application/octet-stream";
  std::vector<HttpHeader> headers;
  std::string body;
};

// Answers a scheme request once, from any thread. An unanswered request is answered 500
// when the last copy goes.
class SchemeResponder {
 public:
  using Deliver = std::function<void(SchemeResponse)>;
  SchemeResponder() = default;
  explicit SchemeResponder(Deliver deliver);
  void respond(SchemeResponse response) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// Looks a page file up by its path under the app origin ("/index.html").
using PageLookup = std::function<std::optional<PageFile>(std::string_view path)>;

struct ShellConfig {
  std::string csp;    // sent with every page file
  PageLookup pages;
  std::string app_name = "Pexa";  // for the About item's box
  std::string version;
  // The bar's item that Ctrl+Q presses from every window, the desktop's chord for leaving a
  // program; the bar shows the chord beside it.
  std::string quit_item = "quit";
  // Lets a WebDriver session (WebKitWebDriver) drive the main window's page. Only a test build's
  // entry sets it; the shipped program never does.
  bool automation = false;
};

// Where a window stands and how large it is, and the work area of the screen it is on, in
// logical pixels (for tests that drive the program).
struct WindowFrame {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int screen_width = 0;
  int screen_height = 0;
};

class GtkShell : public Shell {
 public:
  // The app origin every page has and every call must come from.
  static constexpr std::string_view app_scheme = "pexa";
  static constexpr std::string_view app_origin = "pexa://localhost";
  static constexpr std::string_view ipc_scheme = "ipc";

  // Opens the display and makes the web context. Fails with a sentence when there is no display.
  static pexa_core::Result<std::unique_ptr<GtkShell>, std::string> create(ShellConfig config);
  ~GtkShell() override;

  // Before run: the handler of every call, and further schemes with asynchronous handlers.
  void set_call_handler(CallHandler handler);
  void register_scheme(const std::string& scheme, SchemeHandler handler);

  // Called on the main thread when a window asks to close; answers whether it may close.
  // Without a handler every window closes, and the loop ends when the last one has gone.
  void set_close_handler(std::function<bool(const std::string& label)> handler);

  // Main thread: makes and shows a window on a page of the app origin.
  void open_window(const WindowSpec& shape) override;
  // Main thread: closes the window with that label, asking nothing.
  void close_window(std::string_view label) override;
  std::vector<std::string> window_labels() const override;
  bool focus_window(std::string_view label) override;
  void request_close(std::string_view label) override;
  std::optional<bool> window_maximized(std::string_view label) const override;
  void set_window_maximized(std::string_view label, bool maximized) override;
  void drag_window(std::string_view label) override;
  bool window_active(std::string_view label) const override;
  std::optional<std::size_t> ask(std::string_view parent, const Question& question) override;
  bool set_window_icons(const std::vector<std::string>& labels, const std::vector<std::string>& images) override;
  bool set_default_icons(const std::vector<std::string>& images) override;
  // Main thread: the widths of the window's icon list, in order (empty when none was set).
  std::vector<int> window_icon_widths(std::string_view label) const;

  // Main thread: how many questions are on screen, and answering the latest one as if its
  // button had been pressed (for tests that drive the program).
  std::size_t open_questions() const;
  void answer_question(std::size_t button);

  // Called on the main thread whenever a window gains or loses the focus.
  void set_focus_handler(std::function<void()> handler);

  // Menus: every window shows the bar of menu() above its page. Accelerators are drawn but
  // not bound: while the page has the focus its keys go to the page, which forwards the
  // menu's chords itself; Alt access keys and F10 still open the bar.
  bool eval_script(std::string_view label, const std::string& script) override;
  std::optional<double> page_zoom(std::string_view label) const override;
  // The point is in pixels from the top-left of the window's page, below the bar. Failures:
  // "the window has no handle", "the window handle is not valid", "another popup menu is
  // already up".
  PopupOutcome popup(std::string_view window, const std::vector<PopupRow>& rows, int x, int y) override;

  // Main thread, for tests that drive the program: the window's bar as its widgets show it
  // (as MenuModel::dump, accelerators in GTK's names); a press of the item with that id on the
  // window's bar, as a click would make it; the popup on screen, closed with nothing chosen or
  // with the item of that command chosen.
  std::string menu_bar_dump(std::string_view label) const;
  bool activate_menu_item(std::string_view label, std::string_view id);
  bool popup_showing() const;
  // Types the key (a GDK key value) into the window as the keyboard would, Ctrl held or not.
  bool send_key(std::string_view label, unsigned keyval, bool ctrl);
  // Main thread: the window's frame once it is on screen.
  std::optional<WindowFrame> window_frame(std::string_view label) const;
  // The bar's About item pressed on that window; whether the About window is up; a key typed
  // into it.
  bool activate_about(std::string_view label);
  bool about_showing() const;
  // The width of the About window's logo; 0 when it has none or is not up.
  int about_logo_width() const;
  bool send_key_to_about(unsigned keyval, bool ctrl);
  void dismiss_popup();
  bool choose_popup(std::uint32_t command);

  // Runs the event loop on the calling thread (which becomes the main thread); `started` runs
  // once inside the loop. Answers the exit code given to quit().
  int run(std::function<void()> started);
  // Ends the loop with that exit code; from any thread.
  void quit(int code) override;
  FolderPick pick_folders(std::string_view parent, std::string_view title, std::string_view accept) override;
  bool open_folder(const std::filesystem::path& folder) override;

  bool on_main_thread() const override;
  void post(std::function<void()> task) override;
  void run_on_main_and_wait(std::function<void()> task) override;
  void bring_forward(std::string_view label) override;
  void emit(std::string_view event, std::string payload_json) override;
  void send_channel(std::string_view window, std::uint32_t channel, std::string message_json) override;

  struct Impl;

 private:
  explicit GtkShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pexa_platform
