#include "scan/matching_pass.hpp"

#include <algorithm>

#include "platform/threads.hpp"
#include "scan/evidence.hpp"
#include "scan/spread.hpp"

namespace pexa_scan {

namespace {

using pexa_core::matching::FrameAssignment;
using pexa_core::matching::FrameStatus;
using pexa_core::matching::Tagged;

bool names_something(const PhotoRow& row) {
  using pexa_core::photo::TagState;
  return std::holds_alternative<TagState::Subjects>(row.tag.arm) ||
         std::holds_alternative<TagState::Unknown>(row.tag.arm) ||
         std::holds_alternative<TagState::Unresolved>(row.tag.arm);
}

std::set<std::string> claimed_by_evidence(const ClockEvidence& ev) {
  std::set<std::string> out(ev.designated.begin(), ev.designated.end());
  for (const auto& w : ev.windows) out.insert(w.photo);
  for (const auto& [photo, session] : ev.foreign) out.insert(photo);
  return out;
}

// Which of `rows` (in photo id order) have their ids in `ids`, by place. Each id is looked up
// rather than each row compared, as the ids are few and reading every row's id costs a cache miss.
std::vector<bool> marked(const std::vector<const PhotoRow*>& rows, const std::set<std::string>& ids) {
  std::vector<bool> out(rows.size());
  auto from = rows.begin();
  for (const auto& id : ids) {
    from = std::lower_bound(from, rows.end(), id, [](const PhotoRow* r, const std::string& id) { return r->id < id; });
    if (from == rows.end()) break;
    if ((*from)->id == id) out[static_cast<std::size_t>(from - rows.begin())] = true;
  }
  return out;
}

// The walks over the rows (and the entries' reads of the matcher's answers, which come in body and
// shutter order, not photo id order) go through memory no cache holds any more: a pass makes and
// drops too much. Asking for that memory some rows ahead (the blocks first, what they point to
// nearer) lets the loads run side by side instead of every row waiting for its own.
constexpr std::size_t kFetchAhead = 16;
constexpr std::size_t kFetchNear = 8;

template <class T>
void fetch(const T* p) {
  const char* at = reinterpret_cast<const char*>(p);
  for (std::size_t off = 0; off < sizeof(T); off += 64) __builtin_prefetch(at + off);
  __builtin_prefetch(at + sizeof(T) - 1);
}

// For the walk at row `i`: the row some rows on, and a nearer one's id.
void fetch_rows(const std::vector<const PhotoRow*>& rows, std::size_t i) {
  if (i + kFetchAhead < rows.size()) fetch(rows[i + kFetchAhead]);
  if (i + kFetchNear < rows.size()) __builtin_prefetch(rows[i + kFetchNear]->id.data());
}

// For the entry of row `i`: the answer of a row some rows on, and the people a nearer one names.
void fetch_answers(const std::vector<FrameAssignment*>& answers, std::size_t i) {
  if (i + kFetchAhead < answers.size() && answers[i + kFetchAhead]) fetch(answers[i + kFetchAhead]);
  if (i + kFetchNear >= answers.size()) return;
  const FrameAssignment* a = answers[i + kFetchNear];
  if (!a || !a->subject) return;
  if (const auto* named = a->subject->named()) __builtin_prefetch(named->refs().data());
}

// A large job's entries are made on a few threads, each taking one run of the rows in order with
// about as many entries to make as the others; a run makes at least this many, so a small job's
// (or a few photos') are made on the calling thread alone.
constexpr std::size_t kEntriesPerRun = 4096;

std::size_t entry_runs(std::size_t entries) {
  const std::size_t most = std::clamp<std::size_t>(pexa_platform::processor_count(), 1, 4);
  return std::clamp<std::size_t>(entries / kEntriesPerRun, 1, most);
}

std::map<std::string, DeviceTaps> device_summary(const pexa_core::event::TapIndex& index,
                                                 const pexa_core::event::MergedLog* log, std::int64_t job) {
  std::map<std::string, DeviceTaps> out;
  // A phone's taps and events mostly come one after another: the last phone's entry is kept.
  auto phone = out.end();
  const auto of = [&](const std::string& device) -> DeviceTaps& {
    if (phone == out.end() || phone->first != device) phone = out.try_emplace(device).first;
    return phone->second;
  };
  for (const auto& t : index.taps) of(t.device).taps.push_back(&t);
  for (auto& [device, d] : out)
    std::sort(d.taps.begin(), d.taps.end(), [](const auto* a, const auto* b) { return a->id.seq < b->id.seq; });
  if (!log) return out;
  for (const auto& e : log->events) {
    if (e.job_id != job) continue;
    auto& d = of(e.device_id);
    d.marks.emplace_back(e.seq, e.wall_ms);
    if (std::holds_alternative<pexa_core::event::LogEventKind::SessionEnd>(e.kind.arm)) d.stops.push_back(e.seq);
    if (std::holds_alternative<pexa_core::event::LogEventKind::Resume>(e.kind.arm)) d.resumes.emplace_back(e.seq, e.wall_ms);
  }
  for (auto& [device, d] : out) {
    std::sort(d.marks.begin(), d.marks.end());
    std::sort(d.stops.begin(), d.stops.end());
    std::sort(d.resumes.begin(), d.resumes.end());
  }
  return out;
}

}  // namespace

// Rows whose image keys one thread works out in one go, and the runs a thread of its own is worth.
constexpr std::size_t kKeysARun = 1'024;
constexpr std::size_t kKeyRunsAThread = 4;

PhotoTable PhotoTable::of(PhotoIndex all, std::set<std::string> hidden) {
  PhotoTable t;
  t.all = std::move(all);
  t.hidden = std::move(hidden);
  t.shown.reserve(t.all.size());
  t.readable.reserve(t.all.size());
  for (const auto& [id, row] : t.all) {
    if (!t.hidden.contains(id)) t.shown.push_back(&row);
    if (row.meta.ok()) t.readable.push_back(&row);
    if (shows_screen(row)) t.screens.emplace_back(&id, &row);
    if (row.container != pexa_core::photo::Container::Jpeg && row.container != pexa_core::photo::Container::Png)
      t.not_jpeg.push_back(&id);
  }
  // A key is a digest of its own row: a season's eighty thousand are worked out in runs on a few
  // threads.
  t.readable_keys.resize(t.readable.size());
  spread_runs(
      t.readable.size(), kKeysARun,
      [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) t.readable_keys[i] = thumb_key_chars(*t.readable[i]);
      },
      kKeyRunsAThread);
  return t;
}

