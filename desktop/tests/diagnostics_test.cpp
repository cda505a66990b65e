// The diagnostics readout: its keys and values as the page reads them, the wait for the launch's
// roster-key mint, a mint that never answers, and how a build's configuration settles whether it
// checks for updates.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <stdexcept>

#include "desktop/diagnostics.hpp"
#include "desktop/folders.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "desktop/update.hpp"
#include "store/ledger/rows.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_desktop::diagnostics {
namespace {

namespace kc = pexa_store::keychain;
using Answer = pexa_core::Result<Diagnostics, DiagnosticsFault>;

Task<void> run_readout(App& app, kc::RosterKeyReceiver minted, std::shared_ptr<std::promise<Answer>> done) {
  Task<Answer> gathering = readout(app, minted);
  Answer answer = co_await std::move(gathering);
  done->set_value(std::move(answer));
}

std::future<Answer> start_readout(App& app, const kc::RosterKeyReceiver& minted) {
  auto done = std::make_shared<std::promise<Answer>>();
  auto future = done->get_future();
  app.runtime().spawn(run_readout(app, minted, done));
  return future;
}

std::string wire(const Answer& a) {
  return a.ok() ? json::compact(Diagnostics::write(a.value())) : json::compact(DiagnosticsFault::write(a.error()));
}

struct DiagnosticsTest : testing::AppFixture {};

TEST_F(DiagnosticsTest, AnswersEveryKeyInOrderBeforeAnySignIn) {
  nlohmann::ordered_json got = nlohmann::ordered_json::parse(raw("diagnostics"));
  std::vector<std::string> keys;
  for (const auto& [k, v] : got.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"appVersion", "coreVersion", "updates", "apiUrl", "rosterKey", "retention",
                                            "deviceKey", "colleagues", "scans", "lastScanFault"}));
  EXPECT_EQ(got["appVersion"], "0.4.6");
  EXPECT_EQ(got["coreVersion"], "0.1.0");
  EXPECT_EQ(got["apiUrl"], "https://service.pexa.photo");
  EXPECT_EQ(got["updates"], nlohmann::ordered_json::parse(R"({"state":"debug-build"})"));
  // The fixture's keychain starts empty: the key was drawn this launch, by the mint or by the
  // sweep that reads it at the same time.
  EXPECT_TRUE(got["rosterKey"] == nlohmann::ordered_json::parse(R"({"state":"created"})") ||
              got["rosterKey"] == nlohmann::ordered_json::parse(R"({"state":"preexisting"})"))
      << got["rosterKey"];
  EXPECT_EQ(got["retention"]["state"], "ran");
  // A machine nobody has signed in on is in its first state, not refused.
  EXPECT_EQ(got["deviceKey"], nlohmann::ordered_json::parse(R"({"state":"not-yet"})"));
  EXPECT_TRUE(got["colleagues"].is_null());
  EXPECT_EQ(got["scans"], nlohmann::ordered_json::array());
  EXPECT_TRUE(got["lastScanFault"].is_null());

  // The scan's last fault is reported with nobody signed in.
  folders::scans_state(app)->set_fault("a binding: No space left on device");
  EXPECT_EQ(call("diagnostics")["lastScanFault"], "a binding: No space left on device");
}

TEST_F(DiagnosticsTest, ADeviceKeyThatWillNotReadIsRefusedAndTheRestStillAnswers) {
  ASSERT_TRUE(items->store(kc::kDeviceSeedItem, pexa_core::crypto::SecretBytes(std::string(16, 'k'))).ok());
  auto got = call("diagnostics");
  EXPECT_EQ(got["deviceKey"],
            nlohmann::json::parse(R"({"state":"refused","message":{"fault":"wrong-size","detail":{"filed":16,"expected":32}}})"));
  EXPECT_NE(got["rosterKey"]["state"], "refused");
}

TEST_F(DiagnosticsTest, ASignedInMachineShowsItsKeyAndItsScanCounts) {
  sign_in();
  std::filesystem::path asked;
  set_scan_counts(app, [&asked](const std::filesystem::path& login_scans) {
    asked = login_scans;
    scan::ScanCountsDto one;
    one.job = 7;
    one.photos = 12;
    one.review_ms = 59'400;
    return std::vector<scan::ScanCountsDto>{one};
  });
  auto got = call("diagnostics");
  EXPECT_EQ(got["deviceKey"]["state"], "filed");
  EXPECT_EQ(got["deviceKey"]["message"].get<std::string>().rfind("p256.", 0), 0u);
  EXPECT_EQ(got["scans"], nlohmann::json::parse(R"([{"job":7,"photos":12,"unreadable":0,"skippedBackups":0,
      "skippedOther":0,"unreadableDirs":0,"tilesFromFullDecode":0,"reviewMs":59400}])"));
  EXPECT_EQ(asked, data / "Scans" / account());
}

