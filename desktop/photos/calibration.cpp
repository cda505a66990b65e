#include "desktop/photos/calibration.hpp"

#include "desktop/slot.hpp"
#include "desktop/ledgers.hpp"
#include "desktop/photos/reach.hpp"
#include "desktop/photos/sheet.hpp"
#include "photo/image_key.hpp"
#include "scan/evidence.hpp"

namespace pexa_desktop::photos {

namespace {

namespace fs = std::filesystem;
namespace input = pexa_scan::calibration_input;
using input::Refusal;
using pexa_scan::DeviceJournals;
using Why = Refusal::Why;

constexpr std::string_view kNoAnswer = "the work ended without an answer";

template <class A>
void keep_faults(pexa_scan::Scans& scans, const A& answer) {
  if (const auto* r = std::get_if<Refusal>(&answer.arm); r && r->why == Why::CouldNotBeKept) scans.set_fault(r->text);
}

void keep_faults(pexa_scan::Scans& scans, const input::SetPhotos& answer) {
  const auto* set = std::get_if<input::SetPhotos::Set>(&answer.arm);
  if (!set) return keep_faults<input::SetPhotos>(scans, answer);
  for (const auto& chosen : set->outcomes)
    if (const auto* r = std::get_if<Refusal>(&chosen.arm); r && r->why == Why::CouldNotBeKept) scans.set_fault(r->text);
}

template <class A>
A refused(Why why, std::string text = {}) {
  return A{Refusal{why, std::move(text)}};
}

template <class A>
using Step = std::function<A(const fs::path& scan_dir, const DeviceJournals& journals, std::int64_t at_ms)>;

// How an input command goes before its blocking step, and what a step that ends without an
// answer comes to.
struct Road {
  bool journals = true;          // the phones' journals are read for the step
  std::optional<Why> before;     // a refusal found after the slot and before any file is read
  bool failure_is_kept = false;  // a step without an answer: could-not-be-kept (else could-not-be-read)
};

// Signed in, the phones' journals, the press instant, the slot looked at; then the step on the
// blocking pool. What could not be kept is left as the last scan fault.
template <class A>
Task<A> run_input(const App& app, std::int64_t job, Road road, Step<A> step) {
  const auto account = account_of(app);
  if (!account) co_return refused<A>(Why::NoLogin);
  DeviceJournals journals;
  if (road.journals) journals = co_await device_journals(app, job);
  const std::int64_t at_ms = now_ms();
  auto scans = folders::scans_state(app);
  if (held_for_this_job(*scans, job)) co_return refused<A>(Why::AScanIsRunning);
  if (road.before) co_return refused<A>(*road.before);

  std::function<A()> work = [dir = scan_dir_of(app, *account, job), journals = std::move(journals), at_ms,
                             step = std::move(step)] { return step(dir, journals, at_ms); };
  std::optional<A> answer;
  std::string failure;
  try {
    answer = co_await app.runtime().blocking(std::move(work));
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = std::string(kNoAnswer);
  }
  if (!answer)
    answer = road.failure_is_kept ? refused<A>(Why::CouldNotBeKept, failure.empty() ? std::string(kNoAnswer) : failure)
                                  : refused<A>(Why::CouldNotBeRead);
  keep_faults(*scans, *answer);
  co_return std::move(*answer);
}

input::Picker picker_of(const App& app) {
  return input::disk_picker(app.state().get<pexa_photo::PhotoReader>(), job_ledgers(app));
}

}  // namespace

TypeRef PhotoRef::describe(TypeCollection& types) { return describe_photo_ref(types); }

Task<std::vector<PhotoRef>> calibration_candidates(const Invoke& ctx, dto::JobKey job, std::string body,
                                                   std::string device, dto::Instant at_ms, bool whole_day) {
  (void)device;  // names the pass's phone; the photos offered are the body's whatever phone it was
  const App& app = ctx.app;
  const auto account = account_of(app);
  if (!account) co_return std::vector<PhotoRef>{};
  std::function<std::vector<pexa_scan::PhotoRefDto>()> work =
      [dir = scan_dir_of(app, *account, job.id), id = job.id, body = std::move(body), at = at_ms.ms, whole_day,
       base = app.shell().scheme_base(pexa_photo::THUMB_SCHEME)] {
        return input::candidates(dir, id, body, at, whole_day, base);
      };
  auto found = co_await app.runtime().attempt(std::move(work));
  const std::vector<pexa_scan::PhotoRefDto> refs = std::move(found).value_or(std::vector<pexa_scan::PhotoRefDto>{});
  std::vector<PhotoRef> out;
  out.reserve(refs.size());
  for (auto& r : refs) out.push_back(PhotoRef{std::move(r)});
  co_return out;
}

Task<Tried> try_photo_as_calibration(const Invoke& ctx, dto::JobKey job, std::string photo) {
  Step<input::Tried> step = [photo = std::move(photo), picker = picker_of(ctx.app)](
                                const fs::path& dir, const DeviceJournals& journals, std::int64_t at_ms) {
    return input::try_photo(dir, journals, photo, at_ms, picker);
  };
  const Road road;
  auto answer = co_await run_input(ctx.app, job.id, road, std::move(step));
  co_return Tried{std::move(answer)};
}

Task<ReadByEye> read_calibration_by_eye(const Invoke& ctx, dto::JobKey job, std::string photo, std::string device,
                                        std::string hh_mm_ss) {
  Road road;
  if (!pexa_scan::parse_typed_time(hh_mm_ss)) road.before = Why::NotATime;
  Step<input::ReadByEye> step = [photo = std::move(photo), device = std::move(device), text = std::move(hh_mm_ss)](
                                    const fs::path& dir, const DeviceJournals& journals, std::int64_t at_ms) {
    return input::read_by_eye(dir, journals, photo, device, text, at_ms);
  };
  auto answer = co_await run_input(ctx.app, job.id, road, std::move(step));
  co_return ReadByEye{std::move(answer)};
}

Task<Designated> designate_calibration_photo(const Invoke& ctx, dto::JobKey job, std::string photo) {
  Step<input::Designated> step = [photo = std::move(photo)](const fs::path& dir, const DeviceJournals&,
                                                            std::int64_t at_ms) {
    return input::designate(dir, photo, at_ms);
  };
  const Road road{false, std::nullopt, true};
  auto answer = co_await run_input(ctx.app, job.id, road, std::move(step));
  co_return Designated{std::move(answer)};
}

Task<ScreenDismissed> dismiss_screen(const Invoke& ctx, dto::JobKey job, std::string session) {
  Step<input::ScreenDismissed> step = [session = std::move(session)](const fs::path& dir, const DeviceJournals& journals,
                                                                    std::int64_t at_ms) {
    return input::dismiss_screen(dir, journals, session, at_ms);
  };
  const Road road{true, std::nullopt, true};
  auto answer = co_await run_input(ctx.app, job.id, road, std::move(step));
  co_return ScreenDismissed{std::move(answer)};
}

Task<SetCalibrationPhotos> set_calibration_photos(const Invoke& ctx, dto::JobKey job, std::string body,
                                                  std::string device, dto::Instant at_ms,
                                                  std::vector<std::string> photos) {
  Step<input::SetPhotos> step =
      [request = input::SetRequest{std::move(body), std::move(device), at_ms.ms, std::move(photos)},
       picker = picker_of(ctx.app)](const fs::path& dir, const DeviceJournals& journals, std::int64_t at) {
        return input::set_photos(dir, journals, request, at, picker);
      };
  const Road road;
  auto answer = co_await run_input(ctx.app, job.id, road, std::move(step));
  co_return SetCalibrationPhotos{std::move(answer)};
}

}  // namespace pexa_desktop::photos
