#pragma once
// A group photo's group as the open names read it: the anchor a photo was filed under turned into
// the group it names now, or why it names none.
#include "scan/assign.hpp"
#include "scan/names/view.hpp"

namespace pexa_scan::names {

// The anchor's group on the held names (its key, field, dimension label, value and scope, the
// scope's field where the scope is not the whole job), or why the names hold no group for it.
assign::GroupReadingDto reading_of(const HeldGroupRoster& held, const assign::GroupAnchor& anchor);

}  // namespace pexa_scan::names