TEST_F(DiagnosticsTest, TheLaunchCountsEachScannedJobWithTheReviewItsCommitLedgerRecords) {
  sign_in();
  const auto scans = data / "Scans" / account();
  for (const char* job : {"8", "7"}) {
    auto f = pexa_store::scan::ScanFile::bound("/photos", 1);
    f.counts = {12, 0, 0, 0};
    ASSERT_TRUE(pexa_store::scan::write_scan_file(scans / job, f).ok());
  }
  pexa_store::ledger::LedgerRow committed;
  committed.photo = "/photos/a.jpg";
  committed.kind = pexa_store::ledger::RowKind::Committed;
  committed.before = {"b", 10, 1};
  committed.after = {"a", 11, 2};
  committed.scan_sha256 = "b";
  committed.review_ms = 59'400;
  std::ofstream(scans / "7" / "commit.jsonl", std::ios::binary) << pexa_store::ledger::row_line(committed);

  auto got = call("diagnostics")["scans"];
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["job"], 7);
  EXPECT_EQ(got[0]["photos"], 12);
  EXPECT_EQ(got[0]["reviewMs"], 59400);
  EXPECT_EQ(got[1]["job"], 8);
  EXPECT_TRUE(got[1]["reviewMs"].is_null());
}

TEST_F(DiagnosticsTest, ScanCountsThatFailGiveAnEmptyList) {
  sign_in();
  set_scan_counts(app, [](const std::filesystem::path&) -> std::vector<scan::ScanCountsDto> {
    throw std::runtime_error("the walk fell over");
  });
  EXPECT_EQ(call("diagnostics")["scans"], nlohmann::json::array());
}

TEST_F(DiagnosticsTest, CallsDuringTheMintAnswerWhenItReports) {
  auto [sender, receiver] = kc::roster_key_channel();
  auto first = start_readout(app, receiver);
  auto second = start_readout(app, receiver);
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  const kc::RosterKeyStatus refused{kc::RosterKeyStatus::Refused{kc::KeychainRefusal{kc::KeychainRefusal::Refused{5}}}};
  sender.publish(refused);
  for (auto* f : {&first, &second}) {
    ASSERT_EQ(f->wait_for(std::chrono::seconds(60)), std::future_status::ready);
    Answer a = f->get();
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.value().roster_key, refused);
  }
  // A later call passes the published value at once.
  auto later = start_readout(app, receiver);
  ASSERT_EQ(later.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(json::compact(kc::RosterKeyStatus(later.get().value().roster_key).wire()),
            R"({"state":"refused","message":{"fault":"refused","detail":{"status":5}}})");
}

// The retention status is taken before the wait for the mint: a pass that reports while a call
// waits is not in that call's answer, and the next call's has it.
TEST_F(DiagnosticsTest, TheRetentionStatusIsTakenBeforeTheWaitForTheMint) {
  auto slot = app.state().get<retention::StatusSlot>();
  ASSERT_TRUE(slot);
  const auto before = slot->read().first;
  auto [sender, receiver] = kc::roster_key_channel();
  auto waiting = start_readout(app, receiver);
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  retention::Pass later;
  later.erased = 7;
  slot->write(retention::PassStatus{later});
  sender.publish(kc::RosterKeyStatus{kc::RosterKeyStatus::Preexisting{}});
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  auto answered = waiting.get();
  ASSERT_TRUE(answered.ok());
  auto wired = [](const std::optional<retention::PassStatus>& s) {
    return s ? json::compact(retention::PassStatusWire::write(*s)) : std::string("null");
  };
  EXPECT_EQ(wired(answered.value().retention), wired(before));
  auto next = start_readout(app, receiver);
  ASSERT_EQ(next.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(wired(next.get().value().retention), wired(retention::PassStatus{later}));
}

TEST_F(DiagnosticsTest, AMintThatEndsWithoutReportingIsTheOneFault) {
  std::optional<kc::RosterKeyReceiver> receiver;
  std::future<Answer> waiting;
  {
    auto [sender, r] = kc::roster_key_channel();
    receiver.emplace(r);
    waiting = start_readout(app, r);
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  }  // the sending end goes without publishing
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(wire(waiting.get()), R"({"fault":"mint-never-answered"})");
  auto later = start_readout(app, *receiver);
  ASSERT_EQ(later.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(wire(later.get()), R"({"fault":"mint-never-answered"})");
}

struct SetupWithKeyAndNoEndpoint : testing::AppFixture {
  void SetUp() override { pexa_session::signin::testing::SignInFixture::SetUp(); }
};

TEST_F(SetupWithKeyAndNoEndpoint, StopsStartUp) {
  testing::FakeShell other_shell;
  Runtime other_runtime{1, 1};
  App other{other_shell, other_runtime, data};
  SetupSeams seams = launch_seams();
  seams.update_config = update::UpdateConfig{"RWQ-test-key", {}, false, false};
  EXPECT_EQ(setup(other, dto::builder(), "Pexa-Desktop/0.4.6 (test)", seams),
            "this build checks for updates and its config names no updater endpoint");
  // Stopped before anything started that would outlive it: no roster-key thread is left reading
  // or writing the keychain as the program ends.
  EXPECT_FALSE(other.state().get<Minted>());
  other_runtime.stop();
}

}  // namespace
}  // namespace pexa_desktop::diagnostics
