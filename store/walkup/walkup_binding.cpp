#include "store/walkup/walkup_binding.hpp"

#include <limits>
#include <mutex>

#include "store/journal/journal_readers.hpp"
#include "store/walkup/walkup_annex_file.hpp"

namespace pexa_store {

using pexa_core::err;

JournalResult<EventId> append_walk_up_binding(const BindingContext& context, bool skip_flush,
                                              const ProvisionalRef& provisional, std::int64_t subject_id,
                                              const ClockReading& clock) {
  if (journal_summary(context.dir).needs_resume) {
    return err(JournalFault{JournalFault::DamagedForBinding{context.dir}});
  }
  auto journal = open_journal(context.dir, context.job_id, context.studio_id, context.device_id, context.actor_id,
                              skip_flush, clock);
  if (!journal) return err(std::move(journal).error());
  return append_event(*journal, LogEventKind::SubjectBound{provisional, subject_id}, clock);
}

namespace {

bool created_or_awaiting(const WalkUpAnnex& annex) {
  for (const auto& row : annex.rows) {
    if (row.provisional && (std::holds_alternative<WireProviderState::AwaitingCredential>(row.provider.arm) ||
                            std::holds_alternative<WireProviderState::Created>(row.provider.arm)))
      return true;
  }
  return false;
}

bool any_unbound(const WalkUpAnnex& annex, const std::filesystem::path& dir) {
  const auto bound = read_bound_walk_ups(dir);
  for (const auto& row : annex.rows) {
    if (std::holds_alternative<WireProviderState::Created>(row.provider.arm) && row.provisional &&
        !bound.contains(*row.provisional))
      return true;
  }
  return false;
}

// Appends, in annex order, a binding for each created walk-up the journal has not bound yet.
BindingPass bind_rows(const WalkUpAnnex& annex, const BindingContext& context, bool skip_flush,
                      const ClockReading& clock) {
  BindingPass pass;
  const auto bound = read_bound_walk_ups(context.dir);
  for (const auto& row : annex.rows) {
    const auto* created = std::get_if<WireProviderState::Created>(&row.provider.arm);
    if (created == nullptr || !row.provisional || bound.contains(*row.provisional)) continue;
    if (!append_walk_up_binding(context, skip_flush, *row.provisional, created->subject_id, clock)) {
      pass.failed = true;
      return pass;
    }
    if (pass.bound != std::numeric_limits<std::uint32_t>::max()) ++pass.bound;
  }
  return pass;
}

}  // namespace

BindingPass bind_created_walk_ups(const std::filesystem::path& roster_path, const RosterKey& key,
                                  std::string_view account, std::int64_t job, const BindingContext& context,
                                  bool skip_flush, const ClockReading& clock) {
  auto annex = read_walkup_annex_at(roster_path, key, account, job);
  if (!annex || !created_or_awaiting(*annex)) return {};

  const JournalSummary summary = journal_summary(context.dir);
  if (summary.needs_resume || summary.high_seq == 0) return {};
  return bind_rows(*annex, context, skip_flush, clock);
}

BindingPass bind_into_own_journal(const std::filesystem::path& roster_path, const RosterKey& key,
                                  std::string_view account, std::int64_t job, const std::filesystem::path& dir,
                                  std::string_view device_id, const ClockReading& clock,
                                  const std::function<std::optional<JournalAuthor>()>& author) {
  static std::mutex one_pass;
  const std::lock_guard hold(one_pass);
  const JournalFile own = read_journal_file(dir / kJournalFile);
  if (own.kind == JournalFile::Kind::Parsed) {
    const auto& header = own.parsed.header;
    if (!header || header->job_id != job || header->device_id != device_id) return {};
    const BindingContext context{dir, header->device_id, header->actor_id, job, header->studio_id};
    return bind_created_walk_ups(roster_path, key, account, job, context, false, clock);
  }
  // No journal of the job on this machine yet (it is begun by the first mark or binding written
  // here). A walk-up the platform created is bound all the same: its taps would otherwise hold
  // the commit until someone marked a name on this machine.
  if (own.kind != JournalFile::Kind::Absent || !author) return {};
  auto annex = read_walkup_annex_at(roster_path, key, account, job);
  if (!annex || !any_unbound(*annex, dir)) return {};
  const std::optional<JournalAuthor> who = author();
  if (!who) return {};
  const BindingContext context{dir, std::string(device_id), who->actor_id, job, who->studio_id};
  return bind_rows(*annex, context, false, clock);
}

}  // namespace pexa_store
