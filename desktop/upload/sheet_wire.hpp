#pragma once
// How the upload sheet's records are described to the page's bindings. Their JSON forms are the
// writers of sheet.hpp; these descriptions say the same shapes, member for member.
#include "desktop/wire.hpp"
#include "desktop/upload/sheet.hpp"
#include "desktop/wire.hpp"

namespace pexa_desktop::upload::sheet {

inline constexpr std::string_view kModule = "pexa_desktop_lib::upload::sheet";

TypeRef describe_not_ready(TypeCollection& types);
TypeRef describe_survey_shown(TypeCollection& types);

// The reply of `survey_upload`.
struct SurveyReply {
  Surveying answer;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const SurveyReply& r) { return to_json(r.answer); }
};

// The reply of `upload_job`.
struct PressReply {
  UploadPressed answer;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const PressReply& r) { return to_json(r.answer); }
};

}  // namespace pexa_desktop::upload::sheet

namespace pexa_core::wire {

// A survey's progress as its channel carries it.
template <>
struct Wire<pexa_desktop::upload::sheet::SurveyProgress> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const pexa_desktop::upload::sheet::SurveyProgress& p) { return pexa_desktop::upload::sheet::to_json(p); }
};

}  // namespace pexa_core::wire
