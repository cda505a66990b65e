// The signed-in session kept on disk, swept with the fault layer: two sign-ins of one login (the
// second keeps a new session over the first), every file call failed in turn and the power cut
// before each; then the session read as the next launch reads it.
#include <gtest/gtest.h>

#include "session/tests/signin_fixture.hpp"
#include "tests/support/sweep.hpp"

namespace pexa_session::signin {
namespace {

namespace fs = std::filesystem;
namespace sweep = pexa_test::sweep;
using testing::SignInFixture;

constexpr std::size_t kSignIns = 2;

// The secrets folder's temporaries: "pending." files the store writes before moving them into place.
std::uint64_t pending_in(const fs::path& folder) {
  std::uint64_t n = sweep::temporaries_in(folder);
  std::error_code e;
  for (const auto& entry : fs::directory_iterator(folder, e))
    if (entry.path().filename().string().starts_with("pending.")) ++n;
  return n;
}

// A failed sign-in tells the operator, in the sign-in's own words, that this machine could not
// keep or read its secrets: "not-kept", "could-not-prepare" or "accounts", with the store's refusal.
bool told_as_the_store(const SessionView& view) {
  const auto fault = testing::fault_of(view);
  if (!fault) return false;
  return std::holds_alternative<SignInFault::NotKept>(fault->arm) ||
         std::holds_alternative<SignInFault::CouldNotPrepare>(fault->arm) ||
         std::holds_alternative<SignInFault::Accounts>(fault->arm);
}

// The stand-in platform runs in this process only while no copy of it is forked: a copy forked
// beside the stand-in's threads may find a lock one of them held (the allocator's) held for good.
// A run starts one where none runs (the power-cut run in its copy), and each one knows anna.
struct SessionRecordSweep : ::testing::Test {
  struct Served {
    pexa_standin::Standin standin;
    pexa_standin::Platform platform{standin};
    // Ended first, so that its kept connections close and the stand-in's workers stop at once.
    transport::Transport transport = SignInFixture::make_transport();
    Served() { platform.add_user("anna@studio.de", "pass word&1", {42, 7}); }
  };
  pexa_standin::TempDir dir;
  std::shared_ptr<pexa_platform::MasterKeySource> master = pexa_platform::in_process_master_key();
  std::shared_ptr<testing::Items> items = testing::items_in(dir.path(), master);
  std::optional<Served> served;
  std::unique_ptr<SigningIn> signing;

  // A sign-in state of its own, against the stand-in that runs now (one started first if none).
  void make_signing() {
    if (!served) served.emplace();
    signing = std::make_unique<SigningIn>(
        testing::settings_in(dir.path(), {served->platform.token_endpoint(), served->platform.api_base(),
                                          served->platform.pair_service()}),
        served->transport.api, items);
  }
  SessionView sign_in_anna(std::int64_t now_ms) { return signing->sign_in("  anna@studio.de ", "pass word&1", now_ms); }
};

TEST_F(SessionRecordSweep, ASignInToldKeptIsKeptAndAFailedOneSaysSo) {
  const fs::path secrets = dir.path() / "secrets";
  auto reported = std::make_shared<sweep::Reported>();
  // The views of the struck run, in the parent's memory (a forked run's are not seen here).
  auto views = std::make_shared<std::vector<SessionView>>();
  sweep::Operation op;
  op.name = "the session record";
  op.reset = [&] {
    reported->clear();
    views->clear();
    fs::remove_all(secrets);
    // The stand-in's threads end before the run, which may be forked.
    signing.reset();
    served.reset();
  };
  op.run = [&] {
    make_signing();
    for (std::size_t i = 0; i < kSignIns; ++i) {
      auto view = sign_in_anna(1'000'000 + static_cast<std::int64_t>(i));
      if (testing::signed_in(view)) reported->mark(i);
      views->push_back(std::move(view));
    }
  };
  op.check = [&](const sweep::Struck& s, sweep::Figures& f) {
    if (!s.power_cut) {
      for (const auto& view : *views) {
        if (testing::signed_in(view) || told_as_the_store(view)) continue;
        ++f.untold;
        f.found.push_back("a sign-in failed without the store's words");
      }
    }
    // The next launch.
    make_signing();
    const HeldSession held = signing->held_session();
    if (std::holds_alternative<HeldDamaged>(held)) ++f.records_lost;
    bool any_reported = false;
    for (std::size_t i = 0; i < kSignIns; ++i) any_reported = any_reported || reported->marked(i);
    if (any_reported && !std::holds_alternative<HeldPresent>(held)) ++f.records_lost;
    if (const auto* present = std::get_if<HeldPresent>(&held); present && present->record.label != "anna@studio.de")
      ++f.records_lost;
    // Signing in again keeps the session.
    if (!testing::signed_in(sign_in_anna(2'000'000))) ++f.records_lost;
    make_signing();
    if (!std::holds_alternative<HeldPresent>(signing->held_session())) ++f.records_lost;
    f.temporaries_left += pending_in(secrets);
  };
  sweep::expect_whole(sweep::run(op));
}

}  // namespace
}  // namespace pexa_session::signin
