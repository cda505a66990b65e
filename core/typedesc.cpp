#include "core/typedesc.hpp"

namespace pexa_core::wire {

bool TypeCollection::claim(const std::string& path) { return seen_.emplace(path, true).second; }

void TypeCollection::add(NamedType type) { types_.push_back(std::move(type)); }

}  // namespace pexa_core::wire
