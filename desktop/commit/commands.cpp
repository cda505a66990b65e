#include "desktop/commit/commands.hpp"
#include "desktop/commit/described.hpp"

#include <chrono>
#include <cstdio>
#include <optional>

#include "commit/pass.hpp"
#include "commit/plan.hpp"
#include "commit/reading.hpp"
#include "desktop/job_listing.hpp"
#include "desktop/scan/watch.hpp"
#include "desktop/rosters.hpp"
#include "platform/threads.hpp"
#include "scan/watcher.hpp"
#include "store/caches/codes_cache.hpp"
#include "upload/queue/uploads.hpp"
#include "desktop/slot.hpp"
#include "desktop/photos/reach.hpp"
#include "desktop/photos/wire.hpp"
#include "desktop/photos/sheet.hpp"
#include "desktop/wire.hpp"
#include "scan/bind.hpp"
#include "store/caches/roster_cache.hpp"

namespace pexa_desktop::commit {

using namespace pexa_commit;

namespace {

using K = CommitRefusal::Kind;

CommitPlan refused(K kind) { return CommitPlan{CommitReading{0, Reading{CommitRefusal::of(kind)}}}; }

TypeRef u32(TypeCollection&) { return TypeRef::of(TypeRef::Kind::U32); }

VariantDesc adjacent_arm(std::string tag, std::string doc, TypeRef content) {
  VariantDesc v(std::move(tag), std::move(doc));
  v.content = std::make_unique<TypeRef>(std::move(content));
  return v;
}

}  // namespace

TypeRef describe_refusal(TypeCollection& types) {
  const TypeRef codes = photos::describe_code_readiness(types);
  const TypeRef text = TypeRef::of(TypeRef::Kind::String);
  const TypeRef texts = TypeRef::list(text);
  return describe_named(types, kModule, "CommitRefusal", "Why no reading of the job could be made; nothing was attempted.",
                        [&](NamedType& t) {
                          t.shape = NamedType::Shape::Tagged;
                          t.tag = "refusal";
                          t.variants = {
                              VariantDesc("no-login", "Nobody is signed in."),
                              VariantDesc("no-folder", "No folder is bound to the job."),
                              VariantDesc("not-scanned", "A folder is bound and no scan of it has finished."),
                              VariantDesc("a-scan-is-running", "The machine's one slot is held for this job."),
                              VariantDesc("no-names-for-this-job", "The job's people are not on this machine."),
                              VariantDesc("no-key", "The key the names are kept under could not be reached."),
                              VariantDesc("nothing-recorded", "Nothing says whom any photo shows."),
                              VariantDesc("codes-not-read", "Some photos' own codes are not yet an answer.",
                                          {FieldDesc{"codes", "", codes}}),
                              VariantDesc("could-not-be-read", "The index, journals or names would not read."),
                              VariantDesc("not-calibrated", "A camera was calibrated against two phones.",
                                          {FieldDesc{"body", "The camera.", text}}),
                              VariantDesc("no-codes", "The codes could not be asked for and none are sealed here."),
                              VariantDesc("nothing-to-write-into", "The platform reads nothing off a photo."),
                              VariantDesc("without-a-code", "People with no code, or more than one.",
                                          {FieldDesc{"without", "", texts}, FieldDesc{"several", "", texts}}),
                              VariantDesc("not-jpeg", "Raw photos the plan delivers.", {FieldDesc{"frames", "", texts}}),
                          };
                        });
}

namespace {

TypeRef describe_finding(TypeCollection& types) {
  const TypeRef text = TypeRef::of(TypeRef::Kind::String);
  const TypeRef n = u32(types);
  const TypeRef ref = describe_named(types, kModule, "EventRefDto", "One event of a device's log for the job.",
                                     [&](NamedType& t) { t.fields = {FieldDesc{"device", "", text}, FieldDesc{"seq", "", n}}; });
  const FieldDesc device{"device", "", text};
  const auto span = [&](const char* a, const char* b) {
    return std::vector<FieldDesc>{device, FieldDesc{a, "", n}, FieldDesc{b, "", n}};
  };
  const std::vector<FieldDesc> retraction{device, FieldDesc{"event", "", ref}, FieldDesc{"target", "", ref}};
  return describe_named(types, kModule, "FindingDto", "What the merge of the journals found.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Tagged;
    t.tag = "finding";
    t.variants = {
        VariantDesc("seq-gap", "Positions that never arrived.", span("missingFrom", "missingThrough")),
        VariantDesc("missing-session-end", "The session never declared itself done.", {device}),
        VariantDesc("truncated-session", "The terminus promised positions that never arrived.",
                    span("missingFrom", "missingThrough")),
        VariantDesc("events-after-session-end", "Events landed after the terminus.", span("endSeq", "lastSeq")),
        VariantDesc("repeated-session-end", "The session declared itself done more than once.",
                    {device, FieldDesc{"at", "", TypeRef::list(n)}}),
        VariantDesc("inconsistent-session-end", "The terminus cannot count its own run.", span("endSeq", "lastSeq")),
        VariantDesc("contested-seq", "One position answered more than one way.",
                    {device, FieldDesc{"seq", "", n}, FieldDesc{"variants", "", n}}),
        VariantDesc("dangling-supersession", "A retraction of an event that never arrived.", retraction),
        VariantDesc("branched-supersession", "One tap corrected two ways.",
                    {FieldDesc{"target", "", ref}, FieldDesc{"superseders", "", TypeRef::list(ref)}}),
        VariantDesc("misdirected-supersession", "A retraction aimed at something that is not a tap.", retraction),
        VariantDesc("supersession-across-actors", "A correction by somebody other than the tap's author.", retraction),
        VariantDesc("contested-binding", "A walk-up bound to two subjects.",
                    {FieldDesc{"provisional", "", ref}, FieldDesc{"subjects", "", TypeRef::list(TypeRef::of(TypeRef::Kind::I64))}}),
        VariantDesc("foreign-binding", "A binding written by a device other than the one that minted the reference.",
                    {FieldDesc{"binder", "", text}, FieldDesc{"provisional", "", ref}}),
    };
  });
}

}  // namespace

