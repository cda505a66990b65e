#include "store/journal/journal_writer.hpp"
#include "platform/file.hpp"

#include <limits>

#include "core/text.hpp"
#include "store/decimal.hpp"

namespace pexa_store {

namespace {

constexpr std::uint64_t kMaxSeq = std::numeric_limits<std::uint64_t>::max();

template <class T>
JournalResult<T> fail(JournalFault f) {
  return pexa_core::err(std::move(f));
}

// One more than the highest sequence number, 1 when there is none; nothing when it overflows.
std::optional<std::uint64_t> next_after(const std::optional<std::uint64_t>& highest) {
  if (!highest) return 1;
  if (*highest == kMaxSeq) return std::nullopt;
  return *highest + 1;
}

// The journal's header: the first record's, or (for a journal whose first records were written
// before any header) the first header among the kept records.
std::optional<Header> header_of(const ParsedJournal& p) {
  if (p.header) return p.header;
  for (const Record& r : p.records)
    if (const auto* h = r.get<Header>()) return *h;
  return std::nullopt;
}

JournalFault not_brought_forward(std::string why, std::uint32_t version) {
  return JournalFault{JournalFault::NotBroughtForward{std::move(why), version}};
}

bool same_records_after_header(const ParsedJournal& a, const ParsedJournal& b) {
  if (a.records.empty()) return b.records.empty();
  if (a.records.size() != b.records.size()) return false;
  for (std::size_t i = 1; i < a.records.size(); ++i)
    if (!(a.records[i] == b.records[i])) return false;
  return true;
}

bool same_damage(const std::optional<Damage>& a, const std::optional<Damage>& b) {
  if (!a || !b) return !a && !b;
  return a->kind == b->kind && a->line == b->line && a->lines_to_end == b->lines_to_end;
}

}  // namespace

JournalResult<SequenceCeiling> read_sequence_ceiling(const std::filesystem::path& path) {
  auto text = pexa_platform::read_file(path);
  if (!text) {
    if (text.error() == std::errc::no_such_file_or_directory) return SequenceCeiling{SequenceCeiling::Kind::Absent, 0};
    return fail<SequenceCeiling>(io_fault(text.error()));
  }
  if (!pexa_core::text::is_valid_utf8(*text))
    return fail<SequenceCeiling>(io_fault(std::make_error_code(std::errc::illegal_byte_sequence)));
  auto value = parse_count(pexa_core::text::trim_white_space(*text));
  if (!value) return SequenceCeiling{SequenceCeiling::Kind::Unreadable, 0};
  return SequenceCeiling{SequenceCeiling::Kind::Value, *value};
}

JournalResult<pexa_core::Unit> write_sequence_ceiling(const std::filesystem::path& path, std::uint64_t value,
                                                      bool skip_flush) {
  auto r = pexa_platform::replace_file(path, std::to_string(value),
                                       {.temporary = writing_path(path, 0), .sync = !skip_flush});
  if (!r) return fail<pexa_core::Unit>(io_fault(r.error()));
  return pexa_core::Unit{};
}

JournalResult<pexa_core::Unit> write_journal_line(OpenJournal& journal, const Record& record) {
  if (journal.broken) return fail<pexa_core::Unit>(JournalFault{JournalFault::NotARecordBoundary{*journal.broken}});
  auto line = serialize_journal_record(record);
  if (!line) return fail<pexa_core::Unit>(JournalFault{JournalFault::Framing{line.error()}});
  auto written = journal.file.write_all(*line);
  if (written && !journal.skip_flush) written = journal.file.sync();
  if (!written) {
    journal.broken = written.error().message();
    return fail<pexa_core::Unit>(JournalFault{JournalFault::NotARecordBoundary{*journal.broken}});
  }
  return pexa_core::Unit{};
}

JournalResult<EventId> append_event(OpenJournal& journal, const LogEventKind& kind, const ClockReading& clock) {
  if (journal.broken) return fail<EventId>(JournalFault{JournalFault::NotARecordBoundary{*journal.broken}});
  if (const auto* v = kind.get<LogEventKind::Void>()) {
    for (const LogEvent& earlier : journal.events) {
      const auto* ev = earlier.kind.get<LogEventKind::Void>();
      if (ev != nullptr && ev->supersedes == v->supersedes)
        return fail<EventId>(JournalFault{JournalFault::AlreadyRetracted{v->supersedes, earlier.id()}});
    }
  }
  if (journal.next_seq == kMaxSeq) return fail<EventId>(JournalFault{JournalFault::SequenceExhausted{}});
  const std::uint64_t seq = journal.next_seq++;
  // The ceiling stands above the number before the line that uses it is written.
  auto ceiling = write_sequence_ceiling(journal.dir / kSequenceFile, seq + 1, journal.skip_flush);
  if (!ceiling) return fail<EventId>(std::move(ceiling).error());

  LogEvent e;
  e.job_id = journal.header.job_id;
  e.device_id = journal.header.device_id;
  e.seq = seq;
  e.wall_ms = clock.wall_ms;
  e.wall_offset_minutes = clock.wall_offset_minutes;
  e.monotonic_ms = clock.monotonic_ms;
  e.boot_id = clock.boot_id;
  e.kind = kind;
  e.actor_id = journal.actor_id;
  auto written = write_journal_line(journal, Record{e});
  if (!written) return fail<EventId>(std::move(written).error());
  EventId id = e.id();
  journal.events.push_back(std::move(e));
  return id;
}

JournalResult<OpenJournal> open_journal(const std::filesystem::path& dir, std::int64_t job_id, std::int64_t studio_id,
                                        const std::string& device_id, const std::string& actor_id, bool skip_flush,
                                        const ClockReading& clock) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail<OpenJournal>(io_fault(ec));

