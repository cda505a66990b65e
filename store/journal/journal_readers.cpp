#include "store/journal/journal_readers.hpp"

#include <algorithm>
#include <limits>

#include "platform/file.hpp"
#include "store/journal/journal_writer.hpp"

namespace pexa_store {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The instant a kept record carries; nothing for a header.
std::optional<std::int64_t> instant_of(const Record& r) {
  return std::visit(
      [](const auto& p) -> std::optional<std::int64_t> {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, Header>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, LogEvent>) {
          return p.wall_ms;
        } else {
          return p.at_ms;
        }
      },
      r.arm);
}

void raise(std::optional<std::int64_t>& to, std::int64_t v) {
  if (!to || v > *to) to = v;
}

bool counts_as_work(const LogEventKind& k) {
  return !k.is<LogEventKind::ClockSync>() && !k.is<LogEventKind::Coverage>() && !k.is<LogEventKind::SubjectFlag>();
}

}  // namespace

JournalFile read_journal_file(const std::filesystem::path& journal) {
  auto bytes = pexa_platform::read_file(journal);
  if (!bytes) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(journal, ec);
    return JournalFile{(!exists && !ec) ? JournalFile::Kind::Absent : JournalFile::Kind::Unusable, {}};
  }
  JournalFile out{JournalFile::Kind::Parsed, parse_journal(*bytes)};
  const auto& high = out.parsed.highest_seq;
  if (high && *high != 0) {
    if (*high == kMax) out.kind = JournalFile::Kind::Unusable;
  } else if (out.parsed.records.empty()) {
    out.kind = JournalFile::Kind::Unusable;
  }
  return out;
}

JournalSummary journal_summary(const std::filesystem::path& dir) {
  auto stored = read_sequence_ceiling(dir / kSequenceFile);
  const SequenceCeiling ceiling = stored ? *stored : SequenceCeiling{SequenceCeiling::Kind::Unreadable, 0};
  const JournalFile file = read_journal_file(dir / kJournalFile);

  JournalSummary s;
  if (file.kind == JournalFile::Kind::Absent) {
    s.needs_resume = ceiling.kind == SequenceCeiling::Kind::Unreadable ||
                     (ceiling.kind == SequenceCeiling::Kind::Value && ceiling.value > 1);
    return s;
  }
  if (file.kind == JournalFile::Kind::Unusable) {
    s.needs_resume = true;
    return s;
  }

  const ParsedJournal& p = file.parsed;
  const std::uint64_t in_file = p.highest_seq.value_or(0);
  std::uint64_t effective = in_file + 1;  // a parsed journal's highest number is below the largest
  if (ceiling.kind == SequenceCeiling::Kind::Value && ceiling.value > effective) effective = ceiling.value;
  s.high_seq = effective - 1;
  for (const Record& r : p.records) {
    const auto at = instant_of(r);
    const auto* e = r.get<LogEvent>();
    const bool binding = e != nullptr && e->kind.is<LogEventKind::SubjectBound>();
    if (at) {
      raise(s.last_record_at_ms, *at);
      if (!binding) raise(s.last_non_binding_at_ms, *at);
    }
    if (e != nullptr) {
      if (!binding) ++s.non_binding_events;
      if (counts_as_work(e->kind)) ++s.work_events;
    }
  }
  s.needs_resume = ceiling.kind == SequenceCeiling::Kind::Unreadable || p.damage.has_value() || s.high_seq > in_file;
  if (effective < 2 && !s.needs_resume) {
    s.record_count = 0;
  } else {
    s.record_count = p.records.size() + (s.needs_resume ? 1 : 0);
  }
  return s;
}

std::set<ProvisionalRef> read_bound_walk_ups(const std::filesystem::path& dir) {
  std::set<ProvisionalRef> out;
  const JournalFile file = read_journal_file(dir / kJournalFile);
  if (file.kind != JournalFile::Kind::Parsed) return out;
  for (const Record& r : file.parsed.records) {
    const auto* e = r.get<LogEvent>();
    if (e == nullptr) continue;
    if (const auto* b = e->kind.get<LogEventKind::SubjectBound>()) out.insert(b->provisional);
  }
  return out;
}

std::vector<LogEvent> kept_events(const std::vector<Record>& records) {
  std::vector<LogEvent> out;
  for (const Record& r : records)
    if (const auto* e = r.get<LogEvent>()) out.push_back(*e);
  return out;
}