TypeRef describe_blocker(TypeCollection& types) {
  const TypeRef n = u32(types);
  const TypeRef text = TypeRef::of(TypeRef::Kind::String);
  const TypeRef finding = describe_finding(types);
  return describe_named(types, kModule, "CommitBlockerDto", "One reason the job cannot commit.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Tagged;
    t.tag = "blocker";
    t.variants = {VariantDesc("unbound-walk-up", "A walk-up the platform never created.",
                              {FieldDesc{"device", "", text}, FieldDesc{"seq", "", n}}),
                  VariantDesc("over-subject-ceiling", "A photo naming more people than the upload files one under.",
                              {FieldDesc{"frame", "", text}, FieldDesc{"named", "", n}, FieldDesc{"ceiling", "", n}}),
                  VariantDesc("integrity", "The merged log cannot be trusted here.", {FieldDesc{"finding", "", finding}})};
  });
}

namespace {

TypeRef describe_readiness(TypeCollection& types) {
  const TypeRef n = u32(types);
  const TypeRef text = TypeRef::of(TypeRef::Kind::String);
  const TypeRef blocker = describe_blocker(types);
  const TypeRef photo = describe_named(types, kModule, "OverLimitPhotoDto", "A photo held out over the code limit.",
                                       [&](NamedType& t) { t.fields = {FieldDesc{"frame", "", text}, FieldDesc{"named", "", n}}; });
  const TypeRef over = describe_named(types, kModule, "OverCodeLimitDto", "The photos held out of the commit over the code limit.",
                                      [&](NamedType& t) {
                                        t.fields = {FieldDesc{"limit", "", n}, FieldDesc{"photos", "", TypeRef::list(photo)},
                                                    FieldDesc{"uploadCovers", "", TypeRef::of(TypeRef::Kind::Bool)},
                                                    FieldDesc{"earlier", "", n}};
                                      });
  const TypeRef codes = photos::describe_code_readiness(types);
  return describe_named(types, kModule, "CommitReadinessDto", "What the job's commit would come to, counted.", [&](NamedType& t) {
    t.fields = {FieldDesc{"frames", "Photos with at least one row of the plan.", n},
                FieldDesc{"deliveries", "Rows of the plan.", n},
                FieldDesc{"subjects", "Distinct people across the rows.", n},
                FieldDesc{"codeFrames", "Files the commit writes codes into.", n},
                FieldDesc{"overCodeLimit", "Photos held out over the code limit.", TypeRef::optional(over)},
                FieldDesc{"adjudicated", "Rows the operator decided.", n},
                FieldDesc{"devices", "Phones whose events the log holds for the job.", n},
                FieldDesc{"blockers", "Why the job cannot commit.", TypeRef::list(blocker)},
                FieldDesc{"notJpeg", "Raw photos the commit would write into.", TypeRef::list(text)},
                FieldDesc{"informational", "Findings that inform without blocking.", n},
                FieldDesc{"committed", "Files carrying a write of Pexa's.", n},
                FieldDesc{"toWrite", "Files to write that do not carry their codes.", n},
                FieldDesc{"toReset", "Files carrying a write the commit would take out.", n},
                FieldDesc{"codes", "Where each photo's own code stands.", codes}};
  });
}


TypeRef describe_frame_refusal(TypeCollection& types) {
  const TypeRef why = describe_named(types, kModule, "FrameWhyDto", "Why one photo was refused.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Tagged;
    t.tag = "why";
    t.variants = {
        VariantDesc("changed-since", "Something else wrote the file since Pexa last saw it."),
        VariantDesc("no-way-back", "The kept header is missing or does not rebuild the file."),
        VariantDesc("not-writable", "Not a JPEG or PNG file the writer can write into."),
        VariantDesc("carries-another-code", "The file carries a code the write cannot take out."),
        VariantDesc("not-checked", "The metadata would not read and something in it spells the code prefix."),
        VariantDesc("gone", "The file is not where it was."),
        VariantDesc("could-not-be-written", "The disk refused."),
    };
  });
  return describe_named(types, kModule, "FrameRefusalDto", "One photo a pass could not write or put back.",
                        [&](NamedType& t) {
                          t.fields = {FieldDesc{"frame", "The photo as the scan named it.", TypeRef::of(TypeRef::Kind::String)},
                                      FieldDesc{"why", "Why.", why}};
                        });
}

}  // namespace

