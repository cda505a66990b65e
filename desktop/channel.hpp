#pragma once
// A progress channel from a command body to the page that called it. Each value is delivered
// as {"message": value, "index": n}, n counting from 0; when the last copy of the sender goes
// (at the latest when the body ends) the page receives {"end": true, "index": n}. The page
// hands the values to its handler in index order.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "desktop/wire.hpp"
#include "platform/shell.hpp"

namespace pexa_desktop {

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// Parses "__CHANNEL__:<decimal id>".
std::optional<std::uint32_t> parse_channel(std::string_view text);

class ChannelSender {
 public:
  ChannelSender(pexa_platform::Shell& shell, std::string window, std::uint32_t id);
  ~ChannelSender();
  ChannelSender(const ChannelSender&) = delete;
  ChannelSender& operator=(const ChannelSender&) = delete;

  void send_json(json::Ordered message);
  std::uint32_t id() const { return id_; }

 private:
  pexa_platform::Shell& shell_;
  std::string window_;
  std::uint32_t id_;
  std::mutex mutex_;
  std::uint64_t next_ = 0;
};

template <class T>
class Channel {
 public:
  Channel() = default;
  explicit Channel(std::shared_ptr<ChannelSender> sender) : sender_(std::move(sender)) {}

  void send(const T& value) const {
    if (sender_) sender_->send_json(Wire<T>::write(value));
  }
  // Ends the channel now, when this is the last copy.
  void close() { sender_.reset(); }

  static TypeRef describe(TypeCollection& types) { return TypeRef::channel(Wire<T>::describe(types)); }

 private:
  std::shared_ptr<ChannelSender> sender_;
};

}  // namespace pexa_desktop

namespace pexa_core::wire {
template <class T>
struct Wire<pexa_desktop::Channel<T>> {
  static TypeRef describe(TypeCollection& types) { return pexa_desktop::Channel<T>::describe(types); }
};
}  // namespace pexa_core::wire

