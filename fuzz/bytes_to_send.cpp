// The bytes sent for a photo: any file either gives bytes or a refusal. Bytes given carry no
// code a second cut would find, so cutting them again gives them back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "upload/requests/png_cut.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pexa_upload::png_cut::bytes_to_send;
  std::string in(reinterpret_cast<const char*>(data), size);
  auto sent = bytes_to_send(std::move(in), "CODE=");
  if (!sent) return 0;
  auto again = bytes_to_send(*sent, "CODE=");
  if (!again || *again != *sent) __builtin_trap();
  return 0;
}
