#include "desktop/upload/set_aside.hpp"

#include <string_view>

#include "desktop/slot.hpp"
#include "desktop/rosters.hpp"
#include "platform/clock.hpp"

namespace pexa_desktop::upload {

namespace fs = std::filesystem;
using pexa_upload::engine::Uploads;

Task<SetAside> set_aside_upload_record(const Invoke& ctx, dto::JobKey job) {
  App& app = ctx.app;
  auto uploads = uploads_state(app);
  auto signing = app.state().get<roster::SigningIn>();
  auto scans = folders::scans_state(app);
  std::function<SetAside()> work = [uploads, signing, scans, id = job.id]() -> SetAside {
    std::optional<fs::path> login;
    if (signing)
      if (auto account = roster::signed_in_account(*signing))
        login = roster::account_folder(uploads->scans_folder(), *account);
    return set_aside_step(*scans, *uploads, login, id, [] { return set_aside_stamp(pexa_platform::wall_clock_ms()); });
  };
  SetAside answer;
  try {
    answer = co_await app.runtime().blocking(std::move(work));
  } catch (const std::exception& e) {
    answer = {SetAside::Outcome::CouldNot, e.what()};
  }
  co_return answer;
}

}  // namespace pexa_desktop::upload

namespace pexa_core::wire {

using pexa_upload::board::SetAside;

namespace {

struct Arm {
  SetAside::Outcome outcome;
  std::string_view tag;
  std::string_view doc;
};
constexpr Arm kArms[] = {
    {SetAside::Outcome::SetAside, "set-aside", " Renamed beside itself, so the job is held no more."},
    {SetAside::Outcome::NothingToSetAside, "nothing-to-set-aside",
     " The record reads, or is not there: nothing to set aside."},
    {SetAside::Outcome::AScanIsRunning, "a-scan-is-running", " A scan, a close or a commit holds the job's slot."},
    {SetAside::Outcome::NoLogin, "no-login", " No login is signed in."},
    {SetAside::Outcome::CouldNot, "could-not", " The rename did not happen."},
};

}  // namespace

TypeRef Wire<SetAside>::describe(TypeCollection& types) {
  return describe_named(types, "pexa_desktop_lib::upload::board", "SetAside",
                        "What setting an unreadable upload record aside came to.", [&](NamedType& t) {
                          t.shape = NamedType::Shape::Tagged;
                          t.tag = "outcome";
                          for (const auto& arm : kArms) {
                            VariantDesc v{std::string(arm.tag), std::string(arm.doc)};
                            if (arm.outcome == SetAside::Outcome::CouldNot)
                              v.fields = {field<std::string>(types, "why", " What the filesystem said.")};
                            t.variants.push_back(std::move(v));
                          }
                        });
}

json::Ordered Wire<SetAside>::write(const SetAside& s) {
  json::Ordered j = json::Ordered::object();
  j["outcome"] = std::string(kArms[static_cast<std::size_t>(s.outcome)].tag);
  if (s.outcome == SetAside::Outcome::CouldNot) j["why"] = s.why;
  return j;
}

}  // namespace pexa_core::wire
