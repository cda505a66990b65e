#include "store/caches/codes_cache.hpp"

#include <gtest/gtest.h>

#include "store/caches/base64.hpp"
#include "store/tests/test_keys.hpp"

namespace pexa_store {
namespace {

using testing::test_key;
using testing::test_nonce;


const RosterKey kKey = test_key(0x11);
const Nonce kNonce = test_nonce(0x22);
const std::string kNonceText = base64::encode(std::string(24, '\x22'));

// A document sealed by hand, so that tests can hold what the writer never writes.
std::string hand_sealed(const std::string& preamble, const std::string& body, const RosterKey& key = kKey) {
  const std::string line = preamble + "\n";
  return line + base64::encode(*pexa_core::crypto::aead_seal(key, kNonce, line, body)) + "\n";
}

std::string preamble(int version, std::uint32_t codes, const std::string& extra = "",
                     const std::string& nonce = kNonceText) {
  return R"({"format":"pexa.codes-cache","version":)" + std::to_string(version) +
         R"(,"account":"acct","job":7,"pulled_at_ms":1700,"codes":)" + std::to_string(codes) + extra +
         R"(,"nonce":")" + nonce + R"("})";
}

CodesCache sample() {
  CodesCache c{"acct", 7, 1700, {}};
  c.codes[12] = {"zeta"};
  c.codes[-5] = {"beta", "Alpha"};
  c.codes[3] = {"with space"};
  return c;
}

std::string sentence_of(const pexa_core::Result<CodesCache, CodesOpenFault>& r) {
  return r.ok() ? std::string("opened") : r.error().sentence();
}

TEST(CodesCache, SealsVersion2RowsInOrderAndOpensBack) {
  auto doc = seal_codes_cache(kKey, kNonce, sample());
  ASSERT_TRUE(doc);
  const std::string line = doc->substr(0, doc->find('\n'));
  EXPECT_EQ(line, preamble(2, 4));
  EXPECT_EQ(doc->back(), '\n');
  std::string body_b64 = doc->substr(line.size() + 1);
  body_b64.pop_back();
  auto body = pexa_core::crypto::aead_open(kKey, kNonce, line + "\n", *base64::decode(body_b64));
  EXPECT_EQ(*body,
            R"({"codes":[{"subject":-5,"code":"Alpha"},{"subject":-5,"code":"beta"},{"subject":3,"code":"with space"},)"
            R"({"subject":12,"code":"zeta"}]})");
  auto opened = open_codes_cache(kKey, "acct", 7, *doc);
  ASSERT_TRUE(opened) << opened.error().sentence();
  EXPECT_EQ(*opened, sample());
  EXPECT_NE(*seal_codes_cache(kKey, test_nonce(0x23), sample()), *doc);
}

TEST(CodesCache, EnvelopeChecksInOrder) {
  const std::string good = *seal_codes_cache(kKey, kNonce, sample());
  const std::string line = good.substr(0, good.find('\n') + 1);
  std::string one_byte = good;
  one_byte[line.find("1700")] = '2';
  std::string crlf = line.substr(0, line.size() - 1) + "\r\n" + good.substr(line.size(), good.size() - line.size() - 1) + "\r\n";
  struct Case {
    std::string name;
    std::string doc;
    std::string account = "acct";
    std::int64_t job = 7;
    std::string sentence;
  } cases[] = {
      {"one preamble byte changed", one_byte, "acct", 7, "the codes cache was not sealed under this key"},
      {"line feeds made CRLF", crlf, "acct", 7, "the codes cache was not sealed under this key"},
      {"another job", good, "acct", 8, "the codes cache holds account acct's job 7, which was not the one asked for"},
      {"another account", good, "other", 7,
       "the codes cache holds account acct's job 7, which was not the one asked for"},
      {"no line feed", line.substr(0, line.size() - 1), "acct", 7, "the codes cache has no preamble line"},
      {"nothing after the preamble", line, "acct", 7, "the codes cache has no preamble line"},
      {"trailing white space", good + " \t\n\n\f", "acct", 7, "opened"},
      {"a space before the body", line + " " + good.substr(line.size()), "acct", 7,
       "the codes cache body is not base64: Invalid symbol 32, offset 0."},
      {"body without padding", good.substr(0, good.find('=')) + "\n", "acct", 7,
       "the codes cache body is not base64: Invalid padding"},
      {"roster cache", R"({"format":"pexa.roster-cache","version":3})" "\nAAAA\n", "acct", 7,
       "the codes cache claims format pexa.roster-cache, not pexa.codes-cache"},
      {"version 3", preamble(3, 0) + "\nAAAA\n", "acct", 7,
       "the codes cache is version 3; this build reads 1 and 2"},
      {"extra preamble member", preamble(2, 0, R"(,"studio":4)") + "\nAAAA\n", "acct", 7,
       "the codes cache preamble would not parse: unknown field `studio`, expected one of `format`, `version`, "
       "`account`, `job`, `pulled_at_ms`, `codes`, `nonce` at line 1 column 107"},
      {"not json", "{nope\nAAAA\n", "acct", 7, ""},
      {"18-byte nonce", preamble(2, 0, "", base64::encode(std::string(18, 'x'))) + "\nAAAA\n", "acct", 7,
       "the codes cache nonce is unusable: 18 bytes, not 24"},
      {"zero nonce", preamble(2, 0, "", base64::encode(std::string(24, '\0'))) + "\nAAAA\n", "acct", 7,
       "the codes cache nonce is all zero"},
      {"zero nonce, nothing after the preamble", preamble(2, 0, "", base64::encode(std::string(24, '\0'))) + "\n",
       "acct", 7, "the codes cache nonce is all zero"},
      {"zero nonce, other job", preamble(2, 0, "", base64::encode(std::string(24, '\0'))) + "\nAAAA\n", "acct", 8,
       "the codes cache holds account acct's job 7, which was not the one asked for"},
      {"another job under another key", hand_sealed(preamble(2, 0), R"({"codes":[]})", test_key(0x12)), "acct", 8,
       "the codes cache holds account acct's job 7, which was not the one asked for"},
      {"another key", hand_sealed(preamble(2, 0), R"({"codes":[]})", test_key(0x12)), "acct", 7,
       "the codes cache was not sealed under this key"},
      {"body not json", hand_sealed(preamble(2, 0), "{\n\"codes\": nope}"), "acct", 7,
       "the sealed codes would not parse at line 2 column 11"},
  };
  for (const auto& c : cases) {
    auto r = open_codes_cache(kKey, c.account, c.job, c.doc);
    if (c.sentence.empty()) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_TRUE(std::holds_alternative<envelope::PreambleUnreadable>(r.error().arm)) << c.name;
    } else {
      EXPECT_EQ(sentence_of(r), c.sentence) << c.name;
    }
  }
  auto zero = open_codes_cache(RosterKey{}, "acct", 7, "");
  EXPECT_EQ(sentence_of(zero), "the codes cache key is all zero");
}

TEST(CodesCache, RowRules) {
  struct Case {
    std::string name;
    int version;
    std::uint32_t claimed;
    std::string rows;
    std::string sentence;
  } cases[] = {
      {"two codes of one subject, v2", 2, 2, R"({"subject":1,"code":"b"},{"subject":1,"code":"a"})", "opened"},
      {"two codes of one subject, v1", 1, 2, R"({"subject":1,"code":"b"},{"subject":1,"code":"a"})",
       "codes cache row 1 names the subject row 0 already does"},
      {"repeated row, v2", 2, 3, R"({"subject":1,"code":"a"},{"subject":2,"code":"a"},{"subject":1,"code":"a"})",
       "codes cache row 2 repeats row 0"},
      {"repeated row, v1", 1, 2, R"({"subject":1,"code":"a"},{"subject":1,"code":"a"})",
       "codes cache row 1 names the subject row 0 already does"},
      {"carriage return", 2, 1, R"({"subject":1,"code":"ab\r"})",
       "codes cache row 0 is not a code: an access code cannot hold byte 0x0d"},
      {"non-ASCII", 2, 1, R"({"subject":1,"code":"caf\u00e9"})",
       "codes cache row 0 is not a code: an access code cannot hold byte 0xc3"},
      {"empty", 2, 1, R"({"subject":1,"code":""})", "codes cache row 0 is not a code: an access code cannot be empty"},
      {"comma", 2, 1, R"({"subject":1,"code":"a,b"})",
       "codes cache row 0 is not a code: an access code cannot hold ',', the separator between two codes on one frame"},
      {"comma then tab", 2, 1, R"({"subject":1,"code":"a,b\tc"})",
       "codes cache row 0 is not a code: an access code cannot hold byte 0x09"},
      {"fifth row with a line feed", 2, 5,
       R"({"subject":1,"code":"a"},{"subject":2,"code":"a"},{"subject":3,"code":"a"},{"subject":4,"code":"a"},)"
       R"({"subject":5,"code":"a\nb"})",
       "codes cache row 4 is not a code: an access code cannot hold byte 0x0a"},
      {"no rows", 2, 0, "", "opened"},
      {"count too high", 2, 1, "", "the codes cache claims 1 codes; its body holds 0"},
      {"bad row before count", 2, 9, R"({"subject":1,"code":""})",
       "codes cache row 0 is not a code: an access code cannot be empty"},
      {"extra row member", 2, 1, R"({"subject":1,"code":"a","note":[1]})", "opened"},
  };
  for (const auto& c : cases) {
    auto doc = hand_sealed(preamble(c.version, c.claimed), R"({"codes":[)" + c.rows + "]}");
    auto r = open_codes_cache(kKey, "acct", 7, doc);
    EXPECT_EQ(sentence_of(r), c.sentence) << c.name;
  }
  auto two = open_codes_cache(
      kKey, "acct", 7, hand_sealed(preamble(2, 2), R"({"codes":[{"subject":1,"code":"b"},{"subject":1,"code":"a"}]})"));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->codes.at(1), (std::set<std::string>{"a", "b"}));