TypeRef Step::describe(TypeCollection& types) {
  const TypeRef n = TypeRef::of(TypeRef::Kind::U32);
  const TypeRef count = describe_named(types, kModule, "StepCount", "How many were attempted of how many.", [&](NamedType& t) {
    t.fields = {FieldDesc{"done", "", n}, FieldDesc{"of", "", n}};
  });
  return describe_named(types, kModule, "CommitStep", "What a commit or a put-back says while it runs.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Adjacent;
    t.tag = "step";
    t.content = "detail";
    t.variants.push_back(VariantDesc("preparing", "The plan is being read and the codes joined to it."));
    t.variants.push_back(adjacent_arm("written", "Files attempted during a commit.", count));
    t.variants.push_back(adjacent_arm("put-back", "Photos tried during a put-back.", count));
  });
}

TypeRef Committed::describe(TypeCollection& types) {
  const TypeRef n = TypeRef::of(TypeRef::Kind::U32);
  const TypeRef readiness = describe_readiness(types);
  const TypeRef refusal = describe_refusal(types);
  const TypeRef frame = describe_frame_refusal(types);
  const TypeRef over = TypeRef::named("OverCodeLimitDto");
  const TypeRef written = describe_named(types, kModule, "CommitWritten", "What a commit that ran over the photos came to.",
                                         [&](NamedType& t) {
                                           t.fields = {FieldDesc{"written", "Photos that now carry their codes.", n},
                                                       FieldDesc{"putBack", "Photos a write was taken back out of.", n},
                                                       FieldDesc{"refused", "Photos that could not be written or put back.",
                                                                 TypeRef::list(frame)},
                                                       FieldDesc{"readOnly",
                                                                 "Some photos could not be written because their disk takes no writes (a card locked).",
                                                                 TypeRef::of(TypeRef::Kind::Bool)},
                                                       FieldDesc{"sharing",
                                                                 "Photos left alone because a copy beside them on a card may share their data.",
                                                                 TypeRef::list(TypeRef::of(TypeRef::Kind::String))},
                                                       FieldDesc{"codesAsOfMs", "When the sealed codes used were fetched.",
                                                                 TypeRef::optional(TypeRef::of(TypeRef::Kind::I64))},
                                                       FieldDesc{"overCodeLimit", "Photos held out over the code limit.",
                                                                 TypeRef::optional(over)}};
                                         });
  return describe_named(types, kModule, "CommitOutcome", "What a commit came to.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Adjacent;
    t.tag = "outcome";
    t.content = "detail";
    t.variants.push_back(adjacent_arm("written", "The pass ran over the photos.", written));
    t.variants.push_back(adjacent_arm("blocked", "The gate refused the job; nothing was written.", readiness));
    t.variants.push_back(adjacent_arm("refused", "Nothing was attempted.", refusal));
  });
}

