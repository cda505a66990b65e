#pragma once
// What a roster download came to, as the page and the rest of the roster side see it: values,
// tags and counts only; every sentence about them is the page's. The journal half carries the
// mailbox pass's own report (`pexa_session::pull::PullReport`, written by jobs/pull).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "jobs/wire.hpp"
#include "session/pull.hpp"

namespace pexa_jobs::roster {

inline constexpr std::string_view kOutcomeModule = "pexa_desktop_lib::roster";

// Which leg of a download is running.
enum class DownloadStep { Subjects, Codes, Journals };

// Why a job's subjects are not on this machine, by whose hands mend it.
enum class RosterRefusal {
  CouldNotReach,
  WouldNotAcceptTheLogin,
  NothingHereMendsIt,
  NobodyOnTheJob,
  AlreadyDownloading,
  CouldNotBeKept,
  CouldNotPutTheJobBack,
};

// Why a job's mailbox could not be opened for reading.
enum class MailboxNotOpened { AlreadyBeingRead, CouldNotBeRead, CouldNotBeStored };

// Why this machine put no question to a job's mailbox.
enum class NotAsked {
  TheRosterWouldNotOpen,
  TheRosterIsNoLongerThere,
  TheRosterCouldNotBeTrusted,
  TheRosterNamesNoStudio,
  ThisMachineHasNoKey,
  TheKeyCouldNotBeRead,
  TheCredentialsWouldNotGoInAHeader,
  TheAppIsTooOld,
};

// What the journal half of a download came to.
struct Journals {
  std::variant<pexa_session::pull::PullReport, MailboxNotOpened, NotAsked> arm;
  friend bool operator==(const Journals&, const Journals&) = default;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Journals& j);
};

// What a download came to.
struct Downloaded {
  struct Kept {
    std::uint32_t subjects = 0;
    Journals journals;
    bool codes = false;
    std::uint32_t no_longer_matching = 0;
    friend bool operator==(const Kept&, const Kept&) = default;
  };
  struct SomebodyElsesNow {
    friend bool operator==(const SomebodyElsesNow&, const SomebodyElsesNow&) = default;
  };
  std::variant<Kept, RosterRefusal, SomebodyElsesNow> arm;
  friend bool operator==(const Downloaded&, const Downloaded&) = default;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Downloaded& d);
};

struct DownloadStepInfo {
  static constexpr std::string_view name = "DownloadStep", module = kOutcomeModule,
                                    doc = "Which leg of a roster download is running.";
  static constexpr std::array<EnumArm<DownloadStep>, 3> arms{{
      {DownloadStep::Subjects, "subjects", "The platform is being asked for the people on this job."},
      {DownloadStep::Codes, "codes", "The people are sealed here and their codes are being asked for."},
      {DownloadStep::Journals, "journals", "The job's mailbox is being read back."},
  }};
};

struct RosterRefusalInfo {
  static constexpr std::string_view name = "RosterRefusal", module = kOutcomeModule,
                                    doc = "Why a job's subjects are not on this machine.";
  static constexpr std::array<EnumArm<RosterRefusal>, 7> arms{{
      {RosterRefusal::CouldNotReach, "could-not-reach", "Nothing answered, or it asked to be asked again later."},
      {RosterRefusal::WouldNotAcceptTheLogin, "would-not-accept-the-login",
       "The studio login was not accepted, or does not reach these records."},
      {RosterRefusal::NothingHereMendsIt, "nothing-here-mends-it",
       "An answer arrived that this build cannot use, and waiting will not change it."},
      {RosterRefusal::NobodyOnTheJob, "nobody-on-the-job", "The job has nobody on it."},
      {RosterRefusal::AlreadyDownloading, "already-downloading", "Another job's subjects are being downloaded."},
      {RosterRefusal::CouldNotBeKept, "could-not-be-kept", "This machine could not keep them."},
      {RosterRefusal::CouldNotPutTheJobBack, "could-not-put-the-job-back",
       "The job is closed and this machine could not put it back on the list."},
  }};
};

struct MailboxNotOpenedInfo {
  static constexpr std::string_view name = "MailboxNotOpened", module = kOutcomeModule,
                                    doc = "Why a job's mailbox could not be opened for reading.";
  static constexpr std::array<EnumArm<MailboxNotOpened>, 3> arms{{
      {MailboxNotOpened::AlreadyBeingRead, "already-being-read", "Another pull holds this job's peer files."},
      {MailboxNotOpened::CouldNotBeRead, "could-not-be-read",
       "The journal directory, its lock or its peer sidecars would not read."},
      {MailboxNotOpened::CouldNotBeStored, "could-not-be-stored",
       "The cursor reset a damaged store is owed could not be written."},
  }};
};

struct NotAskedInfo {
  static constexpr std::string_view name = "NotAsked", module = kOutcomeModule,
                                    doc = "Why this machine put no question to a job's mailbox.";
  static constexpr std::array<EnumArm<NotAsked>, 8> arms{{
      {NotAsked::TheRosterWouldNotOpen, "the-roster-would-not-open", "The roster just sealed would not open again."},
      {NotAsked::TheRosterIsNoLongerThere, "the-roster-is-no-longer-there",
       "The roster this download sealed is no longer on the disk."},
      {NotAsked::TheRosterCouldNotBeTrusted, "the-roster-could-not-be-trusted",
       "The roster is there and no key will ever open it again."},
      {NotAsked::TheRosterNamesNoStudio, "the-roster-names-no-studio", "The roster names no studio."},
      {NotAsked::ThisMachineHasNoKey, "this-machine-has-no-key", "This machine has no device identity."},
      {NotAsked::TheKeyCouldNotBeRead, "the-key-could-not-be-read",
       "The key this machine signs mailbox questions with could not be read back."},
      {NotAsked::TheCredentialsWouldNotGoInAHeader, "the-credentials-would-not-go-in-a-header",
       "What this machine presents to the relay would not go in a request header."},
      {NotAsked::TheAppIsTooOld, "the-app-is-too-old", "This build is older than something it was handed."},
  }};
};

}  // namespace pexa_jobs::roster

namespace pexa_core::wire {
template <>
struct Wire<pexa_jobs::roster::DownloadStep> : StringEnumWire<pexa_jobs::roster::DownloadStep, pexa_jobs::roster::DownloadStepInfo> {
  // {"step": "subjects"}: an object tagged "step".
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(pexa_jobs::roster::DownloadStep s);
};
template <>
struct Wire<pexa_jobs::roster::RosterRefusal> : StringEnumWire<pexa_jobs::roster::RosterRefusal, pexa_jobs::roster::RosterRefusalInfo> {};
template <>
struct Wire<pexa_jobs::roster::MailboxNotOpened> : StringEnumWire<pexa_jobs::roster::MailboxNotOpened, pexa_jobs::roster::MailboxNotOpenedInfo> {};
template <>
struct Wire<pexa_jobs::roster::NotAsked> : StringEnumWire<pexa_jobs::roster::NotAsked, pexa_jobs::roster::NotAskedInfo> {};
}  // namespace pexa_core::wire
