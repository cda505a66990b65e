#include "desktop/upload/sheet_wire.hpp"

#include "desktop/commit/described.hpp"
#include "desktop/photos/slot_holder.hpp"

namespace pexa_desktop::upload::sheet {

namespace {

TypeRef of(TypeRef::Kind k) { return TypeRef::of(k); }

VariantDesc adjacent_arm(std::string tag, std::string doc, TypeRef content) {
  VariantDesc v(std::move(tag), std::move(doc));
  v.content = std::make_unique<TypeRef>(std::move(content));
  return v;
}

TypeRef describe_frame(TypeCollection& types) {
  const TypeRef state = describe_named(types, kModule, "PhotoShown", "What one photo of the upload is.", [](NamedType& t) {
    t.shape = NamedType::Shape::StringEnum;
    t.variants = {VariantDesc("new", "The upload sends it."),
                  VariantDesc("updated", "On the platform, and changed by the upload."),
                  VariantDesc("here", "On the platform as the plan wants it."),
                  VariantDesc("elsewhere", "In another album of the job and left as it is there, or listed to delete."),
                  VariantDesc("updated-elsewhere", "In another album of the job, and changed by the upload where it sits.")};
  });
  return describe_named(types, kModule, "FrameShown", "One photo of a person (or of the group row), as the outline's tiles draw it.",
                        [&](NamedType& t) {
                          t.fields = {FieldDesc{"frame", "The frame, by the scan's name.", of(TypeRef::Kind::String)},
                                      FieldDesc{"state", "What the upload does with it.", state}};
                        });
}

// The counts and the album elsewhere that a person's row and the group row share.
std::vector<FieldDesc> row_tail(const TypeRef& n) {
  return {FieldDesc{"new", "Photos the upload sends.", n},
          FieldDesc{"updated", "Photos on the platform that the upload changes, wherever they sit.", n},
          FieldDesc{"elsewhere", "The other album some of the photos sit in.", TypeRef::optional(of(TypeRef::Kind::String))}};
}

TypeRef describe_album(TypeCollection& types) {
  const TypeRef n = of(TypeRef::Kind::U32);
  const TypeRef text = of(TypeRef::Kind::String);
  const TypeRef frames = TypeRef::list(describe_frame(types));
  const TypeRef person = describe_named(types, kModule, "PersonShown", "One person an album's photos are filed under, as the outline draws them.",
                                        [&](NamedType& t) {
                                          t.fields = {FieldDesc{"key", "The person, spelled as an id.", text},
                                                      FieldDesc{"name", "Their name off the sealed roster.", text},
                                                      FieldDesc{"frames", "Their photos in the album.", frames}};
                                          for (auto& f : row_tail(n)) t.fields.push_back(std::move(f));
                                        });
  const TypeRef group = describe_named(types, kModule, "GroupPhotosShown", "An album's group photos, drawn as a person's row but filed under nobody.",
                                       [&](NamedType& t) {
                                         t.fields = {FieldDesc{"frames", "The photos, in the album's order.", frames}};
                                         for (auto& f : row_tail(n)) t.fields.push_back(std::move(f));
                                       });
  const TypeRef flag = of(TypeRef::Kind::Bool);
  return describe_named(types, kModule, "AlbumShown", "One album that an upload under one scheme fills.", [&](NamedType& t) {
    t.fields = {FieldDesc{"name", "Its name, as the upload gives it.", text},
                FieldDesc{"existing", "The job already holds an album of that name.", flag},
                FieldDesc{"forEveryone", "That album is one for everyone with access to the job.", flag},
                FieldDesc{"photos", "The plan's photos for it.", n},
                FieldDesc{"individual", "Its photos filed under exactly one person once the upload is done.", n},
                FieldDesc{"new", "Its photos the upload sends.", n},
                FieldDesc{"updated", "Its photos on the platform that the upload changes.", n},
                FieldDesc{"here", "Its photos already on the platform as the plan wants them.", n},
                FieldDesc{"elsewhere", "Its photos sitting in another album of the job.", n},
                FieldDesc{"people", "The people its photos are filed under.", TypeRef::list(person)},
                FieldDesc{"groupPhotos", "Its group photos.", TypeRef::optional(group)}};
  });
}

TypeRef describe_scheme(TypeCollection& types) {
  const TypeRef n = of(TypeRef::Kind::U32);
  const TypeRef texts = TypeRef::list(of(TypeRef::Kind::String));
  const TypeRef album = describe_album(types);
  return describe_named(types, kModule, "SchemeShown", "One album scheme, as the job would upload under it.", [&](NamedType& t) {
    t.fields = {FieldDesc{"fields", "The platform's album fields the albums are named from; empty for one album.", texts},
                FieldDesc{"albums", "Its albums, in name order.", TypeRef::list(album)},
                FieldDesc{"toSend", "Bytes left to send under this scheme.", of(TypeRef::Kind::U64)},
                FieldDesc{"toUpload", "Its photos the upload sends.", n},
                FieldDesc{"toUpdate", "Its photos already on the platform that a run does something about.", n},
                FieldDesc{"toDelete", "Photos sent into an album the plan has since moved off.", n},
                FieldDesc{"intoEveryone", "Albums for everyone into which this scheme would send a person's photo.", texts},
                FieldDesc{"already", "Its photos already on the platform with nothing to do.", n},
                FieldDesc{"fits", "Whether the bytes to send fit the account's storage.", of(TypeRef::Kind::Bool)},
                FieldDesc{"changes", "Its frames the job's upload ledger does not hold as this scheme sends them.", n},
                FieldDesc{"print", "The printed form of what the sheet draws under this scheme.", of(TypeRef::Kind::String)}};
  });
}

// An answer tagged by "outcome", its content under "detail".
TypeRef describe_outcome(TypeCollection& types, std::string_view name, std::string_view doc, std::vector<VariantDesc> arms) {
  return describe_named(types, kModule, name, doc, [&](NamedType& t) {
    t.shape = NamedType::Shape::Adjacent;
    t.tag = "outcome";
    t.content = "detail";
    t.variants = std::move(arms);
  });
}

}  // namespace

TypeRef describe_not_ready(TypeCollection& types) {
  const TypeRef texts = TypeRef::list(of(TypeRef::Kind::String));
  const TypeRef refusal = commit::describe_refusal(types);
  const TypeRef holder = photos::describe_slot_holder(types);
  const TypeRef blocker = commit::describe_blocker(types);
  return describe_named(types, kModule, "NotReady", "Why a job could not be surveyed or its upload confirmed.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Tagged;
    t.tag = "why";
    t.variants = {
        VariantDesc("no-login", "Nobody is signed in, or not the login the read began under."),
        VariantDesc("unread", "The job could not be read, for one of the commit's reasons.", {FieldDesc{"refusal", "", refusal}}),
        VariantDesc("slot-held", "The machine's one slot is held.", {FieldDesc{"by", "", holder}}),
        VariantDesc("blocked", "The commit's gate holds the plan back.", {FieldDesc{"blockers", "", TypeRef::list(blocker)}}),
        VariantDesc("without-a-password", "People with no photo password on the job, or more than one.",
                    {FieldDesc{"without", "", texts}, FieldDesc{"several", "", texts}}),
        VariantDesc("not-on-the-names", "People the upload delivers to who are not on the job's names here.",
                    {FieldDesc{"names", "", texts}}),
        VariantDesc("unscanned", "Delivered frames the scan's photo index holds no row for.", {FieldDesc{"frames", "", texts}}),
        VariantDesc("login-refused", "The platform refused the login."),
        VariantDesc("signed-out", "The session ended while the platform was being read."),
        VariantDesc("installing", "An update is being installed."),
        VariantDesc("waiting", "The platform's read waits a moment."),
        VariantDesc("unreachable", "Nothing answered."),
        VariantDesc("download-again", "The platform no longer holds the job as it was downloaded."),
        VariantDesc("try-later", "The platform faulted on the job's reads, or an album would not list whole."),
        VariantDesc("not-kept", "The upload could not be kept on disk."),
        VariantDesc("album-for-everyone", "The upload would send a person's photo into albums for everyone.",
                    {FieldDesc{"albums", "", texts}}),
        VariantDesc("changed", "What the sheet showed is no longer what would be sent."),
        VariantDesc("fault", "Something this machine got wrong."),
    };
  });
}

