#pragma once
// The commit's records that other replies carry, described once to the page's bindings: why no
// reading of the job could be made, and one reason the gate holds a commit back.
#include "desktop/wire.hpp"

namespace pexa_desktop::commit {

TypeRef describe_refusal(TypeCollection& types);
TypeRef describe_blocker(TypeCollection& types);

}  // namespace pexa_desktop::commit
