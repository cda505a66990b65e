#include "store/journal/flag_append.hpp"

#include "store/peers/peer_journals.hpp"

namespace pexa_store {

namespace {

std::vector<LogEvent> own_then_peers(const OpenJournal& journal, const std::vector<LogEvent>& peer_events) {
  std::vector<LogEvent> all = journal.events;
  all.insert(all.end(), peer_events.begin(), peer_events.end());
  return all;
}

}  // namespace

JournalResult<EventId> append_subject_flag(OpenJournal& journal, LogEventKind kind,
                                           const std::vector<LogEvent>& peer_events, const ClockReading& clock) {
  if (auto* f = std::get_if<LogEventKind::SubjectFlag>(&kind.arm)) {
    const auto log = pexa_core::event::build_log(own_then_peers(journal, peer_events));
    const auto resolved =
        pexa_core::event::flag_resolutions(log.events, journal.header.device_id, journal.header.job_id);
    for (const auto& r : resolved.resolutions) {
      if (r.subject == f->subject && r.flag == f->flag) {
        f->after_ms = r.effective_ms;
        break;
      }
    }
  }
  return append_event(journal, kind, clock);
}

pexa_core::tally::JobTally tally_after_append(const OpenJournal& journal, const std::vector<LogEvent>& peer_events) {
  const auto log = pexa_core::event::build_log(own_then_peers(journal, peer_events));
  return pexa_core::tally::tally(log, {journal.header.device_id, journal.header.job_id}, journal.actor_id);
}

JournalResult<FlagAppended> append_flag(const std::filesystem::path& dir, std::int64_t job_id, std::int64_t studio_id,
                                        const std::string& device_id, const std::string& actor_id, bool skip_flush,
                                        const SubjectRef& subject, FlagKind flag, FlagState state,
                                        const ClockReading& clock, const PeerJournalSource& peers) {
  auto listed = peers(dir);
  if (!listed) return pexa_core::err(std::move(listed).error());
  std::vector<LogEvent> from_peers;
  for (const PeerJournal& p : *listed) {
    auto events = peer_events(p);
    from_peers.insert(from_peers.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
  }

  auto opened = open_journal(dir, job_id, studio_id, device_id, actor_id, skip_flush, clock);
  if (!opened) return pexa_core::err(std::move(opened).error());
  OpenJournal journal = std::move(opened).value();

  const ClockSample sample{device_id, clock.wall_ms, clock.wall_offset_minutes, clock.monotonic_ms, clock.boot_id};
  if (auto w = write_journal_line(journal, Record{sample}); !w) return pexa_core::err(std::move(w).error());

  auto id = append_subject_flag(journal, LogEventKind::SubjectFlag{subject, flag, state, std::nullopt}, from_peers,
                                clock);
  if (!id) return pexa_core::err(std::move(id).error());
  return FlagAppended{std::move(id).value(), tally_after_append(journal, from_peers)};
}

FlagWriteOutcome write_flag(const std::filesystem::path& journals, const SubjectRef& subject,
                            const std::optional<FlagAuthor>& author, std::int64_t job, FlagKind kind, bool raised,
                            const std::function<std::optional<ClockReading>()>& clock) {
  if (!author) return {FlagWrite::Unavailable, {}};
  const std::optional<ClockReading> reading = clock();
  if (!reading) return {FlagWrite::Unavailable, {}};
  const std::filesystem::path dir = journals / author->device_id / std::to_string(job);
  auto appended = append_flag(dir, job, author->studio, author->device_id, author->actor_id, false, subject, kind,
                              raised ? FlagState::Raised : FlagState::Cleared, *reading, list_peer_journals);
  if (!appended) return {FlagWrite::NotSaved, journal_fault_text(appended.error())};
  return {FlagWrite::Saved, {}};
}

}  // namespace pexa_store
