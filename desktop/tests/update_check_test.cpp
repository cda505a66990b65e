// Update checks: the manifest and the version order, the signature a download must carry, and
// both checks against the stand-in's manifest.
#include <gtest/gtest.h>
#include <sodium.h>

#include "desktop/tests/update_fixture.hpp"
#include "desktop/update.hpp"
#include "desktop/update_manifest.hpp"
#include "desktop/update_sign.hpp"
#include "tests/standin/updates.hpp"

namespace pexa_desktop::update {
namespace {

using namespace std::chrono_literals;
using testing::UpdateChecks;

TEST(UpdateVersions, SemanticVersionOrder) {
  const char* ascending[] = {"0.4.5", "0.4.6-alpha", "0.4.6-alpha.1", "0.4.6-alpha.beta", "0.4.6-beta.2",
                             "0.4.6-beta.11", "0.4.6-rc.1", "0.4.6", "v0.4.7", "0.10.0", "1.0.0"};
  for (std::size_t i = 0; i < std::size(ascending); ++i)
    for (std::size_t j = 0; j < std::size(ascending); ++j) {
      auto a = parse_version(ascending[i]);
      auto b = parse_version(ascending[j]);
      ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[j];
      EXPECT_EQ(compare(*a, *b), i < j ? -1 : (i == j ? 0 : 1)) << ascending[i] << " against " << ascending[j];
    }
  EXPECT_EQ(compare(*parse_version("0.4.6+build.7"), *parse_version("0.4.6")), 0);
  for (const char* bad : {"", "0.4", "0.4.6.1", "01.4.6", "0.4.x", "0.4.6-", "0.4.6-01", "0.4.6+", "0.4.6-a..b", "0.-1.2"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(UpdateManifest, ReadsThisPlatformsRelease) {
  const std::string manifest =
      R"({"version":"0.4.7","notes":"x","platforms":{"windows-x86_64":{"url":"https://w","signature":"s1"},)"
      R"("linux-x86_64":{"signature":"s2","url":"https://dl/pexa-desktop"}}})";
  EXPECT_EQ(read_manifest(manifest, "linux-x86_64"), (Release{"0.4.7", "https://dl/pexa-desktop", "s2"}));
  EXPECT_EQ(read_manifest(manifest, "linux-aarch64"), std::nullopt);
  for (const char* bad : {"", "garbage", "[]", R"({"version":"0.4.7"})", R"({"version":7,"platforms":{}})",
                          R"({"version":"seven","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})",
                          R"({"version":"0.4.7","platforms":{"linux-x86_64":{"url":"u"}}})",
                          R"({"version":"0.4.7","platforms":{"linux-x86_64":{"url":"","signature":"s"}}})"})
    EXPECT_EQ(read_manifest(bad, "linux-x86_64"), std::nullopt) << bad;
}

TEST(UpdateSignature, OnlyTheCompiledInKeysSignatureOfTheseBytesPasses) {
  const pexa_standin::SigningKey key;
  const pexa_standin::SigningKey other;
  const auto pk = read_public_key(key.pubkey());
  ASSERT_TRUE(pk);
  const std::string program = "\x7f" "ELF a new build";
  EXPECT_TRUE(verify(*pk, program, key.sign(program)));
  EXPECT_TRUE(verify(*pk, program, key.sign(program, "Ed")));
  EXPECT_FALSE(verify(*pk, program + "!", key.sign(program)));       // tampered bytes
  EXPECT_FALSE(verify(*pk, program, other.sign(program)));           // someone else's key (same key id)
  EXPECT_FALSE(verify(*pk, program, key.sign(program, "XX")));       // an unknown algorithm
  // A trusted comment changed after signing breaks the global signature.
  std::string sig = key.sign(program);
  const std::string text = [&] {
    std::string raw(sig.size(), '\0');
    std::size_t n = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), sig.data(), sig.size(), nullptr, &n,
                      nullptr, sodium_base64_VARIANT_ORIGINAL);
    raw.resize(n);
    raw.replace(raw.find("timestamp:"), 10, "timestamp;");
    return raw;
  }();
  EXPECT_FALSE(verify(*pk, program, pexa_standin::base64(text)));
  EXPECT_FALSE(verify(*pk, program, "not base64 at all"));
  EXPECT_FALSE(read_public_key(""));
  EXPECT_FALSE(read_public_key(pexa_standin::base64("untrusted comment: x\nAAAA\n")));
}

struct UpdateChecksNewer : UpdateChecks {
  UpdateChecksNewer() { launch = "0.4.7"; }
};

TEST_F(UpdateChecksNewer, ANewerBuildIsOfferedAfterTheLaunchWait) {
  eventually([&] { return !checked().empty(); });
  EXPECT_EQ(checked(), std::vector<std::string>{R"({"outcome":{"outcome":"available","version":"0.4.7"}})"});
  ASSERT_TRUE(app.state().get<Updates>()->found());
  EXPECT_EQ(app.state().get<Updates>()->found()->version, "0.4.7");
  EXPECT_EQ(app.state().get<Updates>()->checking().endpoint, standin.url("/desktop/latest-linux-x86_64.json"));
  EXPECT_EQ(app.state().get<Updates>()->found()->url, standin.url("/desktop/pexa-desktop"));
}

TEST_F(UpdateChecks, TheLaunchCheckIsSilentUnlessABuildIsNewerAndTheMenuAnswersEveryPress) {
  eventually([&] { return asked() == 1; });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(checked(), std::vector<std::string>{});
  press();
  eventually([&] { return checked().size() == 1; });
  publish("0.4.5");
  press();
  eventually([&] { return checked().size() == 2; });
  serve(204, "");
  press();
  eventually([&] { return checked().size() == 3; });
  EXPECT_EQ(checked(), std::vector<std::string>(3, R"({"outcome":{"outcome":"up-to-date"}})"));
}

TEST_F(UpdateChecks, AFailedCheckForgetsAnEarlierFind) {
  // The launch check has found nothing newer before the presses begin.
  eventually([&] { return asked() == 1; });
  std::this_thread::sleep_for(100ms);
  struct Case {
    int status;
    std::string body;
    bool dropped;  // the connection closes unanswered
  };
  for (const auto& [status, body, dropped] : {Case{500, "{}", false}, Case{200, "garbage", false}, Case{0, "", true}}) {
    publish("0.4.7");
    auto before = checked().size();
    press();
    eventually([&] { return checked().size() == before + 1; });
    ASSERT_TRUE(app.state().get<Updates>()->found()) << body;
    if (dropped) {
      // libcurl sends a GET again on a fresh connection when a reused one closes unanswered.
      for (int i = 0; i < 2; ++i)
        standin.script("GET", std::string(pexa_standin::UpdateServer::kManifestPath), pexa_standin::Step::drop());
    } else {
      serve(status, body);
    }
    before = checked().size();
    press();
    eventually([&] { return checked().size() == before + 1; });
    EXPECT_EQ(checked().back(), R"({"outcome":{"outcome":"could-not-check"}})") << status << body;
    EXPECT_FALSE(app.state().get<Updates>()->found()) << status << body;
  }
}

struct UpdateChecksPressedEarly : UpdateChecks {
  UpdateChecksPressedEarly() { wait = 3s; }
};

TEST_F(UpdateChecksPressedEarly, APressDuringTheLaunchWaitIsTheOnlyCheck) {
  const auto pressed = std::chrono::steady_clock::now();
  if (asked() > 0) GTEST_SKIP() << "setup outlasted the launch wait";
  press();
  eventually([&] { return checked().size() == 1; });
  // Past the end of the launch wait, which began before the press.
  std::this_thread::sleep_until(pressed + wait + 500ms);
  EXPECT_EQ(asked(), 1u);
  EXPECT_EQ(checked().size(), 1u);
}

struct UpdateChecksUnreachable : UpdateChecks {
  void adjust(SetupSeams& seams) override {
    seams.update_config = UpdateConfig{server.key().pubkey(),
                                       {"http://127.0.0.1:" + std::to_string(pexa_standin::closed_port()) + "/latest.json"},
                                       false, false, 50ms, std::nullopt};
  }
};

TEST_F(UpdateChecksUnreachable, NoServerIsCouldNotCheck) {
  press();
  eventually([&] { return checked().size() == 1; });
  EXPECT_EQ(checked(), std::vector<std::string>{R"({"outcome":{"outcome":"could-not-check"}})"});
}

struct UpdateChecksWithoutKey : UpdateChecks {
  void adjust(SetupSeams& seams) override {
    seams.update_config = UpdateConfig{"", {server.endpoint()}, false, false, 50ms, std::nullopt};
  }
};

TEST_F(UpdateChecksWithoutKey, NeitherCheckAsksAnything) {
  publish("0.4.7");
  press();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(asked(), 0u);
  EXPECT_EQ(checked(), std::vector<std::string>{});
  EXPECT_EQ(call("diagnostics")["updates"], nlohmann::json::parse(R"({"state":"no-key"})"));
}


}  // namespace
}  // namespace pexa_desktop::update
