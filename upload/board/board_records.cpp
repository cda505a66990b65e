#include "upload/board/board_records.hpp"

#include <limits>
#include <type_traits>

#include "core/json_text.hpp"

namespace pexa_upload::board {

namespace {
namespace json_text = pexa_core::json_text;

// The arms of the two enumerations, for their descriptions and the writers of the records below.
struct RereadingInfo {
  static constexpr std::string_view name = "RereadingShown", module = "pexa_desktop_lib::upload::board",
                                    doc = "What came of reading an album again.";
  static constexpr std::array<EnumArm<pexa_upload::engine::Rereading>, 7> arms = {{
      {pexa_upload::engine::Rereading::Refreshed, "refreshed", "Read alongside the uploads; it matched what the run held."},
      {pexa_upload::engine::Rereading::OursChanged, "ours-changed",
       "Read alongside the uploads; one of the run's photos had disappeared, was renamed or changed."},
      {pexa_upload::engine::Rereading::OthersChanged, "others-changed",
       "Read alongside the uploads; a photo outside the run had appeared, changed or disappeared."},
      {pexa_upload::engine::Rereading::Disagreed, "disagreed", "Read alongside the uploads; the readings never agreed."},
      {pexa_upload::engine::Rereading::Faulted, "faulted", "Read alongside the uploads; a reading got no answer."},
      {pexa_upload::engine::Rereading::Waited, "waited",
       "Read again by the run's pass after its agreement aged; its photos then carried on."},
      {pexa_upload::engine::Rereading::Unsettled, "unsettled",
       "Read again by the run's pass after its agreement aged; its photos are held for the following pass."},
  }};
};
struct SteadinessInfo {
  static constexpr std::string_view name = "SteadinessShown", module = "pexa_desktop_lib::upload::board",
                                    doc = "Whether a running job's rate may be used to estimate the time left.";
  static constexpr std::array<EnumArm<pexa_upload::engine::Steadiness>, 3> arms = {{
      {pexa_upload::engine::Steadiness::Unread, "unread", "The two pacing windows have not both been measured yet."},
      {pexa_upload::engine::Steadiness::Steady, "steady", "The time left is estimated from the rate."},
      {pexa_upload::engine::Steadiness::Unsteady, "unsteady",
       "The last two windows fell below the pacing floor: no time left can be estimated."},
  }};
};

constexpr std::string_view kModule = "pexa_desktop_lib::upload::board";
constexpr std::string_view kEngineModule = "pexa_desktop_lib::upload::engine";

using K = TypeRef::Kind;

TypeRef kind(K k) { return TypeRef::of(k); }
TypeRef strings() { return TypeRef::list(kind(K::String)); }
TypeRef strings_or_null() { return TypeRef::optional(strings()); }
FieldDesc fd(std::string key, std::string doc, TypeRef type) { return FieldDesc{std::move(key), std::move(doc), std::move(type)}; }

struct ArmText {
  std::string_view tag;
  std::string_view doc;
};

constexpr ArmText kFailures[] = {
    {"refused", "The platform refused the photo; the HTTP status of the refusal."},
    {"not-sent", "The photo's bytes were never sent: its file would not read, or a code could not be cut out of it."},
    {"unreadable", "The file could not be read while it was being uploaded."},
    {"not-filed", "The photo reached the platform but could not be filed under its people; 0 where there was no status."},
    {"filings-will-not-read", "The photo's filings could not be read back from the platform."},
    {"never-answered", "The upload was never answered; the status recorded with it."},
    {"did-not-settle", "The photo did not settle on the platform."},
    {"unplaced", "Where the photo stands on the platform could not be told."},
};

constexpr ArmText kRemedies[] = {
    {"free-space", "The account has too little room: needed is what is left to send, free what the account has free."},
    {"sign-in-again", "The platform would not accept the login; sign out and in again."},
    {"download-again", "The job changed on the platform; download it again, then upload again."},
    {"try-later", "The platform could not take the job now; try again later."},
    {"contact-support", "Nothing the photographer can do; Diagnostics holds what support needs."},
    {"album-for-everyone", "The upload would put a person's photos into albums that every customer sees."},
};

constexpr ArmText kWrongs[] = {
    {"filed-under-somebody-else", "Filed under the wrong people: filed is everybody it is filed under, wanted everybody "
                                  "it belongs to; a list is null where anybody on it cannot be named."},
    {"in-another-album", "In the wrong album: album is the album it is in, belongsIn the album it belongs in."},
    {"no-longer-delivered", "The job no longer delivers this photo; group tells whether it went up as a group photo."},
    {"kind-changed", "Its kind changed: a group photo where wanted names anybody, a person's photo where it names nobody."},
};

constexpr ArmText kFixes[] = {
    {"move", "Move the photo from the person it is filed under and should not be to the person it belongs to."},
    {"replace-code", "Replace the code of the photo's only person, who should not be there, by the code of to."},
    {"delete", "Delete the photo from the platform; why says what is wrong where it stands."},
    {"maybe-duplicate", "The photo may be a duplicate."},
};

constexpr ArmText kCauses[] = {
    {"not-kept", "A file of the job could not be kept."},
    {"not-this-job", "The files belong to another job."},
    {"ledger-unreadable", "The job's upload record will not read."},
    {"ledger-not-kept", "The job's upload record could not be written; why is what the file system said."},
    {"no-room", "The account has too little room; needed and free in bytes."},
    {"job-not-found", "The platform no longer has the job."},
    {"album-not-found", "An album of the job is gone from the platform."},
    {"into-album-for-everyone", "A person's photos would land in albums every customer sees."},
    {"album-not-made", "The platform would not make an album; error is its refusal."},
    {"album-will-not-list", "An album's photos would not list; album is its number."},
    {"passwords-changed", "A password of the job changed on the platform; password is its number."},
    {"refused", "The platform refused the job's upload; error is its refusal."},
    {"faulted", "The platform answered with a fault; status is its HTTP status."},
    {"no-stop", "No stop."},
    {"login-refused", "The platform refused the login."},
    {"unreachable", "Nothing answered."},
    {"queue-not-kept", "The queue could not be kept on disk; why is what the file system said."},
};

constexpr ArmText kPauses[] = {
    {"signed-out", "The queue's login is signed out."},
    {"renewing", "The login's sign-in is being renewed."},
    {"installing", "An update is being installed."},
    {"asked-to-wait", "The platform asked the uploads to wait; how long, in whole seconds."},
    {"not-listed", "The queue's jobs are not in the job list yet."},
};

constexpr ArmText kQueueStops[] = {
    {"login-refused", "The platform refused the login."},
    {"unreachable", "Nothing answered."},
    {"not-kept", "The queue could not be kept on disk; why is what the file system said."},
};

template <class E, std::size_t N>
std::string_view tag_of(const ArmText (&arms)[N], E arm) {
  return arms[static_cast<std::size_t>(arm)].tag;
}

// The records are written as text, straight into one string, members in their fixed order, by
// the JSON text writer; `Records` writes the values that are the board's own.
struct Records {
  template <WritesText T>
  void operator()(std::string& out, const T& record) const {
    T::write_text(out, record);
  }
  void operator()(std::string& out, const FailureShown& why) const { write_failure(out, why); }
  void operator()(std::string& out, const RemedyShown& remedy) const { write_remedy(out, remedy); }
  void operator()(std::string& out, engine::Steadiness s) const {
    json_text::string(out, StringEnumWire<engine::Steadiness, SteadinessInfo>::tag(s));
  }
  void operator()(std::string& out, engine::Rereading how) const {
    json_text::string(out, StringEnumWire<engine::Rereading, RereadingInfo>::tag(how));
  }
  void operator()(std::string& out, const engine::Storage& storage) const;
  void operator()(std::string& out, const PhotosShown& photos) const;
  void operator()(std::string& out, const engine::Pause& pause) const;
  void operator()(std::string& out, const engine::QueueStop& stop) const;
};

// The members ,"name":value of an object being written, a name and a value each.
template <class... M>
void members(std::string& out, const M&... m) {
  json_text::members(out, Records{}, m...);
}
// A whole object of such members.
template <class... M>
void object(std::string& out, const M&... m) {
  json_text::object(out, Records{}, m...);
}
using json_text::open_tagged;

void Records::operator()(std::string& out, const engine::Storage& storage) const {
  object(out, "used", storage.used, "allowed", storage.allowed, "unlimited", storage.unlimited);
}
void Records::operator()(std::string& out, const PhotosShown& photos) const {
  object(out, "uploaded", photos.uploaded, "confirmed", photos.confirmed);
}
void Records::operator()(std::string& out, const engine::Pause& pause) const {
  open_tagged(out, "pause", kPauses[pause.arm.index()].tag);
  if (const auto* wait = pause.get<engine::Pause::AskedToWait>()) members(out, "seconds", wait->seconds);
  out += '}';
}
void Records::operator()(std::string& out, const engine::QueueStop& stop) const {
  open_tagged(out, "stop", kQueueStops[stop.arm.index()].tag);
  if (const auto* kept = stop.get<engine::QueueStop::NotKept>()) members(out, "why", kept->why);
  out += '}';
}

// A tagged type whose arms all come from one table; `fields` gives each arm's fields.
template <std::size_t N, class Fields>
TypeRef describe_tagged(TypeCollection& types, std::string_view module, std::string_view name, std::string_view doc,
                        std::string_view tag, const ArmText (&arms)[N], Fields&& fields) {
  return describe_named(types, module, name, doc, [&](NamedType& t) {
    t.shape = NamedType::Shape::Tagged;
    t.tag = tag;
    for (std::size_t i = 0; i < N; ++i)
      t.variants.emplace_back(std::string(arms[i].tag), std::string(arms[i].doc), fields(i));
  });
}

std::vector<FieldDesc> fix_lists(TypeCollection& types, std::string_view to_fix_doc) {
  const TypeRef fix = TypeRef::list(FixShown::describe(types));
  return {fd("toFix", std::string(to_fix_doc), fix), fd("fixed", "Those the photographer marked done.", fix)};
}


// The photos a row lists (to fix, fixed, left undone), for the size of its text.
std::size_t photos_listed(const RowShown& r) {
  return std::visit(
      [](const auto& arm) -> std::size_t {
        using T = std::decay_t<decltype(arm)>;
        if constexpr (std::is_same_v<T, RowShown::Unreadable>) return 0;
        else if constexpr (std::is_same_v<T, RowShown::Uploading>)
          return arm.uploading.to_fix.size() + arm.uploading.fixed.size() + arm.uploading.failed.size() +
                 arm.uploading.flying.size();
        else if constexpr (std::is_same_v<T, RowShown::Ended>)
          return arm.to_fix.size() + arm.fixed.size() + arm.not_uploaded.size() + arm.unconfirmed.size();
        else if constexpr (std::is_same_v<T, RowShown::Discarded>)
          return arm.to_fix.size() + arm.fixed.size() + arm.failed.size();
        else return arm.to_fix.size() + arm.fixed.size();
      },
      r.arm);
}


}  // namespace

std::uint32_t clamp32(std::uint64_t n) {
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(n);
}

// ---- Failures, leftovers, remedies, fixes ----

void write_failure(std::string& out, const FailureShown& why) {
  using A = ul::FailedWhy::Arm;
  open_tagged(out, "failure", tag_of(kFailures, why.arm));
  switch (why.arm) {
    case A::Refused:
    case A::NotFiled:
    case A::NeverAnswered: members(out, "status", why.status); break;
    case A::NotSent: members(out, "refusal", ul::refusal_name(why.refusal)); break;
    default: break;
  }
  out += '}';
}

TypeRef describe_failure(TypeCollection& types) {
  return describe_tagged(types, kModule, "FailureShown", "Why a photo failed.", "failure", kFailures,
                         [](std::size_t i) -> std::vector<FieldDesc> {
                           switch (static_cast<ul::FailedWhy::Arm>(i)) {
                             case ul::FailedWhy::Arm::Refused:
                             case ul::FailedWhy::Arm::NotFiled:
                             case ul::FailedWhy::Arm::NeverAnswered:
                               return {fd("status", "The HTTP status.", kind(K::U16))};
                             case ul::FailedWhy::Arm::NotSent:
                               return {fd("refusal", "\"unreadable\" or \"code-remains\".", kind(K::String))};
                             default: return {};
                           }
                         });
}

namespace {
std::vector<FieldDesc> photo_fields(TypeCollection& types, TypeRef why, std::string why_doc) {
  return {fd("frame", "The frame, the photo as the scan names it.", kind(K::String)), fd("why", std::move(why_doc), why),
          fd("people", "The names of the people it is filed under; empty where it is filed under nobody or they cannot "
                       "all be named.",
             strings()),
          fd("group", "It goes as a group photo, filed under nobody.", kind(K::Bool))};
}
}  // namespace

TypeRef FailedShown::describe(TypeCollection& types) {
  return describe_named(types, kModule, "FailedShown", "A photo that did not upload in the run under way, and why.",
                        [&](NamedType& t) { t.fields = photo_fields(types, describe_failure(types), "Why it failed."); });
}

void FailedShown::write_text(std::string& out, const FailedShown& f) {
  object(out, "frame", f.frame, "why", f.why, "people", f.people, "group", f.group);
}

TypeRef LeftShown::describe(TypeCollection& types) {
  return describe_named(types, kModule, "LeftShown", "A photo that an ended upload left undone.", [&](NamedType& t) {
    t.fields = photo_fields(types, TypeRef::optional(describe_failure(types)),
                            "Why, where the ledger says; null where it names no reason.");
  });
}

void LeftShown::write_text(std::string& out, const LeftShown& l) {
  object(out, "frame", l.frame, "why", l.why, "people", l.people, "group", l.group);
}

void write_remedy(std::string& out, const RemedyShown& r) {
  open_tagged(out, "remedy", tag_of(kRemedies, r.arm));
  if (r.arm == ul::Remedy::Arm::FreeSpace) members(out, "needed", r.needed, "free", r.free);
  else if (r.arm == ul::Remedy::Arm::AlbumForEveryone) members(out, "albums", r.albums);
  out += '}';
}

TypeRef describe_remedy(TypeCollection& types) {
  return describe_tagged(types, kModule, "RemedyShown", "What a stopped upload asks of the photographer.", "remedy",
                         kRemedies, [](std::size_t i) -> std::vector<FieldDesc> {
                           switch (static_cast<ul::Remedy::Arm>(i)) {
                             case ul::Remedy::Arm::FreeSpace:
                               return {fd("needed", "Bytes left to send.", kind(K::U64)),
                                       fd("free", "Bytes the account has free.", kind(K::U64))};
                             case ul::Remedy::Arm::AlbumForEveryone:
                               return {fd("albums", "The albums, by the names the upload gives them.", strings())};
                             default: return {};
                           }
                         });
}

TypeRef WrongShown::describe(TypeCollection& types) {
  return describe_tagged(
      types, kModule, "WrongShown", "What is wrong where a photo stands, with its people and albums named.", "wrong",
      kWrongs, [](std::size_t i) -> std::vector<FieldDesc> {
        const FieldDesc filed = fd("filed", "Everybody it is filed under; null where anybody cannot be named.",
                                   strings_or_null());
        const FieldDesc wanted = fd("wanted", "Everybody it belongs to; null where anybody cannot be named.",
                                    strings_or_null());
        switch (static_cast<ul::Wrong>(i)) {
          case ul::Wrong::InAnotherAlbum:
            return {fd("album", "The album it is in.", TypeRef::optional(kind(K::String))),
                    fd("belongsIn", "The album it belongs in.", TypeRef::optional(kind(K::String)))};
          case ul::Wrong::NoLongerDelivered:
            return {filed, fd("group", "Whether it was uploaded as a group photo.", kind(K::Bool))};
          default: return {filed, wanted};
        }
      });
}

void WrongShown::write_text(std::string& out, const WrongShown& w) {
  open_tagged(out, "wrong", tag_of(kWrongs, w.arm));
  switch (w.arm) {
    case ul::Wrong::InAnotherAlbum: members(out, "album", w.album, "belongsIn", w.belongs_in); break;
    case ul::Wrong::NoLongerDelivered: members(out, "filed", w.filed, "group", w.group); break;
    default: members(out, "filed", w.filed, "wanted", w.wanted); break;
  }
  out += '}';
}

TypeRef FixKindShown::describe(TypeCollection& types) {
  const TypeRef wrong = WrongShown::describe(types);
  return describe_tagged(types, kModule, "FixKindShown", "The fix a photo needs, each person by name.", "fix", kFixes,
                         [&](std::size_t i) -> std::vector<FieldDesc> {
                           switch (static_cast<ul::Fix::Arm>(i)) {
                             case ul::Fix::Arm::Move:
                             case ul::Fix::Arm::ReplaceCode:
                               return {fd("from", "Who should not be there; null where unnamed.",
                                          TypeRef::optional(kind(K::String))),
                                       fd("to", "Who it belongs to; null where unnamed.", TypeRef::optional(kind(K::String)))};
                             case ul::Fix::Arm::Delete: return {fd("why", "What is wrong where it stands.", wrong)};
                             default: return {};
                           }
                         });
}

void FixKindShown::write_text(std::string& out, const FixKindShown& f) {
  open_tagged(out, "fix", tag_of(kFixes, f.arm));
  switch (f.arm) {
    case ul::Fix::Arm::Move:
    case ul::Fix::Arm::ReplaceCode: members(out, "from", f.from, "to", f.to); break;
    case ul::Fix::Arm::Delete: members(out, "why", f.why); break;
    default: break;
  }
  out += '}';
}

TypeRef FixShown::describe(TypeCollection& types) {
  return describe_named(types, kModule, "FixShown", "A photo to fix in the platform's web app.", [&](NamedType& t) {
    t.fields = {fd("frame", "The frame, as the scan names it.", kind(K::String)),
                fd("photo", "The platform's id of the photo; a mark of the fix done hands it back.", kind(K::String)),
                fd("name", "The photo's name in its album.", kind(K::String)),
                fd("fix", "The fix it needs.", FixKindShown::describe(types)),
                fd("group", "It is a group photo.", kind(K::Bool)),
                fd("listed", "Its place among its job's fixes, done or not; the list is drawn in this order.",
                   kind(K::U32))};
  });
}

void FixShown::write_text(std::string& out, const FixShown& f) {
  object(out, "frame", f.frame, "photo", f.photo, "name", f.name, "fix", f.fix, "group", f.group, "listed", f.listed);
}

TypeRef describe_stop_cause(TypeCollection& types) {
  return describe_tagged(types, kEngineModule, "StopCause", "Why one job's upload stopped, for Diagnostics.", "cause",
                         kCauses, [](std::size_t i) -> std::vector<FieldDesc> {
                           using A = ul::StopCause::Arm;
                           switch (static_cast<A>(i)) {
                             case A::LedgerNotKept:
                             case A::QueueNotKept: return {fd("why", "What the file system said.", kind(K::String))};
                             case A::NoRoom:
                               return {fd("needed", "Bytes left to send.", kind(K::U64)),
                                       fd("free", "Bytes the account has free.", kind(K::U64))};
                             case A::IntoAlbumForEveryone: return {fd("albums", "The album names.", strings())};
                             case A::AlbumNotMade:
                             case A::Refused: return {fd("error", "The platform's refusal.", kind(K::String))};
                             case A::AlbumWillNotList: return {fd("album", "The album's number.", kind(K::String))};
                             case A::PasswordsChanged: return {fd("password", "The password's number.", kind(K::String))};
                             case A::Faulted: return {fd("status", "The HTTP status.", kind(K::U64))};
                             default: return {};
                           }
                         });
}

// ---- The running job's progress ----

TypeRef describe_steadiness(TypeCollection& types) { return Wire<engine::Steadiness>::describe(types); }

TypeRef describe_storage(TypeCollection& types) {
  return describe_named(types, kModule, "StorageShown", "The account's storage on the platform, in bytes.",
                        [&](NamedType& t) {
                          t.fields = {fd("used", "Bytes stored in the account.", kind(K::U64)),
                                      fd("allowed", "Bytes the account is allowed to store.", kind(K::U64)),
                                      fd("unlimited", "The account has no limit.", kind(K::Bool))};
                        });
}

TypeRef FlyingShown::describe(TypeCollection& types) {
  return describe_named(types, kModule, "FlyingShown", "One photo on its way now.", [&](NamedType& t) {
    t.fields = {fd("frame", "The photo's id, as the scan names the frame.", kind(K::String)),
                fd("sent", "Bytes of its body given to the network so far.", kind(K::U64)),
                fd("size", "Length of its body.", kind(K::U64)),
                fd("people", "The names of the people it is filed under.", strings()),
                fd("group", "It goes up as a group photo filed under nobody.", kind(K::Bool))};
  });
}

void FlyingShown::write_text(std::string& out, const FlyingShown& f) {
  object(out, "frame", f.frame, "sent", f.sent, "size", f.size, "people", f.people, "group", f.group);
}

namespace {
std::vector<FieldDesc> uploading_fields(TypeCollection& types) {
  std::vector<FieldDesc> f = {
      fd("photos", "Number of frames this upload delivers.", kind(K::U32)),
      fd("finished", "How many of those frames have been carried through to their end.", kind(K::U32)),
      fd("failed", "Frames that have failed so far, each with its reason.", TypeRef::list(FailedShown::describe(types))),
      fd("flying", "Photos whose bodies are on the way right now.", TypeRef::list(FlyingShown::describe(types))),
      fd("sentBytes", "Bytes of photo bodies given to the network so far.", kind(K::U64)),
      fd("photoBytes", "Bytes given to the network, counting each photo once.", kind(K::U64)),
      fd("filled", "How full the bar is drawn, in millionths; while the job runs never falling and at most 990,000.",
         kind(K::U32)),
      fd("rate", "Bytes a second over the last two windows of the transfer's pacing.", kind(K::U64)),
      fd("steadiness", "Whether rate may be used to estimate the time left.", describe_steadiness(types)),
      fd("toSend", "Bytes the job still had to send when it started; null where not measured.",
         TypeRef::optional(kind(K::U64))),
      fd("storage", "The account's storage as read before the job started; null where not read.",
         TypeRef::optional(describe_storage(types))),
  };
  for (auto& lists : fix_lists(types, "Photos of an earlier upload of this job that still need fixing."))
    f.push_back(std::move(lists));
  return f;
}
}  // namespace

TypeRef UploadingShown::describe(TypeCollection& types) {
  return describe_named(types, kModule, "UploadingShown", "A job that is uploading now, as far as it has got.",
                        [&](NamedType& t) { t.fields = uploading_fields(types); });
}

void UploadingShown::write_members(std::string& out, const UploadingShown& u) {
  members(out, "photos", u.photos, "finished", u.finished, "failed", u.failed, "flying", u.flying, "sentBytes",
          u.sent_bytes, "photoBytes", u.photo_bytes, "filled", u.filled, "rate", u.rate, "steadiness", u.steadiness,
          "toSend", u.to_send, "storage", u.storage, "toFix", u.to_fix, "fixed", u.fixed);
}

// ---- Diagnostics ----

StartedShown StartedShown::of(const engine::StartTiming& t) {
  StartedShown s;
  s.job = t.job;
  if (t.press_ms) s.press_ms = clamp32(*t.press_ms);
  s.before_ms = clamp32(t.before_ms);
  s.making_ms = clamp32(t.making_ms);
  s.listing_ms = clamp32(t.listing_ms);
  s.total_ms = clamp32(t.total_ms);
  return s;
}

TypeRef StartedShown::describe(TypeCollection& types) {
  return describe_named(types, kModule, "StartedShown", "How the last upload of this launch got to its first photo.",
                        [&](NamedType& t) {
                          t.fields = {
                              fd("job", "The job.", kind(K::I64)),
                              fd("pressMs", "The press; null where the press handed the run nothing.",
                                 TypeRef::optional(kind(K::U32))),
                              fd("beforeMs", "From the queue until the storage, the job and its albums were read.",
                                 kind(K::U32)),
                              fd("makingMs", "Making the first photo's album; 0 where it was there.", kind(K::U32)),
                              fd("listingMs", "Listing the albums, up to the first photo's upload.", kind(K::U32)),
                              fd("totalMs", "The whole time until the first photo's upload.", kind(K::U32))};
                        });
}

void StartedShown::write_text(std::string& out, const StartedShown& s) {
  object(out, "job", s.job, "pressMs", s.press_ms, "beforeMs", s.before_ms, "makingMs", s.making_ms, "listingMs",
         s.listing_ms, "totalMs", s.total_ms);
}

RereadShown RereadShown::of(const engine::Reread& r) { return RereadShown{r.job, std::to_string(r.album), r.at_ms, r.how}; }

TypeRef RereadShown::describe(TypeCollection& types) {
  return describe_named(types, kModule, "RereadShown", "One album read again during this launch.", [&](NamedType& t) {
    t.fields = {fd("job", "The job whose run read it.", kind(K::I64)),
                fd("album", "The album, by the platform's number for it.", kind(K::String)),
                fd("atMs", "When, counted from the start of that job's run.", kind(K::U64)),
                fd("how", "What came of the reading.", Wire<engine::Rereading>::describe(types))};
  });
}

void RereadShown::write_text(std::string& out, const RereadShown& r) {
  object(out, "job", r.job, "album", r.album, "atMs", r.at_ms, "how", r.how);
}

// ---- Queue and rows ----

TypeRef QueueShown::describe(TypeCollection& types) {
  const TypeRef pause = describe_tagged(types, kModule, "PauseShown", "Why a running queue waits.", "pause", kPauses,
                                        [](std::size_t i) -> std::vector<FieldDesc> {
                                          if (i == 3) return {fd("seconds", "How long, in whole seconds.", kind(K::U64))};
                                          return {};
                                        });
  const TypeRef stop = describe_tagged(types, kModule, "QueueStopShown", "Why the whole queue stopped; its jobs stay queued.",
                                       "stop", kQueueStops, [](std::size_t i) -> std::vector<FieldDesc> {
                                         if (i == 2) return {fd("why", "What the file system said.", kind(K::String))};
                                         return {};
                                       });
  return describe_named(types, kModule, "QueueShown", "The state of the signed-in login's upload queue.",
                        [&](NamedType& t) {
                          t.shape = NamedType::Shape::Tagged;
                          t.tag = "state";
                          t.variants.emplace_back("idle", "No job is uploading.");
                          t.variants.emplace_back("running", "This job is uploading.",
                                                  std::vector<FieldDesc>{fd("job", "The job.", kind(K::I64))});
                          t.variants.emplace_back("paused", "The queue is held, with what it waits for.",
                                                  std::vector<FieldDesc>{fd("pause", "What it waits for.", pause)});
                          t.variants.emplace_back("stopped", "The whole queue has stopped; its jobs remain queued.",
                                                  std::vector<FieldDesc>{fd("stop", "Why.", stop)});
                        });
}

void QueueShown::write_text(std::string& out, const QueueShown& q) {
  using S = engine::QueueState;
  if (const auto* running = q.state.get<S::Running>()) {
    open_tagged(out, "state", "running");
    members(out, "job", running->job);
  } else if (const auto* paused = q.state.get<S::Paused>()) {
    open_tagged(out, "state", "paused");
    members(out, "pause", paused->pause);
  } else if (const auto* stopped = q.state.get<S::Stopped>()) {
    open_tagged(out, "state", "stopped");
    members(out, "stop", stopped->stop);
  } else {
    open_tagged(out, "state", "idle");
  }
  out += '}';
}

TypeRef PhotosShown::describe(TypeCollection& types) {
  return describe_named(types, kModule, "PhotosShown", "A row's photo counts.", [&](NamedType& t) {
    t.fields = {fd("uploaded", "Frames for which the upload ledger records a photo on the platform.", kind(K::U32)),
                fd("confirmed", "Frames the latest confirmed plan sends; null where the plan does not say.",
                   TypeRef::optional(kind(K::U32)))};
  });
}


TypeRef RowShown::describe(TypeCollection& types) {
  const TypeRef photos = PhotosShown::describe(types);
  const TypeRef left = TypeRef::list(LeftShown::describe(types));
  const FieldDesc at = fd("atMs", "When, in milliseconds since 1970.", kind(K::I64));
  const FieldDesc counts = fd("photos", "Its photo counts.", photos);
  auto with_fixes = [&](std::vector<FieldDesc> f, std::string_view doc) {
    for (auto& lists : fix_lists(types, doc)) f.push_back(std::move(lists));
    return f;
  };
  const TypeRef remedy = describe_remedy(types);
  const TypeRef cause = describe_stop_cause(types);
  UploadingShown::describe(types);
  std::vector<FieldDesc> uploading = uploading_fields(types);
  return describe_named(types, kModule, "RowShown", "Where one job's upload stands.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Tagged;
    t.tag = "standing";
    t.variants.emplace_back(
        "waiting", "In the queue, with place jobs to run before it.",
        with_fixes({fd("place", "Number of jobs that run before it.", kind(K::U32)),
                    fd("photos", "Photos it sends, as its confirmed plan gives it; null where it does not.",
                       TypeRef::optional(kind(K::U32))),
                    fd("uploaded", "Of those, the photos the ledger records as on the platform.", kind(K::U32)),
                    fd("bytes", "Bytes of the files it sends; null where the plan does not say.",
                       TypeRef::optional(kind(K::U64)))},
                   "Photos of an earlier upload of this job that still need fixing."));
    t.variants.emplace_back("uploading", "Uploading now.", uploading);
    t.variants.emplace_back("ended", "The run finished with its read-back.",
                            [&] {
                              auto f = with_fixes({at, counts}, "Photos that need fixing in the platform's web app.");
                              f.push_back(fd("notUploaded", "Frames that failed and have no photo on the platform.", left));
                              f.push_back(fd("unconfirmed", "Frames that failed although their photo is on the platform.",
                                             left));
                              return f;
                            }());
    t.variants.emplace_back("stopped", "The run stopped early for a reason of this job; the job left the queue.",
                            with_fixes({at, counts, fd("remedy", "What to do about it.", remedy),
                                        fd("cause", "Why it stopped, for Diagnostics.", cause)},
                                       "Photos of an earlier upload that still need fixing."));
    t.variants.emplace_back("discarded", "The photographer stopped it.", [&] {
      auto f = with_fixes({at, counts}, "Photos that still need fixing in the platform's web app.");
      f.push_back(fd("failed", "Frames that had failed when the latest run ended.", left));
      return f;
    }());
    t.variants.emplace_back("interrupted", "Left unfinished and off the queue without a recorded stop.",
                            with_fixes({counts}, "Photos of an earlier upload that still need fixing."));
    t.variants.emplace_back("unreadable", "The job's upload ledger cannot be read.");
  });
}

