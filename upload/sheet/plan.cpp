#include "upload/sheet/plan.hpp"

#include "photo/image_key.hpp"

namespace pexa_upload {

using W = sheet::NotReady::Why;

pexa_upload::engine::PasswordNames album_rows(const std::vector<pexa_provider::PasswordEntry>& rows,
                                              const std::map<std::int64_t, std::string>& names) {
  pexa_upload::engine::PasswordNames out;
  for (const auto& row : rows) {
    if (row.subject) {
      const auto key = std::to_string(*row.subject);
      const auto it = names.find(*row.subject);
      out[row.id] = {key, it == names.end() ? key : it->second};
    } else {
      const auto key = std::to_string(row.id);
      out[row.id] = {key, key};
    }
  }
  return out;
}

std::map<std::string, std::string> index_frames(std::int64_t job, const std::vector<pexa_provider::ConfirmedUpload>& plans,
                                                const std::map<std::string, pexa_store::scan::PhotoRow>& rows,
                                                std::string_view base) {
  std::map<std::string, std::string> out;
  for (const auto& plan : plans)
    for (const auto& f : plan.frames) {
      if (out.contains(f.frame)) continue;
      const auto row = rows.find(f.frame);
      if (row == rows.end()) continue;
      out.emplace(f.frame, pexa_photo::image_url(base, job, pexa_photo::image_key(row->second), pexa_photo::ImageKind::Tile));
    }
  return out;
}

sheet::NotReady not_ready_for(const PlanRefusal& refused) {
  const auto* names = std::get_if<plan_refusal::Names>(&refused);
  if (!names) return sheet::NotReady::of(W::Fault);
  if (!names->without.empty() || !names->several.empty()) {
    auto n = sheet::NotReady::of(W::WithoutAPassword);
    n.without = names->without;
    n.several = names->several;
    return n;
  }
  if (!names->not_on_the_names.empty()) {
    auto n = sheet::NotReady::of(W::NotOnTheNames);
    n.names = names->not_on_the_names;
    return n;
  }
  auto n = sheet::NotReady::of(W::Unscanned);
  n.frames = names->unscanned;
  return n;
}

}  // namespace pexa_upload
