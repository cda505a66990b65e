#pragma once
// Opening a job's peer store for a mailbox pass: the blocking step that takes the store's lock,
// reads the pull cursor and the peers' sidecars, puts right what a crash or a damaged file left,
// and hands the pass an opened `Pull` that holds the lock until it is dropped.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.hpp"
#include "jobs/roster_outcome.hpp"
#include "session/device.hpp"
#include "session/pull.hpp"

namespace pexa_jobs::roster {

// Why a job's mailbox was not opened for a pass, with the system's or the store's words, which
// never reach a screen.
struct PeersNotOpened {
  using Reason = MailboxNotOpened;
  Reason reason = Reason::CouldNotBeRead;
  std::string text;
  friend bool operator==(const PeersNotOpened&, const PeersNotOpened&) = default;
};

// "could-not-be-read", "already-being-read", "could-not-be-stored".
std::string_view not_opened_tag(MailboxNotOpened r);

// This machine's journal root: the "Journals" folder joined with the device key text. A job's own
// journal and its peer store lie in the root's folder named by the job id in decimal.
std::filesystem::path path_for_id(const std::filesystem::path& journals, const pexa_session::device::DeviceKeyBytes& key);

// Blocking. `journal_dir` is the job's directory under this machine's journal tree.
pexa_core::Result<pexa_session::pull::Pull, PeersNotOpened> peers_reading(const std::filesystem::path& journal_dir,
                                                                             std::int64_t job, std::int64_t studio,
                                                                             const std::string& own_device_id);

}  // namespace pexa_jobs::roster
