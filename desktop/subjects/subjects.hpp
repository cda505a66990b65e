#pragma once
// The open names: one account's one job's names, read once per screen from the sealed roster and
// the journals beside it, and answered from memory until the screen closes, the login changes or
// a read refuses. Other commands resolve a row key against them.
//
// Locks: the open gate (async) is held across a read from disk so that reads never overlap; the
// held slot (a plain mutex, never held across a wait) guards the held names and the generation
// counter. The gate is always taken before the slot, never while holding it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "upload/tasks/semaphore.hpp"
#include "desktop/dto.hpp"
#include "desktop/runtime.hpp"
#include "desktop/app.hpp"
#include "scan/names/view.hpp"
#include "session/directory.hpp"
#include "store/caches/sealed.hpp"

namespace pexa_desktop::subjects {

// The names view's own, as the commands and the screens beside them name them.
using pexa_scan::names::Asked;
using pexa_scan::names::build_view;
using pexa_scan::names::describe_why;
using pexa_scan::names::empty_opened;
using pexa_scan::names::FlagKind;
using pexa_scan::names::group_key;
using pexa_scan::names::group_roster;
using pexa_scan::names::HeldGroupRoster;
using pexa_scan::names::JournalsRead;
using pexa_scan::names::kMarksNotHere;
using pexa_scan::names::kScopeDimension;
using pexa_scan::names::Opened;
using pexa_scan::names::OperatorIdentity;
using pexa_scan::names::reference_of;
using pexa_scan::names::row_keys_by_reference;
using pexa_scan::names::SectionScopeDto;
using pexa_scan::names::SubjectRef;
using pexa_scan::names::dto::SubjectEntryDto;
using pexa_scan::names::SubjectsRefusal;
using pexa_scan::names::SubjectsView;
using pexa_scan::names::timeline_of;
using pexa_scan::names::write_why;

// What an open asks of the rest of the application, in this order.
struct OpenSources {
  // The signed-in account's key, or none.
  std::function<std::optional<std::string>()> account;
  // The roster key, or none where the keychain does not hand it over. Blocking.
  std::function<std::optional<pexa_store::RosterKey>()> roster_key;
  // This machine's device id text, or none. Blocking.
  std::function<std::optional<std::string>()> device_id;
  // The held member directory, or none.
  std::function<std::optional<pexa_session::directory::MemberDirectory>()> directory;
};

class Subjects {
 public:
  explicit Subjects(DataFolders folders) : folders_(std::move(folders)) {}

  const DataFolders& folders() const { return folders_; }

  // The view of the job's names; reads from disk only when not held (always with `reread`).
  Task<SubjectsView> open(Runtime& runtime, const OpenSources& sources, std::int64_t job, Asked asked, bool reread);

  // Lets the held names go and moves the generation on.
  void close();

  // Runs `f(names)` over the names held for `job` under the held slot, or answers `fallback`.
  template <class F, class R = std::invoke_result_t<F, const Opened&>>
  R with_held(std::int64_t job, F&& f, R fallback = R{}) {
    std::lock_guard hold(slot_);
    if (!held_ || held_->job != job) return fallback;
    return f(*held_);
  }

  // The subject reference behind a row key of the held names of `job`.
  std::optional<SubjectRef> reference_of(std::int64_t job, std::string_view key);
  // Every reference of the held names of `job` to its row key; empty when none are held.
  std::map<SubjectRef, std::string> held_row_keys(std::int64_t job);

  // How many reads from disk this object has run (for tests of the open gate).
  std::uint64_t reads() const { return reads_.load(); }

 private:
  std::optional<SubjectsView> view_of_held(std::int64_t job, const std::string& account, const Asked& asked);

  DataFolders folders_;
  pexa_upload::Semaphore gate_{1};
  std::mutex slot_;
  std::optional<Opened> held_;
  std::uint64_t generation_ = 0;
  std::atomic<std::uint64_t> reads_{0};
};

// ---- What the commands reach ----

std::shared_ptr<Subjects> subjects_state(const App& app);
// The sources the running application opens names with.
OpenSources sources_of(const App& app);

Task<SubjectsView> subjects(const Invoke& ctx, dto::JobKey job, Asked asked);
Task<SubjectsView> reread_subjects(const Invoke& ctx, dto::JobKey job, Asked asked);
Task<void> close_subjects(const Invoke& ctx);
// One person's log over the held names; empty when the job's names are not held.
Task<std::vector<SubjectEntryDto>> subject_timeline(const Invoke& ctx, dto::JobKey job, std::string subject,
                                                         dto::SubjectOrderDto order);

}  // namespace pexa_desktop::subjects
