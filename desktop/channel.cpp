#include "desktop/channel.hpp"

namespace pexa_desktop {

std::optional<std::uint32_t> parse_channel(std::string_view text) {
  if (text.substr(0, kChannelPrefix.size()) != kChannelPrefix) return std::nullopt;
  std::string_view digits = text.substr(kChannelPrefix.size());
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

ChannelSender::ChannelSender(pexa_platform::Shell& shell, std::string window, std::uint32_t id)
    : shell_(shell), window_(std::move(window)), id_(id) {}

void ChannelSender::send_json(json::Ordered message) {
  // The index is taken and the message handed on under one lock, so that the shell receives
  // the messages in index order.
  std::lock_guard lock(mutex_);
  json::Ordered envelope = json::Ordered::object();
  envelope["message"] = std::move(message);
  envelope["index"] = next_;
  auto text = json::checked_compact(envelope);
  if (!text) return;
  ++next_;
  shell_.send_channel(window_, id_, std::move(text).value());
}

ChannelSender::~ChannelSender() {
  json::Ordered end = json::Ordered::object();
  end["end"] = true;
  end["index"] = next_;
  shell_.send_channel(window_, id_, json::compact(end));
}

}  // namespace pexa_desktop
