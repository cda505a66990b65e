#include "session/pull.hpp"

#include <algorithm>
#include <limits>

#include "store/journal/journal_framing.hpp"
#include "store/peers/peer_append.hpp"
#include "store/peers/pull_state.hpp"

namespace pexa_session::pull {
namespace {

using pexa_core::err;
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();

std::uint32_t add32(std::uint32_t a, std::uint64_t b) {
  const std::uint64_t sum = static_cast<std::uint64_t>(a) + std::min<std::uint64_t>(b, kMax32);
  return sum > kMax32 ? kMax32 : static_cast<std::uint32_t>(sum);
}

std::uint64_t add64(std::uint64_t a, std::uint64_t b) { return b > kMax64 - a ? kMax64 : a + b; }

// The last journal record position a batch carries, when it says where it starts.
std::optional<std::uint64_t> last_position(const RelayedBatch& row) {
  if (!row.first_record) return std::nullopt;
  const auto lines = pexa_store::journal_body_lines(row.bytes);
  if (lines.empty()) return *row.first_record == 0 ? 0 : *row.first_record - 1;
  return add64(*row.first_record, lines.size() - 1);
}

std::string_view reason_text(FirstRecord r) {
  switch (r) {
    case FirstRecord::ForeignFraming: return "foreign_framing";
    case FirstRecord::NotAStandaloneJournal: return "not_a_standalone_journal";
    case FirstRecord::RecordsClaimAnotherDevice: return "records_claim_another_device";
    case FirstRecord::AnotherJob: return "another_job";
    case FirstRecord::Accepted: break;
  }
  return "";
}

template <class Map>
void erase_device(Map& m, const std::string& device) {
  std::erase_if(m, [&](const auto& entry) {
    if constexpr (std::is_same_v<std::decay_t<decltype(entry.second)>, std::string>) {
      return entry.second == device;
    } else {
      return entry.second.first == device;
    }
  });
}

// Applies one page's rows to the pull; the epoch has been settled.
class Applier {
 public:
  Applier(Pull& pull, PullTurn& turn) : pull_(pull), turn_(turn) {}

  void row(const RelayedBatch& row) {
    if (row.device_id == pull_.own_device_id) return;
    PeerState& peer = pull_.peers[row.device_id];
    if (peer.frozen) return;
    const FirstRecord check = check_first_record(row, row.device_id, pull_.job_id);
    if (check != FirstRecord::Accepted) {
      freeze(row.device_id, peer, row, std::string(reason_text(check)));
      return;
    }
    const auto anchor = anchor_digest(row.bytes);
    const bool same_journal = anchor && peer.anchor && *anchor == *peer.anchor;
    if (peer.phase == PeerState::Phase::Filing && same_journal && !peer.filed.empty() &&
        row.batch_index >= peer.next_index()) {
      turn_.actions.push_back(StoreAction{StoreAction::Kind::StartOver, row.device_id, {}, 1, std::nullopt, {}});
      peer.collected = std::move(peer.held);
      peer.held.clear();
      peer.phase = PeerState::Phase::StartedOver;
    }
    if (peer.phase == PeerState::Phase::StartedOver) {
      if (!same_journal) {
        collect(row.device_id, peer, row);
        return;
      }
      place_again(row.device_id, peer, row);
    }
    place(row.device_id, peer, row);
  }

  void freeze(const std::string& device, PeerState& peer, const RelayedBatch& row, std::string reason) {
    peer.frozen = true;
    peer.held.clear();
    peer.collected.clear();
    peer.phase = PeerState::Phase::Filing;
    erase_device(pull_.held_index, device);
    erase_device(pull_.shed, device);
    erase_device(pull_.waiting_index, device);
    turn_.actions.push_back(StoreAction{StoreAction::Kind::Freeze, device, {}, 1, row, std::move(reason)});
  }

 private:
  // Keeps a row in memory behind a vacancy, sheds it, or drops it, by the limits.
  bool keep(const std::string& device, std::map<std::uint64_t, RelayedBatch>& into, const RelayedBatch& row) {
    if (pull_.held_index.size() < kHeldIndexLimit) {
      into.emplace(row.batch_index, row);
      pull_.held_index[row.relay_seq] = device;
      return true;
    }
    if (pull_.shed.size() < kShedRowsCap) pull_.shed[row.relay_seq] = device;
    return false;
  }

