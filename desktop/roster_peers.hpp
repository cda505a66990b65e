#pragma once
// Opening a job's peer store for a mailbox pass: the blocking step that takes the store's lock,
// reads the pull cursor and the peers' sidecars, puts right what a crash or a damaged file left,
// and hands the pass an opened `Pull` that holds the lock until it is dropped.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.hpp"
#include "session/pull.hpp"

namespace pexa_desktop::roster {

// Why a job's mailbox was not opened for a pass. The text (the system's or the store's words)
// goes into the pass's record, never to a screen.
struct MailboxNotOpened {
  enum class Reason : std::uint8_t { CouldNotBeRead, AlreadyBeingRead, CouldNotBeStored };
  Reason reason = Reason::CouldNotBeRead;
  std::string text;
  friend bool operator==(const MailboxNotOpened&, const MailboxNotOpened&) = default;
};

// "could-not-be-read", "already-being-read", "could-not-be-stored".
std::string_view not_opened_tag(MailboxNotOpened::Reason r);

// Blocking. `journal_dir` is the job's directory under this machine's journal tree.
pexa_core::Result<pexa_session::pull::Pull, MailboxNotOpened> peers_reading(const std::filesystem::path& journal_dir,
                                                                             std::int64_t job, std::int64_t studio,
                                                                             const std::string& own_device_id);

}  // namespace pexa_desktop::roster
