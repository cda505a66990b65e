#include "desktop/scan/wire.hpp"

#include <array>

#include "desktop/photos/wire.hpp"
#include "upload/board/left.hpp"

namespace pexa_desktop {

namespace {

using scan_cmd::kModule;

VariantDesc arm(std::string tag, std::string doc, std::optional<TypeRef> content = std::nullopt) {
  VariantDesc v(std::move(tag), std::move(doc));
  if (content) v.content = std::make_unique<TypeRef>(std::move(*content));
  return v;
}

TypeRef record(TypeCollection& types, std::string_view name, std::string_view doc, std::vector<FieldDesc> fields) {
  return describe_named(types, kModule, name, doc, [&](NamedType& t) { t.fields = std::move(fields); });
}

struct CancelArm {
  scan_cmd::Canceling::Arm arm;
  std::string_view tag;
  std::string_view doc;
};
using CA = scan_cmd::Canceling::Arm;
constexpr std::array<CancelArm, 13> kCancelArms = {{
    {CA::Asked, "asked", "The running scan stops after the file in hand and erases or puts back what it read."},
    {CA::Canceled, "canceled", "The paused or interrupted scan is erased; the job has no folder now."},
    {CA::CanceledAndKept, "canceled-and-kept", "The job is back at its last finished scan, its photos and work kept."},
    {CA::NotScanning, "not-scanning", "Nothing is being read and nothing waits to be continued."},
    {CA::AnotherJobs, "another-jobs", "The scan running is another job's."},
    {CA::PhotosStillCarryCodes, "photos-still-carry-codes", "Photos still carry codes Pexa wrote; nothing was erased."},
    {CA::AnUploadIsInProgress, "an-upload-is-in-progress", "The job's upload is in progress; nothing was asked."},
    {CA::TheUploadRecordWillNotRead, "the-upload-record-will-not-read", "The job's upload ledger will not read."},
    {CA::TheUploadLeftWork, "the-upload-left-work", "The ended upload left more than was warned of; press again with it."},
    {CA::Unchanged, "unchanged", "The check whether a cancel may erase did not come back; nothing changed."},
    {CA::OnlyContinues, "only-continues", "The last finished scan cannot be put back; the scan can only be continued."},
    {CA::CouldNotGoBack, "could-not-go-back", "Putting the last finished scan back failed; the scan stays unfinished."},
    {CA::CouldNotBeRemoved, "could-not-be-removed", "What the scan read could not be removed; it stays paused."},
}};

}  // namespace

namespace scan_cmd {

TypeRef Paused::describe(TypeCollection& types) {
  return describe_named(types, kModule, "Paused", "What asking for a pause came to.", [](NamedType& t) {
    t.shape = NamedType::Shape::Tagged;
    t.tag = "outcome";
    t.variants = {VariantDesc("asked", "The scan stops after the file in hand."),
                  VariantDesc("not-scanning", "Nothing is being read."),
                  VariantDesc("another-jobs", "The scan running is another job's.")};
  });
}

json::Ordered Paused::write(const Paused& p) { return json::Ordered{{"outcome", std::string(pexa_scan::ask_tag(p.answer))}}; }

std::string_view Canceling::tag() const { return kCancelArms[static_cast<std::size_t>(arm)].tag; }

TypeRef Canceling::describe(TypeCollection& types) {
  return describe_named(types, kModule, "Canceling", "What asking for a cancel came to.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Tagged;
    t.tag = "outcome";
    for (const CancelArm& a : kCancelArms) {
      if (a.arm == CA::TheUploadLeftWork)
        t.variants.push_back(VariantDesc(std::string(a.tag), std::string(a.doc),
                                         {field<pexa_upload::ledger::UploadLeftDto>(types, "left", "What the upload left.")}));
      else
        t.variants.push_back(VariantDesc(std::string(a.tag), std::string(a.doc)));
    }
  });
}

json::Ordered Canceling::write(const Canceling& c) {
  json::Ordered j = json::Ordered{{"outcome", std::string(c.tag())}};
  if (c.arm == CA::TheUploadLeftWork) j["left"] = Wire<pexa_upload::ledger::UploadLeftDto>::write(c.left);
  return j;
}

}  // namespace scan_cmd

}  // namespace pexa_desktop

