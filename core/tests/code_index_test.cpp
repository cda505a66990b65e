#include "core/code_index.hpp"

#include <openssl/sha.h>

#include <gtest/gtest.h>

#include "core/text.hpp"

namespace pexa_core {
namespace {

std::uint64_t prefix_of_sha256(const std::string& message) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(message.data()), message.size(), d);
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | d[i];
  return v;
}

std::string be64(std::int64_t v) {
  std::string s;
  for (int i = 7; i >= 0; --i) s.push_back(static_cast<char>(static_cast<std::uint64_t>(v) >> (8 * i)));
  return s;
}

TEST(CodeIndex, EmptyFingerprints) {
  const CodeIndex index = CodeIndex::build({}, 10, {}, 20);
  EXPECT_EQ(index.against.codes, 0xe3b0c44298fc1c14u);
  EXPECT_EQ(index.against.roster, 0xe3b0c44298fc1c14u);
  EXPECT_EQ(index.against.codes_at_ms, 10);
  EXPECT_EQ(index.against.roster_at_ms, 20);
  EXPECT_TRUE(index.by_code.empty());
}

TEST(CodeIndex, OwnersByFoldedCode) {
  const HeldCodes codes = {
      {1, {"AB12", "ab12", "Solo"}},
      {2, {"Shared", "\xc3\x84Qx"}},
      {3, {"sHARED"}},
  };
  const std::vector<std::int64_t> ids = {3, 1, 2, 2};
  const CodeIndex index = CodeIndex::build(codes, 1, ids, 2);
  EXPECT_EQ(index.by_code.at("ab12"), CodeOwner::subject(1));
  EXPECT_EQ(index.by_code.at("solo"), CodeOwner::subject(1));
  EXPECT_EQ(index.by_code.at("shared"), CodeOwner::ambiguous());
  // Only ASCII letters are lowered.
  EXPECT_EQ(index.by_code.at("\xc3\x84qx"), CodeOwner::subject(2));
  EXPECT_EQ(index.by_code.count("\xc3\xa4qx"), 0u);
  EXPECT_EQ(index.coded, (std::set<std::int64_t>{1, 2}));
  EXPECT_EQ(index.roster_ids, (std::set<std::int64_t>{1, 2, 3}));
  ASSERT_NE(index.find("SOLO"), nullptr);
  EXPECT_EQ(index.find("nope"), nullptr);

  const CodeIndex only_shared = CodeIndex::build({{1, {"X"}}, {2, {"x"}}}, 0, {}, 0);
  EXPECT_TRUE(only_shared.coded.empty());
}

TEST(CodeIndex, Fingerprints) {
  const HeldCodes codes = {{-2, {"B", "a"}}, {7, {"c"}}};
  const std::string message = be64(-2) + std::string("B\0a\0\1", 5) + be64(7) + std::string("c\0\1", 3);
  EXPECT_EQ(codes_fingerprint(codes), prefix_of_sha256(message));

  // Case alone changes the codes fingerprint, not the index.
  const HeldCodes lowered = {{-2, {"a", "b"}}, {7, {"c"}}};
  const CodeIndex x = CodeIndex::build(codes, 0, {}, 0);
  const CodeIndex y = CodeIndex::build(lowered, 0, {}, 0);
  EXPECT_NE(x.against.codes, y.against.codes);
  EXPECT_EQ(x.by_code, y.by_code);

  const std::vector<std::int64_t> ids = {2, 1};
  EXPECT_EQ(roster_fingerprint(ids), prefix_of_sha256(be64(1) + be64(2)));
  EXPECT_EQ(roster_fingerprint(ids), roster_fingerprint(std::vector<std::int64_t>{1, 2, 2}));
  EXPECT_NE(roster_fingerprint(ids), roster_fingerprint(std::vector<std::int64_t>{1, 2, 3}));

  // Long messages cross the 64-byte blocks.
  HeldCodes many;
  std::string long_message;
  for (std::int64_t id = 0; id < 40; ++id) {
    std::string code(static_cast<std::size_t>(id * 3), 'k');
    many[id].insert(code);
    long_message += be64(id) + code + std::string("\0\1", 2);
  }
  EXPECT_EQ(codes_fingerprint(many), prefix_of_sha256(long_message));
}

}  // namespace
}  // namespace pexa_core
