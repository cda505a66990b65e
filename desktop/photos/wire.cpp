#include "desktop/photos/wire.hpp"

#include <utility>
#include <vector>

#include "desktop/dto.hpp"
#include "scan/names/view.hpp"
#include "desktop/wire.hpp"

namespace pexa_desktop::photos {

namespace {

using K = TypeRef::Kind;
using Arms = std::vector<std::pair<std::string_view, std::string_view>>;

const TypeRef kText = TypeRef::of(K::String);
const TypeRef kI64 = TypeRef::of(K::I64);
const TypeRef kU32 = TypeRef::of(K::U32);
const TypeRef kBool = TypeRef::of(K::Bool);
TypeRef opt(TypeRef t) { return TypeRef::optional(std::move(t)); }
TypeRef list(TypeRef t) { return TypeRef::list(std::move(t)); }
FieldDesc f(std::string key, TypeRef type, std::string doc = {}) { return FieldDesc{std::move(key), std::move(doc), std::move(type)}; }

TypeRef record(TypeCollection& types, std::string_view name, std::string_view doc, std::vector<FieldDesc> fields) {
  return describe_named(types, kModule, name, doc, [&](NamedType& t) { t.fields = std::move(fields); });
}

TypeRef words(TypeCollection& types, std::string_view name, std::string_view doc, const Arms& arms) {
  return describe_named(types, kModule, name, doc, [&](NamedType& t) {
    t.shape = NamedType::Shape::StringEnum;
    for (const auto& [tag, d] : arms) t.variants.emplace_back(std::string(tag), std::string(d));
  });
}

// An object whose `tag` member names the arm, the arm's members beside it.
TypeRef inline_tagged(TypeCollection& types, std::string_view name, std::string_view doc, std::string tag,
                      std::vector<VariantDesc> arms) {
  return describe_named(types, kModule, name, doc, [&](NamedType& t) {
    t.shape = NamedType::Shape::Tagged;
    t.tag = std::move(tag);
    t.variants = std::move(arms);
  });
}

VariantDesc with(std::string tag, std::string doc, std::optional<TypeRef> content) {
  VariantDesc v(std::move(tag), std::move(doc));
  if (content) v.content = std::make_unique<TypeRef>(std::move(*content));
  return v;
}

// An object whose `tag` member names the arm and whose "detail" member holds the arm's data.
TypeRef adjacent(TypeCollection& types, std::string_view name, std::string_view doc, std::string tag,
                 std::vector<VariantDesc> arms) {
  return describe_named(types, kModule, name, doc, [&](NamedType& t) {
    t.shape = NamedType::Shape::Adjacent;
    t.tag = std::move(tag);
    t.content = "detail";
    t.variants = std::move(arms);
  });
}

TypeRef body_count(TypeCollection& types) {
  return record(types, "BodyCountDto", "A camera body and how many photos it shot.",
                {f("body", kText, "Its serial, or its model where it stamps none."), f("model", kText),
                 f("photos", kU32)});
}

TypeRef subject_ref(TypeCollection& types) {
  return inline_tagged(
      types, "SubjectRefDto", "A person a photo is filed under, with the names list's row key where it is listed.", "ref",
      {VariantDesc("issued", "A subject of the platform.", {f("id", kI64), f("key", opt(kText))}),
       VariantDesc("provisional", "A walk-up minted on a phone.",
                   {f("device", kText), f("seq", kU32), f("key", opt(kText))})});
}

TypeRef group_reading(TypeCollection& types) {
  const TypeRef why = words(types, "GroupUnresolvedDto", "Why a group names nothing on the names held now.",
                            {{"anchor-absent", "The person it was named by is not on the names."},
                             {"field-not-offered", "The names offer no such grouping."},
                             {"no-value", "The person holds no value there."}});
  return inline_tagged(
      types, "PhotoGroupReadingDto", "A group photo's group as the names list open for the job reads it.", "reading",
      {VariantDesc("resolved", "The group on the names held now.",
                   {f("key", kText, "The group key."), f("field", kText), f("dimension", kText), f("value", kText),
                    f("scope", Wire<pexa_scan::names::SectionScopeDto>::describe(types)), f("scopeField", opt(kText))}),
       VariantDesc("unresolved", "It names no group on the names held now.", {f("why", why)}),
       VariantDesc("not-read", "No names list of this job is open.")});
}

TypeRef tap_names(TypeCollection& types) {
  return inline_tagged(types, "TapNamesDto", "What a tap names.", "names",
                       {VariantDesc("named", "People.", {f("subjects", list(subject_ref(types)))}),
                        VariantDesc("undone", "The tap was taken back."),
                        VariantDesc("unsettled", "What it names is not settled."),
                        VariantDesc("group", "A group.", {f("group", group_reading(types))})});
}

TypeRef photo(TypeCollection& types) {
  const TypeRef ref = subject_ref(types);
  const TypeRef group = group_reading(types);
  const TypeRef names = tap_names(types);
  const TypeRef status = Wire<dto::FrameStatusDto>::describe(types);
  const TypeRef unknown = words(types, "UnknownCodeDto", "Why a header code names nobody.",
                                {{"not-read", ""},
                                 {"checking", ""},
                                 {"stale", ""},
                                 {"no-longer-matches", ""},
                                 {"not-on-this-machine", ""},
                                 {"names-nobody", ""},
                                 {"unreadable", ""},
                                 {"no-key", ""}});
  const TypeRef tagged = inline_tagged(
      types, "TaggedDto", "What the photo's header code reads to.", "tagged",
      {VariantDesc("subjects", "The people it names.", {f("subjects", list(ref))}),
       VariantDesc("unknown", "It names nobody, and why.", {f("why", unknown)})});
  const TypeRef moved = record(types, "MovedDto", "The operator's move that stands for the photo.",
                               {f("from", list(ref)), f("fromGroup", opt(group)), f("atMs", kI64),
                                f("changedSince", kBool), f("confirmed", kBool)});
  const TypeRef calibration = record(types, "CalibrationPhotoDto", "The phone's clock the photo shows.",
                                     {f("passAtMs", kI64), f("shownMs", kI64), f("device", kText), f("phone", opt(kText))});
  const TypeRef foreign = record(types, "ForeignScreenDto", "A phone screen of another session.",
                                 {f("session", kText), f("holding", kBool)});
  const TypeRef tap = record(types, "FallsTapDto", "A tap.", {f("atMs", kI64), f("names", names)});
  const TypeRef edge = inline_tagged(
      types, "FallsEdgeDto", "What lies on one side of the photo's tap.", "edge",
      {VariantDesc("tap", "Another tap.", {f("atMs", kI64), f("names", names)}),
       VariantDesc("session", "The recording's start or stop.", {f("atMs", opt(kI64))})});
  const TypeRef falls = record(types, "FallsDto", "Where the photo falls among the taps.",
                               {f("before", edge), f("tap", tap), f("after", edge), f("bandMs", kI64),
                                f("resumes", list(kI64))});
  const TypeRef nearby = record(types, "NearbyTapDto", "A tap near the photo.",
                                {f("atMs", kI64), f("names", names), f("filed", kBool), f("doubtful", kBool)});
  return record(
      types, "PhotoDto", "One photo of the job with its images, instants and filing.",
      {f("sourcePaths", list(kText)), f("id", kText), f("tile", kText), f("thumbnail", kText), f("large", kText),
       f("body", kText), f("model", kText), f("shotAtMs", kI64), f("correctedAtMs", opt(kI64)),
       f("offsetMs", opt(kI64)), f("orientation", TypeRef::of(K::U16)), f("width", opt(kU32)), f("height", opt(kU32)),
       f("status", opt(status)), f("subjects", list(ref)), f("matched", list(ref)), f("group", opt(group)),
       f("matchedGroup", opt(group)), f("tagged", opt(tagged)), f("tapped", list(ref)), f("moved", opt(moved)),
       f("tapAtMs", opt(kI64)), f("gapBeforeMs", opt(kI64)), f("gapAfterMs", opt(kI64)), f("device", opt(kText)),
       f("phone", opt(kText)), f("calibration", opt(calibration)), f("foreignScreen", opt(foreign)),
       f("falls", opt(falls)), f("nearby", list(nearby))});
}

}  // namespace

TypeRef describe_photo_ref(TypeCollection& types) {
  return record(types, "PhotoRefDto", "A photo as a list names it, with its images.",
                {f("id", kText), f("tile", kText), f("thumbnail", kText), f("body", kText), f("model", kText),
                 f("shotAtMs", kI64)});
}

TypeRef describe_code_readiness(TypeCollection& types) {
  return describe_named(types, kModule, "CodeReadinessDto", "How many photos' codes are not an answer now.",
                        [&](NamedType& t) {
                          const TypeRef n = TypeRef::of(TypeRef::Kind::U32);
                          t.fields = {FieldDesc{"notRead", "", n}, FieldDesc{"unresolved", "", n},
                                      FieldDesc{"stale", "", n}, FieldDesc{"unreadable", "", n}};
                        });
}

TypeRef describe_unreadable(TypeCollection& types) {
  const TypeRef container = words(types, "ContainerDto", "The kind of file.",
                                  {{"jpeg", ""}, {"png", ""}, {"tiff", ""}, {"cr3", ""}});
  const TypeRef why = describe_named(types, kModule, "UnreadableWhyDto", "Why a file yielded no reading.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Tagged;
    t.tag = "why";
    t.variants = {VariantDesc("no-exif", "No capture metadata."),
                  VariantDesc("no-date-time-original", "No shutter instant."),
                  VariantDesc("undecodable-stamp", "A shutter instant that does not read."),
                  VariantDesc("container", "The file is not what it says.", {f("detail", kText)}),
                  VariantDesc("io", "Reading it failed.", {f("detail", kText)}),
                  VariantDesc("would-not-decode", "The picture is damaged where its data should go on."),
                  VariantDesc("cut-short", "The file ends before its picture does.")};
  });
  return record(types, "UnreadableDto", "An accepted file that yielded no reading.",
                {f("id", kText), f("container", container), f("why", why)});
}

