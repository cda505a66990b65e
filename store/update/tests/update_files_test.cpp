// The update manifest and the version order, and the signature a download must carry.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "store/update/manifest.hpp"
#include "store/update/signature.hpp"
#include "tests/standin/updates.hpp"

namespace pexa_store::update {
namespace {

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

}  // namespace
}  // namespace pexa_store::update
