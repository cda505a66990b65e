#include "desktop/photos/hiding.hpp"

#include "desktop/slot.hpp"
#include "desktop/ledgers.hpp"
#include "desktop/photos/reach.hpp"
#include "desktop/photos/slot_holder.hpp"
#include "desktop/photos/wire.hpp"
#include "desktop/rosters.hpp"
#include "photo/image_key.hpp"
#include "scan/sheet.hpp"
#include "upload/ledger/on_platform.hpp"

namespace pexa_desktop::photos {

namespace {

using pexa_scan::hiding::HideRefusal;
using Why = HideRefusal::Why;

// Waits out a re-tag's or an upload's hold of the slot, then checks the slot and writes under the
// write lock; what could not be kept is left as the last scan fault.
Task<Hid> set_hidden(const App& app, std::int64_t job, std::vector<std::string> photos, bool hidden) {
  const auto account = account_of(app);
  if (!account) co_return Hid{pexa_scan::hiding::refused(Why::NoLogin)};
  const std::int64_t at_ms = now_ms();
  auto scans = folders::scans_state(app);
  pexa_scan::SlotClock clock = folders::slot_clock(app);
  (void)co_await scans->wait_for_slot(std::move(clock));

  std::function<pexa_scan::hiding::Hid()> work = [scans, dir = scan_dir_of(app, *account, job), job,
                                                  photos = std::move(photos), hidden, at_ms,
                                                  upload_now = job_ledgers(app).upload_in_progress] {
    auto writes = scans->lock_writes();
    if (auto held = pexa_scan::hiding::slot_refusal(scans->holder(), job)) return pexa_scan::hiding::Hid{*held};
    return pexa_scan::hiding::hide_blocking(dir, photos, hidden, at_ms, upload_now);
  };
  std::optional<pexa_scan::hiding::Hid> answer;
  try {
    answer = co_await app.runtime().blocking(std::move(work));
  } catch (const std::exception& e) {
    answer = pexa_scan::hiding::refused(Why::CouldNotBeKept, e.what());
  }
  if (const auto* r = std::get_if<HideRefusal>(&answer->arm); r && r->why == Why::CouldNotBeKept)
    scans->set_fault(r->text);
  co_return Hid{std::move(*answer)};
}

}  // namespace

TypeRef describe_slot_holder(TypeCollection& types) {
  return describe_named(types, kModule, "SlotHolder", "Who holds the machine's one slot.", [](NamedType& t) {
    t.shape = NamedType::Shape::StringEnum;
    t.variants = {VariantDesc("this-scan", "This job's scan or other work."),
                  VariantDesc("this-codes", "Writing or putting back this job's codes."),
                  VariantDesc("other", "Another job, or none.")};
  });
}

TypeRef Hid::describe(TypeCollection& types) {
  const TypeRef text = TypeRef::of(TypeRef::Kind::String);
  const TypeRef holder = describe_slot_holder(types);
  const TypeRef refusal = describe_named(types, kModule, "HideRefusal", "Why a hide or an unhide wrote nothing.",
                                         [&](NamedType& t) {
                                           t.shape = NamedType::Shape::Tagged;
                                           t.tag = "refusal";
                                           t.variants = {
                                               VariantDesc("no-login", "Nobody is signed in."),
                                               VariantDesc("no-folder", "No folder is bound."),
                                               VariantDesc("no-such-photo", "The first photo named not in the state the change needs.",
                                                           {FieldDesc{"photo", "", text}}),
                                               VariantDesc("could-not-be-read", "The index or the hidden record could not be read."),
                                               VariantDesc("could-not-be-kept", "The lines could not be kept.",
                                                           {FieldDesc{"why", "For Diagnostics.", text}}),
                                               VariantDesc("slot-held", "The slot is held for this job.",
                                                           {FieldDesc{"by", "", holder}}),
                                               VariantDesc("uploading", "The job's upload runs, or its record will not read.")};
                                         });
  const TypeRef done = describe_named(types, kModule, "HidDto", "The lines a hide or an unhide kept.", [](NamedType& t) {
    t.fields = {FieldDesc{"count", "Distinct photos, one line each.", TypeRef::of(TypeRef::Kind::U32)}};
  });
  return describe_named(types, kModule, "Hid", "What a hide or an unhide came to.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Adjacent;
    t.tag = "outcome";
    t.content = "detail";
    VariantDesc d("done", "Every photo named is hidden, or shown again.");
    d.content = std::make_unique<TypeRef>(done);
    VariantDesc r("refused", "Nothing was written, and why.");
    r.content = std::make_unique<TypeRef>(refusal);
    t.variants.push_back(std::move(d));
    t.variants.push_back(std::move(r));
  });
}

TypeRef HiddenPhotosDto::describe(TypeCollection& types) {
  const TypeRef photo = describe_photo_ref(types);
  const TypeRef unreadable = describe_unreadable(types);
  return describe_named(types, kModule, "HiddenPhotosDto", "The photos the operator hid in one job.", [&](NamedType& t) {
    t.fields = {FieldDesc{"photos", "Those that read, in shutter order.", TypeRef::list(photo)},
                FieldDesc{"unreadable", "Those that yielded no reading, by id.", TypeRef::list(unreadable)}};
  });
}

Task<Hid> hide_photos(const Invoke& ctx, dto::JobKey job, std::vector<std::string> photos) {
  Hid answer = co_await set_hidden(ctx.app, job.id, std::move(photos), true);
  co_return answer;
}

Task<Hid> unhide_photos(const Invoke& ctx, dto::JobKey job, std::vector<std::string> photos) {
  Hid answer = co_await set_hidden(ctx.app, job.id, std::move(photos), false);
  co_return answer;
}

Task<HiddenPhotosDto> hidden_photos(const Invoke& ctx, dto::JobKey job) {
  const App& app = ctx.app;
  const auto account = account_of(app);
  if (!account) co_return HiddenPhotosDto{};
  using Read = pexa_core::Result<pexa_scan::hiding::HiddenPhotos, bool>;
  std::function<Read()> work = [dir = scan_dir_of(app, *account, job.id), id = job.id,
                                base = app.shell().scheme_base(pexa_photo::THUMB_SCHEME)] {
    return pexa_scan::hiding::hidden_blocking(dir, id, base);
  };
  std::optional<Read> read = co_await app.runtime().attempt(std::move(work));
  if (!read) co_return HiddenPhotosDto{};
  if (!read->ok()) {
    if (read->error()) folders::scans_state(app)->set_fault(std::string(pexa_scan::kHiddenUnreadable));
    co_return HiddenPhotosDto{};
  }
  co_return HiddenPhotosDto{std::move(**read)};
}

Task<std::uint32_t> photos_on_provider(const Invoke& ctx, dto::JobKey job, std::vector<std::string> photos) {
  const App& app = ctx.app;
  const auto account = account_of(app);
  if (!account) co_return 0;
  std::function<std::uint32_t()> work = [handle = upload::uploads_state(app)->ledger_for(scan_dir_of(app, *account, job.id)),
                                         photos = std::move(photos)]() mutable -> std::uint32_t {
    auto record = pexa_upload::ledger::read_blocking(std::move(handle));
    return record.ok() ? pexa_upload::count_on_platform(*record, photos) : 0;
  };
  const std::optional<std::uint32_t> count = co_await app.runtime().attempt(std::move(work));
  co_return count.value_or(0);
}

}  // namespace pexa_desktop::photos