TypeRef describe_scan_state(TypeCollection& types) {
  const TypeRef progress = record(types, "ScanProgressDto", "How far a scan read.",
                                  {f("done", kU32), f("of", opt(kU32), "The walk's total, where known.")});
  const TypeRef scanned = record(types, "ScannedDto", "A scan read to the end.",
                                 {f("photos", kU32), f("bodies", kU32), f("finishedAtMs", kI64)});
  const TypeRef phase = adjacent(types, "ScanPhaseDto", "Where a job's scan stands.", "phase",
                                 {with("no-folder", "No folder has been chosen.", std::nullopt),
                                  with("bound", "A folder, and nothing read out of it yet.", std::nullopt),
                                  with("scanning", "Reading now.", progress),
                                  with("paused", "Paused, with what was read kept.", progress),
                                  with("interrupted", "A quit landed mid-scan.", progress),
                                  with("scanned", "Read to the end.", scanned)});
  return record(
      types, "ScanStateDto", "Where a job's scan stands and what it found.",
      {f("folder", opt(kText), "The bound folder; null where none is."), f("state", phase),
       f("bodies", list(body_count(types))), f("unreadable", list(describe_unreadable(types))),
       f("skippedBackups", kU32), f("skippedOther", kU32), f("unreadableDirs", kU32), f("tilesFromFullDecode", kU32),
       f("kept", kBool, "A scan finished before; a cancel returns to it."),
       f("cancelable", kBool, "A cancel can end the scan this state describes."),
       f("cancelTakesOff", kU32, "How many folders a cancel takes off.")});
}

