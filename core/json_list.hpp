#pragma once
// A binder for members that hold arrays, beside the scalar binders of core/json.hpp.
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace pexa_core::json {

// A member holding an array, each element read by `each` (a value to Read<T>).
template <class T, class F>
Field bind_list(std::string_view name, std::vector<T>& out, F each) {
  return Field{name, [&out, each](const Value& v) -> std::optional<Error> {
                 auto r = read_array<T>(v, "a sequence", each);
                 if (!r) return std::move(r).error();
                 out = std::move(r).value();
                 return std::nullopt;
               }};
}

}  // namespace pexa_core::json
