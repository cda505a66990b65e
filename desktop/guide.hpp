#pragma once
// The practice photo day's standing as the application answers and changes it: the file
// "Guide" is the store's (store/settings/guide.hpp); here the command's body and the event.
#include "desktop/events.hpp"
#include "store/settings/guide.hpp"

namespace pexa_desktop::guide {

using pexa_store::settings::guide::Flag;
using pexa_store::settings::guide::kFileName;
using pexa_store::settings::guide::state;

// The body of the command `guide`: all false where the folder is unknown.
Guide current(const App& app);

// Records the flag as true, keeping the other two as the file holds them, and emits
// "guide-changed" to every window: the record written, or what the file holds when the write
// failed (the failure is dropped). Nothing at all where the application-data folder is unknown.
void mark(const App& app, Flag flag);

}  // namespace pexa_desktop::guide