TypeRef describe_photo_row(TypeCollection& types) {
  const TypeRef of = photo(types);
  std::vector<FieldDesc> fields;
  for (const NamedType& t : types.types())
    if (t.name == of.name) fields = t.fields;
  return describe_named(types, kModule, "PhotoRowDto", "One photo of the job as a row: its fields' values in their order.",
                        [&](NamedType& t) {
                          t.shape = NamedType::Shape::Row;
                          t.fields = std::move(fields);
                          t.inner = of;
                        });
}

TypeRef describe_photos_view(TypeCollection& types) {
  const TypeRef journals = record(
      types, "JournalsDto", "What reading the phones' journals came to.",
      {f("journals", words(types, "JournalsStateDto", "What reading the phones' journals came to.",
                           {{"nothing-here", "No phone's journal of the job holds anything."},
                            {"read", "The journals were read."},
                            {"could-not-be-read", "The journals would not read."}}))});
  const TypeRef held = record(types, "HeldScreenDto", "A phone screen photographed whose journal is not here.",
                              {f("session", kText), f("body", kText), f("shotAtMs", opt(kI64))});
  return record(types, "PhotosView", "Every photo of the job with the job-wide facts beside them.",
                {f("photos", list(photo(types))), f("journals", journals), f("uncalibrated", list(body_count(types))),
                 f("heldScreens", list(held)), f("namesPulledAtMs", opt(kI64)), f("checking", kU32)});
}

