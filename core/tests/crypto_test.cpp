#include "core/crypto.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"

namespace pexa_core::crypto {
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

// FIPS 180-4's examples, whole and fed in uneven pieces (across the 64-byte blocks).
TEST(Sha256, ReferenceVectorsWholeAndStreamed) {
  const struct {
    std::string message;
    std::string_view digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    const auto want = bytes_from_hex<32>(c.digest);
    EXPECT_EQ(sha256(c.message), want) << c.message.size();
    Sha256Stream stream;
    const std::size_t half = c.message.size() / 2;
    stream.update(std::string_view(c.message).substr(0, half));
    // The digest so far is the first half's, and feeding goes on from there.
    EXPECT_EQ(stream.so_far(), sha256(std::string_view(c.message).substr(0, half))) << c.message.size();
    for (std::size_t at = half, step = 1; at < c.message.size(); at += step, step = step * 3 % 1000 + 1)
      stream.update(std::string_view(c.message).substr(at, step));
    EXPECT_EQ(stream.finish(), want) << c.message.size();
  }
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

TEST(Wipe, ZeroesTheWholeCapacity) {
  std::string s(100, 'k');
  s.resize(10);
  const char* p = s.data();
  wipe(s);
  EXPECT_TRUE(s.empty());
  for (int i = 0; i < 100; ++i) EXPECT_EQ(p[i], 0) << i;
  std::array<std::uint8_t, 4> a{1, 2, 3, 4};
  EXPECT_FALSE(all_zero(a));
  wipe(a);
  EXPECT_TRUE(all_zero(a));
}

}  // namespace
}  // namespace pexa_core::crypto
