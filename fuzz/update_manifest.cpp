// The update manifest, the version order and the signature reader: any bytes either read or are
// refused; a version that reads compares equal to itself, and no signature passes for a key that
// never signed anything.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/update/manifest.hpp"
#include "store/update/signature.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pexa_store::update;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto release = read_manifest(in, "linux-x86_64")) {
    const auto v = parse_version(release->version);
    if (!v || compare(*v, *v) != 0) __builtin_trap();
  }
  // The input as a signature over itself, by a key of zeros.
  static const PublicKey nobody{};
  if (verify(nobody, in, in)) __builtin_trap();
  if (const auto key = read_public_key(in)) (void)verify(*key, "x", in);
  return 0;
}