TypeRef describe_calibration_view(TypeCollection& types) {
  const TypeRef ref = describe_photo_ref(types);
  const TypeRef outcome = adjacent(
      types, "BodyOutcomeDto", "What the search for a body's photos of the phone's clock came to.", "outcome",
      {with("found", "Readings that agree.",
            record(types, "FoundDto", "The body's clock reading.",
                   {f("photos", list(ref)), f("offsetMs", kI64), f("windowMs", kI64), f("typed", kBool),
                    f("secondUndecoded", opt(ref))})),
       with("contradicted", "Readings that disagree.",
            record(types, "ContradictedDto", "The readings that disagree.", {f("photos", list(ref))})),
       with("none-decoded", "Photos near the pass, none read.",
            record(types, "NoneDecodedDto", "What was looked at.",
                   {f("lookedAt", kU32), f("fromMs", kI64), f("toMs", kI64), f("nearest", list(ref))})),
       with("nothing-shot-nearby", "The body shot nothing near the pass.", std::nullopt),
       with("foreign-code", "It photographed another session's screen.",
            record(types, "ForeignCodeDto", "The photo and the session it shows.",
                   {f("photo", ref), f("session", kText)})),
       with("no-pass-on-this-phone", "The phone has no pass that day.",
            record(types, "NoPassDto", "How many photos the body shot that day.", {f("photos", kU32)}))});
  const TypeRef body = record(types, "BodyRowDto", "A camera body under a pass.",
                              {f("body", kText), f("model", kText), f("outcome", outcome), f("designated", list(ref))});
  const TypeRef pass = record(types, "PassDto", "One calibration pass of a phone.",
                              {f("device", kText), f("phone", opt(kText)), f("atMs", kI64), f("zoneKnown", kBool),
                               f("bodies", list(body))});
  const TypeRef day = record(types, "DayDto", "A day with calibration passes.", {f("day", kText), f("passes", list(pass))});
  const TypeRef refused = record(types, "BodyOnTwoDevicesDto", "A body calibrated against two phones.",
                                 {f("body", kText), f("devices", list(kText))});
  return record(types, "CalibrationView", "Each day's passes and each camera body's outcome.",
                {f("days", list(day)), f("refused", opt(refused)), f("attention", kU32)});
}

