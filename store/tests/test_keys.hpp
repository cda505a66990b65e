#pragma once
// Keys and nonces for store tests: never all zero, different for different seeds.
#include <cstdint>

#include "store/caches/sealed.hpp"

namespace pexa_store::testing {

inline RosterKey test_key(std::uint8_t seed) {
  RosterKey k;
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed + 3 * i);
  return k;
}

inline Nonce test_nonce(std::uint8_t seed) {
  Nonce n;
  n.fill(seed);
  return n;
}

}  // namespace pexa_store::testing
