#pragma once
// TCP on the loopback interface (127.0.0.1 only): listening, connecting with a time limit,
// and sending and receiving with per-call time-outs.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/io.hpp"

namespace pexa_platform {

// The short description of a system error's kind: "permission denied", "entity not found",
// "connection refused", "timed out", "not a directory", "invalid filename", …
std::string io_kind_text(const std::error_code& error);

class LoopbackSocket {
 public:
  LoopbackSocket() = default;
  explicit LoopbackSocket(int fd) : fd_(fd) {}
  LoopbackSocket(LoopbackSocket&& o) noexcept;
  LoopbackSocket& operator=(LoopbackSocket&& o) noexcept;
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  ~LoopbackSocket();

  bool open() const { return fd_ >= 0; }
  void close();

  // The local port of a bound socket.
  Io<std::uint16_t> port() const;
  // Blocks until a peer connects.
  Io<LoopbackSocket> accept() const;

  // Time-outs of later sends and receives; zero means none.
  IoStatus set_send_timeout(std::chrono::milliseconds limit);
  IoStatus set_receive_timeout(std::chrono::milliseconds limit);

  // Sends every byte (a time-out or a closed peer fails).
  IoStatus send_all(std::string_view bytes);
  // Receives at most `size` bytes; 0 when the peer closed.
  Io<std::size_t> receive(char* into, std::size_t size);

 private:
  int fd_ = -1;
};

// Binds 127.0.0.1 at `port` (0: the system chooses) and listens with that backlog; blocking.
Io<LoopbackSocket> listen_loopback(std::uint16_t port, int backlog);

// Connects to 127.0.0.1 at `port`, waiting at most `limit`.
Io<LoopbackSocket> connect_loopback(std::uint16_t port, std::chrono::milliseconds limit);

}  // namespace pexa_platform
