// Header reading for codes from any bytes: the first byte picks the container kind.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "photo/header.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto kind = static_cast<pexa_core::photo::Container>(data[0] % 4);
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
  auto got = pexa_photo::header::header_of(pexa_photo::Source::of(file), kind);
  if (got.ok()) {
    if (const auto* j = std::get_if<pexa_photo::header::Jpeg>(&got->arm)) {
      if (j->bytes.size() > pexa_photo::header::kHeaderCap) __builtin_trap();
    }
  }
  return 0;
}
