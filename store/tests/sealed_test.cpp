#include "store/sealed.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "store/base64.hpp"
#include "store/codes_cache.hpp"

namespace pexa_store {
namespace {

std::string from_hex(std::string_view h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> bytes_from_hex(std::string_view h) {
  std::array<std::uint8_t, N> a{};
  const std::string s = from_hex(h);
  std::copy(s.begin(), s.end(), a.begin());
  return a;
}

TEST(Aead, XChaCha20Poly1305ReferenceVector) {
  const auto key = bytes_from_hex<32>("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  const auto nonce = bytes_from_hex<24>("404142434445464748494a4b4c4d4e4f5051525354555657");
  const std::string ad = from_hex("50515253c0c1c2c3c4c5c6c7");
  const std::string plain =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would "
      "be it.";
  const std::string expected =
      "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54c2"
      "16cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff921f9664c97637da9768812f615c6"
      "8b13b52e"
      "c0875924c1c7987947deafd8780acf49";
  auto sealed = aead_seal(key, nonce, ad, plain);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(pexa_core::text::hex(*sealed), expected);
  EXPECT_EQ(aead_open(key, nonce, ad, *sealed), plain);
  std::string flipped = *sealed;
  flipped.back() ^= 1;
  EXPECT_FALSE(aead_open(key, nonce, ad, flipped));
  EXPECT_FALSE(aead_open(key, nonce, ad + "x", *sealed));
  EXPECT_FALSE(aead_open(key, nonce, ad, sealed->substr(0, 15)));
}

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(base64::encode(""), "");
  EXPECT_EQ(base64::encode("f"), "Zg==");
  EXPECT_EQ(base64::encode("fo"), "Zm8=");
  EXPECT_EQ(base64::encode("foo"), "Zm9v");
  EXPECT_EQ(base64::encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64::encode("\xff\xfe"), "//4=");
}

TEST(Base64, DecodesOnlyTheCanonicalForm) {
  struct Case {
    std::string text;
    std::string answer;  // the bytes, or the refusal
    bool ok;
  } cases[] = {
      {"", "", true},
      {"Zg==", "f", true},
      {"Zm8=", "fo", true},
      {"Zm9vYmFy", "foobar", true},
      {" body", "Invalid symbol 32, offset 0.", false},
      {"Zg", "Invalid padding", false},
      {"Zm8", "Invalid padding", false},
      {"Zh==", "Invalid last symbol 104, offset 1.", false},
      {"Zm9=", "Invalid last symbol 57, offset 2.", false},
      {"Zm9vY", "Invalid input length: 5", false},
      {"Zm9v\n", "Invalid symbol 10, offset 4.", false},
      {"Zm9v-_==", "Invalid symbol 45, offset 4.", false},
      {"Zg=A", "Invalid symbol 61, offset 2.", false},
      {"Z===", "Invalid symbol 61, offset 1.", false},
      {"====", "Invalid symbol 61, offset 0.", false},
      {"Zg==Zg==", "Invalid symbol 61, offset 2.", false},
      {"Zm9vZg==\r\n", "Invalid symbol 61, offset 6.", false},
      {"Zm9v Zm9v", "Invalid symbol 32, offset 4.", false},
  };
  for (const auto& c : cases) {
    auto r = base64::decode(c.text);
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    EXPECT_EQ(c.ok ? *r : r.error(), c.answer) << c.text;
  }
  for (int n = 0; n < 40; ++n) {
    std::string bytes;
    for (int i = 0; i < n; ++i) bytes += static_cast<char>(i * 37 + n);
    EXPECT_EQ(*base64::decode(base64::encode(bytes)), bytes);
  }
}

TEST(Nonce, DecodesExactly24Bytes) {
  EXPECT_EQ(decode_nonce(base64::encode(std::string(18, 'a'))).error(), "18 bytes, not 24");
  EXPECT_EQ(decode_nonce("AAAA AAA").error(), "Invalid symbol 32, offset 4.");
  auto n = decode_nonce(base64::encode(std::string(24, '\x07')));
  ASSERT_TRUE(n);
  EXPECT_EQ((*n)[23], 7);
}

}  // namespace
}  // namespace pexa_store
