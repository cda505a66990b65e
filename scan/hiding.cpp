#include "scan/hiding.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <set>

#include "scan/screens.hpp"
#include "scan/sheet.hpp"
#include "store/scan/hidden.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_scan::hiding {

namespace {

using pexa_core::json::Ordered;
using Why = HideRefusal::Why;

std::uint32_t capped(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

Hid refused(Why why, std::string text) { return {HideRefusal{why, std::move(text), SlotHolder::ThisScan}}; }

std::optional<HideRefusal> slot_refusal(const std::optional<Holder>& held, std::int64_t job) {
  if (!held || held->job != job || held->purpose == Purpose::Upload) return std::nullopt;
  return HideRefusal{Why::SlotHeld, {}, slot_holder(*held, job)};
}

Hid hide_append(const std::filesystem::path& scan_dir, const std::vector<std::string>& photos, bool hidden,
                std::int64_t at_ms) {
  if (!pexa_store::scan::read_scan_file(scan_dir)) return refused(Why::NoFolder);
  const auto table = read_photo_table(scan_dir);
  if (!table.ok()) return refused(Why::CouldNotBeRead);
  for (const auto& photo : photos) {
    const bool indexed = (*table)->all.contains(photo);
    if (!indexed || (*table)->hidden.contains(photo) == hidden) return refused(Why::NoSuchPhoto, photo);
  }
  const std::set<std::string> distinct(photos.begin(), photos.end());
  if (auto kept = pexa_store::scan::append_hidden(scan_dir, pexa_store::scan::hidden_lines(distinct, hidden, at_ms));
      !kept)
    return refused(Why::CouldNotBeKept, kept.error().message());
  return {Hid::Done{capped(distinct.size())}};
}

Hid hide_blocking(const std::filesystem::path& scan_dir, const std::vector<std::string>& photos, bool hidden,
                  std::int64_t at_ms, const UploadNow& upload_now) {
  if (upload_now && upload_now(scan_dir) != ledgers::UploadNow::Idle) return refused(Why::Uploading);
  return hide_append(scan_dir, photos, hidden, at_ms);
}

pexa_core::Result<HiddenPhotos, bool> hidden_blocking(const std::filesystem::path& scan_dir, std::int64_t job,
                                                      std::string_view url_base) {
  const auto read = read_photo_table(scan_dir);
  if (!read.ok()) return pexa_core::err(!pexa_store::scan::read_hidden(scan_dir).ok());
  const PhotoTable& table = **read;
  std::vector<const PhotoRow*> rows;
  for (const auto& id : table.hidden)
    if (auto row = table.all.find(id); row != table.all.end()) rows.push_back(&row->second);
  HiddenPhotos out;
  for (const auto* row : rows)
    if (row->meta.ok()) out.photos.push_back(photo_refs_of(url_base, job, *row, *row->meta));
  std::stable_sort(out.photos.begin(), out.photos.end(),
                   [](const PhotoRefDto& a, const PhotoRefDto& b) { return a.shot_at_ms < b.shot_at_ms; });
  out.unreadable = unreadable_rows(rows);
  return out;
}

std::string_view wire_name(Why w) {
  static constexpr std::array<std::string_view, 7> names = {"no-login",          "no-folder", "no-such-photo",
                                                            "could-not-be-read", "could-not-be-kept",
                                                            "slot-held",         "uploading"};
  return names[static_cast<std::size_t>(w)];
}

Ordered to_json(const Hid& h) {
  if (const auto* d = std::get_if<Hid::Done>(&h.arm))
    return Ordered{{"outcome", "done"}, {"detail", Ordered{{"count", d->count}}}};
  const auto& r = std::get<HideRefusal>(h.arm);
  Ordered detail{{"refusal", wire_name(r.why)}};
  if (r.why == Why::NoSuchPhoto) detail["photo"] = r.text;
  if (r.why == Why::CouldNotBeKept) detail["why"] = r.text;
  if (r.why == Why::SlotHeld) detail["by"] = slot_holder_tag(r.by);
  return Ordered{{"outcome", "refused"}, {"detail", std::move(detail)}};
}

Ordered to_json(const HiddenPhotos& h) {
  Ordered photos = Ordered::array();
  for (const auto& p : h.photos) photos.push_back(to_json(p));
  Ordered unreadable = Ordered::array();
  for (const auto& u : h.unreadable) unreadable.push_back(to_json(u));
  return Ordered{{"photos", std::move(photos)}, {"unreadable", std::move(unreadable)}};
}

}  // namespace pexa_scan::hiding
