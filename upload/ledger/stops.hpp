#pragma once
// The upload engine's stops, as its reads and runs meet them, and the halt slot of a run record,
// which keeps the gravest stop it was given. None of these reaches the disk: the ledger keeps a
// `StopCause` of its own (store/ledger/upload_lines.hpp).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/arms.hpp"
#include "provider/wire.hpp"

namespace pexa_upload::engine {

// One job's stop.
struct JobStop : pexa_core::arms::Access<JobStop> {
  struct NotKept { friend bool operator==(const NotKept&, const NotKept&) = default; };
  struct NotThisJob { friend bool operator==(const NotThisJob&, const NotThisJob&) = default; };
  struct LedgerUnreadable {
    std::string why;  // what the ledger's read said
    friend bool operator==(const LedgerUnreadable&, const LedgerUnreadable&) = default;
  };
  struct LedgerNotKept {
    std::string why;  // what the file system said
    friend bool operator==(const LedgerNotKept&, const LedgerNotKept&) = default;
  };
  struct NoRoom {
    std::uint64_t needed = 0;  // bytes left to send
    std::uint64_t free = 0;    // bytes the account has free
    friend bool operator==(const NoRoom&, const NoRoom&) = default;
  };
  struct JobNotFound { friend bool operator==(const JobNotFound&, const JobNotFound&) = default; };
  struct AlbumNotFound { friend bool operator==(const AlbumNotFound&, const AlbumNotFound&) = default; };
  struct IntoAlbumForEveryone {
    std::vector<std::string> albums;
    friend bool operator==(const IntoAlbumForEveryone&, const IntoAlbumForEveryone&) = default;
  };
  struct AlbumNotMade {
    pexa_provider::ProviderError error;
    friend bool operator==(const AlbumNotMade&, const AlbumNotMade&) = default;
  };
  struct AlbumWillNotList {
    std::int64_t album = 0;
    friend bool operator==(const AlbumWillNotList&, const AlbumWillNotList&) = default;
  };
  struct PasswordsChanged {
    std::int64_t password = 0;
    friend bool operator==(const PasswordsChanged&, const PasswordsChanged&) = default;
  };
  struct Refused {
    pexa_provider::ProviderError error;
    friend bool operator==(const Refused&, const Refused&) = default;
  };
  struct Faulted {
    std::uint16_t status = 0;
    friend bool operator==(const Faulted&, const Faulted&) = default;
  };
  // The stops that are no stop: never kept in the ledger, no remedy.
  struct Discarded { friend bool operator==(const Discarded&, const Discarded&) = default; };
  struct PressSuperseded { friend bool operator==(const PressSuperseded&, const PressSuperseded&) = default; };
  struct UploadEnded { friend bool operator==(const UploadEnded&, const UploadEnded&) = default; };
  using Arm = std::variant<NotKept, NotThisJob, LedgerUnreadable, LedgerNotKept, NoRoom, JobNotFound, AlbumNotFound,
                           IntoAlbumForEveryone, AlbumNotMade, AlbumWillNotList, PasswordsChanged, Refused, Faulted,
                           Discarded, PressSuperseded, UploadEnded>;
  Arm arm;
  JobStop() = default;
  template <pexa_core::arms::ArmValue<JobStop, Arm> A>
  JobStop(A&& a) : arm(std::forward<A>(a)) {}
  friend bool operator==(const JobStop&, const JobStop&) = default;
};

// Why a running queue waits.
struct Pause : pexa_core::arms::Access<Pause> {
  struct SignedOut { friend bool operator==(const SignedOut&, const SignedOut&) = default; };
  struct Renewing { friend bool operator==(const Renewing&, const Renewing&) = default; };
  struct Installing { friend bool operator==(const Installing&, const Installing&) = default; };
  struct AskedToWait {
    std::uint64_t seconds = 0;
    friend bool operator==(const AskedToWait&, const AskedToWait&) = default;
  };
  struct NotListed { friend bool operator==(const NotListed&, const NotListed&) = default; };
  using Arm = std::variant<SignedOut, Renewing, Installing, AskedToWait, NotListed>;
  Arm arm;
  Pause() = default;
  template <pexa_core::arms::ArmValue<Pause, Arm> A>
  Pause(A&& a) : arm(std::forward<A>(a)) {}
  friend bool operator==(const Pause&, const Pause&) = default;
};

// A stop of the login's whole queue.
struct QueueStop : pexa_core::arms::Access<QueueStop> {
  struct LoginRefused { friend bool operator==(const LoginRefused&, const LoginRefused&) = default; };
  struct Unreachable { friend bool operator==(const Unreachable&, const Unreachable&) = default; };
  struct NotKept {
    std::string why;  // what the file system said
    friend bool operator==(const NotKept&, const NotKept&) = default;
  };
  using Arm = std::variant<LoginRefused, Unreachable, NotKept>;
  Arm arm;
  QueueStop() = default;
  template <pexa_core::arms::ArmValue<QueueStop, Arm> A>
  QueueStop(A&& a) : arm(std::forward<A>(a)) {}
  friend bool operator==(const QueueStop&, const QueueStop&) = default;
};

// A stop as the halt slot holds it.
struct Halt : pexa_core::arms::Access<Halt> {
  struct AlbumMissing { friend bool operator==(const AlbumMissing&, const AlbumMissing&) = default; };
  struct PasswordChanged {
    std::uint64_t password = 0;
    friend bool operator==(const PasswordChanged&, const PasswordChanged&) = default;
  };
  struct StopAsked { friend bool operator==(const StopAsked&, const StopAsked&) = default; };
  using Arm = std::variant<JobStop, QueueStop, Pause, AlbumMissing, PasswordChanged, StopAsked>;
  Arm arm;
  template <pexa_core::arms::ArmValue<Halt, Arm> A>
  Halt(A&& a) : arm(std::forward<A>(a)) {}
  friend bool operator==(const Halt&, const Halt&) = default;
};

// Which of two stops the halt slot keeps: the higher rank. A stop asked for 5, the queue's own 4,
// a pause 3, every job stop 2, a missing album 1, a changed password 0.
std::uint8_t rank(const Halt& halt);

// A lock around the gravest stop met so far. It only ever fills, or takes a stop of strictly
// higher rank; of two of equal rank the first stays.
class HaltSlot {
 public:
  void record(Halt halt);
  std::optional<Halt> copy() const;
  // Empties the slot: a run's next round starts without the stop of the one before.
  void clear();

 private:
  mutable std::mutex lock_;
  std::optional<Halt> held_;
};

}  // namespace pexa_upload::engine
