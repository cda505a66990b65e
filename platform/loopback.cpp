#include "platform/loopback.hpp"
#include "platform/last_error.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace pexa_platform {

namespace {

using pexa_core::err;

std::error_code code(int e) { return std::error_code(e, std::system_category()); }

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

timeval to_timeval(std::chrono::milliseconds limit) {
  timeval tv{};
  if (limit.count() > 0) {
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  }
  return tv;
}

}  // namespace

std::string io_kind_text(const std::error_code& error) {
  if (error.category() != std::system_category() && error.category() != std::generic_category()) return "other error";
  switch (error.value()) {
    case ENOENT: return "entity not found";
    case EACCES:
    case EPERM: return "permission denied";
    case ECONNREFUSED: return "connection refused";
    case ECONNRESET: return "connection reset";
    case ECONNABORTED: return "connection aborted";
    case ENOTCONN: return "not connected";
    case EADDRINUSE: return "address in use";
    case EADDRNOTAVAIL: return "address not available";
    case EPIPE: return "broken pipe";
    case EEXIST: return "entity already exists";
    case EAGAIN: return "operation would block";
    case ENOTDIR: return "not a directory";
    case EISDIR: return "is a directory";
    case ENOTEMPTY: return "directory not empty";
    case EROFS: return "read-only filesystem or storage medium";
    case ELOOP: return "filesystem loop or indirection limit (e.g. symlink loop)";
    case ESTALE: return "stale network file handle";
    case EINVAL: return "invalid input parameter";
    case ETIMEDOUT: return "timed out";
    case ENOSPC: return "no storage space";
    case ESPIPE: return "seek on unseekable file";
    case EDQUOT: return "filesystem quota exceeded";
    case EFBIG: return "file too large";
    case EBUSY: return "resource busy";
    case ETXTBSY: return "executable file is busy";
    case EDEADLK: return "deadlock";
    case EXDEV: return "cross-device link or rename";
    case EMLINK: return "too many links";
    case ENAMETOOLONG: return "invalid filename";
    case E2BIG: return "argument list too long";
    case EINTR: return "operation interrupted";
    case ENOSYS: return "unsupported";
    case ENOMEM: return "out of memory";
    case EHOSTUNREACH: return "host unreachable";
    case ENETUNREACH: return "network unreachable";
    case ENETDOWN: return "network down";
    default: return "uncategorized error";
  }
}

LoopbackSocket::LoopbackSocket(LoopbackSocket&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

LoopbackSocket& LoopbackSocket::operator=(LoopbackSocket&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

LoopbackSocket::~LoopbackSocket() { close(); }

void LoopbackSocket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Io<std::uint16_t> LoopbackSocket::port() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return err(last_error());
  return static_cast<std::uint16_t>(ntohs(a.sin_port));
}

Io<LoopbackSocket> LoopbackSocket::accept() const {
  int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return err(last_error());
  return LoopbackSocket(fd);
}

IoStatus LoopbackSocket::set_send_timeout(std::chrono::milliseconds limit) {
  timeval tv = to_timeval(limit);
  if (setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) return err(last_error());
  return io_ok();
}

IoStatus LoopbackSocket::set_receive_timeout(std::chrono::milliseconds limit) {
  timeval tv = to_timeval(limit);
  if (setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return err(last_error());
  return io_ok();
}

IoStatus LoopbackSocket::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return err(code(ETIMEDOUT));
      return err(last_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return io_ok();
}

Io<std::size_t> LoopbackSocket::receive(char* into, std::size_t size) {
  for (;;) {
    ssize_t n = ::recv(fd_, into, size, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return err(code(ETIMEDOUT));
    return err(last_error());
  }
}

Io<LoopbackSocket> listen_loopback(std::uint16_t port, int backlog) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return err(last_error());
  LoopbackSocket owned(fd);
  sockaddr_in a = loopback_address(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return err(last_error());
  if (::listen(fd, backlog) != 0) return err(last_error());
  return owned;
}

Io<LoopbackSocket> connect_loopback(std::uint16_t port, std::chrono::milliseconds limit) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return err(last_error());
  LoopbackSocket owned(fd);
  sockaddr_in a = loopback_address(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (errno != EINPROGRESS) return err(last_error());
    pollfd p{fd, POLLOUT, 0};
    int ms = static_cast<int>(std::max<long long>(0, limit.count()));
    int rc;
    do rc = ::poll(&p, 1, ms);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) return err(last_error());
    if (rc == 0) return err(code(ETIMEDOUT));
    int so_error = 0;
    socklen_t len = sizeof so_error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) return err(last_error());
    if (so_error != 0) return err(code(so_error));
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return err(last_error());
  return owned;
}

}  // namespace pexa_platform
