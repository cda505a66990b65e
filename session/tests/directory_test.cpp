#include "session/directory.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "platform/random.hpp"
#include "platform/tests/temp_dir.hpp"

namespace pexa_session::directory {
namespace {

namespace fs = std::filesystem;
using pexa_core::crypto::SecretBytes;
using pexa_platform::testing::TempDir;

device::Signer signer_of(char last) {
  std::string seed(32, '\0');
  seed.back() = last;
  return device::Signer::of_seed(SecretBytes(std::move(seed))).value();
}
std::string point_of(const device::Signer& s) { return std::string(reinterpret_cast<const char*>(s.key().data()), 33); }

constexpr std::int64_t kNow = 1'800'000'000'000;

struct Service {
  device::Signer key = signer_of('\x21');
  DirectorySettings settings{"http://service.test", "pexa.directory.request.1", {{"test-1", point_of(key)}}};

  // A document for the device, issued at `issued`; `members` is the "providers" JSON.
  std::string document(const std::string& device, std::int64_t issued, std::string providers = "", std::string kid = "test-1",
                       std::string extra = "") const {
    if (providers.empty()) {
      providers = R"([{"provider":"gotphoto","studios":[{"studio":7,"members":[{"person_id":"p1","display_name":"Ann","removed_at_ms":null}]}]}])";
    }
    const std::string payload = R"({"kid":")" + kid + R"(","person_id":"p1","device_public_key":")" + device +
                                R"(","providers":)" + providers + R"(,"issued_at_ms":)" + std::to_string(issued) +
                                R"(,"expires_at_ms":)" + std::to_string(issued + 30ll * 86'400'000) + extra + "}";
    const std::string head = "pexadir1." + device::base64url(payload);
    const auto rs = device::der_to_rs(*key.sign(head)).value();
    return head + "." + device::base64url(rs);
  }
};

