#pragma once
// The open names as one read of disk leaves them: one account's one job's sealed roster, the
// walk-ups this machine knows of and, beside them, the job's journals tallied into taps and
// standing flags. Blocking; holds nothing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "scan/names/view.hpp"
#include "session/directory.hpp"
#include "store/caches/sealed.hpp"

namespace pexa_scan::names {

// Where one job's journals are read on this machine: its folder and this machine's device id.
struct JournalsPlace {
  std::filesystem::path dir;
  std::string device_id;
};

// Reads the job's roster cache and, beside it, the job's journals, and tallies them. Blocking.
// `directory`: the held member directory, which names the operator and the studio's members.
pexa_core::Result<Opened, SubjectsRefusal> read_job_tally(const std::filesystem::path& roster_path,
                                                          const std::string& account,
                                                          const pexa_store::RosterKey& key, std::int64_t job,
                                                          const std::optional<JournalsPlace>& journals,
                                                          const std::optional<pexa_session::directory::MemberDirectory>& directory);

// The operator the directory names for this machine: its person with the display name of their
// member entry in the studio under "gotphoto" first, else in any.
std::optional<OperatorIdentity> operator_for(const pexa_session::directory::MemberDirectory& directory,
                                             std::optional<std::int64_t> studio);
// The members of the studio under "gotphoto", valid until the directory expires.
std::optional<MemberNames> members_for(const pexa_session::directory::MemberDirectory& directory,
                                       std::optional<std::int64_t> studio);

}  // namespace pexa_scan::names
