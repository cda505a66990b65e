#include "session/device.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "platform/random.hpp"
#include "platform/tests/temp_dir.hpp"

namespace pexa_session::device {
namespace {

namespace fs = std::filesystem;
using pexa_platform::testing::TempDir;

std::string unhex(std::string_view h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return out;
}

Scalar scalar_of(std::string_view h) {
  Scalar s{};
  const std::string b = unhex(h);
  std::copy(b.begin(), b.end(), reinterpret_cast<char*>(s.data()));
  return s;
}

std::string hex(const Scalar& s) { return pexa_core::text::hex(std::string_view(reinterpret_cast<const char*>(s.data()), 32)); }

struct Keys {
  TempDir dir;
  fs::path folder = dir / "secrets";
  Keychain kc{[this]() -> std::optional<fs::path> { return folder; }, pexa_platform::in_process_master_key(),
              [](std::span<std::uint8_t> out) { return pexa_platform::random_bytes(out).ok(); }};
  void file(std::string bytes) {
    ASSERT_TRUE(pexa_store::keychain::store_item(kc, pexa_store::keychain::kDeviceSeedItem, SecretBytes(std::move(bytes))));
  }
};

constexpr std::string_view kVectorKey = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
constexpr std::string_view kOrderHex = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
constexpr std::string_view kBelowOrderHex = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550";

// RFC 6979 A.2.5, P-256 with SHA-256.
TEST(DeviceSigner, PublishedVectorsGiveTheirNonceAndSignature) {
  struct Row {
    std::string_view message, k, r, s;
  };
  const Row rows[] = {
      {"sample", "a6e3c57dd01abe90086538398355dd4c3b17aa873382b0f24d6129493d8aad60",
       "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716",
       "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8"},
      {"test", "d16b6ae827f17175e040871a1c7ec3500192c4c92677336ec2537acaee0008e0",
       "f1abb023518351cd71d881567b1ea663ed3efcf6c5132b354f28d3b0b7d38367",
       "019f4113742a2b14bd25926b49c649155f267e60d3814b4c0cc84250e46f0083"},
  };
  auto signer = Signer::of_seed(SecretBytes(unhex(kVectorKey)));
  ASSERT_TRUE(signer);
  EXPECT_EQ(pexa_core::text::hex(std::string_view(reinterpret_cast<const char*>(signer->key().data()), 33)),
            "0360fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    EXPECT_EQ(hex(rfc6979_nonce(scalar_of(kVectorKey), pexa_core::crypto::sha256(row.message))), row.k);
    const auto der = signer->sign(row.message);
    ASSERT_TRUE(der);
    const auto rs = der_to_rs(*der);
    ASSERT_TRUE(rs);
    EXPECT_EQ(pexa_core::text::hex(*rs), std::string(row.r) + std::string(row.s));
    const std::string point(reinterpret_cast<const char*>(signer->key().data()), 33);
    EXPECT_TRUE(verify_rs(point, row.message, *rs));
    EXPECT_FALSE(verify_rs(point, "other", *rs));
    // Deterministic: the same message signs the same.
    EXPECT_EQ(signer->sign(row.message), der);
  }
}

TEST(DeviceSigner, RsVerificationRefusesWhatIsMalformed) {
  auto signer = Signer::of_seed(SecretBytes(unhex(kBelowOrderHex)));
  ASSERT_TRUE(signer);
  const std::string point(reinterpret_cast<const char*>(signer->key().data()), 33);
  const auto rs = der_to_rs(*signer->sign("m"));
  ASSERT_TRUE(rs);
  EXPECT_TRUE(verify_rs(point, "m", *rs));
  EXPECT_FALSE(verify_rs(point, "m", rs->substr(0, 63)));
  EXPECT_FALSE(verify_rs(point.substr(1), "m", *rs));
  EXPECT_FALSE(verify_rs(point, "m", std::string(64, '\0')));
  std::string flipped = *rs;
  flipped[40] ^= 1;
  EXPECT_FALSE(verify_rs(point, "m", flipped));
  EXPECT_FALSE(der_to_rs("\x30\x00trailing").has_value());
}

TEST(DeviceIdentity, SeedsOfEveryShape) {
  const KeychainRefusal not_a_key{KeychainRefusal::NotAKey{}};
  auto wrong = [](std::uint32_t n) { return KeychainRefusal{KeychainRefusal::WrongSize{n, 32}}; };
  struct Row {
    std::string seed;
    std::optional<KeychainRefusal> refusal;
  };
  const Row rows[] = {
      {"", wrong(0)},
      {std::string(31, '\x01'), wrong(31)},
      {std::string(33, '\x01'), wrong(33)},
      {std::string(32, '\0'), not_a_key},
      {unhex(kOrderHex), not_a_key},
      {unhex(kBelowOrderHex), std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.seed.size());
    Keys keys;
    keys.file(row.seed);
    auto got = device_identity(keys.kc);
    if (row.refusal) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *row.refusal);
      // The item is left as it is.
      auto item = pexa_store::keychain::read_item(keys.kc, pexa_store::keychain::kDeviceSeedItem);
      ASSERT_TRUE(item && item->has_value());
      EXPECT_EQ((*item)->bytes(), row.seed);
    } else {
      ASSERT_TRUE(got && got->has_value());
      const std::string text = key_text(**got);
      EXPECT_EQ(text.size(), 49u);
      EXPECT_TRUE(text.starts_with("p256."));
      EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
      EXPECT_EQ(parse_key_text(text), **got);
      auto again = device_identity(keys.kc);
      ASSERT_TRUE(again && again->has_value());
      EXPECT_EQ(**again, **got);
    }
  }
}