namespace {

PlacementInputs placement_from(const PhotoIndex& all, const ScreenRows& decoded,
                               const std::vector<pexa_store::scan::OperatorInput>& inputs,
                               const std::vector<pexa_store::scan::ScreenLine>& screens,
                               const DeviceJournals& journals) {
  PlacementInputs p;
  p.evidence = clock_evidence(all, decoded, inputs, journals);
  auto cal = pexa_core::clock::calibrate(p.evidence);
  if (cal.ok())
    p.calibration = std::move(*cal);
  else
    p.calibration = std::move(cal.error());
  p.held = held_screens(all, decoded, inputs, screens, journals);
  return p;
}

}  // namespace

PlacementInputs placement_inputs(const PhotoIndex& all, const std::vector<pexa_store::scan::OperatorInput>& inputs,
                                 const std::vector<pexa_store::scan::ScreenLine>& screens,
                                 const DeviceJournals& journals) {
  return placement_from(all, screen_rows(all), inputs, screens, journals);
}

PlacementInputs placement_inputs(const PhotoTable& table, const std::vector<pexa_store::scan::OperatorInput>& inputs,
                                 const std::vector<pexa_store::scan::ScreenLine>& screens,
                                 const DeviceJournals& journals) {
  return placement_from(table.all, table.screens, inputs, screens, journals);
}

std::vector<FrameRow> frame_rows(const PhotoIndex& rows) {
  std::vector<FrameRow> out;
  out.reserve(rows.size());
  for (const auto* row : readiness_rows(rows)) out.push_back({row->id, row->meta->body, row->meta->shot_at_ms});
  return out;
}

