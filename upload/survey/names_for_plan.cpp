#include "upload/survey/names_for_plan.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <utility>

#include "core/roster/casing.hpp"
#include "core/roster/group_photo.hpp"
#include "core/text.hpp"
#include "embed/find.hpp"
#include "provider/provider.hpp"
#include "scan/catalog.hpp"
#include "scan/source_of.hpp"
#include "store/scan/scan_file.hpp"
#include "upload/survey/survey_support.hpp"

namespace pexa_upload::engine {

namespace {

std::string name_of(const std::map<std::int64_t, std::string>& names, std::int64_t id) {
  const auto it = names.find(id);
  return it == names.end() ? std::to_string(id) : it->second;
}

std::vector<std::string> names_of(const std::set<std::int64_t>& ids, const std::map<std::int64_t, std::string>& names) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  for (std::int64_t id : ids) out.push_back(name_of(names, id));
  return out;
}

}  // namespace

PlanRefusal plan_refusal_of(const pexa_provider::ConfirmRefusal& refused, const std::map<std::int64_t, std::string>& names) {
  if (const auto* other = std::get_if<pexa_provider::OtherJob>(&refused))
    return plan_refusal::Fault{"the passwords were read for job " + std::to_string(other->read) + ", not " +
                               std::to_string(other->asked)};
  const auto* held = std::get_if<pexa_provider::Held>(&refused);
  if (!held) return plan_refusal::Fault{"an album name is blank"};
  plan_refusal::Names out;
  out.unscanned.assign(held->unscanned.begin(), held->unscanned.end());
  if (held->gate) {
    out.without = names_of(held->gate->without, names);
    out.several = names_of(held->gate->several, names);
    out.not_on_the_names = names_of(held->gate->not_on_the_names, names);
  }
  return out;
}

std::uint32_t album_order_ceiling(const ledger::Record& record, const std::string& album) {
  const std::string wanted = pexa_core::roster::casing::lower_full(album);
  std::uint32_t ceiling = 0;
  for (const auto& [id, entry] : record.albums)
    if (entry.name && pexa_core::roster::casing::lower_full(*entry.name) == wanted) ceiling = std::max(ceiling, entry.order);
  return ceiling;
}

