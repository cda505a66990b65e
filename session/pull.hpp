#pragma once
// One pull pass over a job's relay mailbox: the in-memory state of the pass (`Pull`), the page
// applier that turns one relay reply into store actions and new cursors (`apply_page`), the merge
// step that carries those actions out on the job's peer store and then records the cursor
// (`merge_batches`), and the page loop itself (`run_pass`) with its report.
//
// Threading: a `Pull` is used by one thread at a time; it holds the job's peers lock from its
// opening until it is dropped, so no other pass (in this process or another) writes the same
// files meanwhile.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/crypto.hpp"
#include "session/relay.hpp"
#include "store/peers/peer_sidecar.hpp"
#include "store/peers/pull_state.hpp"

namespace pexa_session::pull {

using relay::RelayedBatch;
using relay::RelayError;

// ---- Single batches ----

enum class FirstRecord : std::uint8_t {
  Accepted,
  ForeignFraming,
  NotAStandaloneJournal,
  RecordsClaimAnotherDevice,
  AnotherJob,
};

// Whether a relayed batch reads as a stretch of the posting device's journal of this job.
FirstRecord check_first_record(const RelayedBatch& batch, std::string_view device_id, std::int64_t job_id);

// The SHA-256 of a batch's first record line after its header line (a copy of the header left
// out), by which a peer's journal is recognised when it is sent again from its start.
std::optional<pexa_core::crypto::Sha256> anchor_digest(std::string_view bytes);

// ---- The pass's state ----

struct PeerState {
  enum class Phase : std::uint8_t { Filing, StartedOver };
  Phase phase = Phase::Filing;
  // A started-over peer's rows, by batch index.
  std::map<std::uint64_t, RelayedBatch> collected;
  // The digests of the batches in the peer's current file, in index order.
  std::vector<std::string> filed;
  std::uint64_t first_index = 1;
  // Rows waiting behind a vacancy, by batch index.
  std::map<std::uint64_t, RelayedBatch> held;
  // The highest journal record position filed or seen again.
  std::uint64_t through = 0;
  std::optional<pexa_core::crypto::Sha256> anchor;
  bool frozen = false;

  std::uint64_t next_index() const;
};

// A peer whose file waits on a batch that has not arrived.
struct StrandedPeer {
  std::string device_id;
  std::uint64_t batch_index = 0;
  friend bool operator==(const StrandedPeer&, const StrandedPeer&) = default;
};

inline constexpr std::size_t kHeldIndexLimit = 256;
inline constexpr std::size_t kShedRowsCap = 1024;
inline constexpr std::size_t kRetiredEpochsKept = 8;

struct Pull {
  // The cursor and instant of the request in flight.
  std::optional<std::pair<std::uint64_t, std::int64_t>> in_flight;
  std::string own_device_id;
  std::deque<std::string> retired;
  std::optional<std::string> epoch;
  std::uint64_t durable_cursor = 0;
  std::int64_t job_id = 0;
  std::int64_t studio_id = 0;
  std::uint64_t request_cursor = 0;
  std::map<std::string, PeerState> peers;
  // Relay sequence → device: rows kept in memory.
  std::map<std::uint64_t, std::string> held_index;
  // Relay sequence → device: rows dropped because the held index was full.
  std::map<std::uint64_t, std::string> shed;
  // Relay sequence → (device, the row's last record position): rows seen, neither filed nor kept.
  std::map<std::uint64_t, std::pair<std::string, std::optional<std::uint64_t>>> waiting_index;
  bool done = false;
  // The job's journal directory (its "peers" folder holds the store).
  std::filesystem::path journal_dir;
  bool unwritable = false;
  bool resume_not_whole = false;
  // The store's lock, held for the pass.
  std::optional<pexa_store::PeersLock> lock;

  // The stranded peers, in device-id order.
  std::vector<StrandedPeer> waiting() const;
};

// ---- The page applier ----

struct StoreAction {
  enum class Kind : std::uint8_t { Append, StartOver, Freeze };
  Kind kind = Kind::Append;
  std::string device_id;
  // Append: the batches in index order, and the peer's first index.
  std::vector<RelayedBatch> batches;
  std::uint64_t first_index = 1;
  // Freeze: the refused row and the reason's text.
  std::optional<RelayedBatch> row;
  std::string reason;
};

struct PullTurn {
  std::vector<StoreAction> actions;
  std::uint32_t rows = 0;
  bool caught_up = false;
};

pexa_core::Result<PullTurn, RelayError> apply_page(Pull& pull, std::uint16_t status, std::string_view body);

// ---- The merge step ----

struct PageOutcome {
  enum class Kind : std::uint8_t { Applied, RelayRefused, CouldNotBeStored };
  Kind kind = Kind::Applied;
  bool caught_up = false;
  bool fruitless = false;
  std::optional<RelayError> error;
  std::vector<std::string> touched;
  std::uint32_t appended = 0;
  std::uint32_t frozen = 0;
  std::uint32_t rows = 0;
};

// What the merge step does to the store; the running program's is the peer store itself.
struct PeerStoreOps {
  std::function<pexa_store::StoreStatus(const StoreAction&, std::uint32_t& appended, std::uint32_t& frozen)> act;
  std::function<pexa_store::StoreStatus(const pexa_store::PullState&)> write_cursor;
};
PeerStoreOps peer_store_ops(const std::filesystem::path& journal_dir);

PageOutcome merge_batches(Pull& pull, std::uint16_t status, std::string_view body, const PeerStoreOps& ops);
PageOutcome merge_batches(Pull& pull, std::uint16_t status, std::string_view body);

// ---- The report ----

enum class PullRefusal : std::uint8_t { WorthAskingAgain, RefusedOutright, TheAppMustBeUpdated, CouldNotBeStored };
std::string_view refusal_tag(PullRefusal r);
PullRefusal refusal_of(const RelayError& e);

struct PullReport {
  std::uint32_t peers = 0;
  std::uint32_t appended = 0;
  std::uint32_t frozen = 0;
  std::uint32_t rows = 0;
  bool resume_was_whole = true;
  bool ended_at_the_page_ceiling = false;
  std::vector<StrandedPeer> stranded;
  std::optional<PullRefusal> refusal;
  friend bool operator==(const PullReport&, const PullReport&) = default;
};

inline constexpr std::uint32_t kMaxPages = 1024;
inline constexpr std::uint32_t kMaxFruitlessPages = 8;

// What the page loop needs of the world: the clock, the sender, and the merge step (which the
// running program runs on its blocking pool).
struct PassIo {
  std::function<std::int64_t()> now_ms;
  // None when no reply came.
  std::function<std::optional<transport::ServiceReply>(const transport::ServiceRequest&)> send;
  // None when the step itself failed.
  std::function<std::optional<PageOutcome>(Pull&, const transport::ServiceReply&)> merge;
};

// Who asks: the relay's address and label, and the device's id, key and signer.
struct Asker {
  relay::RelaySettings relay;
  std::string device_id;
  device::DeviceKeyBytes key{};
  const device::Signer* signer = nullptr;
};

// The page loop over an opened pull. Never fails: every fault ends in the report.
PullReport run_pages(Pull& pull, const Asker& asker, const PassIo& io);

}  // namespace pexa_session::pull
