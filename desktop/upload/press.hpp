#pragma once
// The press of the upload sheet's act (upload/press/press.hpp) as the application makes it: the
// press takes the application's slot and its clock, upload engine, press state, blocking pool
// and queue kick, and reads through the survey's parts (desktop/upload/survey_run.hpp).
#include "desktop/app.hpp"
#include "upload/press/press.hpp"

namespace pexa_desktop::upload {

// What a press of the application takes, gathered as it starts.
pexa_upload::board::PressParts press_parts(App& app);

}  // namespace pexa_desktop::upload