std::optional<std::string> folder_name(const std::filesystem::path& folder) {
  // The last component the way the path's own rules split it: a trailing separator names no
  // component of its own, and a root or a ".." names none at all.
  std::optional<std::filesystem::path> last;
  for (const auto& part : folder.relative_path()) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  if (!last || *last == "..") return std::nullopt;
  const std::string text = pexa_embed::carried::lossy_utf8(last->string());
  const std::string_view trimmed = pexa_core::text::trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

PlanFiles plan_files(const PlanReading& reading) {
  PlanFiles out;
  // The album's name and the photos' files come from one reading of the catalog: a season's is
  // some 40 MB, read again and hashed at each look while it has not settled since it was written.
  auto catalog = pexa_scan::sources::read_catalog_kept(reading.scan_dir);
  // The album is named after a folder still attached to the job, not one removed since it was bound.
  const auto naming = pexa_scan::sources::naming_folder(catalog, reading.folder);
  out.name = naming ? folder_name(*naming) : std::nullopt;
  if (!out.name) return out;
  if (catalog) out.catalog = *catalog;
  if ((out.scan = pexa_store::scan::read_scan_file(reading.scan_dir)))
    out.source_of = std::make_unique<const pexa_scan::sources::SourceFinder>(reading.scan_dir, *out.scan, std::move(catalog));
  return out;
}

std::uint8_t PlanFrames::class_of(std::string_view frame) const {
  const auto found = at.find(frame);
  return found == at.end() ? 3 : in_order[found->second].container;
}

PlanFrames plan_frames(const PlanReading& reading, const PlanFiles& files) {
  PlanFrames out;
  out.rows = reading.rows;
  out.in_order.reserve(out.rows->size());
  out.at.reserve(out.rows->size());
  // The rows come in the frames' order, as the catalog's sources do: each frame's sources are
  // found where the last one's ended.
  std::size_t from = 0;
  for (const auto& [frame, row] : *out.rows) {
    PlanFrames::Frame looked{frame, row_class(row), std::nullopt};
    if (files.source_of)
      if (auto file = (*files.source_of)(frame, from)) looked.file = std::move(file).value();
    out.at.emplace(looked.frame, static_cast<std::uint32_t>(out.in_order.size()));
    out.in_order.push_back(std::move(looked));
  }
  return out;
}

namespace {

// The plan of `names_for_plan` with its paths not yet named, and where its frames lie among
// `frames`, ascending.
pexa_core::Result<PlacedPlan, PlanRefusal> plan_among(std::int64_t job, const PlanReading& reading,
                                                      const pexa_provider::PasswordsRead& passwords,
                                                      const pexa_core::album::AlbumScheme& scheme,
                                                      const ledger::Record& record, const LetGo* let_go,
                                                      const PlanFiles& files, const PlanFrames& frames) {
  const auto fault = [](std::string why) { return pexa_core::err(PlanRefusal(plan_refusal::Fault{std::move(why)})); };
  const pexa_core::Upload rules = pexa_provider::GotPhoto().upload_rules().upload;
  const auto& name = files.name;

  // The group context borrows the reading's names for this call only.
  std::optional<pexa_provider::GroupPhotos> groups;
  pexa_core::roster::group_photo::GroupRoster context;
  if (reading.groups) {
    context.rows = reading.groups->rows;
    context.dimensions = reading.groups->dimensions;
    context.pairs = reading.groups->pairs;
    context.number = reading.groups->number;
    context.scope_field = reading.groups->scope_field;
    groups = pexa_provider::GroupPhotos{reading.groups->deliveries, &context};
  }
  const auto container = [&frames](std::string_view frame) {
    return static_cast<pexa_provider::Container>(frames.class_of(frame));
  };
  const auto order = [&record](std::string_view album) { return album_order_ceiling(record, std::string(album)); };
  auto planned = pexa_provider::confirm::survey(job, reading.deliveries, groups, passwords, reading.subjects, rules,
                                                scheme, *name, container, order);
  if (!planned) return pexa_core::err(plan_refusal_of(planned.error(), reading.names));

  if (!files.source_of) return fault("the scan state does not read");
  // Every planned frame has a row (the planning refuses a frame without one), so each is found by
  // its place among the rows, and the places in order are the frames in name order.
  PlacedPlan out;
  out.places.reserve(planned->frames.size());
  for (const auto& frame : planned->frames) {
    if (let_go_at(let_go, out.places.size())) return fault(std::string(kPlanLetGo));
    const auto at = frames.at.find(frame.frame);
    if (at == frames.at.end() || !frames.in_order[at->second].file) return fault("no source file for " + frame.frame);
    out.places.push_back(at->second);
  }
  std::sort(out.places.begin(), out.places.end());
  out.plan.folder = reading.folder;
  out.plan.upload = std::move(planned).value();
  return out;
}

}  // namespace

void name_paths(ConfirmedPlan& plan, const PlanFrames& frames, const std::vector<std::uint32_t>& places) {
  // In name order, each frame goes at the map's end; a frame named twice is one file.
  for (const std::uint32_t at : places) {
    const PlanFrames::Frame& looked = frames.in_order[at];
    if (!plan.paths.empty() && std::prev(plan.paths.end())->first == looked.frame) continue;
    plan.paths.emplace_hint(plan.paths.end(), std::string(looked.frame), *looked.file);
  }
}

pexa_core::Result<ConfirmedPlan, PlanRefusal> names_for_plan(std::int64_t job, const PlanReading& reading,
                                                             const pexa_provider::PasswordsRead& passwords,
                                                             const pexa_core::album::AlbumScheme& scheme,
                                                             const ledger::Record& record, const LetGo* let_go,
                                                             const PlanFiles* files) {
  if (let_go_at(let_go, 0)) return pexa_core::err(PlanRefusal(plan_refusal::Fault{std::string(kPlanLetGo)}));
  std::optional<PlanFiles> own;
  if (!files) files = &own.emplace(plan_files(reading));
  if (!files->name) return pexa_core::err(PlanRefusal(plan_refusal::Fault{"no attached folder names the album"}));
  // The frames' classes and files, as the survey's schemes share them or looked up for this plan.
  std::optional<PlanFrames> own_frames;
  const PlanFrames& frames = files->frames ? *files->frames : own_frames.emplace(plan_frames(reading, *files));
  auto placed = plan_among(job, reading, passwords, scheme, record, let_go, *files, frames);
  if (!placed) return pexa_core::err(std::move(placed).error());
  name_paths(placed->plan, frames, placed->places);
  return std::move(placed->plan);
}

pexa_core::Result<PlacedPlan, PlanRefusal> placed_plan(std::int64_t job, const PlanReading& reading,
                                                       const pexa_provider::PasswordsRead& passwords,
                                                       const pexa_core::album::AlbumScheme& scheme,
                                                       const ledger::Record& record, const LetGo* let_go,
                                                       const PlanFiles& files) {
  if (let_go_at(let_go, 0)) return pexa_core::err(PlanRefusal(plan_refusal::Fault{std::string(kPlanLetGo)}));
  if (!files.name) return pexa_core::err(PlanRefusal(plan_refusal::Fault{"no attached folder names the album"}));
  return plan_among(job, reading, passwords, scheme, record, let_go, files, *files.frames);
}

AlbumOrders album_orders(const ledger::Record& record) {
  AlbumOrders out;
  out.reserve(record.albums.size());
  for (const auto& [id, entry] : record.albums) out.emplace_back(entry.name, entry.order);
  return out;
}

namespace {

// Whether two readings plan alike: everything the planning reads of them (not the studio or the
// files' sizes, which it does not read), the index rows by identity.
bool plans_alike(const PlanReading& a, const PlanReading& b) {
  return a.rows == b.rows && a.folder == b.folder && a.scan_dir == b.scan_dir && a.names == b.names &&
         a.deliveries == b.deliveries && a.subjects == b.subjects && a.groups == b.groups;
}

}  // namespace

pexa_core::Result<ConfirmedPlan, PlanRefusal> plan_again(PlanMade* made, std::int64_t job, const PlanReading& reading,
                                                         const pexa_provider::PasswordsRead& passwords,
                                                         const pexa_core::album::AlbumScheme& scheme,
                                                         const ledger::Record& record, const LetGo* let_go,
                                                         const PlanFiles* given) {
  std::optional<PlanFiles> own;
  if (!given) own = plan_files(reading);
  const PlanFiles& files = given ? *given : *own;
  const bool same_files = made && files.catalog && made->catalog && *files.catalog == *made->catalog && files.scan &&
                          made->scan && *files.scan == *made->scan;
  if (same_files && made->plan && made->job == job && made->passwords.job == passwords.job &&
      made->passwords.rows == passwords.rows && made->scheme == scheme && made->orders == album_orders(record) &&
      plans_alike(made->reading, reading)) {
    ConfirmedPlan plan = std::move(*made->plan);
    made->plan.reset();
    return plan;
  }
  return names_for_plan(job, reading, passwords, scheme, record, let_go, &files);
}

}  // namespace pexa_upload::engine