TypeRef describe_input_refusal(TypeCollection& types) {
  return inline_tagged(
      types, "InputRefusal", "Why something the operator told the calibration was not taken.", "refusal",
      {VariantDesc("no-login", "Nobody is signed in."),
       VariantDesc("no-folder", "No folder is bound to the job: its scan state does not read."),
       VariantDesc("no-such-photo", "A photo named is not in the job's photo index."),
       VariantDesc("could-not-be-read", "The photo, or what the command had to read about it, could not be read."),
       VariantDesc("could-not-be-kept", "This machine could not keep the input.",
                   {f("why", kText, "What the file system said, or what stopped the work; for Diagnostics.")}),
       VariantDesc("a-scan-is-running", "The slot is held for this job by work other than an upload."),
       VariantDesc("zone-unknown", "The phone's time zone is not known, so a typed time cannot be placed."),
       VariantDesc("not-a-time", "What was typed is not a time."),
       VariantDesc("not-a-phone-on-this-job", "The device named is not a phone on this job.")});
}

namespace {

VariantDesc refused_arm(TypeCollection& types, std::string doc) {
  return with("refused", std::move(doc), describe_input_refusal(types));
}

}  // namespace

TypeRef describe_tried(TypeCollection& types) {
  const TypeRef decoded = record(types, "TriedDecodedDto", "What a screen that read showed.",
                                 {f("epochMs", kI64, "The instant the screen showed, UTC."),
                                  f("session", kText, "The session digits it carried."),
                                  f("offsetMs", opt(kI64), "The offset it gives the body; null where the session names no phone on this job.")});
  return adjacent(types, "Tried", "What putting a picked photo through the heavier decode came to.", "outcome",
                  {with("decoded", "It read.", decoded),
                   with("still-undecoded", "It did not read; reading the time by eye is next.", std::nullopt),
                   refused_arm(types, "Nothing was tried or kept, and why.")});
}

TypeRef describe_read_by_eye(TypeCollection& types) {
  const TypeRef kept = record(types, "OffsetDto", "The offset a reading gives the photo's body.",
                              {f("offsetMs", kI64, "Milliseconds in the display coordinate.")});
  return adjacent(types, "ReadByEye", "What a time read by eye came to.", "outcome",
                  {with("kept", "Kept, and the offset it gives.", kept), refused_arm(types, "Not kept, and why.")});
}

TypeRef describe_designated(TypeCollection& types) {
  return adjacent(types, "Designated", "What designating a photo as the screen came to.", "outcome",
                  {with("kept", "Kept.", std::nullopt), refused_arm(types, "Not kept, and why.")});
}

TypeRef describe_screen_dismissed(TypeCollection& types) {
  return adjacent(types, "ScreenDismissed", "What dismissing a screen's phone came to.", "outcome",
                  {with("kept", "The dismissal is kept.", std::nullopt),
                   with("holds-nothing", "No camera is held for that phone; nothing was written.", std::nullopt),
                   refused_arm(types, "Not kept, and why.")});
}

TypeRef describe_set_calibration_photos(TypeCollection& types) {
  const TypeRef reading = record(types, "ScreenReadDto", "What a newly chosen photo's screen showed.",
                                 {f("epochMs", kI64, "The instant the screen showed, UTC."),
                                  f("session", kText, "The session digits it carried.")});
  const TypeRef chosen = adjacent(
      types, "ChosenPhoto", "What one photo in a chosen set of screen photos came to.", "outcome",
      {with("decoded", "Newly chosen, and it read.", reading),
       with("designated", "Newly chosen, and it would not read.", std::nullopt),
       with("excluded", "No longer chosen: set aside.", std::nullopt),
       refused_arm(types, "Nothing was written about this photo, and why.")});
  const TypeRef entry = record(types, "ChosenPhotoDto", "One photo of a chosen set and what became of it.",
                               {f("photo", kText, "The photo id."), f("outcome", chosen)});
  const TypeRef set = record(types, "ChosenSetDto", "The photos whose standing the set changed.",
                             {f("outcomes", list(entry), "Newly chosen first, in the order asked; then those set aside, by id.")});
  return adjacent(types, "SetCalibrationPhotos", "What choosing the screen photos of one calibration row came to.",
                  "outcome", {with("set", "Each photo the set changed.", set), refused_arm(types, "Nothing was looked at, and why.")});
}

}  // namespace pexa_desktop::photos
