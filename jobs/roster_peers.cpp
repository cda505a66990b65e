#include "jobs/roster_peers.hpp"

#include <algorithm>
#include <system_error>

#include "platform/file.hpp"
#include "session/relay.hpp"
#include "store/peers/peer_open.hpp"
#include "store/peers/pull_state.hpp"

namespace pexa_jobs::roster {
namespace {

using pexa_core::err;
using pexa_session::pull::PeerState;
using pexa_session::pull::Pull;
using Reason = MailboxNotOpened;

PeersNotOpened not_opened(Reason r, std::string text) { return PeersNotOpened{r, std::move(text)}; }

// A peer as the store holds it: a frozen file (or a diverged re-read) stays set aside; a re-read
// under way is what the pass appends to. The record position it has reached is its file's, so
// rows a restart reads again below it no longer hold the cursor back.
PeerState peer_of(const pexa_store::OpenedPeer& opened) {
  const auto& s = opened.sidecar;
  PeerState peer;
  peer.anchor = opened.anchor;
  if (s.frozen || (s.successor && s.successor->diverged_at)) {
    peer.frozen = true;
    return peer;
  }
  if (s.successor) {
    if (!s.successor->first_index) {
      peer.phase = PeerState::Phase::StartedOver;
      peer.first_index = s.first_index.value_or(1);
      return peer;
    }
    peer.first_index = *s.successor->first_index;
    for (const auto& b : s.successor->batches) peer.filed.push_back(b.sha256);
    peer.through = opened.through;
    return peer;
  }
  peer.first_index = s.first_index.value_or(1);
  for (const auto& b : s.batches) peer.filed.push_back(b.sha256);
  peer.through = opened.through;
  return peer;
}

}  // namespace

std::string_view not_opened_tag(MailboxNotOpened r) { return Wire<MailboxNotOpened>::tag(r); }

std::filesystem::path path_for_id(const std::filesystem::path& journals, const pexa_session::device::DeviceKeyBytes& key) {
  return journals / pexa_session::device::key_text(key);
}

pexa_core::Result<Pull, PeersNotOpened> peers_reading(const std::filesystem::path& journal_dir, std::int64_t job,
                                                        std::int64_t studio, const std::string& own_device_id) {
  if (auto made = pexa_platform::make_folders(pexa_store::peers_dir_of(journal_dir)); !made)
    return err(not_opened(Reason::CouldNotBeRead, made.error().message()));

  auto lock = pexa_store::lock_peers_dir(journal_dir);
  if (!lock) return err(not_opened(Reason::CouldNotBeRead, pexa_store::journal_fault_text(lock.error())));
  if (!lock->has_value()) return err(not_opened(Reason::AlreadyBeingRead, {}));

  Pull pull;
  pull.own_device_id = own_device_id;
  pull.job_id = job;
  pull.studio_id = studio;
  pull.journal_dir = journal_dir;
  pull.lock = std::move(**lock);

  const auto stored = pexa_store::read_pull_state(journal_dir);
  std::optional<pexa_store::PullState> cursor;
  if (stored.outcome == pexa_store::PullStateRead::Outcome::Stored) {
    const auto& s = stored.state;
    const bool shaped = (!s.epoch || pexa_session::relay::is_mailbox_epoch(*s.epoch)) &&
                        std::all_of(s.retired.begin(), s.retired.end(),
                                    [](const std::string& e) { return pexa_session::relay::is_mailbox_epoch(e); });
    if (shaped) {
      cursor = s;
    } else {
      pull.resume_not_whole = true;
    }
  } else if (stored.outcome == pexa_store::PullStateRead::Outcome::Unreadable) {
    pull.resume_not_whole = true;
  }

  // A peer file out of step with its sidecar is cut back to what the sidecar vouches; the
  // mailbox is then read again from its start, and what is filed already answers as repeats.
  auto out_of_step = pexa_store::peers_out_of_step(journal_dir);
  if (!out_of_step) return err(not_opened(Reason::CouldNotBeRead, pexa_store::journal_fault_text(out_of_step.error())));
  if (*out_of_step) {
    pull.resume_not_whole = true;
    if (cursor && cursor->after != 0) {
      cursor->after = 0;
      if (auto w = pexa_store::write_pull_state(journal_dir, *cursor); !w) {
        return err(not_opened(Reason::CouldNotBeStored, pexa_store::journal_fault_text(w.error())));
      }
    }
  }

  auto peers = pexa_store::read_peer_files(journal_dir);
  if (!peers) return err(not_opened(Reason::CouldNotBeRead, pexa_store::journal_fault_text(peers.error())));
  for (const auto& opened : peers->peers) {
    if (opened.reconciled) pull.resume_not_whole = true;
    pull.peers[opened.sidecar.device_id] = peer_of(opened);
  }

  if (cursor) {
    pull.epoch = cursor->epoch;
    pull.durable_cursor = cursor->after;
    pull.request_cursor = cursor->after;
    pull.retired.assign(cursor->retired.begin(), cursor->retired.end());
    while (pull.retired.size() > pexa_session::pull::kRetiredEpochsKept) pull.retired.pop_front();
  }
  return pull;
}

}  // namespace pexa_jobs::roster