void RowShown::write_text(std::string& out, const RowShown& r) {
  std::visit(
      [&](const auto& arm) {
        using T = std::decay_t<decltype(arm)>;
        if constexpr (std::is_same_v<T, Waiting>) {
          open_tagged(out, "standing", "waiting");
          members(out, "place", arm.place, "photos", arm.photos, "uploaded", arm.uploaded, "bytes", arm.bytes, "toFix",
                  arm.to_fix, "fixed", arm.fixed);
        } else if constexpr (std::is_same_v<T, Uploading>) {
          open_tagged(out, "standing", "uploading");
          UploadingShown::write_members(out, arm.uploading);
        } else if constexpr (std::is_same_v<T, Ended>) {
          open_tagged(out, "standing", "ended");
          members(out, "atMs", arm.at_ms, "photos", arm.photos, "toFix", arm.to_fix, "fixed", arm.fixed, "notUploaded",
                  arm.not_uploaded, "unconfirmed", arm.unconfirmed);
        } else if constexpr (std::is_same_v<T, Stopped>) {
          open_tagged(out, "standing", "stopped");
          members(out, "atMs", arm.at_ms, "photos", arm.photos, "remedy", arm.remedy);
          ul::write_stop_cause(out, arm.cause);  // ,"cause":{…}, as the ledger writes it
          members(out, "toFix", arm.to_fix, "fixed", arm.fixed);
        } else if constexpr (std::is_same_v<T, Discarded>) {
          open_tagged(out, "standing", "discarded");
          members(out, "atMs", arm.at_ms, "photos", arm.photos, "toFix", arm.to_fix, "fixed", arm.fixed, "failed",
                  arm.failed);
        } else if constexpr (std::is_same_v<T, Interrupted>) {
          open_tagged(out, "standing", "interrupted");
          members(out, "photos", arm.photos, "toFix", arm.to_fix, "fixed", arm.fixed);
        } else {
          open_tagged(out, "standing", "unreadable");
        }
      },
      r.arm);
  out += '}';
}

