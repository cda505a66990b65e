// Text put together by appending, for tests. GCC 12 at -O3 warns of the inserts that
// `"text" + std::string` and its kin compile to (a length it cannot bound), though none can
// overflow; appending one part after another says the same and draws no warning.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace pexa_test {

// Appends each part to `out`: text as it stands, a number in decimal.
template <class... Parts>
void append(std::string& out, const Parts&... parts) {
  auto one = [&out](const auto& part) {
    using Part = std::decay_t<decltype(part)>;
    if constexpr (std::integral<Part> && !std::same_as<Part, char>) out += std::to_string(part);
    else out += part;
  };
  (one(parts), ...);
}

// The parts one after another, as `append` puts them.
template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  append(out, parts...);
  return out;
}

}  // namespace pexa_test