TypeRef describe_survey_shown(TypeCollection& types) {
  const TypeRef n = of(TypeRef::Kind::U32);
  const TypeRef big = of(TypeRef::Kind::U64);
  const TypeRef text = of(TypeRef::Kind::String);
  const TypeRef scheme = describe_scheme(types);
  const TypeRef room = describe_named(types, kModule, "RoomShown", "The account's storage, as the sheet's capacity bar draws it.",
                                      [&](NamedType& t) {
                                        t.fields = {FieldDesc{"used", "Bytes it holds.", big}, FieldDesc{"allowed", "Bytes it may hold.", big},
                                                    FieldDesc{"free", "Bytes left.", big},
                                                    FieldDesc{"unlimited", "It has no limit.", of(TypeRef::Kind::Bool)}};
                                      });
  const TypeRef tile = describe_named(types, kModule, "TileShown", "One frame's tile.", [&](NamedType& t) {
    t.fields = {FieldDesc{"frame", "The frame, as the scan named it.", text},
                FieldDesc{"tile", "The address of its tile image.", text}};
  });
  const TypeRef ahead = describe_named(types, kModule, "AheadShown", "The jobs queued before this one.", [&](NamedType& t) {
    t.fields = {FieldDesc{"jobs", "How many.", n}, FieldDesc{"bytes", "What they still have to send.", big}};
  });
  return describe_named(types, kModule, "SurveyShown", "Everything the confirmation sheet draws, read before anything is confirmed.",
                        [&](NamedType& t) {
                          t.fields = {FieldDesc{"photos", "Frames the upload sends.", n},
                                      FieldDesc{"names", "People those frames are filed under.", n},
                                      FieldDesc{"schemes", "Every scheme the platform offers, one album first.", TypeRef::list(scheme)},
                                      FieldDesc{"opensOn", "The scheme the sheet opens on.", n},
                                      FieldDesc{"uploadedUnder", "The scheme the job last uploaded under.", TypeRef::optional(n)},
                                      FieldDesc{"raws", "Raw frames left out.", TypeRef::list(text)},
                                      FieldDesc{"storage", "The account's storage.", room},
                                      FieldDesc{"tiles", "Every frame the upload sends that the scan holds, with its tile.",
                                                TypeRef::list(tile)},
                                      FieldDesc{"selling", "Whether a customer sees a filing as soon as it is made.",
                                                of(TypeRef::Kind::Bool)},
                                      FieldDesc{"ahead", "The jobs queued before this one.", TypeRef::optional(ahead)}};
                        });
}

