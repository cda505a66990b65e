#include "upload/survey/commit_reading.hpp"

#include "commit/plan.hpp"
#include "core/roster/sections.hpp"
#include "provider/provider.hpp"

namespace pexa_upload::engine {

namespace {

// The group photos of a plan that delivers some, against the job's names.
PlanGroups plan_groups(const pexa_core::output::MatchPlan& plan, const pexa_core::roster::Roster& roster) {
  PlanGroups groups;
  for (const auto& g : plan.group_frames)
    groups.deliveries.push_back(pexa_provider::GroupDelivery{
        g.photo, "", pexa_core::roster::group_photo::GroupRef{g.field, g.anchor}, g.corrected_ms.value_or(g.shot_at_ms)});
  groups.rows.assign(roster.subjects.begin(), roster.subjects.end());
  groups.dimensions = roster.dimensions;
  for (const auto& [field, label] : pexa_provider::GotPhoto().album_field_labels())
    groups.pairs.push_back(pexa_core::roster::sections::SectionPair{field, label});
  groups.number = plan.job_id;
  groups.scope_field = std::string(pexa_core::roster::sections::kScopeDimension);
  return groups;
}

}  // namespace

PlanReading plan_reading(pexa_commit::JobReading& reading) {
  PlanReading out;
  out.studio = reading.studio;
  out.folder = reading.folder;
  out.scan_dir = reading.scan_dir;
  out.rows = std::shared_ptr<const pexa_store::scan::PhotoIndex>(reading.table, &reading.table->all);
  // The table is in frame order, as the sizes are: each goes in at the end.
  for (const auto& [frame, row] : reading.table->all) out.sizes.emplace_hint(out.sizes.end(), frame, row.size);
  if (const auto* plan = reading.plan.plan()) {
    for (const auto& d : plan->deliveries)
      out.deliveries.push_back(
          pexa_provider::Delivery{d.photo, d.subject_id, "", d.corrected_ms.value_or(d.shot_at_ms)});
    if (!plan->group_frames.empty()) out.groups = plan_groups(*plan, reading.roster);
  }
  out.subjects = std::move(reading.roster.subjects);
  out.names = std::move(reading.drawn_names);
  return out;
}

UploadReading upload_reading(const pexa_commit::ReadingContext& ctx) {
  UploadReading out;
  // An upload takes of the readiness only its refusal or blockers and the plan's reading: the
  // commit ledger, read only for the committed count and the carried writes (with a stamp of every
  // file it names) and refusing nothing where it does not read, is left unread, and those counts
  // stay unread. (The survey's record reads the ledger's latest rows itself, beside the readiness.)
  auto read = pexa_commit::commit_read(ctx, true, pexa_commit::LedgerCounts::Unread);
  if (!read.ok()) {
    out.reading.arm = std::move(read.error());
    return out;
  }
  if (read->plan.plan()) out.plan = plan_reading(*read);
  out.reading.arm = pexa_commit::commit_readiness(std::move(*read));
  return out;
}

}  // namespace pexa_upload::engine