TypeRef Restored::describe(TypeCollection& types) {
  const TypeRef refusal = describe_refusal(types);
  const TypeRef frame = describe_frame_refusal(types);
  const TypeRef restored = describe_named(types, kModule, "RestoreDone", "What a put-back that ran came to.", [&](NamedType& t) {
    t.fields = {FieldDesc{"restored", "Photos that hold what they held before their first commit.",
                          TypeRef::of(TypeRef::Kind::U32)},
                FieldDesc{"refused", "Photos that could not be put back.", TypeRef::list(frame)},
                FieldDesc{"readOnly", "Some photos could not be reset because their disk takes no writes (a card locked).",
                          TypeRef::of(TypeRef::Kind::Bool)},
                FieldDesc{"sharing", "Photos left alone because a copy beside them on a card may share their data.",
                          TypeRef::list(TypeRef::of(TypeRef::Kind::String))},
                FieldDesc{"removedTemporaries",
                          "Unfinished copies of photos that an ended run left beside them, removed by this one.",
                          TypeRef::of(TypeRef::Kind::U32)},
                FieldDesc{"recovered", "Photos put back in place from the copy a cut-short write left beside them.",
                          TypeRef::list(TypeRef::of(TypeRef::Kind::String))}};
  });
  return describe_named(types, kModule, "RestoreOutcome", "What a put-back run came to.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Adjacent;
    t.tag = "outcome";
    t.content = "detail";
    t.variants.push_back(adjacent_arm("restored", "The run went over every written photo.", restored));
    t.variants.push_back(adjacent_arm("refused", "Nothing was attempted.", refusal));
  });
}

TypeRef CommitPlan::describe(TypeCollection& types) {
  const TypeRef readiness = describe_readiness(types);
  const TypeRef refusal = describe_refusal(types);
  const TypeRef reading = describe_named(types, kModule, "Reading", "A readiness reading, or the refusal in its place.",
                                         [&](NamedType& t) {
                                           t.shape = NamedType::Shape::Adjacent;
                                           t.tag = "status";
                                           t.content = "detail";
                                           t.variants.push_back(adjacent_arm("read", "The job was read.", readiness));
                                           t.variants.push_back(adjacent_arm("refused", "Why it could not be.", refusal));
                                         });
  return describe_named(types, kModule, "CommitReading", "What a commit of the job would do, and what a put-back reaches.",
                        [&](NamedType& t) {
                          t.fields = {FieldDesc{"committed", "Files carrying a write of Pexa's.", TypeRef::of(TypeRef::Kind::U32)},
                                      FieldDesc{"reading", "The reading, or why none could be made.", reading}};
                        });
}

