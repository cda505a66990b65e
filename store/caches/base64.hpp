#pragma once
// Base64 with the standard alphabet and "=" padding, read strictly: padding must be present and
// canonical, the unused low bits of the last symbol must be zero, and any byte outside the
// alphabet (white space and line breaks included) is refused.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pexa_store::base64 {

std::string encode(std::string_view bytes);

// The decoded bytes, or one of the decoder's messages:
// "Invalid symbol {byte}, offset {offset}.", "Invalid input length: {n}",
// "Invalid last symbol {byte}, offset {offset}." or "Invalid padding".
pexa_core::Result<std::string, std::string> decode(std::string_view text);

}  // namespace pexa_store::base64
