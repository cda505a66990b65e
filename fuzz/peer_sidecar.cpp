// The peer sidecar's readers over one text: whatever the direct reader takes, the general reader
// reads the same; a sidecar that reads is written and must read back as itself through the
// direct reader when no text of it needs escaping, and its bytes must then be what it writes again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/peers/peer_sidecar.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto direct = pexa_store::read_written_peer_sidecar(in);
  const auto general = pexa_store::parse_peer_sidecar_generally(in);
  if (direct && !(general && *general == *direct)) __builtin_trap();
  if (!general) return 0;
  const auto bytes = pexa_store::serialize_peer_sidecar(*general);
  if (!bytes) return 0;  // a text that is not valid UTF-8 is never written
  const auto again = pexa_store::parse_peer_sidecar_generally(bytes.value());
  if (!again || !(*again == *general)) __builtin_trap();
  if (const auto read = pexa_store::read_written_peer_sidecar(bytes.value()); read && !(*read == *general)) __builtin_trap();
  const auto twice = pexa_store::serialize_peer_sidecar(*again);
  if (!twice || twice.value() != bytes.value()) __builtin_trap();
  return 0;
}