TEST(DirectoryDocument, Checks) {
  Service svc;
  const auto me = device::key_text(signer_of('\x05').key());
  const auto other = device::key_text(signer_of('\x06').key());
  EXPECT_TRUE(check_document(svc.document(me, kNow), svc.settings, me, kNow));
  // Five minutes of a slow local clock pass; a millisecond more does not.
  EXPECT_TRUE(check_document(svc.document(me, kNow + 300'000), svc.settings, me, kNow));
  EXPECT_FALSE(check_document(svc.document(me, kNow + 300'001), svc.settings, me, kNow));
  EXPECT_FALSE(check_document(svc.document(other, kNow), svc.settings, me, kNow));
  EXPECT_FALSE(check_document(svc.document(me, kNow, "", "unknown"), svc.settings, me, kNow));
  EXPECT_FALSE(check_document(svc.document(me, kNow, "", "test-1", R"(,"extra":1)"), svc.settings, me, kNow));
  EXPECT_FALSE(check_document(svc.document(me, kNow - 31ll * 86'400'000), svc.settings, me, kNow));
  std::string tampered = svc.document(me, kNow);
  tampered[12] = tampered[12] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(check_document(tampered, svc.settings, me, kNow));
  EXPECT_FALSE(check_document("pexadir2" + svc.document(me, kNow).substr(8), svc.settings, me, kNow));
  EXPECT_FALSE(check_document(svc.document(me, kNow) + ".x", svc.settings, me, kNow));
}

TEST(DirectoryDocument, DueAndReading) {
  EXPECT_EQ(directory_settings_of("https://a/v1/client-pair").label.size(), 24u);
  EXPECT_EQ(directory_settings_of("https://a/v1/client-pair").base, "https://a/v1");
  MemberDirectory d;
  d.issued_at_ms = kNow;
  EXPECT_TRUE(directory_due(std::nullopt, kNow));
  EXPECT_FALSE(directory_due(d, kNow + 604'799'999));
  EXPECT_TRUE(directory_due(d, kNow + 604'800'000));
  d.issued_at_ms = std::numeric_limits<std::int64_t>::max();
  EXPECT_FALSE(directory_due(d, std::numeric_limits<std::int64_t>::min()));

  Service svc;
  const auto me = device::key_text(signer_of('\x05').key());
  const auto doc = check_document(
      svc.document(me, kNow,
                   R"([{"provider":"gotphoto","studios":[
                        {"studio":7,"members":[{"person_id":"p1","display_name":"Ann","removed_at_ms":5},
                                               {"person_id":"p2","display_name":"Bo","removed_at_ms":5}]},
                        {"studio":8,"members":[{"person_id":"p1","display_name":"Ann","removed_at_ms":null}]}]}])"),
      svc.settings, me, kNow);
  ASSERT_TRUE(doc);
  EXPECT_EQ(reading_of(*doc), (DirectoryReading{2, 1, kNow, kNow + 30ll * 86'400'000}));
}

struct Machine {
  TempDir dir;
  device::Keychain kc{[this]() -> std::optional<fs::path> { return dir / "secrets"; },
                      pexa_platform::in_process_master_key(),
                      [](std::span<std::uint8_t> out) { return pexa_platform::random_bytes(out).ok(); }};
  Service svc;
  std::vector<transport::ServiceRequest> sent;
  std::int64_t now = kNow;
  std::function<std::optional<transport::ServiceReply>(const transport::ServiceRequest&)> service;

  std::optional<MemberDirectory> refresh_now() {
    return refresh(*signin::keychain_items(kc), svc.settings, RefreshIo{[this] { return now; }, [this](const transport::ServiceRequest& r) {
                                                 sent.push_back(r);
                                                 return service(r);
                                               }});
  }
  std::string me() { return device::key_text(device::device_identity(kc)->value()); }
};

TEST(DirectoryRefresh, AsksFilesAndKeepsTheNewer) {
  Machine m;
  // No device key: nothing is sent.
  EXPECT_FALSE(m.refresh_now());
  EXPECT_TRUE(m.sent.empty());

  ASSERT_TRUE(device::device_signer(m.kc));
  std::int64_t issue_at = kNow;
  m.service = [&](const transport::ServiceRequest& r) -> std::optional<transport::ServiceReply> {
    if (r.address.ends_with("/enroll/challenge")) return transport::ServiceReply{200, R"({"challenge":"c-1","expires_in_ms":60000})"};
    auto body = pexa_core::json::parse(r.body).value();
    const auto sig = device::base64url_decode(body.find("signature")->string).value();
    const auto rs = device::der_to_rs(sig).value();
    const auto key = device::device_identity(m.kc)->value();
    if (!device::verify_rs(std::string(reinterpret_cast<const char*>(key.data()), 33),
                           "pexa.directory.request.1|c-1", rs)) {
      return transport::ServiceReply{403, "{}"};
    }
    return transport::ServiceReply{200, R"({"directory":")" + m.svc.document(m.me(), issue_at) + R"(","x":1})"};
  };
  auto got = m.refresh_now();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->issued_at_ms, kNow);
  ASSERT_EQ(m.sent.size(), 2u);
  EXPECT_EQ(m.sent[0].address, "http://service.test/enroll/challenge");
  EXPECT_EQ(m.sent[0].body, "{}");
  EXPECT_TRUE(m.sent[1].body.starts_with(R"({"challenge":"c-1","signature":")"));

  // Not yet owed: nothing sent.
  m.sent.clear();
  m.now = kNow + 604'799'999;
  EXPECT_EQ(m.refresh_now(), got);
  EXPECT_TRUE(m.sent.empty());
  // Owed, but the service answers an older document: the held one stays.
  m.now = kNow + 604'800'000;
  issue_at = kNow - 1;
  EXPECT_EQ(m.refresh_now()->issued_at_ms, kNow);
  EXPECT_EQ(m.sent.size(), 2u);
  // Owed and unreachable: the held one.
  m.service = [](const transport::ServiceRequest&) { return std::optional<transport::ServiceReply>{}; };
  EXPECT_EQ(m.refresh_now()->issued_at_ms, kNow);
}

TEST(DirectoryReplies, StrictReading) {
  EXPECT_EQ(read_challenge(200, R"({"challenge":"c","expires_in_ms":5})"), std::optional<std::string>("c"));
  EXPECT_FALSE(read_challenge(200, R"({"challenge":"c"})"));
  EXPECT_FALSE(read_challenge(500, R"({"challenge":"c","expires_in_ms":5})"));
  EXPECT_FALSE(read_challenge(200, std::string(kChallengeReplyCap + 1, ' ')));
  EXPECT_EQ(read_directory_reply(200, R"( {"directory":"d","other":[1]} )"), std::optional<std::string>("d"));
  EXPECT_FALSE(read_directory_reply(200, R"({"directory":"d","directory":"e"})"));
  EXPECT_FALSE(read_directory_reply(200, R"({"directory":"d"} x)"));
  EXPECT_FALSE(read_directory_reply(200, std::string(kDirectoryReplyCap + 1, ' ')));
}

}  // namespace
}  // namespace pexa_session::directory
