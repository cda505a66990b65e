#pragma once
// How the upload sheet's records are described to the page's bindings. Their JSON forms are the
// writers of sheet.hpp; these descriptions say the same shapes, member for member.
#include "desktop/wire.hpp"
#include "upload/sheet/sheet.hpp"

namespace pexa_desktop::upload::sheet {

using pexa_upload::sheet::NotReady;
using pexa_upload::sheet::not_ready_for;
using pexa_upload::sheet::Queued;
using pexa_upload::sheet::SchemeShown;
using pexa_upload::sheet::Stopped;
using pexa_upload::sheet::SurveyProgress;
using pexa_upload::sheet::SurveyShown;
using pexa_upload::sheet::Surveying;
using pexa_upload::sheet::to_json;
using pexa_upload::sheet::UploadPressed;
using pexa_upload::sheet::why_tag;

inline constexpr std::string_view kModule = "pexa_desktop_lib::upload::sheet";

TypeRef describe_not_ready(TypeCollection& types);
TypeRef describe_survey_shown(TypeCollection& types);

// The reply of `survey_upload`.
struct SurveyReply {
  Surveying answer;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const SurveyReply& r) { return to_json(r.answer); }
  // A day's sheet is some megabytes: its text is written straight, not made from a tree.
  static void write_text(std::string& out, const SurveyReply& r) { pexa_upload::sheet::write_text(out, r.answer); }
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
struct Wire<pexa_upload::sheet::SurveyProgress> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const pexa_upload::sheet::SurveyProgress& p) { return pexa_upload::sheet::to_json(p); }
};

}  // namespace pexa_core::wire
