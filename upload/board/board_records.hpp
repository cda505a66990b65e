#pragma once
// The uploads board's records as the page is told them: the reply of "uploads" (`UploadsShown`)
// with the queue, one row per job, another login's waiting queue and the two Diagnostics facts;
// the running job's progress; and the failure, leftover, remedy and fix records inside the rows.
//
// Every record is written with every field present: an absent value as null, an empty list as
// []. Tagged records carry their tag first and their arm's fields beside it in the same object.
// Counts are clamped to 32 bits (never wrapped), byte counts and instants stay whole.
//
// Each record writes its compact JSON text itself (`write_text`, appending to the string; the
// reply of "uploads" is that text, never built as a tree), its strings escaped as the tree's
// compact form escapes them. The text is valid UTF-8 when every string in the record is.
//
// Each record describes itself for the page's bindings under module
// "pexa_desktop_lib::upload::board"; the ledger's stop cause is described under
// "pexa_desktop_lib::upload::engine".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/wire.hpp"
#include "store/ledger/upload_lines.hpp"
#include "upload/queue/reading.hpp"

namespace pexa_upload::board {

namespace json = pexa_core::json;
namespace ul = pexa_store::upload_ledger;
namespace engine = pexa_upload::engine;
// The wire forms the records describe and write themselves with.
using pexa_core::wire::EnumArm;
using pexa_core::wire::FieldDesc;
using pexa_core::wire::NamedType;
using pexa_core::wire::StringEnumWire;
using pexa_core::wire::TypeCollection;
using pexa_core::wire::TypeRef;
using pexa_core::wire::VariantDesc;
using pexa_core::wire::Wire;
using pexa_core::wire::WritesText;

// A count as the page is told it: at most 4,294,967,295.
std::uint32_t clamp32(std::uint64_t n);

// ---- Failures, leftovers, remedies, fixes ----

// Why a photo failed: the ledger's reason, arm for arm (tag "failure").
using FailureShown = ul::FailedWhy;
void write_failure(std::string& out, const FailureShown& why);
TypeRef describe_failure(TypeCollection& types);

// A photo that did not upload in the run under way.
struct FailedShown {
  std::string frame;
  FailureShown why;
  std::vector<std::string> people;
  bool group = false;
  static TypeRef describe(TypeCollection& types);
  static void write_text(std::string& out, const FailedShown& f);
  friend bool operator==(const FailedShown&, const FailedShown&) = default;
};

// A photo that an ended upload left undone; `why` none where the ledger names no reason.
struct LeftShown {
  std::string frame;
  std::optional<FailureShown> why;
  std::vector<std::string> people;
  bool group = false;
  static TypeRef describe(TypeCollection& types);
  static void write_text(std::string& out, const LeftShown& l);
  friend bool operator==(const LeftShown&, const LeftShown&) = default;
};

// What a stopped upload asks of the photographer: the ledger's remedy (tag "remedy").
using RemedyShown = ul::Remedy;
void write_remedy(std::string& out, const RemedyShown& r);
TypeRef describe_remedy(TypeCollection& types);

// What is wrong where a photo stands, with its people and albums named (tag "wrong"). A list is
// none where anybody on it cannot be named.
struct WrongShown {
  ul::Wrong arm = ul::Wrong::FiledUnderSomebodyElse;
  std::optional<std::vector<std::string>> filed;   // all but in-another-album
  std::optional<std::vector<std::string>> wanted;  // filed-under-somebody-else, kind-changed
  std::optional<std::string> album;                // in-another-album
  std::optional<std::string> belongs_in;           // in-another-album
  bool group = false;                              // no-longer-delivered
  static TypeRef describe(TypeCollection& types);
  static void write_text(std::string& out, const WrongShown& w);
  friend bool operator==(const WrongShown&, const WrongShown&) = default;
};

// The fix a photo needs, each person by name or none (tag "fix").
struct FixKindShown {
  ul::Fix::Arm arm = ul::Fix::Arm::MaybeDuplicate;
  std::optional<std::string> from;  // move, replace-code
  std::optional<std::string> to;    // move, replace-code
  WrongShown why;                   // delete
  static TypeRef describe(TypeCollection& types);
  static void write_text(std::string& out, const FixKindShown& f);
  friend bool operator==(const FixKindShown&, const FixKindShown&) = default;
};

// A photo to fix in the platform's web app.
struct FixShown {
  std::string frame;
  std::string photo;
  std::string name;
  FixKindShown fix;
  bool group = false;
  std::uint32_t listed = 0;
  static TypeRef describe(TypeCollection& types);
  static void write_text(std::string& out, const FixShown& f);
  friend bool operator==(const FixShown&, const FixShown&) = default;
};

// The ledger's stop cause as the row carries it (tag "cause"), written as the ledger writes it.
TypeRef describe_stop_cause(TypeCollection& types);

// ---- The running job's progress ----

TypeRef describe_steadiness(TypeCollection& types);
TypeRef describe_storage(TypeCollection& types);

// One photo on its way now.
struct FlyingShown {
  std::string frame;
  std::uint64_t sent = 0;
  std::uint64_t size = 0;
  std::vector<std::string> people;
  bool group = false;
  static TypeRef describe(TypeCollection& types);
  static void write_text(std::string& out, const FlyingShown& f);
  friend bool operator==(const FlyingShown&, const FlyingShown&) = default;
};

// A job that is uploading now, as far as it has got.
struct UploadingShown {
  std::uint32_t photos = 0;
  std::uint32_t finished = 0;
  std::vector<FailedShown> failed;
  std::vector<FlyingShown> flying;
  std::uint64_t sent_bytes = 0;
  std::uint64_t photo_bytes = 0;
  std::uint32_t filled = 0;
  std::uint64_t rate = 0;
  engine::Steadiness steadiness = engine::Steadiness::Unread;
  std::optional<std::uint64_t> to_send;
  std::optional<engine::Storage> storage;
  std::vector<FixShown> to_fix;
  std::vector<FixShown> fixed;
  static TypeRef describe(TypeCollection& types);
  // Writes its members, each after a comma, into an object being written (after the row's tag).
  static void write_members(std::string& out, const UploadingShown& u);
  friend bool operator==(const UploadingShown&, const UploadingShown&) = default;
};

// ---- Diagnostics ----

struct StartedShown {
  engine::JobKey job = 0;
  std::optional<std::uint32_t> press_ms;
  std::uint32_t before_ms = 0;
  std::uint32_t making_ms = 0;
  std::uint32_t listing_ms = 0;
  std::uint32_t total_ms = 0;
  static StartedShown of(const engine::StartTiming& timing);
  static TypeRef describe(TypeCollection& types);
  static void write_text(std::string& out, const StartedShown& s);
  friend bool operator==(const StartedShown&, const StartedShown&) = default;
};

struct RereadShown {
  engine::JobKey job = 0;
  std::string album;
  std::uint64_t at_ms = 0;
  engine::Rereading how = engine::Rereading::Refreshed;
  static RereadShown of(const engine::Reread& reread);
  static TypeRef describe(TypeCollection& types);
  static void write_text(std::string& out, const RereadShown& r);
  friend bool operator==(const RereadShown&, const RereadShown&) = default;
};

// ---- Queue and rows ----

// The queue's state as the page is told it (tag "state"; a pause tagged "pause", a queue stop
// tagged "stop").
struct QueueShown {
  engine::QueueState state;
  static TypeRef describe(TypeCollection& types);
  static void write_text(std::string& out, const QueueShown& q);
  friend bool operator==(const QueueShown&, const QueueShown&) = default;
};

// A row's photo counts.
struct PhotosShown {
  std::uint32_t uploaded = 0;
  std::optional<std::uint32_t> confirmed;
  static TypeRef describe(TypeCollection& types);
  friend bool operator==(const PhotosShown&, const PhotosShown&) = default;
};

// Where one job's upload stands (tag "standing").
struct RowShown {
  struct Waiting {
    std::uint32_t place = 0;
    std::optional<std::uint32_t> photos;
    std::uint32_t uploaded = 0;
    std::optional<std::uint64_t> bytes;
    std::vector<FixShown> to_fix;
    std::vector<FixShown> fixed;
    friend bool operator==(const Waiting&, const Waiting&) = default;
  };
  struct Uploading {
    UploadingShown uploading;
    friend bool operator==(const Uploading&, const Uploading&) = default;
  };
  struct Ended {
    std::int64_t at_ms = 0;
    PhotosShown photos;
    std::vector<FixShown> to_fix;
    std::vector<FixShown> fixed;
    std::vector<LeftShown> not_uploaded;
    std::vector<LeftShown> unconfirmed;
    friend bool operator==(const Ended&, const Ended&) = default;
  };
  struct Stopped {
    std::int64_t at_ms = 0;
    PhotosShown photos;
    RemedyShown remedy;
    ul::StopCause cause;
    std::vector<FixShown> to_fix;
    std::vector<FixShown> fixed;
    friend bool operator==(const Stopped&, const Stopped&) = default;
  };
  struct Discarded {
    std::int64_t at_ms = 0;
    PhotosShown photos;
    std::vector<FixShown> to_fix;
    std::vector<FixShown> fixed;
    std::vector<LeftShown> failed;
    friend bool operator==(const Discarded&, const Discarded&) = default;
  };
  struct Interrupted {
    PhotosShown photos;
    std::vector<FixShown> to_fix;
    std::vector<FixShown> fixed;
    friend bool operator==(const Interrupted&, const Interrupted&) = default;
  };
  struct Unreadable {
    friend bool operator==(const Unreadable&, const Unreadable&) = default;
  };
  using Arm = std::variant<Waiting, Uploading, Ended, Stopped, Discarded, Interrupted, Unreadable>;
  Arm arm{std::in_place_type<Unreadable>};
  static TypeRef describe(TypeCollection& types);
  static void write_text(std::string& out, const RowShown& r);
  friend bool operator==(const RowShown&, const RowShown&) = default;
};

// The row of one job.
struct UploadRow {
  engine::JobKey job = 0;
  std::string name;
  bool listed = false;
  std::uint32_t press = 0;
  RowShown standing;
  bool stopping = false;
  bool cleared = false;
  static TypeRef describe(TypeCollection& types);
  static void write_text(std::string& out, const UploadRow& r);
  friend bool operator==(const UploadRow&, const UploadRow&) = default;
};

// Another login's queue, held on this machine.
struct ElsewhereShown {
  std::optional<std::string> login;
  std::uint32_t jobs = 0;
  std::vector<UploadRow> rows;
  static TypeRef describe(TypeCollection& types);
  static void write_text(std::string& out, const ElsewhereShown& e);
  friend bool operator==(const ElsewhereShown&, const ElsewhereShown&) = default;
};

// The reply of "uploads".
struct UploadsShown {
  QueueShown queue;
  std::vector<UploadRow> rows;
  std::optional<ElsewhereShown> elsewhere;
  std::optional<StartedShown> started;
  std::vector<RereadShown> rereads;  // the latest first
  static TypeRef describe(TypeCollection& types);
  static void write_text(std::string& out, const UploadsShown& u);
  friend bool operator==(const UploadsShown&, const UploadsShown&) = default;
};

}  // namespace pexa_upload::board

namespace pexa_core::wire {

template <>
struct Wire<pexa_upload::engine::Rereading> {
  static TypeRef describe(TypeCollection& types);
};
template <>
struct Wire<pexa_upload::engine::Steadiness> {
  static TypeRef describe(TypeCollection& types);
};

}  // namespace pexa_core::wire