TEST(DeviceIdentity, NoItemIsNoKeyAndFilesNothing) {
  Keys keys;
  auto got = device_identity(keys.kc);
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->has_value());
  auto signing = signing_identity(keys.kc);
  ASSERT_TRUE(signing);
  EXPECT_FALSE(signing->has_value());
  EXPECT_FALSE(fs::exists(keys.folder) && !fs::is_empty(keys.folder));

  // The signing path files a seed; the identity then reads the same key.
  auto signer = device_signer(keys.kc);
  ASSERT_TRUE(signer);
  auto read = device_identity(keys.kc);
  ASSERT_TRUE(read && read->has_value());
  EXPECT_EQ(**read, signer->key());
  auto identity = signing_identity(keys.kc);
  ASSERT_TRUE(identity && identity->has_value());
  EXPECT_EQ((*identity)->id, key_text(signer->key()));
  EXPECT_EQ((*identity)->signer.sign("x"), signer->sign("x"));
  EXPECT_EQ((*identity)->id.size(), 49u);
}

TEST(DeviceKeyText, OnlyCurvePointsOfTheRightShapeRead) {
  auto signer = Signer::of_seed(SecretBytes(unhex(kVectorKey)));
  const std::string text = key_text(signer->key());
  EXPECT_TRUE(parse_key_text(text));
  EXPECT_FALSE(parse_key_text(text.substr(0, 48)));
  EXPECT_FALSE(parse_key_text("p257" + text.substr(4)));
  // An x beyond the field's prime names no point.
  std::string not_on_curve = "p256." + base64url(std::string("\x02") + std::string(32, '\xff'));
  EXPECT_FALSE(parse_key_text(not_on_curve));
  std::string uncompressed_tag = "p256." + base64url(std::string("\x04") + std::string(32, '\x01'));
  EXPECT_FALSE(parse_key_text(uncompressed_tag));
}

TEST(Base64Url, StrictReading) {
  EXPECT_EQ(base64url("\xfb\xff"), "-_8");
  EXPECT_EQ(base64url_decode("-_8"), std::optional<std::string>("\xfb\xff"));
  EXPECT_FALSE(base64url_decode("-_9"));  // non-zero unused bits
  EXPECT_FALSE(base64url_decode("-_8="));
  EXPECT_FALSE(base64url_decode("+/8"));
  EXPECT_FALSE(base64url_decode("A"));
  EXPECT_EQ(base64url_decode(""), std::optional<std::string>(""));
  EXPECT_EQ(base64url_decode("YWJj"), std::optional<std::string>("abc"));
  EXPECT_EQ(base64url_decode("YWI"), std::optional<std::string>("ab"));
  EXPECT_EQ(base64url_decode("YQ"), std::optional<std::string>("a"));
  EXPECT_FALSE(base64url_decode("YW.jYWJj"));
  const std::string all(300, '\x9c');
  EXPECT_EQ(base64url_decode(base64url(all)), std::optional<std::string>(all));
}

}  // namespace
}  // namespace pexa_session::device
