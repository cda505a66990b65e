// The source catalog's reader over one text: a catalog that reads is written and must read back
// as itself, and its bytes must then be what it writes again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scan/catalog.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  auto catalog = pexa_scan::sources::parse_catalog(in);
  if (!catalog) return 0;
  auto bytes = catalog.value().serialize();
  if (!bytes) return 0;  // a path that is not valid UTF-8 is never written
  auto again = pexa_scan::sources::parse_catalog(bytes.value());
  if (!again || !(again.value() == catalog.value())) __builtin_trap();
  auto twice = again.value().serialize();
  if (!twice || twice.value() != bytes.value()) __builtin_trap();
  return 0;
}