  // A version 1 document opens and is written again as version 2.
  auto v1 = open_codes_cache(kKey, "acct", 7, hand_sealed(preamble(1, 1), R"({"codes":[{"subject":1,"code":"a"}]})"));
  ASSERT_TRUE(v1);
  auto again = *seal_codes_cache(kKey, kNonce, *v1);
  EXPECT_NE(again.find(R"("version":2)"), std::string::npos);
}

TEST(CodesCache, ACommaSealsButWillNotOpen) {
  CodesCache c{"acct", 7, 1, {{4, {"a,b"}}}};
  auto doc = seal_codes_cache(kKey, kNonce, c);
  ASSERT_TRUE(doc);
  auto r = open_codes_cache(kKey, "acct", 7, *doc);
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<codes_fault::RowNotACode>(r.error().arm));
}

TEST(CodesCache, SealRefusals) {
  auto s = [](const pexa_core::Result<std::string, SealFault>& r) { return r.ok() ? std::string("sealed") : r.error().sentence(); };
  EXPECT_EQ(s(seal_codes_cache(RosterKey{}, Nonce{}, sample())), "the roster cache key is all zero");
  EXPECT_EQ(s(seal_codes_cache(kKey, Nonce{}, sample())), "the roster cache nonce is all zero");
  CodesCache bad = sample();
  bad.account = "\xff";
  EXPECT_EQ(s(seal_codes_cache(kKey, kNonce, bad)).rfind("the roster cache would not serialize: ", 0), 0u);
}

}  // namespace
}  // namespace pexa_store
