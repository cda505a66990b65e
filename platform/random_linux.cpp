#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>

namespace pexa_platform {

IoStatus random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return pexa_core::err(std::error_code(errno, std::system_category()));
    }
    done += static_cast<std::size_t>(n);
  }
  return io_ok();
}

}  // namespace pexa_platform