TypeRef UploadRow::describe(TypeCollection& types) {
  const TypeRef standing = RowShown::describe(types);
  return describe_named(types, kModule, "UploadRow", "The row of one job.", [&](NamedType& t) {
    t.fields = {fd("job", "The job.", kind(K::I64)),
                fd("name", "The job's name as the job list leads with it; its id where the list does not hold it.",
                   kind(K::String)),
                fd("listed", "Whether the job list holds the job.", kind(K::Bool)),
                fd("press", "The press of Upload the row is about; handed back with Stop. 0 where the ledger will "
                            "not read.",
                   kind(K::U32)),
                fd("standing", "Where the job's upload stands.", standing),
                fd("stopping", "A press of Stop is under way, waiting for the uploads in flight.", kind(K::Bool)),
                fd("cleared", "Clear took the row off the uploads popover.", kind(K::Bool))};
  });
}

void UploadRow::write_text(std::string& out, const UploadRow& r) {
  object(out, "job", r.job, "name", r.name, "listed", r.listed, "press", r.press, "standing", r.standing, "stopping",
         r.stopping, "cleared", r.cleared);
}

TypeRef ElsewhereShown::describe(TypeCollection& types) {
  const TypeRef row = UploadRow::describe(types);
  return describe_named(types, kModule, "ElsewhereShown", "A queue of another login, held on this machine.",
                        [&](NamedType& t) {
                          t.fields = {fd("login", "The other login as typed at its sign-in; null where unknown.",
                                         TypeRef::optional(kind(K::String))),
                                      fd("jobs", "Number of jobs waiting in that queue.", kind(K::U32)),
                                      fd("rows", "That queue's jobs in running order; empty while nobody is signed in.",
                                         TypeRef::list(row))};
                        });
}

