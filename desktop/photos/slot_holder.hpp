#pragma once
// Who holds the machine's one slot, seen from a job, as the page's bindings describe it.
#include "desktop/wire.hpp"

namespace pexa_desktop::photos {

TypeRef describe_slot_holder(TypeCollection& types);

}  // namespace pexa_desktop::photos