namespace pexa_core::wire {

namespace photos = ::pexa_desktop::photos;
using ::pexa_desktop::arm;
using ::pexa_desktop::record;
using ::pexa_desktop::scan_cmd::kModule;

TypeRef Wire<pexa_scan::BodyCountDto>::describe(TypeCollection& types) {
  return record(types, "BodyCountDto", "One camera body, and how many photos it shot.",
                {field<std::string>(types, "body", "Its serial, or its model where it stamps none."),
                 field<std::string>(types, "model", "The camera model."),
                 field<std::uint32_t>(types, "photos", "How many photos.")});
}

TypeRef Wire<pexa_scan::PhotoRefDto>::describe(TypeCollection& types) { return photos::describe_photo_ref(types); }

TypeRef Wire<pexa_scan::ScanStep>::describe(TypeCollection& types) {
  TypeRef found = record(types, "FoundStep", "The folders are listed.",
                         {field<std::uint32_t>(types, "photos", "Files accepted."),
                          field<std::uint32_t>(types, "skippedBackups", "\"_original\" backups skipped."),
                          field<std::uint32_t>(types, "skippedOther", "Other files skipped."),
                          field<std::uint32_t>(types, "unreadableDirs", "Sub-folders that could not be listed.")});
  TypeRef read = record(types, "ReadStep", "Capture instants and bodies are being read.",
                        {field<std::uint32_t>(types, "done", "Files with a reading so far."),
                         field<std::uint32_t>(types, "of", "Files to read."),
                         field<std::vector<pexa_scan::BodyCountDto>>(types, "bodies", "Every body met so far.")});
  TypeRef thumbnailed = record(types, "ThumbnailedStep", "Thumbnails are being made.",
                               {field<std::uint32_t>(types, "done", "Files done so far."),
                                field<std::uint32_t>(types, "of", "Files to do."),
                                field<std::vector<pexa_scan::PhotoRefDto>>(types, "recent", "The latest few photos.")});
  return describe_named(types, kModule, "ScanStep", "Where a running scan has got to.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Adjacent;
    t.tag = "step";
    t.content = "detail";
    t.variants.push_back(arm("counting", "The folders are being listed."));
    t.variants.push_back(arm("found", "The folders are listed.", found));
    t.variants.push_back(arm("read", "Capture instants and bodies are being read.", read));
    t.variants.push_back(arm("thumbnailed", "Thumbnails are being made.", thumbnailed));
    t.variants.push_back(arm("pausing", "A pause was asked for; the file in hand is finishing."));
    t.variants.push_back(arm("canceling", "A cancel was asked for; the file in hand is finishing."));
  });
}

TypeRef Wire<pexa_scan::Scanned>::describe(TypeCollection& types) {
  TypeRef finished = record(types, "ScanFinished", "Read to the end.",
                            {field<std::uint32_t>(types, "photos", "Files read."),
                             field<std::vector<pexa_scan::BodyCountDto>>(types, "bodies", "Every body, and how many photos."),
                             field<std::uint32_t>(types, "unreadable", "Files that yielded no reading."),
                             field<std::vector<std::string>>(types, "recovered",
                                                             "Photos given back from what a write cut short left, by key."),
                             field<std::vector<std::string>>(types, "missing",
                                                             "Photos codes were written into that are not there, by key."),
                             field<std::vector<std::string>>(types, "sharing",
                                                             "Photos on a card left beside a copy that may share their data, by key.")});
  TypeRef paused = record(types, "ScanPaused", "Paused, with what was read kept.",
                          {field<std::uint32_t>(types, "done", "Files whose instant and body were read."),
                           field<std::uint32_t>(types, "of", "Files the walk found.")});
  TypeRef refusal = describe_named(types, kModule, "ScanRefusal", "Why a scan did not start, or did not finish.",
                                   [&](NamedType& t) {
                                     t.shape = NamedType::Shape::Tagged;
                                     t.tag = "refusal";
                                     t.variants = {VariantDesc("no-login", "Nobody is signed in."),
                                                   VariantDesc("no-folder", "No folder is bound."),
                                                   VariantDesc("folder-not-there", "The folder is not where it was."),
                                                   VariantDesc("a-scan-is-running", "The machine's one slot is held."),
                                                   VariantDesc("could-not-be-kept", "The machine could not keep what it read.",
                                                               {field<std::string>(types, "why", "What was said, for Diagnostics.")})};
                                   });
  return describe_named(types, kModule, "Scanned", "What a scan came to.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Adjacent;
    t.tag = "outcome";
    t.content = "detail";
    t.variants.push_back(arm("finished", "The scan read to the end.", finished));
    t.variants.push_back(arm("paused", "The scan stopped on a pause; what was read stays.", paused));
    t.variants.push_back(arm("canceled", "Canceled; the job has no folder now."));
    t.variants.push_back(arm("canceled-and-kept", "Canceled; the job is back at its last finished reading."));
    t.variants.push_back(arm("could-not-go-back", "The last finished reading could not be put back; the scan stays unfinished."));
    t.variants.push_back(arm("could-not-be-removed", "What the canceled scan read could not be removed; it stays paused."));
    t.variants.push_back(arm("refused", "Nothing started, or the scan could not finish, and why.", refusal));
  });
}

}  // namespace pexa_core::wire

