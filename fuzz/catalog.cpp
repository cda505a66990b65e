// The source catalog's reader over one text: the direct and the general reader agree (the same
// catalog, or the general reader's refusal); a catalog that reads is written and must read back
// as itself, and its bytes must then be what it writes again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scan/catalog.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  auto catalog = pexa_scan::sources::parse_catalog(in);
  auto general = pexa_scan::sources::parse_catalog_generally(in);
  if (static_cast<bool>(catalog) != static_cast<bool>(general)) __builtin_trap();
  if (!catalog) {
    if (catalog.error() != general.error()) __builtin_trap();
    return 0;
  }
  if (!(catalog.value() == general.value())) __builtin_trap();
  auto bytes = catalog.value().serialize();
  if (!bytes) return 0;  // a path that is not valid UTF-8 is never written
  auto again = pexa_scan::sources::parse_catalog(bytes.value());
  if (!again || !(again.value() == catalog.value())) __builtin_trap();
  auto twice = again.value().serialize();
  if (!twice || twice.value() != bytes.value()) __builtin_trap();
  return 0;
}
