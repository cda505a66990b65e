#pragma once
// The calibration commands: the photos a body shot around a pass, a picked photo put through the
// heavier screen reading, a time read off a screen by eye, a photo named as a screen that will
// not read, a held screen dismissed, and the whole set of one body's screen photos under a pass.
// Each input command looks at the slot without taking it (refused while this job's work other
// than its upload holds it) and does its file work as one blocking task; none takes a lock of
// the scans. What could not be kept is also left as the last scan fault.
#include <cstdint>
#include <string>
#include <vector>

#include "desktop/command.hpp"
#include "desktop/dto.hpp"
#include "desktop/photos/wire.hpp"
#include "scan/calibration_input.hpp"
#include "scan/steps.hpp"

namespace pexa_desktop::photos {

struct PhotoRef {
  pexa_scan::PhotoRefDto ref;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const PhotoRef& p) { return pexa_scan::to_json(p.ref); }
};

// A calibration command's reply: the scan library's record, written by its own writer and
// described by `Describe`.
template <class Answer, TypeRef (*Describe)(TypeCollection&)>
struct InputReply {
  Answer answer;
  static TypeRef describe(TypeCollection& types) { return Describe(types); }
  static json::Ordered write(const InputReply& r) { return pexa_scan::calibration_input::to_json(r.answer); }
};

using Tried = InputReply<pexa_scan::calibration_input::Tried, describe_tried>;
using ReadByEye = InputReply<pexa_scan::calibration_input::ReadByEye, describe_read_by_eye>;
using Designated = InputReply<pexa_scan::calibration_input::Designated, describe_designated>;
using ScreenDismissed = InputReply<pexa_scan::calibration_input::ScreenDismissed, describe_screen_dismissed>;
using SetCalibrationPhotos = InputReply<pexa_scan::calibration_input::SetPhotos, describe_set_calibration_photos>;

// Never refuses: nobody signed in, or anything that will not read, gives fewer photos, down to none.
Task<std::vector<PhotoRef>> calibration_candidates(const Invoke& ctx, dto::JobKey job, std::string body,
                                                   std::string device, dto::Instant at_ms, bool whole_day);
Task<Tried> try_photo_as_calibration(const Invoke& ctx, dto::JobKey job, std::string photo);
Task<ReadByEye> read_calibration_by_eye(const Invoke& ctx, dto::JobKey job, std::string photo, std::string device,
                                        std::string hh_mm_ss);
Task<Designated> designate_calibration_photo(const Invoke& ctx, dto::JobKey job, std::string photo);
Task<ScreenDismissed> dismiss_screen(const Invoke& ctx, dto::JobKey job, std::string session);
Task<SetCalibrationPhotos> set_calibration_photos(const Invoke& ctx, dto::JobKey job, std::string body,
                                                  std::string device, dto::Instant at_ms,
                                                  std::vector<std::string> photos);

}  // namespace pexa_desktop::photos