namespace {

std::shared_ptr<ReadingContext> reading_context(const App& app, const roster::Rosters& rosters,
                                                const roster::AccountHandle& account, const pexa_store::RosterKey& key,
                                                std::int64_t job, Ceilings ceilings, pexa_scan::DeviceJournals journals) {
  auto shared = std::make_shared<ReadingContext>();
  ReadingContext& reading = *shared;
  reading.journals = std::move(journals);
  reading.roster_cache = pexa_store::roster_cache_path(rosters.roster_dir(account), job);
  reading.account = account.text();
  reading.job = job;
  reading.roster_key = key;
  reading.scan_dir = pexa_scan::sources::scan_directory(roster::account_folder(rosters.folders().scans, account), job);
  reading.ceilings = ceilings;
  reading.codes_held = [&app, job](const pexa_jobs::roster::NamesRead& names) { return photos::roster_state(app, job, names); };
  return shared;
}

// The rosters and the account signed in now; none when nobody is.
struct SignedIn {
  std::shared_ptr<roster::Rosters> rosters;
  roster::AccountHandle account;
};

std::optional<SignedIn> signed_in(const App& app) {
  auto rosters = roster::rosters_state(app);
  std::optional<roster::AccountHandle> account = photos::account_of(app);
  if (!rosters || !account) return std::nullopt;
  return SignedIn{std::move(rosters), std::move(*account)};
}

// What a run under the slot came to: whether the slot was taken, and the work's answer (none
// when the work failed on the blocking pool).
template <class T>
struct UnderSlot {
  bool taken = false;
  std::optional<T> answer;
};

// Waits for the slot while a re-reading of codes or an upload survey holds it (for 10 s from
// `since` where the caller began waiting earlier, else from now), takes it for the job as a code
// write, says so through `taken`, runs `work` on the blocking pool and lets the slot go, on every
// path.
template <class T>
Task<UnderSlot<T>> under_code_slot(App& app, std::int64_t job, std::optional<std::chrono::steady_clock::time_point> since,
                                   std::function<void()> taken, std::function<T()> work) {
  auto scans = folders::scans_state(app);
  const pexa_scan::SlotClock clock = folders::slot_clock(app);
  const auto began = since.value_or(clock.now());
  (void)co_await scans->wait_for_slot(clock, began);
  auto held = scans->hold(job, pexa_scan::Purpose::Codes);
  if (!held) co_return UnderSlot<T>{};
  pexa_scan::Scans::Hold hold = std::move(held).value();
  if (taken) taken();
  std::optional<T> answer = co_await app.runtime().attempt(std::move(work));
  hold.release();
  co_return UnderSlot<T>{true, std::move(answer)};
}

}  // namespace

Task<CommitPlan> commit_plan(const Invoke& ctx, dto::JobKey job) {
  const App& app = ctx.app;
  const std::optional<SignedIn> who = signed_in(app);
  if (!who) co_return refused(K::NoLogin);
  auto key = roster::read_roster_key(app);
  if (!key) co_return refused(K::NoKey);
  auto scans = folders::scans_state(app);

  pexa_scan::DeviceJournals journals = co_await photos::device_journals(app, job.id);
  auto shared = reading_context(app, *who->rosters, who->account, key->bytes(), job.id, kPlatformCeilings, std::move(journals));

  if (photos::held_for_this_job(*scans, job.id)) co_return refused(K::AScanIsRunning);

  std::function<CommitReading()> work = [shared]() {
    CommitReading out;
    auto read = commit_read(*shared, false);
    // A reading that got as far as the ledger counted the committed files; a refused one did not.
    out.committed = clamp32(read.ok() ? read->committed : commit_versions(shared->scan_dir));
    if (read.ok())
      out.reading.arm = commit_readiness(std::move(*read));
    else
      out.reading.arm = std::move(read.error());
    return out;
  };
  std::optional<CommitReading> answer = co_await app.runtime().attempt(std::move(work));
  if (!answer) co_return refused(K::CouldNotBeRead);
  co_return CommitPlan{std::move(*answer)};
}

Task<UploadReading> read_readiness(const App& app, roster::AccountHandle account, pexa_store::RosterKey key,
                                   std::int64_t job, Ceilings ceilings, pexa_scan::DeviceJournals journals) {
  auto rosters = roster::rosters_state(app);
  if (!rosters) co_return UploadReading{Reading{CommitRefusal::of(K::NoLogin)}, {}};
  auto shared = reading_context(app, *rosters, account, key, job, ceilings, std::move(journals));
  std::function<UploadReading()> work = [shared]() { return pexa_upload::engine::upload_reading(*shared); };
  std::optional<UploadReading> answer = co_await app.runtime().attempt(std::move(work));
  if (!answer) co_return UploadReading{Reading{CommitRefusal::of(K::CouldNotBeRead)}, {}};
  co_return std::move(*answer);
}

