#pragma once
// The bridge's wire forms and type descriptions, named as the desktop's own: command bodies,
// events and records of this library describe and write themselves with them unqualified.
#include "core/typedesc.hpp"
#include "core/wire.hpp"

namespace pexa_desktop {

namespace json = pexa_core::json;
using namespace pexa_core::wire;

}  // namespace pexa_desktop
