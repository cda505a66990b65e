#pragma once
// The page's bindings module (web/src/bindings.ts), written from the command-and-event
// builder: the bridge runtime (transport chosen by the page's origin, channels, event
// listening), the command functions in table order, the event table and the constants in
// name order, and a declaration of every named type.
#include <string>

#include "desktop/builder.hpp"

namespace pexa_desktop {

std::string render_bindings(const Builder& builder);

}  // namespace pexa_desktop
