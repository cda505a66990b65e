#include "jobs/rosters.hpp"

#include <algorithm>

#include "jobs/pull.hpp"
#include "platform/random.hpp"
#include "platform/stamped.hpp"
#include "provider/provider.hpp"
#include "session/commands.hpp"
#include "session/device.hpp"
#include "session/relay.hpp"
#include "store/caches/codes_cache.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/jobs/roster_closing.hpp"

namespace pexa_jobs::roster {

namespace fs = std::filesystem;
using pexa_provider::CodeEntry;
using pexa_provider::ErrorKind;
using pexa_provider::ProviderError;
using pexa_provider::Reading;

namespace {

bool refuses_login(const ProviderError& e) { return e.kind == ErrorKind::Unauthorized || e.kind == ErrorKind::Forbidden; }

RosterRefusal refusal_of(const ProviderError& e) {
  switch (pexa_jobs::refusal_of(e)) {
    case pexa_jobs::JobsRefusal::CouldNotReach: return RosterRefusal::CouldNotReach;
    case pexa_jobs::JobsRefusal::WouldNotAcceptTheLogin: return RosterRefusal::WouldNotAcceptTheLogin;
    case pexa_jobs::JobsRefusal::NothingHereMendsIt: return RosterRefusal::NothingHereMendsIt;
  }
  return RosterRefusal::NothingHereMendsIt;
}

pexa_provider::JobRecord record_of(const Job& job) {
  pexa_provider::JobRecord r;
  r.id = job.id;
  r.name = job.name;
  r.internal_name = job.internal_name;
  r.shoot = job.shoot_date;
  r.client_id = job.client;
  r.client_name = job.client_name;
  r.estimated_subjects = job.estimated_subjects;
  return r;
}

// Walks a pager to its end: each page's request sent, its reply stepped.
template <class Pull, class Ask, class Step>
Reading<Pull> walk(Pull pull, const pexa_session::transport::Client& api, Ask ask, Step step) {
  while (!pull.finished) {
    const pexa_provider::ProviderReply reply = pexa_session::transport::send_provider_request(ask(pull), api);
    auto next = step(std::move(pull), reply);
    if (!next) return pexa_core::err(next.error());
    pull = std::move(next).value();
  }
  return pull;
}

std::optional<pexa_store::Nonce> fresh_nonce() {
  pexa_store::Nonce nonce{};
  if (!pexa_platform::random_bytes(nonce).ok()) return std::nullopt;
  return nonce;
}

// The bearer of `account` alone, or the fault a missing one stands for.
std::optional<std::string> token_of(SigningIn& signing, const AccountHandle& account) {
  auto bearer = signing.bearer();
  if (!bearer || bearer->first != account) return std::nullopt;
  return bearer->second;
}

// Runs a pull with `account`'s bearer, once more with a renewed one after a 401 or 403.
template <class T, class Pull>
Reading<T> with_bearer(SigningIn& signing, const AccountHandle& account, Pull pull) {
  const ProviderError no_login{ErrorKind::Unauthorized, 0};
  const std::optional<std::string> token = token_of(signing, account);
  if (!token) return pexa_core::err(no_login);
  Reading<T> first = pull(*token);
  if (first || !refuses_login(first.error())) return first;
  auto fresh = pexa_jobs::fresh_bearer(signing, *token);
  if (!fresh || fresh->first != account) return first;
  return pull(fresh->second);
}

void tell(const DownloadProgress& progress, DownloadStep step) {
  if (progress) progress(step);
}

}  // namespace

// ---- The state ----

Rosters::Rosters(DataFolders folders, pexa_session::transport::Client api)
    : folders_(std::move(folders)), api_(std::move(api)) {}

void Rosters::select(std::optional<JobId> job) {
  std::lock_guard lock(selection_mutex_);
  selection_ = job;
}

std::optional<JobId> Rosters::selection() const {
  std::lock_guard lock(selection_mutex_);
  return selection_;
}

std::optional<RowOffer> Rosters::selected() const {
  const std::optional<JobId> job = selection();
  if (!job) return std::nullopt;
  std::lock_guard lock(holdings_mutex_);
  for (const JobHolding& h : rows_)
    if (h.job == *job) return h.offer;
  return std::nullopt;
}

void Rosters::keep_reading(const std::vector<JobHolding>& rows, std::uint32_t reading) {
  std::lock_guard lock(holdings_mutex_);
  if (reading_ >= reading) return;
  rows_ = rows;
  reading_ = reading;
}

std::pair<std::vector<JobHolding>, std::uint32_t> Rosters::kept() const {
  std::lock_guard lock(holdings_mutex_);
  return {rows_, reading_};
}

void Rosters::record_pass(JobId job, Journals journals, std::int64_t asked_at_ms) {
  std::lock_guard lock(pass_mutex_);
  passes_[job] = LastPass{std::move(journals), asked_at_ms};
}

std::map<JobId, LastPass> Rosters::last_passes() const {
  std::lock_guard lock(pass_mutex_);
  return passes_;
}

void Rosters::forget() {
  select(std::nullopt);
  std::lock_guard lock(holdings_mutex_);
  rows_.clear();
}

// ---- Access codes ----

Reading<std::vector<CodeEntry>> fetch_codes(const Rosters& rosters, SigningIn& signing, const Job& job,
                                            const KnownCodes& known, const AccountHandle& account) {
  const pexa_provider::GotPhoto platform(pexa_provider::gotphoto::endpoints(signing.settings().api_base));
  return with_bearer<std::vector<CodeEntry>>(signing, account, [&](const std::string& token)
                                                                   -> Reading<std::vector<CodeEntry>> {
    auto listed = walk(
        pexa_provider::CodesPull::of(record_of(job)), rosters.api(),
        [&](const pexa_provider::CodesPull& p) { return platform.codes_request(token, job.id, p.page, p.limit); },
        [&](pexa_provider::CodesPull p, const pexa_provider::ProviderReply& reply) {
          return pexa_provider::pull::next_codes_page(std::move(p), platform, reply);
        });
    if (!listed) return pexa_core::err(listed.error());
    std::vector<CodeEntry> rows = std::move(listed->rows);
    std::set<std::int64_t> shown;
    for (const CodeEntry& r : rows)
      if (r.active && r.subject) shown.insert(*r.subject);
    for (const auto& [id, subject] : known) {
      if (shown.count(subject)) continue;
      const auto reply = pexa_session::transport::send_provider_request(platform.code_text_request(token, id), rosters.api());
      auto read = platform.parse_code_text(reply, id);
      if (!read) {
        if (read.error().kind == ErrorKind::NotFound) continue;
        return pexa_core::err(read.error());
      }
      if (read->photo && read->active && read->subject == subject && (!read->job || *read->job == job.id) && read->code) {
        rows.push_back(CodeEntry{subject, *read->code, true});
      }
    }
    return rows;
  });
}

MergedCodes merge_pull_rows(const std::vector<CodeEntry>& rows) {
  MergedCodes merged;
  for (const CodeEntry& r : rows)
    if (r.active && r.subject) merged[*r.subject].insert(r.code);
  return merged;
}

std::vector<CodeEntry> collect_rows(const MergedCodes& codes) {
  std::vector<CodeEntry> rows;
  for (const auto& [subject, texts] : codes)
    for (const std::string& code : texts) rows.push_back(CodeEntry{subject, code, true});
  return rows;
}

bool seal_codes(const Rosters& rosters, const AccountHandle& account, const pexa_store::RosterKey& key, JobId job,
                const MergedCodes& codes, std::int64_t pulled_at_ms) {
  const auto nonce = fresh_nonce();
  if (!nonce) return false;
  const pexa_store::CodesCache cache{account.text(), job, pulled_at_ms, codes};
  return pexa_store::write_codes_cache(rosters.roster_dir(account), cache, key, *nonce).ok();
}

std::string code_prefix() { return pexa_provider::GotPhoto().upload_rules().code_prefix; }

bool codes_held(const fs::path& rosters, const AccountHandle& account, JobId job) {
  std::error_code ec;
  return fs::exists(pexa_store::codes_cache_path(account_folder(rosters, account), job), ec) && !ec;
}

CodeReader job_code_reader(const fs::path& rosters, const AccountHandle& account, JobId job,
                           const RosterKeyRead& read_key) {
  if (!codes_held(rosters, account, job)) return CodeReader{CodeReader::NoCodes{code_prefix()}};
  auto key = read_key();
  if (!key) return CodeReader{CodeReader::KeyFault{key.error()}};
  return CodeReader{CodeReader::Key{code_prefix(), std::move(key).value()}};
}

namespace {

// What the codes' table takes of a job's opened names, with what they were opened under.
struct NamesOpened {
  pexa_core::crypto::Sha256 key{};
  std::string account;
  JobId job = 0;
  // Each person's id, in the roster's order.
  std::vector<std::int64_t> ids;
  std::int64_t pulled_at_ms = 0;
};
struct NamesNotOpened {};

// A season's names (some 20,000 people) take some 80 ms to open and parse, and every photo sheet
// opens them again though they change only when they are pulled: what the table takes of them is
// kept while the file is the one it was opened from (by its settled stamp, or else its bytes).
pexa_platform::StampedMemo<NamesOpened, NamesNotOpened>& kept_names() {
  static pexa_platform::StampedMemo<NamesOpened, NamesNotOpened> kept;
  return kept;
}

NamesOpened names_opened(const pexa_store::CachedRoster& names, const pexa_core::crypto::Sha256& key,
                         std::string_view account, JobId job) {
  NamesOpened out{key, std::string(account), job, {}, names.pulled_at_ms};
  out.ids.reserve(names.roster.subjects.size());
  for (const auto& subject : names.roster.subjects) out.ids.push_back(subject.id);
  return out;
}

// The job's names at `path` as the table takes them, or null where they will not open. Only what
// was opened under this very key, account and job is answered from what is kept; anything else is
// read as it stands.
std::shared_ptr<const NamesOpened> open_names(const fs::path& path, const pexa_store::RosterKey& key,
                                              std::string_view account, JobId job) {
  const auto key_digest = pexa_core::crypto::sha256(
      std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  const auto open = [&](std::string_view bytes) -> pexa_core::Result<NamesOpened, NamesNotOpened> {
    if (bytes.size() > pexa_store::kRosterCacheLimit) return pexa_core::err(NamesNotOpened{});
    auto names = pexa_store::open_roster_cache(key, account, job, bytes);
    if (!names) return pexa_core::err(NamesNotOpened{});
    return names_opened(*names, key_digest, account, job);
  };
  using Kept = pexa_core::Result<std::shared_ptr<const NamesOpened>, NamesNotOpened>;
  const auto read = kept_names().read(
      path, open, [] { return Kept(pexa_core::err(NamesNotOpened{})); },
      [](const std::error_code&) { return NamesNotOpened{}; });
  if (read && (*read)->key == key_digest && (*read)->account == account && (*read)->job == job) return *read;
  const auto names = pexa_store::read_roster_cache(path, key, account, job);
  if (!names) return nullptr;
  return std::make_shared<const NamesOpened>(names_opened(*names, key_digest, account, job));
}

}  // namespace

OpenedRoster open_sealed_roster(const fs::path& rosters, const AccountHandle& account, JobId job,
                                std::string_view prefix, const std::optional<pexa_store::RosterKey>& key,
                                const NamesRead& names_read) {
  if (prefix.empty()) return OpenedRoster{};
  OpenedRoster opened{std::nullopt, std::string(prefix), false};
  const fs::path folder = account_folder(rosters, account);
  if (!key) {
    opened.codes_on_disk_unopened = codes_held(rosters, account, job);
    return opened;
  }
  auto codes = pexa_store::read_codes_cache(folder, *key, account.text(), job);
  if (!codes) return opened;
  const fs::path names_path = pexa_store::roster_cache_path(folder, job);
  std::shared_ptr<const NamesOpened> names;
  if (const auto* given = names_read ? names_read(names_path, *key, account.text(), job) : nullptr) {
    if (!*given) return opened;
    names = std::make_shared<const NamesOpened>(names_opened(**given, {}, account.text(), job));
  } else {
    names = open_names(names_path, *key, account.text(), job);
  }
  if (!names) return opened;
  opened.table = pexa_core::CodeIndex::build(codes->codes, codes->pulled_at_ms, names->ids, names->pulled_at_ms);
  return opened;
}

std::map<std::int64_t, std::string> names_of(const fs::path& rosters, const AccountHandle& account, JobId job,
                                             const pexa_store::RosterKey& key, const std::set<std::int64_t>& subjects) {
  std::map<std::int64_t, std::string> names;
  const fs::path path = pexa_store::roster_cache_path(account_folder(rosters, account), job);
  auto opened = pexa_store::read_roster_cache(path, key, account.text(), job);
  if (!opened) return names;
  for (const auto& subject : opened->roster.subjects) {
    if (subjects.count(subject.id)) {
      names.emplace(subject.id, pexa_core::roster::display_name(subject.given_name, subject.family_name, " "));
    }
  }
  return names;
}

bool holds_names(const fs::path& rosters, const AccountHandle& account, JobId job) {
  const fs::path path = pexa_store::roster_cache_path(account_folder(rosters, account), job);
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::is_regular_file(status)) return false;
  // A marker whose presence cannot be checked counts as standing.
  const fs::file_status marker = fs::symlink_status(pexa_store::closing_record_path(path), ec);
  return marker.type() == fs::file_type::not_found;
}

// ---- The download ----

Reading<pexa_provider::SubjectPull> pull_subjects(const Rosters& rosters, const std::string& api_base,
                                                   std::string_view token, const Job& job) {
  const pexa_provider::GotPhoto platform(pexa_provider::gotphoto::endpoints(api_base));
  return walk(
      pexa_provider::SubjectPull::of(record_of(job)), rosters.api(),
      [&](const pexa_provider::SubjectPull& p) { return platform.subjects_request(token, job.id, p.page, p.limit); },
      [&](pexa_provider::SubjectPull p, const pexa_provider::ProviderReply& reply) {
        return pexa_provider::pull::next_subjects_page(std::move(p), platform, reply);
      });
}

Downloaded download(Rosters& rosters, SigningIn& signing, const pexa_store::RosterKey& key, const Job& job,
                    const DownloadProgress& progress, std::int64_t asked_at_ms, const JournalsLeg& journals,
                    const NamesSealed& sealed) {
  // 1. One download at a time, refused rather than queued.
  if (!rosters.try_begin_download()) return Downloaded{RosterRefusal::AlreadyDownloading};
  struct Release {
    Rosters& r;
    ~Release() { r.end_download(); }
  } release{rosters};

  // 2, 3. The account, its studios and its roster folder.
  const auto held = signing.studios();
  if (!held) return Downloaded{RosterRefusal::WouldNotAcceptTheLogin};
  const AccountHandle account = held->first;
  const fs::path folder = rosters.roster_dir(account);
  const fs::path roster_path = pexa_store::roster_cache_path(folder, job.id);

  // 4. A job ended and emptied is put back first: the sealing write refuses over its marker.
  const pexa_store::DeviceScan scan = pexa_store::scan_device(folder);
  const auto entry = std::find_if(scan.jobs.begin(), scan.jobs.end(),
                                  [&](const pexa_store::DeviceJob& j) { return j.job == job.id; });
  if (entry != scan.jobs.end() && entry->state == pexa_store::RosterState::Closed && !entry->holds_files) {
    if (!pexa_store::lift_closing_record(roster_path)) return Downloaded{RosterRefusal::CouldNotPutTheJobBack};
  }

  // 5 – 8. The subjects, with one renewal.
  tell(progress, DownloadStep::Subjects);
  const std::string& base = signing.settings().api_base;
  auto bearer = signing.bearer();
  if (!bearer) return Downloaded{RosterRefusal::WouldNotAcceptTheLogin};
  auto pulled = pull_subjects(rosters, base, bearer->second, job);
  if (!pulled && refuses_login(pulled.error())) {
    if (auto fresh = pexa_jobs::fresh_bearer(signing, bearer->second)) pulled = pull_subjects(rosters, base, fresh->second, job);
  }
  if (!pulled) return Downloaded{refusal_of(pulled.error())};
  const pexa_provider::GotPhoto platform(pexa_provider::gotphoto::endpoints(base));
  auto built = pexa_provider::pull::subject_pull_step(*pulled, platform);
  if (!built) return Downloaded{RosterRefusal::NobodyOnTheJob};

  // 9. Nothing is written for a login that is no longer the one signed in.
  if (signed_in_account(signing) != account) return Downloaded{Downloaded::SomebodyElsesNow{}};

  // 10 – 12. The studio (one, or none for a login reaching several), the seal.
  std::vector<std::int64_t> studios = held->second;
  std::sort(studios.begin(), studios.end());
  studios.erase(std::unique(studios.begin(), studios.end()), studios.end());
  std::optional<std::int64_t> studio;
  if (studios.size() == 1) studio = studios.front();
  const auto nonce = fresh_nonce();
  if (!nonce) return Downloaded{RosterRefusal::CouldNotBeKept};
  const pexa_store::CachedRoster record{account.text(), job.id, studio, asked_at_ms, std::move(built).value()};
  const auto written = pexa_store::write_roster_cache(roster_path, record, key, *nonce);
  if (!written) return Downloaded{RosterRefusal::CouldNotBeKept};
  Downloaded::Kept kept;
  kept.subjects = written->subjects;

  // 13, 14. The codes, fetched for this account only; they never refuse the download.
  tell(progress, DownloadStep::Codes);
  const auto codes = fetch_codes(rosters, signing, job, {}, account);
  if (codes) kept.codes = seal_codes(rosters, account, key, job.id, merge_pull_rows(*codes), asked_at_ms);

  // 15. The photos these names and codes leave without a name are noted now; the caller counts
  // them once they are read again.
  if (sealed) sealed(account, job.id);

  // 16 – 18. The journals, remembered for the job.
  tell(progress, DownloadStep::Journals);
  kept.journals = journals(account, job.id);
  rosters.record_pass(job.id, kept.journals, asked_at_ms);
  return Downloaded{kept};
}

Journals read_mailbox(const std::shared_ptr<pexa_session::signin::SecretItems>& items, const Rosters& rosters,
                      const SigningIn& signing, const pexa_store::RosterKey& key, const AccountHandle& account,
                      JobId job) {
  if (!items) return Journals{NotAsked::ThisMachineHasNoKey};
  auto identity = pexa_session::device::signing_identity(*items);
  if (!identity) return Journals{NotAsked::TheKeyCouldNotBeRead};
  if (!identity->has_value()) return Journals{NotAsked::ThisMachineHasNoKey};
  pexa_jobs::pull::PassInputs in{rosters.roster_dir(account),
                                 account.text(),
                                 job,
                                 pexa_core::crypto::SecretKey(key),
                                 rosters.folders().journals,
                                 std::move(**identity),
                                 pexa_session::relay::relay_settings_of(signing.settings().pair_service)};
  return pexa_jobs::pull::run_pass_blocking(in, [&rosters](const pexa_session::transport::ServiceRequest& r) {
    return pexa_session::transport::send_service_request(rosters.api(), r);
  });
}

}  // namespace pexa_jobs::roster
