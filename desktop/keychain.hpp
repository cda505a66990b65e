#pragma once
// The secret store's refusal as it crosses to the page: tagged by "fault", its numbers under
// "detail".
#include "desktop/wire.hpp"
#include "store/caches/keychain.hpp"

namespace pexa_core::wire {

template <>
struct Wire<pexa_store::keychain::KeychainRefusal> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const pexa_store::keychain::KeychainRefusal& r) { return r.wire(); }
};

}  // namespace pexa_core::wire
