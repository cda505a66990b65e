// The download's journal leg against the stand-in relay: this machine's device identity signs the
// mailbox read, colleagues' journals are filed under its journal root, and the holdings read that
// same root.
#include <gtest/gtest.h>

#include "desktop/rosters.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "session/device.hpp"
#include "store/journal/tests/journal_fixtures.hpp"
#include "store/peers/peer_files.hpp"
#include "tests/standin/relay.hpp"

namespace pexa_desktop::roster {
namespace {

namespace fs = std::filesystem;
using pexa_core::event::LogEventKind;
using pexa_core::event::SubjectRef;
using pexa_core::event::SubjectSet;
using pexa_standin::StandinJob;

constexpr std::int64_t kJob = 11;
constexpr std::int64_t kStudio = 7;

// Batch 1 of a colleague's journal of the job: its header, a resume and, when asked, a tap.
std::string first_batch(const std::string& device, bool tap) {
  namespace t = pexa_store::testing;
  std::string bytes = t::line(t::header(kJob, device, 5, kStudio)) + t::line(t::event(1, device, kJob));
  if (tap) {
    const SubjectRef who{SubjectRef::Issued{1000}};
    bytes += t::line(t::event(2, device, kJob, LogEventKind::Tap{SubjectSet::from({who}).value()}));
  }
  return bytes;
}

struct MailboxDownload : testing::AppFixture {
  // Under the maker's service, where the sign-in's client pair comes from.
  pexa_standin::Relay relay{standin, "pexa.mailbox.1", kStudio, kJob, "/pexa/v1"};

  void SetUp() override {
    AppFixture::SetUp();
    platform.set_studios("anna@studio.de", {kStudio});
    platform.add_job(StandinJob{kJob, "Spring", "created", "2024-03-12", std::nullopt, 40});
    platform.set_subjects(kJob, {{1000, "Zelda", "Quist", "Class 1"}});
    sign_in();
    (void)call("refresh_jobs", R"({"query":"","today":"2024-03-10"})");
  }

  nlohmann::json download() {
    return nlohmann::json::parse(raw("download_roster", R"({"job":11,"progress":"__CHANNEL__:7"})"));
  }
  std::string key_text() {
    return pexa_session::device::key_text(pexa_session::device::device_identity(*items)->value());
  }
  nlohmann::json held_row() { return call("holdings")["jobs"][0]; }
};

TEST_F(MailboxDownload, FilesColleaguesJournalsUnderThisMachinesRoot) {
  relay.post("peer-a", "peer-a", 1, first_batch("peer-a", true), 1);
  relay.post("peer-b", "peer-b", 1, first_batch("peer-b", false), 1);
  const auto answer = download();
  ASSERT_EQ(answer["outcome"], "kept");
  const auto& journals = answer["detail"]["journals"];
  ASSERT_EQ(journals["outcome"], "read") << journals;
  EXPECT_EQ(journals["detail"]["peers"], 2);
  EXPECT_EQ(journals["detail"]["appended"], 2);
  EXPECT_EQ(journals["detail"]["frozen"], 0);
  EXPECT_EQ(journals["detail"]["stranded"], nlohmann::json::array());
  EXPECT_TRUE(journals["detail"]["refusal"].is_null());

  // Signed by this machine's key, filed under the root that key names.
  const auto reads = standin.log("GET", relay.path());
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads[0].header("Pexa-Device-Key"), key_text());
  EXPECT_EQ(relay.refused(), 0u);
  const fs::path peers = data / "Journals" / key_text() / std::to_string(kJob) / "peers";
  EXPECT_TRUE(fs::exists(peers / pexa_store::peer_file_name("peer-a", 0)));
  EXPECT_TRUE(fs::exists(peers / pexa_store::peer_file_name("peer-b", 0)));
  ASSERT_EQ(rosters_state(app)->last_passes().count(kJob), 1u);
  EXPECT_EQ(nlohmann::json::parse(json::compact(Journals::write(rosters_state(app)->last_passes().at(kJob).journals))),
            journals);

  // The holdings read the same root: a colleague's taps make the finish a "done".
  const auto row = held_row();
  EXPECT_EQ(row["colleaguesTaps"], true);
  EXPECT_EQ(row["offer"], nlohmann::json::parse(R"({"act":"finish","control":"done"})"));
}

TEST_F(MailboxDownload, WithoutAReadableIdentityNothingIsAsked) {
  relay.post("peer-a", "peer-a", 1, first_batch("peer-a", false), 1);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* detail;
  };
  const std::vector<Case> cases{
      {"no seed filed", [&] { ASSERT_TRUE(items->remove("device.seed")); }, "this-machine-has-no-key"},
      {"the seed will not read",
       [&] {
         items->refuse = [](char op, const std::string& name) -> std::optional<pexa_store::keychain::KeychainRefusal> {
           if (op == 'r' && name == "device.seed") return pexa_session::signin::testing::refused_with(-1);
           return std::nullopt;
         };
       },
       "the-key-could-not-be-read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const auto answer = download();
    ASSERT_EQ(answer["outcome"], "kept");
    EXPECT_EQ(answer["detail"]["journals"],
              nlohmann::json::parse(std::string(R"({"outcome":"not-asked","detail":")") + c.detail + "\"}"));
    EXPECT_EQ(standin.count("GET", relay.path()), 0u);
    // No journal root of its own: a held row offers no finish.
    EXPECT_TRUE(held_row()["offer"].is_null());
  }
  EXPECT_FALSE(fs::exists(data / "Journals"));
}

}  // namespace
}  // namespace pexa_desktop::roster