TypeRef SurveyReply::describe(TypeCollection& types) {
  const TypeRef shown = describe_survey_shown(types);
  const TypeRef not_ready = describe_not_ready(types);
  return describe_outcome(types, "Surveying", "What a survey came to.",
                          {adjacent_arm("surveyed", "The job was read; the sheet to draw.", shown),
                           adjacent_arm("not-ready", "The job was not read, and why.", not_ready),
                           VariantDesc("stopped", "The sheet's Cancel stopped the survey.")});
}

TypeRef PressReply::describe(TypeCollection& types) {
  const TypeRef not_ready = describe_not_ready(types);
  const TypeRef queued = describe_named(types, kModule, "PressQueued", "A press confirmed and queued.", [](NamedType& t) {
    t.fields = {FieldDesc{"press", "The number of this press in the job's upload ledger.", TypeRef::of(TypeRef::Kind::U32)}};
  });
  return describe_outcome(types, "UploadPressed", "What a press came to.",
                          {adjacent_arm("queued", "The plan was confirmed and the job queued.", queued),
                           adjacent_arm("refused", "Nothing was confirmed and nothing queued.", not_ready)});
}

}  // namespace pexa_desktop::upload::sheet

namespace pexa_core::wire {

using namespace ::pexa_desktop;

TypeRef Wire<upload::sheet::SurveyProgress>::describe(TypeCollection& types) {
  const TypeRef n = TypeRef::of(TypeRef::Kind::U32);
  return describe_named(types, upload::sheet::kModule, "SurveyProgress", "How far the survey's check of the platform and the files has gone.",
                        [&](NamedType& t) { t.fields = {FieldDesc{"done", "Parts done.", n}, FieldDesc{"of", "Parts in all.", n}}; });
}

}  // namespace pexa_core::wire

