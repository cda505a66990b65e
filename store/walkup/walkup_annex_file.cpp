#include "store/walkup/walkup_annex_file.hpp"

#include <limits>
#include <optional>
#include <system_error>

#include "platform/file.hpp"
#include "store/caches/cache_files.hpp"
#include "store/locks.hpp"
#include "store/caches/roster_cache.hpp"

namespace pexa_store {

namespace fs = std::filesystem;
using pexa_core::err;

namespace {

// Whether a name stands; only "no such file" answers no, a presence that cannot be ruled out yes.
bool may_exist(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

std::uint32_t saturating_inc(std::uint32_t n) { return n == std::numeric_limits<std::uint32_t>::max() ? n : n + 1; }

}  // namespace

template <>
std::string AnnexFault::sentence() const {
  return cache_fault::sentence(arm, "walk-up annex");
}

fs::path walkup_annex_path(const fs::path& roster_path) { return with_suffix(roster_path, ".annex"); }

pexa_core::Result<std::string, AnnexFault> read_walkup_annex_bytes(const fs::path& annex_path) {
  return read_cache_bytes<WalkUpAnnexKind>(annex_path, "walk-up annex", kWalkUpAnnexLimit);
}

pexa_core::Result<WalkUpAnnex, AnnexFault> read_walkup_annex_at(const fs::path& roster_path, const RosterKey& key,
                                                                std::string_view account, std::int64_t job) {
  auto bytes = read_walkup_annex_bytes(walkup_annex_path(roster_path));
  if (!bytes) return err(std::move(bytes).error());
  auto opened = open_walkup_annex(key, account, job, *bytes);
  if (!opened) return err(AnnexFault{cache_fault::of_open(opened.error())});
  return std::move(*opened);
}

AnnexStanding read_walkup_annex(const fs::path& roster_path, const RosterKey& key, std::string_view account,
                                const std::set<pexa_core::event::ProvisionalRef>& retired) {
  return read_walkup_annex(roster_path, key, account, retired, StandingNames(roster_path));
}

AnnexStanding read_walkup_annex(const fs::path& roster_path, const RosterKey& key, std::string_view account,
                                const std::set<pexa_core::event::ProvisionalRef>& retired,
                                const StandingNames& standing) {
  auto fault = [](AnnexFault f) { return AnnexStanding{AnnexStanding::Fault{std::move(f)}}; };
  const auto named = job_id_of_roster_file(roster_path.filename().string());
  if (!named) return fault(AnnexFault{AnnexFault::Unreadable{"the roster path names no job"}});
  const std::int64_t job = named->first;

  auto bytes = read_walkup_annex_bytes(walkup_annex_path(roster_path));
  if (!bytes && !std::holds_alternative<AnnexFault::Missing>(bytes.error().arm)) return fault(bytes.error());
  if (bytes) {
    auto opened = open_walkup_annex(key, account, job, *bytes);
    if (!opened) return fault(AnnexFault{cache_fault::of_open(opened.error())});
    AnnexStanding::Outstanding counts;
    for (const auto& row : opened->rows) {
      if (!row.provider.answered()) {
        counts.unanswered = saturating_inc(counts.unanswered);
      } else if (std::holds_alternative<WireProviderState::Created>(row.provider.arm) && row.provisional &&
                 !retired.contains(*row.provisional)) {
        counts.unretired = saturating_inc(counts.unretired);
      }
    }
    if (counts.unanswered != 0 || counts.unretired != 0) return AnnexStanding{counts};
  }

  const auto names = annex_temp_names(roster_path);
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (standing.may_stand(names[i]) && may_exist(names[i])) return AnnexStanding{AnnexStanding::InterruptedWrite{}};
  }
  return AnnexStanding{AnnexStanding::Clear{}};
}

std::vector<fs::path> annex_temp_names(const fs::path& roster_path) {
  const fs::path annex = walkup_annex_path(roster_path);
  std::vector<fs::path> names;
  names.reserve(kTemporaryNames + 1);
  for (std::uint32_t n = 0; n < kTemporaryNames; ++n) names.push_back(writing_path(annex, n));
  names.push_back(annex);
  return names;
}

void sweep_annex_temporaries(const fs::path& roster_path) {
  StandingNames standing(roster_path);
  sweep_annex_temporaries(roster_path, standing);
}

void sweep_annex_temporaries(const fs::path& roster_path, StandingNames& standing) {
  const auto names = annex_temp_names(roster_path);
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (!standing.may_stand(names[i])) continue;
    if (pexa_platform::remove_if_present(names[i])) standing.forget(names[i]);
  }
}

}  // namespace pexa_store
