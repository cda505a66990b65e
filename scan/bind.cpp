#include "scan/bind.hpp"

#include <exception>

#include "platform/file.hpp"
#include "scan/catalog.hpp"
#include "scan/files.hpp"
#include "scan/paths.hpp"
#include "store/caches/roster_cache.hpp"

namespace pexa_scan::sources {

namespace fs = std::filesystem;
using pexa_core::err;
using pexa_store::scan::ScanFile;
using Why = BindRefusal::Why;
using pexa_store::scan::SourceVersions;

namespace {

// What a step that threw leaves as its refusal's words and the last scan fault.
std::string failure_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    if (*e.what() != '\0') return e.what();
  } catch (...) {
  }
  return "the step stopped without a message";
}

bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(p, ec)) && !ec;
}

struct Claim {
  std::int64_t job = 0;
  fs::path dir;
};

// Other jobs of the login whose roots overlap the folder, or whose ledger says a photo inside it
// may still carry codes.
std::vector<Claim> claims_on(const BindInput& in, const fs::path& folder, const ledgers::Ledgers& ledgers) {
  std::vector<Claim> out;
  std::error_code ec;
  fs::directory_iterator it(in.scans, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const auto job = paths::job_number(it->path().filename().native());
    if (!job || *job == in.job) continue;
    const fs::path dir = it->path();
    const auto record = pexa_store::scan::read_scan_file(dir);
    if (!record) continue;
    if (auto catalog = catalog_or_fresh(dir, *record)) {
      const auto& roots = catalog.value().roots;
      if (std::any_of(roots.begin(), roots.end(),
                      [&](const fs::path& r) { return paths::under(r, folder) || paths::under(folder, r); })) {
        out.push_back({*job, dir});
        continue;
      }
    }
    SourceVersions versions = pexa_photo::file_stamp::read_source_versions(dir);
    bool claims = false;
    if (auto rows = ledgers.rows_by_photo(dir)) {
      for (const auto& [path, row] : rows.value())
        if (paths::under(path, folder) && pexa_photo::file_stamp::may_carry_codes(versions, path, row)) {
          claims = true;
          break;
        }
    } else {
      std::error_code e;
      claims = fs::exists(dir / ledgers::kCommitFile, e);
    }
    (void)pexa_photo::file_stamp::write_source_versions(versions);
    if (claims) out.push_back({*job, dir});
  }
  return out;
}

std::optional<BindRefusal> set_aside(const std::vector<Claim>& stale, std::int64_t now_ms) {
  for (const Claim& c : stale)
    if (auto s = set_aside_file(c.dir, static_cast<std::uint64_t>(std::max<std::int64_t>(now_ms, 0))); !s)
      return BindRefusal::kept(std::move(s).error());
  return std::nullopt;
}

Bound state_of(const fs::path& scan_dir) {
  auto record = pexa_store::scan::read_scan_file(scan_dir);
  if (!record) return err(BindRefusal::kept("the job's scan record did not read back"));
  return std::move(*record);
}

}  // namespace

fs::path scan_directory(const fs::path& scans, std::int64_t job) { return scans / std::to_string(job); }

Bound list_folder(const BindInput& in, const std::string& path, const ledgers::Ledgers& ledgers) {
  std::error_code ec;
  const fs::path folder = fs::canonical(fs::path(path), ec);
  if (ec || path.empty()) return err(BindRefusal::of(Why::CouldNotBeRead));
  const fs::file_status st = fs::status(folder, ec);
  if (ec || !fs::is_directory(st)) return err(BindRefusal::of(Why::NotAFolder));
  {
    fs::directory_iterator listing(folder, ec);
    if (ec) return err(BindRefusal::of(Why::CouldNotBeRead));
  }

  const std::vector<Claim> claims = claims_on(in, folder, ledgers);
  for (const Claim& c : claims) {
    // An upload record that will not read may hold an upload's work: the claim stays live.
    if (regular_file(pexa_store::roster_cache_path(in.rosters, c.job)) ||
        ledgers.upload_in_progress(c.dir) != ledgers::UploadNow::Idle)
      return err(BindRefusal::another(c.job));
  }
  if (!regular_file(pexa_store::roster_cache_path(in.rosters, in.job))) return err(BindRefusal::of(Why::NoNamesForThisJob));

  const fs::path scan_dir = scan_directory(in.scans, in.job);
  auto record = pexa_store::scan::read_scan_file(scan_dir);
  if (!record) {
    if (auto refused = set_aside(claims, in.now_ms)) return err(std::move(*refused));
    ScanFile fresh = ScanFile::bound(folder, in.now_ms);
    if (auto w = pexa_store::scan::write_scan_file(scan_dir, fresh); !w) return err(BindRefusal::kept(std::move(w).error()));
    auto catalog = catalog_or_fresh(scan_dir, fresh);
    if (!catalog) return err(BindRefusal::kept(std::move(catalog).error()));
    if (auto w = write_catalog(catalog.value(), scan_dir); !w) return err(BindRefusal::kept(std::move(w).error()));
    return state_of(scan_dir);
  }

  auto catalog = catalog_or_fresh(scan_dir, *record);
  if (!catalog) return err(BindRefusal::kept(std::move(catalog).error()));
  switch (ledgers.upload_in_progress(scan_dir)) {
    case ledgers::UploadNow::InProgress: return err(BindRefusal::of(Why::AnUploadIsInProgress));
    case ledgers::UploadNow::WillNotRead: return err(BindRefusal::of(Why::TheUploadRecordWillNotRead));
    case ledgers::UploadNow::Idle: break;
  }
  const std::uint64_t before = catalog.value().revision;
  catalog.value().add_root(folder);
  if (catalog.value().revision == before) return state_of(scan_dir);
  if (record->first_scanned_at_ms && std::holds_alternative<pexa_store::scan::Persisted::Scanned>(record->state.arm)) {
    auto held = last_scan::hold_aside(scan_dir);
    if (!held) return err(BindRefusal::kept(std::move(held).error()));
    record->held_finished_at_ms = held.value();
  }
  if (auto refused = set_aside(claims, in.now_ms)) return err(std::move(*refused));
  record->state = pexa_store::scan::Persisted::Bound{};
  if (auto w = pexa_store::scan::write_scan_file(scan_dir, *record); !w) return err(BindRefusal::kept(std::move(w).error()));
  if (auto w = write_catalog(catalog.value(), scan_dir); !w) return err(BindRefusal::kept(std::move(w).error()));
  return state_of(scan_dir);
}