  const std::filesystem::path path = dir / kJournalFile;
  auto locked = try_lock_journal(path);
  if (!locked) return fail<OpenJournal>(io_fault(locked.error()));
  if (!locked->has_value()) return fail<OpenJournal>(JournalFault{JournalFault::AlreadyOpen{path}});
  FileLock lock = std::move(**locked);

  // A temporary left by an interrupted rewrite never replaced the journal: drop it.
  (void)pexa_platform::remove_if_present(writing_path(path, 0));

  const bool existed = std::filesystem::exists(path, ec) && !ec;

  auto opened = pexa_platform::File::open(path, pexa_platform::File::Mode::ReadWriteCreate);
  if (!opened) return fail<OpenJournal>(io_fault(opened.error()));
  pexa_platform::File file = std::move(opened).value();
  auto bytes = file.read_all();
  if (!bytes) return fail<OpenJournal>(io_fault(bytes.error()));
  ParsedJournal parsed = parse_journal(*bytes);

  if (parsed.first_line && !is_readable_framing(parsed.first_line->format, parsed.first_line->version))
    return fail<OpenJournal>(
        JournalFault{JournalFault::UnreadableFraming{parsed.first_line->format, parsed.first_line->version}});

  const Header asked{std::string(kJournalFormat), kJournalVersion, job_id, studio_id, device_id, actor_id};
  if (auto found = header_of(parsed); found && (found->job_id != job_id || found->device_id != device_id))
    return fail<OpenJournal>(JournalFault{JournalFault::OtherJournal{*found, asked}});

  const auto next_in_file = next_after(parsed.highest_seq);
  if (!next_in_file) return fail<OpenJournal>(JournalFault{JournalFault::SequenceExhausted{}});

  const std::filesystem::path ceiling_path = dir / kSequenceFile;
  auto stored = read_sequence_ceiling(ceiling_path);
  if (!stored) return fail<OpenJournal>(std::move(stored).error());
  std::uint64_t ceiling = *next_in_file;
  if (stored->kind == SequenceCeiling::Kind::Value && stored->value > ceiling) ceiling = stored->value;
  if (auto w = write_sequence_ceiling(ceiling_path, ceiling, skip_flush); !w) return fail<OpenJournal>(std::move(w).error());

  if (parsed.header && parsed.first_line && parsed.first_line->version != kJournalVersion) {
    (void)file.close();
    auto rewritten = rewrite_journal(path, *bytes, parsed, skip_flush);
    if (!rewritten) return fail<OpenJournal>(std::move(rewritten).error());
    parsed = parse_journal(*rewritten);
    auto reopened = pexa_platform::File::open(path, pexa_platform::File::Mode::ReadWrite);
    if (!reopened) return fail<OpenJournal>(io_fault(reopened.error()));
    file = std::move(reopened).value();
  }