std::vector<FrameRow> matching_rows(const PhotoIndex& all, const PlacementInputs& placement) {
  auto rows = frame_rows(all);
  const auto claimed = claimed_by_evidence(placement.evidence);
  std::erase_if(rows, [&](const FrameRow& f) { return claimed.contains(f.photo); });
  return rows;
}

namespace {

// The readable rows of `table.all`, and those of them shown, both in photo id order, with the
// image key of each shown one.
struct ReadableRows {
  const std::vector<const PhotoRow*>& all;
  // Made only when some photos are hidden.
  std::vector<const PhotoRow*> unhidden;
  std::vector<pexa_photo::ImageKeyChars> unhidden_keys;
  const std::vector<const PhotoRow*>& shown;
  const std::vector<pexa_photo::ImageKeyChars>& shown_keys;
  explicit ReadableRows(const PhotoTable& table)
      : all(table.readable),
        shown(table.hidden.empty() ? all : unhidden),
        shown_keys(table.hidden.empty() ? table.readable_keys : unhidden_keys) {
    if (table.hidden.empty()) return;
    unhidden.reserve(table.readable.size());
    unhidden_keys.reserve(table.readable.size());
    for (std::size_t i = 0; i < table.readable.size(); ++i) {
      if (table.hidden.contains(table.readable[i]->id)) continue;
      unhidden.push_back(table.readable[i]);
      unhidden_keys.push_back(table.readable_keys[i]);
    }
  }
  ReadableRows(const ReadableRows&) = delete;
  ReadableRows& operator=(const ReadableRows&) = delete;
};

std::variant<MatchInput, NotMatched> pass_rows(std::int64_t job, const PhotoTable& table, const ReadableRows& readable,
                                               const DeviceJournals& journals, const PlacementInputs& placement,
                                               const RosterState& roster) {
  static const pexa_core::event::MergedLog kEmptyLog;
  MatchInput in;
  in.job = job;
  if (journals.log.could_not_be_read()) return NotMatched{NotMatched::Why::JournalsUnreadable, {}};
  if (const auto* log = journals.log.log()) {
    in.log = log;
    if (journals.binder) in.binder = &*journals.binder;
  } else {
    if (std::none_of(readable.shown.begin(), readable.shown.end(), [](const PhotoRow* r) { return names_something(*r); }))
      return NotMatched{NotMatched::Why::NothingToMatch, {}};
    in.log = &kEmptyLog;
  }
  if (const auto* refused = std::get_if<ClockError>(&placement.calibration))
    return NotMatched{NotMatched::Why::Calibration, refused->body};
  in.calibration = placement.calibrated();

  // One walk of the rows for the frames, the code readings and the rows being re-read. The rows,
  // the claimed photos and the hidden ones all come in photo id order, so each is walked in step.
  const auto claimed = marked(readable.all, claimed_by_evidence(placement.evidence));
  const auto hidden = marked(readable.all, table.hidden);
  in.shown_frames.reserve(readable.shown.size());
  for (std::size_t i = 0; i < readable.all.size(); ++i) {
    fetch_rows(readable.all, i);
    const PhotoRow* row = readable.all[i];
    if (claimed[i]) continue;
    (hidden[i] ? in.hidden_frames : in.shown_frames)
        .push_back({row->id, row->meta->body, row->meta->shot_at_ms});
  }
  auto readings = matcher_readings(readable.all, roster);
  in.code_readings = std::move(readings.by_row);
  in.being_re_read = std::move(readings.checking);

  const auto held = held_bodies(placement.held);
  if (held.empty()) return in;
  const MatcherInput first = matcher_input(in);
  const auto outcome = pexa_core::matching::match_frames(first.view(), pexa_core::matching::Figures::FilingsOnly);
  std::set<std::string> hold;
  for (const auto& a : outcome.assignments)
    if (a.status == FrameStatus::Tagged && held.contains(a.body)) hold.insert(a.photo);
  CodeReadings kept;
  for (auto& [photo, subjects] : in.code_readings) {
    if (hold.contains(photo))
      in.held_readings.insert_or_assign(photo, std::move(subjects));
    else
      kept.emplace_back(std::move(photo), std::move(subjects));
  }
  in.code_readings = std::move(kept);
  return in;
}

}  // namespace

