#pragma once
// The hiding commands: hiding photos of a job, showing them again, listing what the job hides, and
// how many photos the platform holds already (asked before a hide). A hide or an unhide waits
// while a re-tag or an upload holds the slot, then runs under the scans' write lock.
#include <cstdint>
#include <string>
#include <vector>

#include "desktop/command.hpp"
#include "desktop/dto.hpp"
#include "scan/hiding.hpp"

namespace pexa_desktop::photos {

struct Hid {
  pexa_scan::hiding::Hid answer;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Hid& h) { return pexa_scan::hiding::to_json(h.answer); }
};

struct HiddenPhotosDto {
  pexa_scan::hiding::HiddenPhotos answer;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const HiddenPhotosDto& h) { return pexa_scan::hiding::to_json(h.answer); }
};

Task<Hid> hide_photos(const Invoke& ctx, dto::JobKey job, std::vector<std::string> photos);
Task<Hid> unhide_photos(const Invoke& ctx, dto::JobKey job, std::vector<std::string> photos);
Task<HiddenPhotosDto> hidden_photos(const Invoke& ctx, dto::JobKey job);
Task<std::uint32_t> photos_on_provider(const Invoke& ctx, dto::JobKey job, std::vector<std::string> photos);

}  // namespace pexa_desktop::photos