  if (parsed.damage) {
    auto cut = file.set_length(parsed.damage->offset);
    if (cut && !skip_flush) cut = file.sync();
    if (!cut) return fail<OpenJournal>(io_fault(cut.error()));
  }
  if (auto end = file.seek_end(); !end) return fail<OpenJournal>(io_fault(end.error()));

  const std::optional<Header> found = header_of(parsed);
  OpenJournal journal;
  journal.dir = dir;
  journal.header = found ? *found : asked;
  journal.actor_id = actor_id;
  for (const Record& r : parsed.records)
    if (const auto* e = r.get<LogEvent>()) journal.events.push_back(*e);
  journal.file = std::move(file);
  journal.lock = std::move(lock);
  journal.next_seq = ceiling;
  journal.skip_flush = skip_flush;

  // A journal without a header gets one, once: a header written after earlier records is found
  // again at the next open.
  if (!existed || !found) {
    if (auto w = write_journal_line(journal, Record{asked}); !w) return fail<OpenJournal>(std::move(w).error());
  }
  if (parsed.damage) {
    const LogEventKind resume = LogEventKind::Resume{highest_kept_seq(parsed), parsed.damage->lines_to_end};
    if (auto a = append_event(journal, resume, clock); !a) return fail<OpenJournal>(std::move(a).error());
  }
  return journal;
}

JournalResult<std::string> rewrite_journal(const std::filesystem::path& journal, std::string_view bytes,
                                           const ParsedJournal& parsed, bool skip_flush) {
  const std::uint32_t version = parsed.first_line ? parsed.first_line->version : 0;
  auto text = bring_forward(bytes);
  if (!text) return fail<std::string>(not_brought_forward(framing_fault_text(text.error()), version));
  const ParsedJournal fresh = parse_journal(*text);

  if (!fresh.first_line || fresh.first_line->version != kJournalVersion) {
    const std::string claimed =
        fresh.first_line ? "Some(" + std::to_string(fresh.first_line->version) + ")" : std::string("None");
    return fail<std::string>(not_brought_forward("the rewritten first line claims framing " + claimed +
                                                     ", not version " + std::to_string(kJournalVersion),
                                                 version));
  }
  if (!parsed.header || !fresh.header)
    return fail<std::string>(not_brought_forward("the rewritten first line is not a header that decodes", version));
  Header expected = *parsed.header;
  expected.version = kJournalVersion;
  if (!(*fresh.header == expected))
    return fail<std::string>(not_brought_forward("the rewritten header says something line one did not", version));
  if (!same_records_after_header(parsed, fresh))
    return fail<std::string>(
        not_brought_forward("the rewrite does not replay to the records it was taken from", version));
  if (next_after(parsed.highest_seq) != next_after(fresh.highest_seq))
    return fail<std::string>(not_brought_forward("the rewrite moves the sequence ceiling", version));
  if (!same_damage(parsed.damage, fresh.damage))
    return fail<std::string>(
        not_brought_forward("the rewrite tears where the file it was taken from does not", version));

  auto replaced =
      pexa_platform::replace_file(journal, *text, {.temporary = writing_path(journal, 0), .sync = !skip_flush});
  if (!replaced) return fail<std::string>(not_brought_forward(replaced.error().message(), version));
  return std::move(text).value();
}

JournalErase erase_own_journal(const std::filesystem::path& dir, bool confirmed) {
  if (!confirmed) return {JournalErase::Kind::NotAsked, {}};
  const std::filesystem::path files[] = {dir / kDrainStateFile, dir / kSessionOpenFile, dir / kSequenceFile,
                                         dir / kJournalFile};
  bool any = false;
  for (const auto& f : files) {
    std::error_code ec;
    if (std::filesystem::exists(f, ec) || ec) {
      any = true;
      break;
    }
  }
  if (!any) return {JournalErase::Kind::NothingThere, {}};

  auto locked = try_lock_journal(dir / kJournalFile);
  if (!locked) return {JournalErase::Kind::Failed, locked.error().message()};
  if (!locked->has_value()) return {JournalErase::Kind::InUse, {}};
  for (const auto& f : files) {
    if (auto removed = pexa_platform::remove_if_present(f); !removed) return {JournalErase::Kind::Failed, removed.error().message()};
  }
  return {JournalErase::Kind::Erased, {}};
}

}  // namespace pexa_store