void ElsewhereShown::write_text(std::string& out, const ElsewhereShown& e) {
  object(out, "login", e.login, "jobs", e.jobs, "rows", e.rows);
}

TypeRef UploadsShown::describe(TypeCollection& types) {
  const TypeRef queue = QueueShown::describe(types);
  const TypeRef row = UploadRow::describe(types);
  const TypeRef elsewhere = ElsewhereShown::describe(types);
  const TypeRef started = StartedShown::describe(types);
  const TypeRef reread = RereadShown::describe(types);
  return describe_named(types, kModule, "UploadsShown", "The whole uploads picture in one reading.", [&](NamedType& t) {
    t.fields = {fd("queue", "The state of the signed-in login's upload queue.", queue),
                fd("rows", "The queued jobs in running order, then the finished jobs newest first.", TypeRef::list(row)),
                fd("elsewhere", "A queue of another login on this machine; null where there is none.",
                   TypeRef::optional(elsewhere)),
                fd("started", "The start timing of the latest upload of this launch that sent a photo.",
                   TypeRef::optional(started)),
                fd("rereads", "Albums read again during this launch, most recent first.", TypeRef::list(reread))};
  });
}

void UploadsShown::write_text(std::string& out, const UploadsShown& u) {
  // Room for the whole text at once: about 250 bytes a row and 200 a photo listed in it.
  std::size_t size = 1024;
  for (const auto& row : u.rows) size += 250 + 200 * photos_listed(row.standing);
  out.reserve(out.size() + size);
  object(out, "queue", u.queue, "rows", u.rows, "elsewhere", u.elsewhere, "started", u.started, "rereads", u.rereads);
}

}  // namespace pexa_upload::board

namespace pexa_core::wire {

using pexa_upload::board::RereadingInfo;
using pexa_upload::board::SteadinessInfo;

TypeRef Wire<pexa_upload::engine::Rereading>::describe(TypeCollection& types) {
  return StringEnumWire<pexa_upload::engine::Rereading, RereadingInfo>::describe(types);
}
TypeRef Wire<pexa_upload::engine::Steadiness>::describe(TypeCollection& types) {
  return StringEnumWire<pexa_upload::engine::Steadiness, SteadinessInfo>::describe(types);
}

}  // namespace pexa_core::wire

