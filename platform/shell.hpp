#pragma once
// The window shell as the rest of the program sees it: the calls a page makes, the one-shot
// reply to each, work run on the main thread, and what goes back to the pages (events to
// every window, channel messages to the window that opened the channel). The GTK/WebKit shell
// and the browser host for tests both implement it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// One call from a page.
struct Call {
  enum class Payload { Json, Bytes };

  std::string window;   // label of the calling window
  std::string command;  // as the page named it
  Payload payload = Payload::Json;
  std::string body;     // the request body: JSON text, or raw bytes
  CallReply reply;
};

// The failure a shell answers for a name no command bears: the JSON string
// "Command {name} not found", the name as the call gave it.
std::string command_not_found(std::string_view command);

// Decides a call. Answers false when no command bears the name (the shell then answers
// "Command {name} not found"); true when the call was answered or handed on.
using CallHandler = std::function<bool(Call&)>;

class Shell {
 public:
  virtual ~Shell() = default;

  // Whether the caller runs on the thread that owns the windows.
  virtual bool on_main_thread() const = 0;
  // Runs the task on the main thread later, in the order posted.
  virtual void post(std::function<void()> task) = 0;
  // Runs the task on the main thread and waits for it; in place when already there.
  virtual void run_on_main_and_wait(std::function<void()> task) = 0;

  // Unminimizes, shows and focuses the window with that label; nothing when there is none.
  // Only posts the requests, so it may be called from any thread.
  virtual void bring_forward(std::string_view label) = 0;

  // Hands an event to the page of every window. The payload is JSON text.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // Hands a channel message to the page of one window. The message is JSON text.
  virtual void send_channel(std::string_view window, std::uint32_t channel, std::string message_json) = 0;
};

// The calling page's origin must be this shell's own; anything else is refused before a
// handler sees it.
struct PageFile {
  std::string_view content_type;
  std::string_view bytes;
};

}  // namespace pexa_platform
