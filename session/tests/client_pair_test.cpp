#include "session/client_pair.hpp"

#include <gtest/gtest.h>

namespace pexa_session::signin {
namespace {

TEST(ClientPair, ReadsAReplyAndKeepsItsText) {
  const std::string body = "  {\"x\":[1,{\"y\":2}],\"client_secret\":\"s e c\",\"version\":\"2024.1_b-3\",\"client_id\":\"id\"}\n";
  const auto got = parse_client_pair(200, body);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->client_id, "id");
  EXPECT_EQ(got->client_secret, "s e c");
  EXPECT_EQ(got->version, "2024.1_b-3");
  EXPECT_EQ(got->text, body);
  // A kept text reads back to the same pair.
  EXPECT_EQ(parse_client_pair(200, got->text).value(), *got);
}

TEST(ClientPair, RefusesWhatBreaksItsRules) {
  const auto body = [](const std::string& version, const std::string& id, const std::string& secret) {
    return "{\"version\":\"" + version + "\",\"client_id\":\"" + id + "\",\"client_secret\":\"" + secret + "\"}";
  };
  EXPECT_TRUE(parse_client_pair(200, body(std::string(64, 'v'), std::string(512, 'i'), std::string(512, '~'))).ok());
  // At most 4,096 values: with a list of `n` zeros beside the three members, n + 5.
  const auto padded = [](std::size_t n) {
    std::string list = "[";
    for (std::size_t i = 0; i < n; ++i) list += i ? ",0" : "0";
    return R"({"x":)" + list + R"(],"version":"v","client_id":"i","client_secret":"s"})";
  };
  EXPECT_TRUE(parse_client_pair(200, padded(4'091)).ok());
  for (const std::string& bad : {
           body(std::string(65, 'v'), "i", "s"),
           body("", "i", "s"),
           body("a b", "i", "s"),
           body("a/b", "i", "s"),
           body("a+b", "i", "s"),
           body("v", std::string(513, 'i'), "s"),
           body("v", "", "s"),
           body("v", "i", "tab\\there"),
           body("v", "i", "line\\nfeed"),
           body("v", "i", "caf\xC3\xA9"),
           body("v", "i", "s") + " {}",
           std::string(R"({"version":"v","client_id":"i"})"),
           std::string(R"({"version":"v","client_id":"i","client_secret":"s","client_id":"j"})"),
           std::string(R"({"version":1,"client_id":"i","client_secret":"s"})"),
           padded(4'092),
       }) {
    const auto got = parse_client_pair(200, bad);
    ASSERT_FALSE(got.ok()) << bad.substr(0, 60);
    EXPECT_EQ(got.error(), (PairRefusal{200, std::nullopt})) << bad.substr(0, 60);
  }
}

TEST(ClientPair, RefusalsOfTheServiceBecomeFaults) {
  EXPECT_EQ(parse_client_pair(503, R"({"error":"busy"})").error(), (PairRefusal{503, "busy"}));
  EXPECT_EQ(parse_client_pair(403, "<html>").error(), (PairRefusal{403, std::nullopt}));
  std::string many = R"({"error":"busy","x":[0)";
  for (int i = 1; i < 4'095; ++i) many += ",0";
  EXPECT_EQ(parse_client_pair(503, many + "]}").error(), (PairRefusal{503, std::nullopt}));
  struct Case {
    PairRefusal refusal;
    PairFault fault;
  };
  const Case cases[] = {
      {{503, std::nullopt}, PairFault::TryLater},
      {{429, "slow_down"}, PairFault::TryLater},
      {{409, "stale_request"}, PairFault::TryLater},
      {{500, "misconfigured"}, PairFault::Misconfigured},
      {{403, "device_refused"}, PairFault::NothingHereMendsIt},
      {{400, "bad_request"}, PairFault::NothingHereMendsIt},
      {{400, "something_new"}, PairFault::Unrecognized},
      {{200, std::nullopt}, PairFault::Unrecognized},
  };
  for (const Case& c : cases) EXPECT_EQ(pair_fault_of(c.refusal), c.fault) << c.refusal.status;
}

TEST(ClientPair, TheRequestNamesTheProviderAndAnyRefusedVersion) {
  EXPECT_EQ(pexa_core::json::compact(client_pair_fields(std::nullopt)), R"({"provider":"gotphoto"})");
  EXPECT_EQ(pexa_core::json::compact(client_pair_fields("v7")), R"({"provider":"gotphoto","held_version":"v7"})");
}

}  // namespace
}  // namespace pexa_session::signin
