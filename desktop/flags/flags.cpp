#include "desktop/flags/flags.hpp"

#include "desktop/popup.hpp"
#include "desktop/subjects/subjects.hpp"
#include "scan/slot.hpp"

namespace pexa_desktop::flag {

Task<WriteOutcome> Flags::write_in_turn(Runtime& runtime, std::function<WriteOutcome()> work) {
  pexa_upload::Permits queued = co_await queue_.acquire();
  WriteOutcome written;
  try {
    written = co_await runtime.blocking(std::move(work));
  } catch (const std::exception& e) {
    written = {FlagWritten::Outcome::NotSaved, std::string("the thread writing a flag did not come back: ") + e.what()};
  } catch (...) {
    written = {FlagWritten::Outcome::NotSaved, "the thread writing a flag did not come back: unknown failure"};
  }
  co_return written;
}

std::shared_ptr<Flags> flags_state(const App& app) {
  if (auto held = app.state().get<Flags>()) return held;
  if (!app.app_data()) return nullptr;
  return app.state().get_or_put<Flags>([&] { return std::make_shared<Flags>(data_folders(*app.app_data())); });
}

namespace {

// Keeps the text as the last fault Diagnostics shows.
void keep_fault(const App& app, std::string text) {
  if (auto scans = app.state().get<pexa_scan::Scans>()) {
    scans->set_fault(std::move(text));
  } else {
    popup::set_fault(app, std::move(text));
  }
}

}  // namespace

Task<FlagWritten> set_flag(const Invoke& ctx, dto::JobKey job, std::string key, dto::FlagKindDto flag, bool raised) {
  App& app = ctx.app;
  auto names = subjects::subjects_state(app);
  auto flags = flags_state(app);
  if (!names || !flags) co_return FlagWritten{};
  struct Resolved {
    subjects::SubjectRef subject;
    std::optional<std::int64_t> studio;
    std::optional<subjects::OperatorIdentity> me;
  };
  const std::optional<Resolved> row =
      names->with_held(job.id, [&](const subjects::Opened& held) -> std::optional<Resolved> {
        auto ref = subjects::reference_of(held, key);
        if (!ref) return std::nullopt;
        return Resolved{*ref, held.studio, held.me};
      });
  if (!row) co_return FlagWritten{};

  const subjects::OpenSources sources = subjects::sources_of(app);
  std::function<WriteOutcome()> work = [sources, row = *row, journals = flags->folders().journals, job = job.id,
                                        kind = dto::from_dto(flag), raised]() {
    std::optional<Authorship> author;
    const std::optional<std::string> device = sources.device_id();
    if (device && row.me && row.studio) author = Authorship{*device, row.me->actor_id, *row.studio};
    return write_flag(journals, row.subject, author, job, kind, raised, pexa_platform::clock_reading);
  };
  const WriteOutcome written = co_await flags->write_in_turn(app.runtime(), std::move(work));

  switch (written.outcome) {
    case FlagWritten::Outcome::Saved: co_return FlagWritten{FlagWritten::Outcome::Saved, {}};
    case FlagWritten::Outcome::Unavailable:
      co_return FlagWritten{FlagWritten::Outcome::Unavailable, std::string(subjects::kMarksNotHere)};
    case FlagWritten::Outcome::NotSaved: break;
  }
  keep_fault(app, "a flag on job " + std::to_string(job.id) + ": " + written.fault);
  co_return FlagWritten{};
}

// ---- How it crosses ----

TypeRef FlagWritten::describe(TypeCollection& types) {
  return describe_named(types, "pexa_desktop_lib::flag", "FlagWritten", "Whether a mark reached the disk.",
                        [&](NamedType& t) {
                          t.shape = NamedType::Shape::Adjacent;
                          t.tag = "outcome";
                          t.content = "detail";
                          t.variants.emplace_back("saved", "The mark is on disk; the re-read says what it comes to.");
                          VariantDesc unavailable("unavailable", "Nobody or no time to write it as; nothing was written.");
                          unavailable.content = std::make_unique<TypeRef>(subjects::describe_why(types));
                          t.variants.push_back(std::move(unavailable));
                          t.variants.emplace_back("not-saved", "The mark was not kept; trying again is the remedy.");
                        });
}

json::Ordered FlagWritten::write(const FlagWritten& w) {
  json::Ordered j = json::Ordered::object();
  switch (w.outcome) {
    case Outcome::Saved: j["outcome"] = "saved"; break;
    case Outcome::Unavailable:
      j["outcome"] = "unavailable";
      j["detail"] = subjects::write_why(w.why);
      break;
    case Outcome::NotSaved: j["outcome"] = "not-saved"; break;
  }
  return j;
}

}  // namespace pexa_desktop::flag
