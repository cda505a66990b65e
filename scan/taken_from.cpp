#include "scan/taken_from.hpp"

#include "scan/readiness.hpp"
#include "store/scan/photo_index.hpp"

namespace pexa_scan {

namespace {

RosterState held_now(const OpenHeld& open) {
  RosterState roster;
  if (auto table = open()) roster.held = held_of(*table);
  return roster;
}

}  // namespace

std::set<std::string> losing_names(const std::filesystem::path& scan_dir, const OpenHeld& open) {
  auto rows = pexa_store::scan::read_photos(scan_dir);
  if (!rows || rows->empty()) return {};
  return readiness_of(*rows, held_now(open), CodeStateClass::NoLongerMatches);
}

std::uint32_t taken_from(const std::filesystem::path& scan_dir, const OpenHeld& open,
                         const std::set<std::string>& photos) {
  if (photos.empty()) return 0;
  auto rows = pexa_store::scan::read_photos(scan_dir);
  if (!rows) return 0;
  return readiness_by_job(*rows, held_now(open), photos);
}

}  // namespace pexa_scan