  // A row at an index already taken by `seen`: a repeat is dropped, another digest freezes.
  bool repeat_or_conflict(const std::string& device, PeerState& peer, const RelayedBatch& row, std::string_view seen) {
    if (seen == row.batch_sha256) return true;
    freeze(device, peer, row, "conflicting_bytes");
    return false;
  }

  void collect(const std::string& device, PeerState& peer, const RelayedBatch& row) {
    if (auto it = peer.collected.find(row.batch_index); it != peer.collected.end()) {
      repeat_or_conflict(device, peer, row, it->second.batch_sha256);
      return;
    }
    if (row.batch_index == 1 && peer.first_index > 1) {
      freeze(device, peer, row, "conflicting_bytes");
      return;
    }
    keep(device, peer.collected, row);
  }

  void place_again(const std::string& device, PeerState& peer, const RelayedBatch& row) {
    const std::uint64_t start = std::max<std::uint64_t>(row.batch_index, 1);
    peer.phase = PeerState::Phase::Filing;
    peer.filed.clear();
    peer.first_index = start;
    peer.through = 0;
    peer.held.clear();
    for (auto& [index, kept] : peer.collected) {
      if (index > start) {
        peer.held.emplace(index, std::move(kept));
      } else {
        pull_.held_index.erase(kept.relay_seq);
        pull_.waiting_index[kept.relay_seq] = {device, last_position(kept)};
      }
    }
    peer.collected.clear();
  }

  void let_go(const RelayedBatch& row) {
    pull_.held_index.erase(row.relay_seq);
    pull_.shed.erase(row.relay_seq);
  }

  void raise_through(PeerState& peer, const RelayedBatch& row) {
    if (auto last = last_position(row)) peer.through = std::max(peer.through, *last);
  }

  void file(const std::string& device, PeerState& peer, const RelayedBatch& row) {
    StoreAction append{StoreAction::Kind::Append, device, {}, peer.first_index, std::nullopt, {}};
    if (peer.filed.empty() && !peer.anchor) peer.anchor = anchor_digest(row.bytes);
    auto take = [&](RelayedBatch b) {
      peer.filed.push_back(b.batch_sha256);
      let_go(b);
      raise_through(peer, b);
      append.batches.push_back(std::move(b));
    };
    take(row);
    for (auto it = peer.held.find(peer.next_index()); it != peer.held.end(); it = peer.held.find(peer.next_index())) {
      RelayedBatch next = std::move(it->second);
      peer.held.erase(it);
      take(std::move(next));
    }
    turn_.actions.push_back(std::move(append));
  }

  void place(const std::string& device, PeerState& peer, const RelayedBatch& row) {
    const std::uint64_t i = row.batch_index;
    const std::uint64_t n = peer.next_index();
    if (i == 0) {
      freeze(device, peer, row, "before_first_index");
    } else if (i < peer.first_index) {
      pull_.waiting_index[row.relay_seq] = {device, last_position(row)};
    } else if (i < n) {
      if (repeat_or_conflict(device, peer, row, peer.filed[i - peer.first_index])) {
        let_go(row);
        raise_through(peer, row);
      }
    } else if (i == n) {
      file(device, peer, row);
    } else if (auto it = peer.held.find(i); it != peer.held.end()) {
      repeat_or_conflict(device, peer, row, it->second.batch_sha256);
    } else if (row.first_record == std::uint64_t{1} && peer.filed.empty() && peer.first_index == 1 &&
               row.device_id == row.device_key) {
      // The peer's journal begins here: rows held below it are let go.
      for (auto it = peer.held.begin(); it != peer.held.end() && it->first < i;) {
        pull_.held_index.erase(it->second.relay_seq);
        pull_.waiting_index[it->second.relay_seq] = {device, last_position(it->second)};
        it = peer.held.erase(it);
      }
      peer.first_index = i;
      file(device, peer, row);
    } else {
      keep(device, peer.held, row);
    }
  }

