#include "commit/reading.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/decided.hpp"
#include "core/matching.hpp"
#include "platform/ahead.hpp"
#include "commit/plan.hpp"
#include "embed/ledger.hpp"
#include "scan/sheet.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/scan/calibration_inputs.hpp"
#include "store/scan/decisions.hpp"
#include "store/scan/scan_file.hpp"
#include "store/scan/screens.hpp"

namespace pexa_commit {

namespace {

using K = CommitRefusal::Kind;
using pexa_core::err;
using pexa_core::output::Delivery;
using pexa_core::output::GateOutcome;
using pexa_store::scan::Decision;

std::vector<pexa_core::matching::DecidedRow> decided_rows(const std::vector<Decision>& lines) {
  std::vector<pexa_core::matching::DecidedRow> out;
  for (const auto& [photo, d] : pexa_store::scan::standing_decisions(lines)) {
    pexa_core::matching::DecidedRow row{photo, std::monostate{}, d.at_ms};
    if (const auto* who = std::get_if<pexa_core::event::SubjectRef>(&d.to))
      row.to = *who;
    else if (const auto* g = std::get_if<pexa_store::scan::GroupAnchor>(&d.to))
      row.to = pexa_core::matching::DecidedRow::Group{g->field.text(), g->anchor};
    out.push_back(std::move(row));
  }
  return out;
}

// The first body the calibration lists under more than one phone.
std::optional<std::string> body_of_two_phones(const std::vector<pexa_core::matching::BodyCalibration>& bodies) {
  std::map<std::string, std::set<std::string>> phones;
  for (const auto& b : bodies) phones[b.body].insert(b.device);
  for (const auto& [body, devices] : phones)
    if (devices.size() > 1) return body;
  return std::nullopt;
}

using NamesResult = NamesAhead::Names;

// The job's names read ahead, as the opening of the codes held asks for them: only the file, key,
// account and job read there, so the file is read and opened once.
pexa_jobs::roster::NamesRead offered(const pexa_platform::Ahead<NamesResult>& names, const ReadingContext& ctx) {
  return [&names, &ctx](const std::filesystem::path& path, const pexa_store::RosterKey& key, std::string_view account,
                        std::int64_t job) -> const NamesResult* {
    if (path != ctx.roster_cache || key != ctx.roster_key || account != ctx.account || job != ctx.job) return nullptr;
    return names.wait();
  };
}

// The upload planner's matching, kept per job with everything it is made from: the photo table
// (the very table, or one of the same rows and hidden photos), the device journals, the operator's
// calibration inputs and dismissed screens the placement is worked out from, the codes held, the
// move decisions and the subject ceiling. Matching is a function of these alone, so a reading whose
// inputs equal the kept ones is answered what matching them again would give; any other is matched
// afresh and kept in the place of its job's last. The lock is held only to look up or replace an
// entry, never while inputs are compared or a job matched.
class KeptMatches {
 public:
  struct Inputs {
    std::int64_t job = 0;
    std::shared_ptr<const pexa_scan::PhotoTable> table;
    const pexa_scan::DeviceJournals* journals = nullptr;
    const std::vector<pexa_store::scan::OperatorInput>* inputs = nullptr;
    const std::vector<pexa_store::scan::ScreenLine>* screens = nullptr;
    const pexa_scan::RosterState* held = nullptr;
    const std::vector<Decision>* decisions = nullptr;
    std::optional<std::uint32_t> ceiling;
  };

  std::optional<MatchOutcome> find(const Inputs& in) {
    std::shared_ptr<const Entry> entry;
    {
      std::lock_guard hold(lock_);
      const auto it = kept_.find(in.job);
      if (it == kept_.end()) return std::nullopt;
      entry = it->second;
    }
    if (!entry->made_of(in)) return std::nullopt;
    return entry->outcome;
  }

  void keep(const Inputs& in, const MatchOutcome& outcome) {
    auto entry = std::make_shared<const Entry>(Entry{in.job, in.table, *in.journals, *in.inputs, *in.screens, *in.held,
                                                     *in.decisions, in.ceiling, outcome});
    std::lock_guard hold(lock_);
    if (!kept_.contains(in.job) && kept_.size() >= kJobs) kept_.erase(kept_.begin());
    kept_[in.job] = std::move(entry);
  }

