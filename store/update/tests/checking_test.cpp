// How the build's configuration settles update checking, and what a manifest reply comes to.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "store/update/checking.hpp"

namespace pexa_store::update {
namespace {

TEST(UpdateChecking, TheBuildsConfigurationSettlesIt) {
  using K = UpdateChecking::Kind;
  const std::string key = "RWQ-test-key";
  const std::string doubled = "https://dl.example/{{target}}/{{arch}}/latest-{{target}}-{{arch}}.json";
  struct Case {
    UpdateConfig config;
    std::optional<UpdateChecking> expected;  // none: NoEndpoint
  };
  const Case cases[] = {
      {{key, {doubled}, false, false}, UpdateChecking{K::Checks, "https://dl.example/linux/x86_64/latest-linux-x86_64.json"}},
      {{key, {"https://a/{{target}}.json", "https://b/ignored"}, false, false}, UpdateChecking{K::Checks, "https://a/linux.json"}},
      {{"", {doubled}, false, false}, UpdateChecking{K::NoKey, {}}},
      {{"", {}, false, false}, UpdateChecking{K::NoKey, {}}},
      {{key, {}, false, false}, std::nullopt},
      {{key, {""}, false, false}, std::nullopt},
      // How the build was made rules checking out before its configuration is read.
      {{key, {}, false, true}, UpdateChecking{K::DebugBuild, {}}},
      {{key, {doubled}, true, true}, UpdateChecking{K::DevPinned, {}}},
      {{"", {}, true, false}, UpdateChecking{K::DevPinned, {}}},
  };
  for (const auto& c : cases) {
    auto got = checking_of(c.config);
    if (!c.expected) {
      EXPECT_FALSE(got.ok()) << c.config.pubkey;
      continue;
    }
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value(), *c.expected);
  }
  EXPECT_EQ(json::compact(UpdateChecking::write(UpdateChecking{K::Checks, "https://x/y.json"})),
            R"({"state":"checks","endpoint":"https://x/y.json"})");
  EXPECT_EQ(json::compact(UpdateChecking::write(UpdateChecking{K::NoKey, {}})), R"({"state":"no-key"})");
}

TEST(UpdateCheck, TheReplyToTheManifestRequestSettlesTheOutcome) {
  using K = CheckOutcome::Kind;
  const std::string newer = R"({"version":"0.5.0","platforms":{")" + platform_key() + R"(":{"url":"https://dl/x","signature":"s"}}})";
  const std::string same = R"({"version":"0.4.6","platforms":{")" + platform_key() + R"(":{"url":"https://dl/x","signature":"s"}}})";
  const std::string elsewhere = R"({"version":"0.5.0","platforms":{"other-arch":{"url":"https://dl/x","signature":"s"}}})";
  struct Case {
    std::optional<int> status;
    std::string body;
    K kind;
  };
  const Case cases[] = {
      {200, newer, K::Available},         {299, newer, K::Available},
      {204, "", K::UpToDate},             {204, newer, K::UpToDate},
      {200, same, K::UpToDate},           {std::nullopt, newer, K::CouldNotCheck},
      {500, newer, K::CouldNotCheck},     {199, newer, K::CouldNotCheck},
      {200, elsewhere, K::CouldNotCheck}, {200, "not json", K::CouldNotCheck},
      {200, newer + std::string(kManifestCap, ' '), K::CouldNotCheck},
  };
  for (const Case& c : cases) {
    std::optional<Release> found = Release{"9.9.9", "https://stale", "s"};
    const CheckOutcome got = outcome_of(c.status, c.body, "0.4.6", found);
    EXPECT_EQ(got.kind, c.kind) << c.status.value_or(0) << " " << c.body.substr(0, 40);
    if (c.kind == K::Available) {
      EXPECT_EQ(got.version, "0.5.0");
      EXPECT_EQ(found, (Release{"0.5.0", "https://dl/x", "s"}));
    } else {
      EXPECT_EQ(found, std::nullopt) << c.status.value_or(0);
    }
  }
}

}  // namespace
}  // namespace pexa_store::update
