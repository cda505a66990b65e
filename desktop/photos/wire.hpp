#pragma once
// How the photo sheet's records are described to the page's bindings. Their JSON forms are the
// scan library's own writers; these descriptions say the same shapes, member for member.
#include "desktop/wire.hpp"

namespace pexa_desktop::photos {

inline constexpr std::string_view kModule = "pexa_desktop_lib::scan";

TypeRef describe_scan_state(TypeCollection& types);
TypeRef describe_photos_view(TypeCollection& types);
// One photo of the view as a row of its fields' values, in their order (the view's list of photos
// holds it as their object).
TypeRef describe_photo_row(TypeCollection& types);
TypeRef describe_calibration_view(TypeCollection& types);
TypeRef describe_photo_ref(TypeCollection& types);
TypeRef describe_unreadable(TypeCollection& types);
// How many photos' codes are not an answer now: the moves' and the commit's refusals carry it.
TypeRef describe_code_readiness(TypeCollection& types);

// The calibration commands' replies and their one refusal.
TypeRef describe_input_refusal(TypeCollection& types);
TypeRef describe_tried(TypeCollection& types);
TypeRef describe_read_by_eye(TypeCollection& types);
TypeRef describe_designated(TypeCollection& types);
TypeRef describe_screen_dismissed(TypeCollection& types);
TypeRef describe_set_calibration_photos(TypeCollection& types);

}  // namespace pexa_desktop::photos