std::variant<MatchInput, NotMatched> matching_pass_rows(std::int64_t job, const PhotoTable& table,
                                                        const DeviceJournals& journals,
                                                        const PlacementInputs& placement, const RosterState& roster) {
  return pass_rows(job, table, ReadableRows(table), journals, placement, roster);
}

namespace {

// Everything of the matcher's argument but the frames.
MatcherInput matcher_parts(const MatchInput& in) {
  MatcherInput m;
  m.index = pexa_core::event::tap_index(in.log->events, in.job, in.binder);
  if (in.calibration) {
    for (const auto& r : in.calibration->records) {
      pexa_core::matching::BodyCalibration b{r.body, r.phone, {}};
      for (const auto& e : r.entries) b.spans.push_back({e.from_ms, e.offset_ms});
      m.bodies.push_back(std::move(b));
    }
    m.calibration_photos = in.calibration->photos;
  }
  m.findings = in.log->findings;
  for (const auto& [photo, subjects] : in.code_readings)
    m.codes.push_back({photo, subjects ? Tagged::of(*subjects) : Tagged::unknown()});
  return m;
}

}  // namespace

MatcherInput matcher_input(const MatchInput& in) {
  MatcherInput m = matcher_parts(in);
  m.frames.reserve(in.shown_frames.size() + in.hidden_frames.size());
  m.frames.insert(m.frames.end(), in.shown_frames.begin(), in.shown_frames.end());
  m.frames.insert(m.frames.end(), in.hidden_frames.begin(), in.hidden_frames.end());
  return m;
}

MatcherInput matcher_input(MatchInput&& in) {
  MatcherInput m = matcher_parts(in);
  m.frames = std::move(in.shown_frames);
  m.frames.insert(m.frames.end(), std::make_move_iterator(in.hidden_frames.begin()),
                  std::make_move_iterator(in.hidden_frames.end()));
  in.hidden_frames.clear();
  return m;
}

std::map<std::string, Decision> decisions_by_photo(const std::vector<Decision>& lines) {
  return pexa_store::scan::standing_decisions(lines);
}

