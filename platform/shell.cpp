#include "platform/shell.hpp"

#include <atomic>

#include "core/crypto.hpp"

namespace pexa_platform {

struct CallReply::State {
  Deliver deliver;
  std::atomic<bool> done{false};

  void give(bool ok, std::string json) {
    if (done.exchange(true)) return;
    Deliver d = std::move(deliver);
    if (d) d(ok, std::move(json));
  }

  ~State() {
    if (!done.load()) give(false, std::string(unanswered_text));
  }
};

CallReply::CallReply(Deliver deliver) : state_(std::make_shared<State>()) { state_->deliver = std::move(deliver); }

void CallReply::ok(std::string json) const {
  if (state_) state_->give(true, std::move(json));
}

void CallReply::fail(std::string json) const {
  if (state_) state_->give(false, std::move(json));
}

std::string command_not_found(std::string_view command) {
  std::string out = "\"Command ";
  for (char c : command) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      static const char* hex = "0123456789abcdef";
      out += "\\u00";
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  return out + " not found\"";
}

void wipe_body(Call& call) { pexa_core::crypto::wipe(call.body); }

Call& Call::operator=(const Call& other) {
  if (this != &other) {
    wipe_body(*this);
    window = other.window;
    command = other.command;
    payload = other.payload;
    body = other.body;
    reply = other.reply;
  }
  return *this;
}

Call::Call(Call&& other) noexcept
    : window(std::move(other.window)),
      command(std::move(other.command)),
      payload(other.payload),
      body(std::move(other.body)),
      reply(std::move(other.reply)) {
  // A short body is copied by the move, not handed over: the source keeps its bytes until wiped.
  wipe_body(other);
}

Call& Call::operator=(Call&& other) noexcept {
  if (this != &other) {
    wipe_body(*this);
    window = std::move(other.window);
    command = std::move(other.command);
    payload = other.payload;
    body = std::move(other.body);
    reply = std::move(other.reply);
    wipe_body(other);
  }
  return *this;
}

Call::~Call() { wipe_body(*this); }

bool CallReply::answered() const { return !state_ || state_->done.load(); }

}  // namespace pexa_platform