 private:
  static constexpr std::size_t kJobs = 2;

  struct Entry {
    std::int64_t job = 0;
    std::shared_ptr<const pexa_scan::PhotoTable> table;
    pexa_scan::DeviceJournals journals;
    std::vector<pexa_store::scan::OperatorInput> inputs;
    std::vector<pexa_store::scan::ScreenLine> screens;
    pexa_scan::RosterState held;
    std::vector<Decision> decisions;
    std::optional<std::uint32_t> ceiling;
    MatchOutcome outcome;

    bool made_of(const Inputs& in) const {
      const bool same_table =
          table == in.table || (table->all == in.table->all && table->hidden == in.table->hidden);
      return job == in.job && ceiling == in.ceiling && same_table && held == *in.held && decisions == *in.decisions &&
             inputs == *in.inputs && screens == *in.screens && journals == *in.journals;
    }
  };

  std::mutex lock_;
  std::map<std::int64_t, std::shared_ptr<const Entry>> kept_;
};

KeptMatches& kept_matches() {
  static KeptMatches kept;
  return kept;
}

}  // namespace

pexa_core::Result<MatchOutcome, CommitRefusal> commit_matching(std::int64_t job, const pexa_scan::PhotoTable& table,
                                                               const pexa_scan::DeviceJournals& journals,
                                                               const pexa_scan::PlacementInputs& placement,
                                                               const pexa_scan::RosterState& roster,
                                                               const std::vector<Decision>& decisions,
                                                               std::optional<std::uint32_t> subject_ceiling) {
  const auto codes = pexa_scan::code_readiness(table.shown, roster);
  auto rows = pexa_scan::matching_pass_rows(job, table, journals, placement, roster);
  if (const auto* no = std::get_if<pexa_scan::NotMatched>(&rows)) {
    switch (no->why) {
      case pexa_scan::NotMatched::Why::NothingToMatch:
        return err(codes.blocks() ? CommitRefusal::codes_not_read(codes) : CommitRefusal::of(K::NothingRecorded));
      case pexa_scan::NotMatched::Why::JournalsUnreadable: return err(CommitRefusal::of(K::CouldNotBeRead));
      case pexa_scan::NotMatched::Why::Calibration: return err(CommitRefusal::not_calibrated(no->body));
    }
  }
  if (codes.blocks()) return err(CommitRefusal::codes_not_read(codes));
  const auto& in = std::get<pexa_scan::MatchInput>(rows);
  const auto matcher = pexa_scan::matcher_input(in);
  if (auto body = body_of_two_phones(matcher.bodies)) return err(CommitRefusal::not_calibrated(std::move(*body)));

  MatchOutcome out;
  std::set<std::string> devices;
  // This machine's bindings are in the log, but this machine is not one of the job's phones.
  for (const auto& e : in.log->events)
    if (e.job_id == job && !(in.binder && e.device_id == in.binder->device_id)) devices.insert(e.device_id);
  out.devices = devices.size();

  const bool check = subject_ceiling.has_value();
  const std::uint32_t ceiling = subject_ceiling.value_or(0);
  GateOutcome gate = pexa_core::matching::run_matching(*in.log, job, matcher.bodies, matcher.calibration_photos,
                                                       in.shown_frames, in.hidden_frames, matcher.codes, check, ceiling,
                                                       in.binder);
  if (auto* plan = std::get_if<pexa_core::output::MatchPlan>(&gate.arm)) {
    const auto decided = decided_rows(decisions);
    gate = pexa_core::matching::apply_decisions(std::move(*plan), decided, check, ceiling);
  }
  out.plan = std::move(gate);
  return out;
}

NamesAhead::NamesAhead(std::filesystem::path roster_cache, const pexa_store::RosterKey& key, std::string account,
                       std::int64_t job, std::function<std::int64_t()> clock)
    : path_(std::move(roster_cache)),
      key_(key),
      account_(std::move(account)),
      job_(job),
      clock_(std::move(clock)),
      read_("commit-names-ahead", [this] {
        // The stamp before and after the read: the same file, last changed long enough before the
        // read began that a change since would show in it.
        const std::int64_t began = clock_();
        const auto before = pexa_platform::stamp_of(path_);
        Read out{pexa_store::read_roster_cache(path_, key_, account_, job_), std::nullopt};
        const auto after = pexa_platform::stamp_of(path_);
        if (before && after && *before == *after && before->changed_ns + pexa_platform::kStampSettle.count() < began)
          out.settled = before;
        return out;
      }) {}

NamesAhead::~NamesAhead() {
  (void)read_.wait();
  pexa_core::crypto::wipe(key_);
}

std::optional<NamesAhead::Names> NamesAhead::take(const std::filesystem::path& roster_cache,
                                                  const pexa_store::RosterKey& key, std::string_view account,
                                                  std::int64_t job) {
  Read& read = read_.get();
  if (taken_ || roster_cache != path_ || key != key_ || account != account_ || job != job_) return std::nullopt;
  if (!read.settled || pexa_platform::stamp_of(path_) != read.settled) return std::nullopt;
  taken_ = true;
  return std::move(read.names);
}

pexa_core::Result<JobReading, CommitRefusal> commit_read(const ReadingContext& ctx, bool check_ceiling,
                                                         LedgerCounts counts) {
  // The ledger's rows, the names and the codes held here are read beside the scan, the catalog
  // and the index; the names' refusals still come first.
  std::optional<pexa_platform::Ahead<pexa_embed::ledger::ReadIndexed>> ledger_rows;
  if (counts != LedgerCounts::Unread)
    ledger_rows.emplace("commit-ledger", [&] { return pexa_embed::ledger::read_indexed(ctx.scan_dir); });
  pexa_platform::Ahead<NamesResult> names("commit-names", [&] {
    if (ctx.names_ahead)
      if (auto read = ctx.names_ahead->take(ctx.roster_cache, ctx.roster_key, ctx.account, ctx.job)) return std::move(*read);
    return pexa_store::read_roster_cache(ctx.roster_cache, ctx.roster_key, ctx.account, ctx.job);
  });
  pexa_platform::Ahead<pexa_scan::RosterState> codes_held(
      "commit-codes", [&] { return ctx.codes_held ? ctx.codes_held(offered(names, ctx)) : pexa_scan::RosterState{}; });
  JobReading r;
  r.scan_dir = ctx.scan_dir;
  r.ceilings = ctx.ceilings;

  // The scan's record, its catalog and its index, read while the names are; each only where the
  // one before it read.
  const auto scan = pexa_store::scan::read_scan_file(ctx.scan_dir);
  const auto* scanned = scan ? std::get_if<pexa_store::scan::Persisted::Scanned>(&scan->state.arm) : nullptr;
  std::optional<decltype(pexa_scan::sources::read_catalog_kept(ctx.scan_dir))> catalog;
  if (scanned) catalog = pexa_scan::sources::read_catalog_kept(ctx.scan_dir);
  std::optional<pexa_core::Result<std::shared_ptr<const pexa_scan::PhotoTable>, std::string>> table;
  if (catalog && catalog->ok()) table = pexa_scan::read_photo_table(ctx.scan_dir, **catalog);

  // The operator's files and the placement inputs, read while the names may still be read; what
  // they refuse is answered only after the names' and the scan's refusals.
  const bool table_read = table && table->ok();
  std::optional<decltype(pexa_store::scan::read_inputs(ctx.scan_dir))> inputs;
  std::optional<decltype(pexa_store::scan::read_decisions(ctx.scan_dir))> decisions;
  std::optional<decltype(pexa_store::scan::read_screens(ctx.scan_dir))> screens;
  if (table_read) inputs = pexa_store::scan::read_inputs(ctx.scan_dir);
  if (inputs && inputs->ok()) decisions = pexa_store::scan::read_decisions(ctx.scan_dir);
  if (decisions && decisions->ok()) screens = pexa_store::scan::read_screens(ctx.scan_dir);
  std::optional<pexa_scan::PlacementInputs> placement;
  if (screens && screens->ok()) placement = pexa_scan::placement_inputs(***table, **inputs, **screens, ctx.journals);

  auto& cached = names.get();
  if (!cached.ok()) {
    const auto& arm = cached.error().arm;
    if (std::holds_alternative<pexa_store::RosterCacheFault::Missing>(arm))
      return err(CommitRefusal::of(K::NoNamesForThisJob));
    if (std::holds_alternative<pexa_store::RosterCacheFault::ZeroKey>(arm)) return err(CommitRefusal::of(K::NoKey));
    return err(CommitRefusal::of(K::CouldNotBeRead));
  }
  r.studio = cached->studio;
  // The opening of the codes held may still be reading the names: they are taken over only once
  // it has answered.
  const pexa_core::roster::Roster& roster = cached->roster;
  for (const auto& s : roster.subjects)
    r.drawn_names.emplace(s.id, pexa_core::roster::display_name(s.given_name, s.family_name, " "));
  for (const auto& d : roster.dimensions)
    if (d.values.size() > 1) r.groupable_fields.push_back(d.field);

  if (!scan) return err(CommitRefusal::of(K::NoFolder));
  if (!scanned) return err(CommitRefusal::of(K::NotScanned));
  r.folder = scan->folder;
  r.first_scanned_at_ms = scan->first_scanned_at_ms.value_or(scanned->finished_at_ms);
  if (!catalog->ok()) return err(CommitRefusal::of(K::CouldNotBeRead));
  r.catalog = std::move(**catalog);
  if (!table->ok()) return err(CommitRefusal::of(K::CouldNotBeRead));
  r.table = std::move(**table);
  const pexa_scan::PhotoTable& photo_table = *r.table;
  if (!placement) return err(CommitRefusal::of(K::CouldNotBeRead));
  r.decisions = std::move(**decisions);

  const pexa_scan::RosterState held = std::move(codes_held.get());
  r.roster = std::move(cached->roster);
  const std::optional<std::uint32_t> ceiling = check_ceiling ? ctx.ceilings.subject_ceiling : std::nullopt;
  // The upload planner reads a job two or three times over a press, mostly unchanged between.
  const KeptMatches::Inputs made_of{ctx.job, r.table, &ctx.journals, &**inputs, &**screens, &held, &r.decisions, ceiling};
  std::optional<MatchOutcome> kept = check_ceiling ? kept_matches().find(made_of) : std::nullopt;
  if (!kept) {
    auto matched = commit_matching(ctx.job, photo_table, ctx.journals, *placement, held, r.decisions, ceiling);
    if (!matched.ok()) return err(std::move(matched.error()));
    if (check_ceiling) kept_matches().keep(made_of, *matched);
    kept = std::move(*matched);
  }
  r.devices = std::move(kept->devices);
  r.plan = std::move(kept->plan);
  r.codes = pexa_scan::code_readiness(photo_table.shown, held);
  // The commit ledger is read once, beside the steps above, for the committed count, the carried
  // writes and whether it holds any row.
  if (counts == LedgerCounts::Unread) return r;
  if (counts == LedgerCounts::WhenAsked) {
    const auto& rows = ledger_rows->get();
    r.ledger_empty = rows.ok() && (*rows)->rows->empty();
    r.uncounted = rows;
    return r;
  }
  LedgerState ledger = ledger_state(ctx.scan_dir, ledger_rows->get(), r.catalog.get(), r.folder, photo_table.hidden);
  r.committed = ledger.committed;
  r.carried = std::move(ledger.carried);
  r.ledger_empty = ledger.ledger_empty;
  return r;
}

void count_ledger(JobReading& reading) {
  if (!reading.uncounted) return;
  LedgerState ledger = ledger_state(reading.scan_dir, *reading.uncounted, reading.catalog.get(), reading.folder,
                                    reading.table->hidden);
  reading.uncounted.reset();
  reading.committed = ledger.committed;
  reading.carried = std::move(ledger.carried);
}

namespace {

// Whether a carried write differs from whom the plan now names for its photo.
bool differs(const CarriedWrite& w, const std::set<std::int64_t>& named, const std::map<std::string, Decision>& decided,
             const std::string& photo) {
  if (w.subjects) return *w.subjects != named;
  const auto d = decided.find(photo);
  return d != decided.end() && d->second.at_ms > w.at_ms;
}

// Recounts per file where the catalog lists sources.
void recount(CommitReadiness& out, const JobReading& r, const SubjectsByFrame* plan,
             const std::map<std::string, Decision>& decided) {
  if (!r.catalog || r.catalog->sources.empty()) return;
  const auto& catalog = *r.catalog;
  std::uint64_t code_frames = 0, to_write = 0, to_reset = 0;
  // The carried writes are keyed as the sources are, so both are walked side by side; the photos
  // mostly come in the sources' order, so each is looked for first just after the last found.
  auto carried = r.carried.begin();
  auto next_named = plan ? plan->end() : SubjectsByFrame::const_iterator{};
  for (const auto& [key, entry] : catalog.sources) {
    if (!is_live(catalog, entry)) continue;
    while (carried != r.carried.end() && carried->first < key) ++carried;
    const bool has_carried = carried != r.carried.end() && carried->first == key;
    auto named = SubjectsByFrame::const_iterator{};
    if (plan) {
      named = next_named != plan->end() && next_named->first == entry.photo ? next_named : plan->find(entry.photo);
      if (named != plan->end()) next_named = std::next(named);
    }
    if (plan && named != plan->end()) {
      ++code_frames;
      if (!has_carried || differs(carried->second, named->second, decided, entry.photo)) ++to_write;
    } else if (has_carried) {
      ++to_reset;
    }
  }
  if (plan) {
    out.code_frames = clamp32(code_frames);
    out.to_write = clamp32(to_write);
  }
  out.to_reset = clamp32(to_reset);
}

}  // namespace

CommitReadiness commit_readiness(JobReading r) {
  CommitReadiness out;
  out.devices = clamp32(r.devices);
  out.committed = clamp32(r.committed);
  out.codes = r.codes;
  const auto decided = pexa_store::scan::standing_decisions(r.decisions);
  if (const auto* blocked = r.plan.blocked()) {
    out.blockers = blocked->blockers;
    // A blocked job would write nothing and reset nothing: its counts stay 0.
    out.informational = clamp32(blocked->findings.size());
    return out;
  }
  const auto& plan = *r.plan.plan();
  const auto& rows = plan.deliveries;
  out.informational = clamp32(plan.findings.size());
  out.deliveries = clamp32(rows.size());
  // The people named, counted once each: their ids gathered, sorted and the repeats dropped.
  std::vector<std::int64_t> subjects;
  subjects.reserve(rows.size());
  std::uint64_t adjudicated = 0;
  for (const auto& d : rows) {
    subjects.push_back(d.subject_id);
    if (std::holds_alternative<pexa_core::output::ByDecision>(d.via)) ++adjudicated;
  }
  std::sort(subjects.begin(), subjects.end());
  out.subjects = clamp32(static_cast<std::uint64_t>(std::unique(subjects.begin(), subjects.end()) - subjects.begin()));
  out.adjudicated = clamp32(adjudicated);

  const HeldOut held = hold_out_over_limit(std::move(std::get_if<pexa_core::output::MatchPlan>(&r.plan.arm)->deliveries),
                                           r.ceilings);
  const SubjectsByFrame& by_frame = held.subjects;
  // Every photo of the plan is kept or held out.
  out.frames = clamp32(by_frame.size() + held.over.size());
  out.code_frames = clamp32(by_frame.size());
  if (auto over = over_code_limit(held.over, r.ceilings)) {
    over->earlier = clamp32(static_cast<std::uint64_t>(std::count_if(
        held.over.begin(), held.over.end(), [&](const OverLimitPhoto& p) { return r.carried.contains(p.frame); })));
    out.over_code_limit = std::move(over);
  }
  // The photos of the rows kept are the photos `by_frame` names.
  out.not_jpeg = raw_frames(by_frame, *r.table);

  // Where the catalog lists sources the counts are made per file, and these per photo would only
  // be counted over.
  if (r.catalog && !r.catalog->sources.empty()) {
    recount(out, r, &by_frame, decided);
    return out;
  }
  std::uint64_t to_write = 0, to_reset = 0;
  for (const auto& [photo, named] : by_frame) {
    const auto c = r.carried.find(photo);
    if (c == r.carried.end() || differs(c->second, named, decided, photo)) ++to_write;
  }
  for (const auto& [key, w] : r.carried)
    if (!by_frame.contains(key)) ++to_reset;
  out.to_write = clamp32(to_write);
  out.to_reset = clamp32(to_reset);
  return out;
}

}  // namespace pexa_commit