std::vector<LogEvent> peer_events(const PeerJournal& peer) {
  std::vector<LogEvent> out;
  ParsedJournal p = parse_journal(peer.text);
  for (Record& r : p.records) {
    auto* e = std::get_if<LogEvent>(&r.arm);
    if (e != nullptr && e->device_id == peer.device_id) out.push_back(std::move(*e));
  }
  return out;
}

std::optional<MergedLog> merge_journal_events(const std::optional<std::vector<LogEvent>>& own,
                                              const std::vector<PeerJournal>& peers,
                                              const pexa_core::event::OwnBinder* binder) {
  const bool peers_empty =
      std::all_of(peers.begin(), peers.end(), [](const PeerJournal& p) { return p.text.empty(); });
  if (!own && peers_empty) return std::nullopt;
  std::vector<LogEvent> all = own.value_or(std::vector<LogEvent>{});
  for (const PeerJournal& p : peers) {
    auto events = peer_events(p);
    all.insert(all.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
  }
  return pexa_core::event::build_log(all, binder);
}

JournalResult<JobJournals> read_job_journals(const std::filesystem::path& dir, std::int64_t job_id,
                                             const std::string& device_id, const PeerJournalSource& peers) {
  std::optional<std::vector<LogEvent>> own;
  auto bytes = pexa_platform::read_file(dir / kJournalFile);
  if (!bytes && bytes.error() != std::errc::no_such_file_or_directory) return pexa_core::err(io_fault(bytes.error()));
  if (bytes) {
    ParsedJournal p = parse_journal(*bytes);
    if (p.first_line && !is_readable_framing(p.first_line->format, p.first_line->version))
      return pexa_core::err(JournalFault{JournalFault::UnreadableFraming{p.first_line->format, p.first_line->version}});
    if (p.header && (p.header->job_id != job_id || p.header->device_id != device_id)) {
      Header asked = *p.header;
      asked.job_id = job_id;
      asked.device_id = device_id;
      return pexa_core::err(JournalFault{JournalFault::OtherJournal{*p.header, std::move(asked)}});
    }
    own = kept_events(p.records);
  }
  auto listed = peers(dir);
  if (!listed) return pexa_core::err(std::move(listed).error());
  JobJournals out;
  out.log = merge_journal_events(own, *listed);
  out.peers_hold_records = std::any_of(listed->begin(), listed->end(), [](const PeerJournal& p) { return !p.text.empty(); });
  return out;
}

JournalResult<std::optional<MergedLog>> read_job_events(const std::filesystem::path& dir,
                                                        const PeerJournalSource& peers,
                                                        const pexa_core::event::OwnBinder* binder) {
  auto listed = peers(dir);
  if (!listed) return pexa_core::err(std::move(listed).error());
  if (binder == nullptr) return merge_journal_events(std::nullopt, *listed);
  const bool peers_empty =
      std::all_of(listed->begin(), listed->end(), [](const PeerJournal& p) { return p.text.empty(); });
  if (peers_empty) return std::optional<MergedLog>{};

  std::vector<LogEvent> bindings;
  auto bytes = pexa_platform::read_file(dir / kJournalFile);
  if (!bytes && bytes.error() != std::errc::no_such_file_or_directory) return pexa_core::err(io_fault(bytes.error()));
  if (bytes) {
    ParsedJournal own = parse_journal(*bytes);
    for (Record& r : own.records) {
      auto* e = std::get_if<LogEvent>(&r.arm);
      if (e != nullptr && e->device_id == binder->device_id && e->kind.is<LogEventKind::SubjectBound>())
        bindings.push_back(std::move(*e));
    }
  }
  return merge_journal_events(std::move(bindings), *listed, binder);
}

PeerActivity read_walk_events(const std::filesystem::path& dir, std::int64_t now_ms, const PeerJournalSource& peers) {
  PeerActivity out;
  auto listed = peers(dir);
  if (!listed) return out;
  for (const PeerJournal& peer : *listed) {
    for (const LogEvent& e : peer_events(peer)) {
      if (e.kind.is<LogEventKind::SubjectBound>()) continue;
      if (out.events != kMax) ++out.events;
      if (e.wall_ms < kPlausibleFromMs) continue;
      raise(out.latest_at_ms, e.wall_ms > now_ms ? kPlausibleFromMs : e.wall_ms);
    }
  }
  return out;
}

}  // namespace pexa_store