Bound bind_blocking(const BindInput& in, const ledgers::Ledgers& ledgers) {
  const fs::path scan_dir = scan_directory(in.scans, in.job);
  const fs::path files[] = {scan_dir / pexa_store::scan::kScanFile, scan_dir / kCatalogFile};
  std::optional<std::string> kept[2];
  for (int i = 0; i < 2; ++i)
    if (auto bytes = pexa_platform::read_file(files[i])) kept[i] = std::move(bytes).value();

  Bound answer = list_folder(in, in.paths.front(), ledgers);
  for (std::size_t i = 1; i < in.paths.size() && answer; ++i) answer = list_folder(in, in.paths[i], ledgers);
  if (answer || in.paths.size() < 2) return answer;

  for (int i = 0; i < 2; ++i) {
    if (kept[i]) {
      fs::path temporary = files[i];
      temporary += ".writing";
      if (auto w = pexa_platform::replace_file(files[i], *kept[i], {.temporary = temporary}); !w)
        return err(BindRefusal::kept(w.error().message()));
    } else {
      if (auto removed = pexa_platform::remove_if_present(files[i]); !removed)
        return err(BindRefusal::kept(removed.error().message()));
    }
  }
  return answer;
}

Bound bind_step(Scans& scans, const BindInput& in, const ledgers::Ledgers& ledgers,
                const std::function<void(std::chrono::milliseconds)>& sleep) {
  if (in.paths.empty()) return err(BindRefusal::of(Why::NotAFolder));
  scans.wait_for_slot(sleep);
  auto hold = scans.hold(in.job, Purpose::Bind);
  if (!hold) return err(BindRefusal::of(Why::AScanIsRunning));
  Bound answer = err(BindRefusal::kept({}));
  try {
    answer = bind_blocking(in, ledgers);
  } catch (...) {
    answer = err(BindRefusal::kept(failure_text(std::current_exception())));
  }
  if (!answer) {
    if (answer.error().why == Why::TheUploadRecordWillNotRead) scans.set_fault(std::string(kUploadRecordFault));
    if (answer.error().why == Why::CouldNotBeKept) scans.set_fault(answer.error().text);
  }
  return answer;
}

Unbound unbind_blocking(const fs::path& scan_dir, const ledgers::Asked& warned, const ledgers::Ledgers& ledgers) {
  if (ledgers::codes_still_carried(ledgers, scan_dir)) return {UnboundWhy::PhotosStillCarryCodes, {}, {}};
  const ledgers::Left left = ledgers.left_beyond(scan_dir, warned);
  if (const auto* now = std::get_if<ledgers::UploadNow>(&left))
    return {*now == ledgers::UploadNow::InProgress ? UnboundWhy::AnUploadIsInProgress : UnboundWhy::TheUploadRecordWillNotRead,
            {}, {}};
  if (const auto* work = std::get_if<ledgers::LeftWork>(&left)) return {UnboundWhy::TheUploadLeftWork, *work, {}};
  if (auto removed = pexa_platform::remove_tree(scan_dir); !removed)
    return {UnboundWhy::CouldNotBeRemoved, {}, removed.error().message()};
  return {};
}

Unbound unbind_step(Scans& scans, const fs::path& scan_dir, std::int64_t job, const ledgers::Asked& warned,
                    const ledgers::Ledgers& ledgers, const std::function<void(std::chrono::milliseconds)>& sleep) {
  scans.wait_for_slot(sleep);
  auto hold = scans.hold(job, Purpose::Bind);
  if (!hold) return {UnboundWhy::AScanIsRunning, {}, {}};
  Unbound answer;
  try {
    answer = unbind_blocking(scan_dir, warned, ledgers);
  } catch (...) {
    answer = {UnboundWhy::CouldNotBeRemoved, {}, failure_text(std::current_exception())};
  }
  if (answer.why == UnboundWhy::TheUploadRecordWillNotRead) scans.set_fault(std::string(kUploadRecordFault));
  if (answer.why == UnboundWhy::CouldNotBeRemoved) scans.set_fault(answer.text);
  return answer;
}

}  // namespace pexa_scan::sources