  Pull& pull_;
  PullTurn& turn_;
};

std::optional<std::uint64_t> smallest_key(const Pull& p) {
  std::optional<std::uint64_t> out;
  auto see = [&](const auto& m) {
    if (!m.empty() && (!out || m.begin()->first < *out)) out = m.begin()->first;
  };
  see(p.held_index);
  see(p.shed);
  see(p.waiting_index);
  return out;
}

}  // namespace

// ---- Single batches ----

FirstRecord check_first_record(const RelayedBatch& batch, std::string_view device_id, std::int64_t job_id) {
  const auto parsed = pexa_store::parse_journal(batch.bytes);
  if (parsed.first_line && !pexa_store::is_readable_framing(parsed.first_line->format, parsed.first_line->version)) {
    return FirstRecord::ForeignFraming;
  }
  if (parsed.damage || parsed.records.empty() || !parsed.header) return FirstRecord::NotAStandaloneJournal;
  if (parsed.header->device_id != device_id) return FirstRecord::RecordsClaimAnotherDevice;
  if (parsed.header->job_id != job_id) return FirstRecord::AnotherJob;
  for (const auto& issue : parsed.issues) {
    if (issue.is<pexa_store::JournalIssue::OtherStudio>()) continue;
    if (issue.is<pexa_store::JournalIssue::OtherFormat>() || issue.is<pexa_store::JournalIssue::OtherVersion>()) {
      return FirstRecord::ForeignFraming;
    }
    if (issue.is<pexa_store::JournalIssue::MissingHeader>()) return FirstRecord::NotAStandaloneJournal;
    if (issue.is<pexa_store::JournalIssue::ForeignLine>()) return FirstRecord::RecordsClaimAnotherDevice;
  }
  for (std::size_t k = 1; k < parsed.records.size(); ++k) {
    const auto* header = std::get_if<pexa_store::Header>(&parsed.records[k].arm);
    if (!header) continue;
    if (header->device_id != device_id) return FirstRecord::RecordsClaimAnotherDevice;
    if (header->job_id == job_id) return FirstRecord::NotAStandaloneJournal;
    return FirstRecord::AnotherJob;
  }
  return FirstRecord::Accepted;
}

std::optional<pexa_core::crypto::Sha256> anchor_digest(std::string_view bytes) {
  const auto lines = pexa_store::journal_body_lines(bytes);
  if (lines.empty()) return std::nullopt;
  return pexa_core::crypto::sha256(
      bytes.substr(static_cast<std::size_t>(lines.front().offset), static_cast<std::size_t>(lines.front().length)));
}

std::uint64_t PeerState::next_index() const { return add64(first_index, filed.size()); }

std::vector<StrandedPeer> Pull::waiting() const {
  std::vector<StrandedPeer> out;
  for (const auto& [device, peer] : peers) {
    if (peer.phase == PeerState::Phase::StartedOver) {
      if (!peer.collected.empty()) out.push_back({device, peer.collected.begin()->first});
      continue;
    }
    const bool in_waiting = std::any_of(waiting_index.begin(), waiting_index.end(),
                                        [&](const auto& e) { return e.second.first == device; });
    if (!peer.held.empty() || in_waiting) out.push_back({device, peer.next_index()});
  }
  return out;
}

// ---- The page applier ----

pexa_core::Result<PullTurn, RelayError> apply_page(Pull& pull, std::uint16_t status, std::string_view body) {
  pull.in_flight.reset();
  auto page = relay::parse_page_reply(status, body);
  if (!page) return err(std::move(page).error());
  PullTurn turn;
  turn.rows = add32(0, page->batches.size());
  const std::uint64_t asked = pull.request_cursor;

  if (pull.epoch != page->mailbox_epoch) {
    if (std::find(pull.retired.begin(), pull.retired.end(), page->mailbox_epoch) != pull.retired.end()) {
      pull.done = true;
      turn.caught_up = true;
      return turn;
    }
    if (pull.epoch) pull.retired.push_back(*pull.epoch);
    while (pull.retired.size() > kRetiredEpochsKept) pull.retired.pop_front();
    pull.epoch = page->mailbox_epoch;
    pull.durable_cursor = 0;
    pull.request_cursor = 0;
    pull.held_index.clear();
    pull.shed.clear();
    pull.waiting_index.clear();
    pull.done = false;
    for (auto& [device, peer] : pull.peers) {
      // A frozen file stays set aside; a peer with nothing filed simply starts afresh.
      if (peer.frozen) continue;
      peer.held.clear();
      peer.collected.clear();
      if (peer.filed.empty() && !peer.anchor) {
        peer = PeerState{};
        continue;
      }
      peer.phase = PeerState::Phase::StartedOver;
      turn.actions.push_back(StoreAction{StoreAction::Kind::StartOver, device, {}, 1, std::nullopt, {}});
    }
    return turn;
  }

  Applier applier(pull, turn);
  for (const auto& row : page->batches) applier.row(row);

  turn.caught_up = page->batches.empty() || page->next_after <= asked || pull.shed.size() >= kShedRowsCap;
  pull.request_cursor = page->next_after;
  pull.done = turn.caught_up;
  std::erase_if(pull.waiting_index, [&](const auto& e) {
    const auto& [device, last] = e.second;
    const auto peer = pull.peers.find(device);
    return last && peer != pull.peers.end() && peer->second.through >= *last;
  });
  if (auto smallest = smallest_key(pull)) {
    pull.durable_cursor = std::min(page->next_after, *smallest == 0 ? 0 : *smallest - 1);
  } else {
    pull.durable_cursor = page->next_after;
  }
  return turn;
}

// ---- The merge step ----

PeerStoreOps peer_store_ops(const std::filesystem::path& journal_dir) {
  PeerStoreOps ops;
  ops.act = [journal_dir](const StoreAction& a, std::uint32_t& appended,
                          std::uint32_t& frozen) -> pexa_store::StoreStatus {
    switch (a.kind) {
      case StoreAction::Kind::Append: {
        std::vector<pexa_store::RelayedBatch> records;
        records.reserve(a.batches.size());
        for (const auto& b : a.batches) records.push_back({b.bytes, b.batch_sha256});
        const std::uint64_t first = a.batches.front().batch_index;
        const std::uint64_t count = first > a.first_index ? first - a.first_index : 0;
        auto filed = pexa_store::append_peer_batch(journal_dir, a.device_id, a.batches.front().device_key,
                                                   a.first_index, count, records);
        if (!filed) return err(std::move(filed).error());
        switch (*filed) {
          case pexa_store::PeerAppendOutcome::AppendedToFile:
          case pexa_store::PeerAppendOutcome::AppendedToReread:
          case pexa_store::PeerAppendOutcome::RereadTookOver:
            appended = add32(appended, a.batches.size());
            break;
          case pexa_store::PeerAppendOutcome::RereadDiverged:
            frozen = add32(frozen, 1);
            break;
          case pexa_store::PeerAppendOutcome::RereadAlreadyDiverged:
            break;
        }
        return pexa_core::Unit{};
      }
      case StoreAction::Kind::StartOver:
        return pexa_store::start_peer_reread(journal_dir, a.device_id);
      case StoreAction::Kind::Freeze: {
        auto done = pexa_store::freeze_peer(journal_dir, a.device_id, a.row->device_key,
                                            pexa_store::PeerFreezeFile{a.reason, a.row->batch_index, a.row->batch_sha256});
        if (done) frozen = add32(frozen, 1);
        return done;
      }
    }
    return pexa_core::Unit{};
  };
  ops.write_cursor = [journal_dir](const pexa_store::PullState& s) { return pexa_store::write_pull_state(journal_dir, s); };
  return ops;
}

PageOutcome merge_batches(Pull& pull, std::uint16_t status, std::string_view body) {
  return merge_batches(pull, status, body, peer_store_ops(pull.journal_dir));
}

PageOutcome merge_batches(Pull& pull, std::uint16_t status, std::string_view body, const PeerStoreOps& ops) {
  PageOutcome out;
  if (pull.unwritable) {
    out.kind = PageOutcome::Kind::CouldNotBeStored;
    return out;
  }
  const auto epoch_before = pull.epoch;
  auto turn = apply_page(pull, status, body);
  if (!turn) {
    out.kind = PageOutcome::Kind::RelayRefused;
    out.error = std::move(turn).error();
    return out;
  }
  out.rows = turn->rows;
  out.caught_up = turn->caught_up;
  out.fruitless = turn->rows == 0 || pull.epoch != epoch_before;
  for (const auto& action : turn->actions) {
    if (!ops.act(action, out.appended, out.frozen)) {
      pull.unwritable = true;
      out.kind = PageOutcome::Kind::CouldNotBeStored;
      return out;
    }
    if (action.kind != StoreAction::Kind::StartOver) out.touched.push_back(action.device_id);
  }
  pexa_store::PullState state{pull.epoch, pull.durable_cursor, {pull.retired.begin(), pull.retired.end()}};
  if (!ops.write_cursor(state)) {
    pull.unwritable = true;
    out.kind = PageOutcome::Kind::CouldNotBeStored;
    return out;
  }
  return out;
}

// ---- The report and the page loop ----

std::string_view refusal_tag(PullRefusal r) {
  switch (r) {
    case PullRefusal::WorthAskingAgain: return "worth-asking-again";
    case PullRefusal::RefusedOutright: return "refused-outright";
    case PullRefusal::TheAppMustBeUpdated: return "the-app-must-be-updated";
    case PullRefusal::CouldNotBeStored: return "could-not-be-stored";
  }
  return "";
}

PullRefusal refusal_of(const RelayError& e) {
  if (e.update_required()) return PullRefusal::TheAppMustBeUpdated;
  if (e.worth_sending_again()) return PullRefusal::WorthAskingAgain;
  return PullRefusal::RefusedOutright;
}

PullReport run_pages(Pull& pull, const Asker& asker, const PassIo& io) {
  PullReport report;
  report.resume_was_whole = !pull.resume_not_whole;
  std::vector<std::string> touched;
  std::uint32_t pages = 0;
  std::uint32_t fruitless_run = 0;
  for (;;) {
    if (pages >= kMaxPages) {
      report.ended_at_the_page_ceiling = true;
      break;
    }
    ++pages;
    bool retried = false;
    std::int64_t sent_at = io.now_ms();
    std::optional<PageOutcome> outcome;
    for (;;) {
      if (pull.unwritable || pull.done) break;
      pull.in_flight = std::make_pair(pull.request_cursor, sent_at);
      const std::string text = relay::mailbox_signing_string(asker.relay.mailbox_label, pull.studio_id, pull.job_id,
                                                             asker.device_id, pull.request_cursor, sent_at);
      const auto signature = asker.signer->sign(text);
      RelayError no_reply{RelayError::Kind::NoReply, std::nullopt, 0, {}};
      std::optional<transport::ServiceReply> reply;
      if (signature) {
        reply = io.send(relay::mailbox_request(asker.relay.base, pull.studio_id, pull.job_id, asker.device_id,
                                               asker.key, pull.request_cursor, sent_at, *signature));
      }
      if (!reply) {
        outcome = PageOutcome{PageOutcome::Kind::RelayRefused, false, false, no_reply, {}, 0, 0, 0};
      } else {
        outcome = io.merge(pull, *reply);
        if (!outcome) {
          outcome = PageOutcome{};
          outcome->kind = PageOutcome::Kind::CouldNotBeStored;
        }
        touched.insert(touched.end(), outcome->touched.begin(), outcome->touched.end());
        report.appended = add32(report.appended, outcome->appended);
        report.frozen = add32(report.frozen, outcome->frozen);
        report.rows = add32(report.rows, outcome->rows);
        report.stranded = pull.waiting();
      }
      if (outcome->kind == PageOutcome::Kind::RelayRefused && outcome->error->kind == RelayError::Kind::ClockSkew &&
          !retried) {
        retried = true;
        sent_at = outcome->error->now_ms;
        outcome.reset();
        continue;
      }
      break;
    }
    if (!outcome) break;  // unwritable or done before sending
    if (outcome->kind == PageOutcome::Kind::RelayRefused) {
      report.refusal = refusal_of(*outcome->error);
      break;
    }
    if (outcome->kind == PageOutcome::Kind::CouldNotBeStored) {
      report.refusal = PullRefusal::CouldNotBeStored;
      break;
    }
    if (outcome->caught_up) break;
    if (outcome->fruitless) {
      fruitless_run = fruitless_run == kMax32 ? kMax32 : fruitless_run + 1;
      if (fruitless_run >= kMaxFruitlessPages) {
        report.ended_at_the_page_ceiling = true;
        break;
      }
    } else {
      fruitless_run = 0;
    }
  }
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  report.peers = add32(0, touched.size());
  return report;
}

}  // namespace pexa_session::pull
