#pragma once
// What the uploads board remembers between readings, so that a reading reads no ledger:
// - `Board`: for the login it is drawn for, one ledger reading per job (with the generation of
//   the pass that stored it) and the people's names of each job's press;
// - `Logins`: how other logins were typed at their sign-in, read from the accounts index once;
// - `Elsewhere`: the readings of another login's waiting queue, read again only when its queue
//   or one of its ledgers changed.
//
// A pass that stores readings takes its generation before it reads anything, and a held reading
// is replaced only by a pass whose generation is at least as large: a pass that began later wins
// whichever finishes first. A store made for a login the Board has since left stores nothing.
//
// Threading: any thread. Each object keeps one lock, held only for work in memory, except the
// Elsewhere lock, held while another login's ledgers are read, and the Logins lock, held across
// the read of the accounts index (both on the blocking pool). No code holds two of them at once.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "upload/board/board_rows.hpp"
#include "upload/ledger/queue_file.hpp"
#include "upload/queue/uploads.hpp"

namespace pexa_upload::board {

// A folder name read as a job id: decimal, an optional leading "+" or "-", nothing else.
std::optional<engine::JobKey> job_key_of(std::string_view name);

class Board {
 public:
  // Whether the job's people's names are still on this machine, for a login folder name.
  using HoldsNames = std::function<bool(const std::string& login, engine::JobKey job)>;
  explicit Board(HoldsNames holds = {}) : holds_(std::move(holds)) {}

  std::optional<std::string> login() const;

  // The reload: points the Board at `login` and reads every job of its folder. Blocking.
  void reload(pexa_upload::engine::Uploads& uploads, const std::string& login);
  // The watcher's re-read of the changed job folders under the Board's login. Blocking.
  void put_rows(pexa_upload::engine::Uploads& uploads, const std::set<std::filesystem::path>& dirs);

  // The two halves of a store, for passes that read elsewhere: the generation, taken before any
  // read, and the store itself (nothing when the Board's login is no longer `login`). Each
  // reading is the job's, or nothing to show.
  std::uint64_t next_generation() { return generation_.fetch_add(1) + 1; }
  void store(const std::string& login, std::uint64_t generation, const std::map<engine::JobKey, RowReading>& readings);

  // The held readings of the login's jobs, shared, not copied (the lock is held only while their
  // handles are taken).
  SharedReadings rows_for(const std::string& login) const;
  std::map<engine::JobKey, Names> names_for(const std::string& login) const;
  struct Wanted {
    engine::JobKey job = 0;
    std::uint32_t press = 0;
    std::set<std::int64_t> people;
    friend bool operator==(const Wanted&, const Wanted&) = default;
  };
  std::vector<Wanted> names_wanted(const std::string& login) const;
  void put_names(const std::string& login, engine::JobKey job, std::uint32_t press, Names names);

  // The jobs of the login's rows that a reading named by their ids, the job list not holding them
  // then; and whether the job list holds one of them now (they are forgotten when it does).
  void note_unlisted(const std::string& login, std::set<engine::JobKey> jobs);
  bool listed_now(const std::function<bool(engine::JobKey)>& listed);

 private:
  RowReading read_job(pexa_upload::engine::Uploads& uploads, const std::string& login, engine::JobKey job,
                      const std::filesystem::path& dir) const;
  void prune_names();  // with the lock held

  struct Held {
    std::uint64_t generation = 0;
    std::shared_ptr<const RowReading> reading;  // never null; nothing to show: absent
  };
  struct NamesHeld {
    std::uint32_t press = 0;
    Names names;
  };

  HoldsNames holds_;
  std::atomic<std::uint64_t> generation_{0};
  mutable std::mutex lock_;
  std::optional<std::string> login_;
  std::map<engine::JobKey, Held> rows_;
  std::map<engine::JobKey, NamesHeld> names_;
  std::set<engine::JobKey> unlisted_;  // for `login_`
};

class Logins {
 public:
  // The login's label from the cache, or looked up once by `lookup` (none where the accounts
  // index does not name it or will not read) and kept until `reset`. Blocking.
  std::optional<std::string> label(const std::string& login,
                                   const std::function<std::optional<std::string>(const std::string&)>& lookup);
  void reset();

 private:
  std::mutex lock_;
  std::map<std::string, std::optional<std::string>> labels_;
};

class Elsewhere {
 public:
  // The readings of the login's queued jobs, from the cache when it holds this login with these
  // jobs in this order, else read from disk and kept. Blocking.
  std::map<engine::JobKey, RowReading> read(pexa_upload::engine::Uploads& uploads, const std::string& login,
                                            const std::vector<engine::JobKey>& queued);
  void forget();
  // Drops the cache when a changed folder lies directly in the cached login's folder.
  void note_changed(const std::filesystem::path& scans_folder, const std::set<std::filesystem::path>& dirs);

 private:
  std::mutex lock_;
  struct Slot {
    std::string login;
    std::vector<engine::JobKey> jobs;
    std::map<engine::JobKey, RowReading> readings;
  };
  std::optional<Slot> slot_;
};

// The other login's waiting queue: its folder name, its queued jobs in running order, and the
// readings of their ledgers (none read while nobody is signed in).
struct ElsewhereReading {
  std::string login;
  std::vector<engine::JobKey> jobs;
  std::map<engine::JobKey, RowReading> readings;
};
std::optional<ElsewhereReading> read_elsewhere_blocking(pexa_upload::engine::Uploads& uploads, Elsewhere& elsewhere,
                                                        const std::optional<std::string>& signed_in);

// Another login's waiting queue as the reply shows it, its label through `Logins`.
ElsewhereShown elsewhere_shown(const ElsewhereReading& reading, std::optional<std::string> label,
                               const std::map<engine::JobKey, std::string>& job_names);

}  // namespace pexa_upload::board
