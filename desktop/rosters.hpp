#pragma once
// The roster commands and what of the app the roster side reaches: its state registered at
// setup, the roster key from the keychain, the Job menu, the uploads board and the scan side's
// re-tag. What a download, a standings reading or a reopening does is the job library's
// (jobs/rosters.hpp); the page's forms of its records are here.
#include <functional>
#include <memory>
#include <optional>

#include "desktop/app.hpp"
#include "desktop/channel.hpp"
#include "desktop/dto.hpp"
#include "desktop/runtime.hpp"
#include "jobs/rosters.hpp"
#include "session/signin.hpp"
#include "store/caches/keychain.hpp"
#include "upload/queue/uploads.hpp"

namespace pexa_desktop::roster {

// A job's row and the signed-in account, a download's outcome and the mailbox pass's pieces, and
// the roster side's state and behaviour, from the job library.
using pexa_jobs::roster::account_folder;
using pexa_jobs::roster::RowOffer;
using pexa_jobs::roster::signed_in_account;
using pexa_session::account::AccountHandle;
using pexa_jobs::roster::DownloadStep;
using pexa_jobs::roster::Downloaded;
using pexa_jobs::roster::Journals;
using pexa_jobs::roster::kOutcomeModule;
using pexa_jobs::roster::MailboxNotOpened;
using pexa_jobs::roster::NotAsked;
using pexa_jobs::roster::RosterRefusal;

using pexa_jobs::roster::CodeReader;
using pexa_jobs::roster::code_prefix;
using pexa_jobs::roster::codes_held;
using pexa_jobs::roster::collect_rows;
using pexa_jobs::roster::download;
using pexa_jobs::roster::fetch_codes;
using pexa_jobs::roster::holding_of;
using pexa_jobs::roster::Holdings;
using pexa_jobs::roster::holds_names;
using pexa_jobs::roster::JobHolding;
using pexa_jobs::roster::JournalsLeg;
using pexa_jobs::roster::KnownCodes;
using pexa_jobs::roster::LastPass;
using pexa_jobs::roster::merge_pull_rows;
using pexa_jobs::roster::MergedCodes;
using pexa_jobs::roster::names_of;
using pexa_jobs::roster::open_sealed_roster;
using pexa_jobs::roster::OpenedRoster;
using pexa_jobs::roster::pull_subjects;
using pexa_jobs::roster::read_job_store;
using pexa_jobs::roster::Reopened;
using pexa_jobs::roster::Rosters;
using pexa_jobs::roster::seal_codes;
using pexa_jobs::roster::standings;
using pexa_jobs::roster::StoreEntry;
using pexa_jobs::roster::StoreReading;

using pexa_core::domain::Job;
using pexa_core::domain::JobId;
using pexa_session::signin::SigningIn;

struct ReopenedInfo {
  static constexpr std::string_view name = "Reopened", module = kOutcomeModule,
                                    doc = "What putting an ended job back on the list came to.";
  static constexpr std::array<EnumArm<Reopened>, 2> arms{{
      {Reopened::PutBack, "put-back", "The marker is gone and this is a job that can be shot again."},
      {Reopened::CouldNot, "could-not", "It stands: the job is still ended."},
  }};
};

// The Job menu's three items as the menu bar sets them from an offer; registered among the
// shared state by the menu bar when it exists.
struct JobMenu {
  std::function<void(const std::optional<RowOffer>&)> set;
};

// The page's forms of a job's holding and of a whole reading.
struct JobHoldingWire {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const JobHolding& h);
};
struct HoldingsWire {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Holdings& h);
};

// The job's reader, the key read from the keychain registered at setup. Blocking.
CodeReader job_code_reader(const App& app, const std::filesystem::path& rosters, const AccountHandle& account, JobId job);

// ---- What the commands reach ----

std::shared_ptr<Rosters> rosters_state(const App& app);
// The roster key from the keychain registered at setup: exactly 32 bytes, or the refusal.
pexa_store::keychain::Answer<pexa_core::crypto::SecretKey> read_roster_key(const App& app);
// Sets the Job menu from an offer, when the menu bar registered it.
void set_job_menu(const App& app, const std::optional<RowOffer>& offer);
// The job's records changed: the uploads board re-reads the job (nothing to tell yet).
void mark_job_changed(const App& app, JobId job);

// A fresh reading, then the selected row's offer to the Job menu.
Task<void> refresh_job_menu(const App& app);
// The Job menu's act entry: the selected row's offer to the page, where there is one.
void emit_act_on_selected_job(const App& app);

Task<Downloaded> download_roster(const Invoke& ctx, dto::JobKey job, Channel<DownloadStep> progress);
Task<Holdings> holdings(const Invoke& ctx);
Task<void> select_job(const Invoke& ctx, std::optional<dto::JobKey> job);
Task<Reopened> reopen_job(const Invoke& ctx, dto::JobKey job);

}  // namespace pexa_desktop::roster

namespace pexa_core::wire {
template <>
struct Wire<pexa_jobs::roster::JobHolding> : pexa_desktop::roster::JobHoldingWire {};
template <>
struct Wire<pexa_jobs::roster::Holdings> : pexa_desktop::roster::HoldingsWire {};
template <>
struct Wire<pexa_jobs::roster::Reopened> : StringEnumWire<pexa_jobs::roster::Reopened, pexa_desktop::roster::ReopenedInfo> {};
}  // namespace pexa_core::wire

namespace pexa_desktop::upload {

// The upload engine, made on first use over the "Scans" data folder.
std::shared_ptr<pexa_upload::engine::Uploads> uploads_state(const App& app);
// Marks a job's folder under the signed-in login changed, for the uploads board to read again.
void touch_board_job(const App& app, std::int64_t job);

}  // namespace pexa_desktop::upload