namespace {

Committed refused_commit(K kind) { return Committed{CommitOutcome{CommitRefusal::of(kind)}}; }
Restored refused_restore(K kind) { return Restored{RestoreOutcome{CommitRefusal::of(kind)}}; }

// The codes of the job's upload, keyed by their platform ids; none where the record will not read.
roster::KnownCodes upload_codes(const App& app, const std::filesystem::path& scan_dir) {
  auto uploads = upload::uploads_state(app);
  if (!uploads) return {};
  auto codes = uploads->ledger_for(scan_dir)->read_with([](const auto& record) { return record.passwords; });
  if (!codes) return {};
  return std::move(*codes);
}

}  // namespace

Task<Committed> commit_job(const Invoke& ctx, dto::JobKey job, Channel<Step> progress) {
  App& app = ctx.app;
  const std::optional<SignedIn> who = signed_in(app);
  if (!who) co_return refused_commit(K::NoLogin);
  const auto rosters = who->rosters;
  const std::optional<roster::AccountHandle> account = who->account;
  auto signing = app.state().get<roster::SigningIn>();
  auto key = roster::read_roster_key(app);
  if (!key) co_return refused_commit(K::NoKey);
  const pexa_store::RosterKey roster_key = key->bytes();
  const std::string prefix = roster::code_prefix();
  const std::int64_t at_ms = photos::now_ms();
  auto scans = folders::scans_state(app);
  if (photos::held_for_this_job(*scans, job.id)) co_return refused_commit(K::AScanIsRunning);

  const auto listing = jobs::listing_state(app);
  const std::optional<pexa_jobs::Job> record = listing ? listing->job(job.id) : std::nullopt;
  const auto scan_dir = photos::scan_dir_of(app, *account, job.id);
  // The job's names are read from here on a thread of their own, beside the codes' fetch and
  // sealing; the pass's reading takes them where the file is still the one read.
  auto names_ahead = std::make_shared<NamesAhead>(pexa_store::roster_cache_path(rosters->roster_dir(*account), job.id),
                                                  roster_key, account->text(), job.id);

  // The codes afresh, while the platform can be asked.
  std::optional<std::vector<pexa_provider::CodeEntry>> fetched;
  if (record) {
    std::function<std::optional<std::vector<pexa_provider::CodeEntry>>()> fetch =
        [&app, rosters, signing, record, account, scan_dir]() -> std::optional<std::vector<pexa_provider::CodeEntry>> {
      const roster::KnownCodes known = upload_codes(app, scan_dir);
      auto rows = roster::fetch_codes(*rosters, *signing, *record, known, *account);
      if (!rows) return std::nullopt;
      return std::move(rows).value();
    };
    auto got = co_await app.runtime().attempt(std::move(fetch));
    fetched = std::move(got).value_or(std::nullopt);
  }
  if (roster::signed_in_account(*signing) != account) co_return refused_commit(K::NoLogin);

  std::vector<pexa_provider::CodeEntry> codes;
  std::optional<std::int64_t> codes_as_of;
  bool retagged = false;
  std::optional<std::chrono::steady_clock::time_point> waiting_since;
  if (fetched && record) {
    const auto merged = roster::merge_pull_rows(*fetched);
    std::function<bool()> seal = [rosters, account, roster_key, id = job.id, merged, at_ms] {
      return roster::seal_codes(*rosters, *account, roster_key, id, merged, at_ms);
    };
    const std::optional<bool> sealed = co_await app.runtime().attempt(std::move(seal));
    // A seal that fails is no refusal: the commit goes on on the fetched codes, and the owed
    // re-reading, which reads the sealed ones, is skipped. The failure is only logged. The page is
    // told of the readings made again once the pass has ended: the read of the job's photos it
    // makes on hearing of them would run beside the pass, both making and freeing tens of
    // thousands of small blocks on the same few heaps.
    if (sealed.value_or(false)) {
      // The wait for the slot begins before the re-reading: one that met an upload survey holding
      // the slot would stay owed and be run by the watcher as the survey let go, which tells the
      // page at once, and the page's read of the job's photos would then run beside the pass's
      // set-up. Waited for first, the re-reading is the run's own and the page hears of it after
      // the pass. One bound of 10 s covers this wait and the one before the pass.
      const pexa_scan::SlotClock clock = folders::slot_clock(app);
      waiting_since = clock.now();
      (void)co_await scans->wait_for_slot(clock, *waiting_since);
      const pexa_scan::OwedRetag owed{account->text(), job.id, prefix, roster_key};
      const pexa_scan::RetagOutcome retag = co_await scan_cmd::retag_now(app, owed, scan_cmd::Tell::Caller);
      retagged = retag.kind == pexa_scan::RetagOutcome::Kind::Reread;
    } else {
      std::fprintf(stderr, "pexa-desktop: the fetched codes of job %lld could not be sealed\n",
                   static_cast<long long>(job.id));
    }
    codes = std::move(*fetched);
  } else {
    std::function<std::optional<pexa_store::CodesCache>()> read = [rosters, account, roster_key, id = job.id] {
      auto cache = pexa_store::read_codes_cache(rosters->roster_dir(*account), roster_key, account->text(), id);
      return cache ? std::optional(std::move(cache).value()) : std::nullopt;
    };
    auto got = co_await app.runtime().attempt(std::move(read));
    const std::optional<pexa_store::CodesCache> cache = std::move(got).value_or(std::nullopt);
    if (!cache) co_return refused_commit(K::NoCodes);
    codes = roster::collect_rows(cache->codes);
    codes_as_of = cache->pulled_at_ms;
  }

  pexa_scan::DeviceJournals journals = co_await photos::device_journals(app, job.id);
  auto reading = reading_context(app, *rosters, *account, roster_key, job.id, kPlatformCeilings, std::move(journals));
  reading->names_ahead = std::move(names_ahead);
  PassJob pass{reading, std::move(codes), codes_as_of, prefix, at_ms, pexa_platform::processor_count(),
               [progress](const CommitStep& s) { progress.send(Step{s}); }};
  auto seam = app.state().get<PassSeam>();
  std::function<CommitOutcome()> work = [pass = std::move(pass), seam] {
    if (seam && seam->before_pass) seam->before_pass();
    return pass_step(pass);
  };
  // Named, not a temporary of the awaited call: its lifetime then stays plain.
  std::function<void()> preparing = [progress] { progress.send(Step{CommitStep{}}); };
  UnderSlot<CommitOutcome> ran =
      co_await under_code_slot(app, job.id, waiting_since, std::move(preparing), std::move(work));
  if (retagged) scan_cmd::tell_reread(app);
  if (!ran.taken) co_return refused_commit(K::AScanIsRunning);
  if (!ran.answer) co_return refused_commit(K::CouldNotBeRead);
  co_return Committed{std::move(*ran.answer)};
}

Task<Restored> restore_job(const Invoke& ctx, dto::JobKey job, Channel<Step> progress) {
  App& app = ctx.app;
  const std::optional<SignedIn> who = signed_in(app);
  if (!who) co_return refused_restore(K::NoLogin);
  const std::int64_t at_ms = photos::now_ms();
  const auto scan_dir = photos::scan_dir_of(app, who->account, job.id);
  std::function<RestoreOutcome()> work = [scan_dir, progress, at_ms] {
    return restore_pass(scan_dir, [progress](const CommitStep& s) { progress.send(Step{s}); }, at_ms,
                        pexa_platform::processor_count());
  };
  std::function<void()> nothing;
  UnderSlot<RestoreOutcome> ran = co_await under_code_slot(app, job.id, std::nullopt, std::move(nothing), std::move(work));
  if (!ran.taken) co_return refused_restore(K::AScanIsRunning);
  if (!ran.answer) co_return refused_restore(K::CouldNotBeRead);
  co_return Restored{std::move(*ran.answer)};
}

}  // namespace pexa_desktop::commit