assign::PhotosView matching_pass(std::int64_t job, const PhotoTable& table, const DeviceJournals& journals,
                                 const PlacementInputs& placement, const RosterState& roster,
                                 const std::vector<Decision>& decisions, const Lookups& lookups,
                                 const std::set<std::string>* only) {
  assign::PhotosView view;
  const auto by_photo = decisions_by_photo(decisions);
  const ReadableRows rows_read(table);
  const auto& readable = rows_read.shown;
  view.journals = journals.log.could_not_be_read() ? assign::JournalsStateDto::CouldNotBeRead
                  : journals.log.log()             ? assign::JournalsStateDto::Read
                                                   : assign::JournalsStateDto::NothingHere;

  std::optional<Matched> matched;
  std::size_t shown_frames = 0;
  auto rows = pass_rows(job, table, rows_read, journals, placement, roster);
  if (auto* in = std::get_if<MatchInput>(&rows)) {
    shown_frames = in->shown_frames.size();
    matched.emplace();
    matched->input = matcher_input(std::move(*in));
    // Each frame's photo id goes on into its answer, and from there into its entry.
    matched->outcome = pexa_core::matching::match_frames(matched->input.view(), matched->input.frames,
                                                         pexa_core::matching::Figures::FilingsOnly);
    matched->held_readings = std::move(in->held_readings);
    matched->devices = device_summary(matched->input.index, in->log, job);
  }

  // The matcher's answer to each frame, by the frame's place in its input. The shown frames come
  // first, in photo id order, each one a shown row's, so they are walked in step with the rows.
  std::vector<FrameAssignment*> answer_to;
  if (matched) {
    auto& as = matched->outcome.assignments;
    answer_to.assign(matched->input.frames.size(), nullptr);
    for (std::size_t i = 0; i < as.size(); ++i) answer_to[matched->outcome.frame_of[i]] = &as[i];
  }
  const std::set<std::string> designated(placement.evidence.designated.begin(), placement.evidence.designated.end());

  const EntryContext ctx{job,
                         journals,
                         placement,
                         designated,
                         by_photo,
                         roster,
                         matched ? &*matched : nullptr,
                         lookups,
                         lookups.url_base + '/' + std::to_string(job) + '/',
                         zone_terms(journals, placement),
                         std::vector<std::optional<EntryContext::TapShown>>(
                             matched ? matched->input.index.taps.size() : 0)};
  const auto screens = marked(readable, claimed_by_evidence(placement.evidence));
  const auto wanted = only ? marked(readable, *only) : std::vector<bool>{};
  // Each row's answer and the place of its entry. The shown frames are the shown rows the clock
  // evidence does not hold, in the same order.
  constexpr std::size_t kNoEntry = SIZE_MAX;
  std::vector<FrameAssignment*> answer_of(readable.size(), nullptr);
  std::vector<std::size_t> entry_at(readable.size(), kNoEntry);
  std::size_t next = 0, entries = 0;
  for (std::size_t i = 0; i < readable.size(); ++i) {
    if (!screens[i] && next < shown_frames) answer_of[i] = answer_to[next++];
    if (!only || wanted[i]) entry_at[i] = entries++;
  }
  view.photos.resize(entries);

  struct Run {
    std::size_t from = 0, to = 0;
    std::uint32_t checking = 0;
    std::map<std::string, assign::GroupAnchor> targets;
  };
  const auto make = [&](const EntryContext& c, Run& run) {
    for (std::size_t i = run.from; i < run.to; ++i) {
      fetch_rows(readable, i);
      fetch_answers(answer_of, i);
      const PhotoRow& row = *readable[i];
      FrameAssignment* a = answer_of[i];
      if (code_state_class(row, roster) == CodeStateClass::Checking) bump(run.checking);
      if (entry_at[i] == kNoEntry) continue;
      auto& entry = view.photos[entry_at[i]];
      // The answer's photo id is not read again: the entry's id is written into its memory.
      if (a) entry.id = std::move(a->photo);
      photo_entry(c, row, rows_read.shown_keys[i], screens[i], a, entry, run.targets);
    }
  };
  // Each run with its own record of the taps shown and (but the first) its own copy of the shared
  // address start, so that no two threads count references to one.
  std::vector<Run> runs(entry_runs(entries));
  for (std::size_t i = 0, r = 1; i < readable.size() && r < runs.size(); ++i) {
    if (entry_at[i] != entries * r / runs.size()) continue;
    runs[r - 1].to = runs[r].from = i;
    ++r;
  }
  runs.back().to = readable.size();
  std::vector<EntryContext> own;
  own.reserve(runs.size() - 1);
  for (std::size_t r = 1; r < runs.size(); ++r) {
    own.push_back(ctx);
    own.back().image_prefix = std::string(*ctx.image_prefix);
  }
  if (runs.size() == 1)
    make(ctx, runs[0]);
  else
    pexa_platform::share_out(runs.size(), static_cast<unsigned>(runs.size()), "photo-entries", 0,
                             [&](std::size_t r) { make(r == 0 ? ctx : own[r - 1], runs[r]); });
  for (auto& run : runs) {
    view.checking = UINT32_MAX - view.checking < run.checking ? UINT32_MAX : view.checking + run.checking;
    view.matched_targets.merge(run.targets);
  }

  if (matched) {
    for (const auto& body : matched->outcome.unplaced_bodies) {
      std::optional<assign::BodyCountDto> count;
      for (const auto* row : readable) {
        if (row->meta->body != body) continue;
        if (!count) count = assign::BodyCountDto{body, {}, 0};
        // The model of the first of the body's photos that names one.
        if (count->model.empty()) count->model = row->meta->model;
        bump(count->photos);
      }
      if (count) view.uncalibrated.push_back(std::move(*count));
    }
  }
  for (const auto& [session, bodies] : placement.held.by_session)
    for (const auto& [body, at] : bodies) view.held_screens.push_back({session, body, at});
  if (lookups.names) view.names_pulled_at_ms = lookups.names->pulled_at_ms;
  return view;
}

}  // namespace pexa_scan
