#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "upload/ledger/content_seen.hpp"

namespace pexa_upload::engine {
namespace {

ContentSeen::Sha256 sha_of(std::uint8_t first) {
  ContentSeen::Sha256 sha{};
  sha[0] = first;
  return sha;
}

// A content kept under one spelling of a path is found under another exactly where the two name
// the same path element by element, and only while the file keeps the size and time it was read at.
TEST(ContentSeen, AContentIsFoundUnderThePathItWasReadAtWhileTheFileStands) {
  struct Case {
    const char* asked;
    std::uint64_t size;
    std::optional<std::uint64_t> modified;
    bool found;
  };
  const std::vector<Case> cases{
      {"/shoot/Card A/IMG_0001.JPG", 10, 7, true},
      {"/shoot//Card A/IMG_0001.JPG", 10, 7, true},    // a doubled separator names the same elements
      {"//shoot/Card A/IMG_0001.JPG", 10, 7, true},
      {"/shoot/Card A/./IMG_0001.JPG", 10, 7, false},  // "." is an element of its own
      {"/shoot/Card A/IMG_0001.JPG/", 10, 7, false},   // so is the empty one after a trailing separator
      {"/shoot/Card A/img_0001.jpg", 10, 7, false},
      {"/shoot/Card AIMG_0001.JPG", 10, 7, false},     // elements joined otherwise
      {"/shoot/Card/A/IMG_0001.JPG", 10, 7, false},
      {"shoot/Card A/IMG_0001.JPG", 10, 7, false},     // relative
      {"/shoot/Card A/IMG_0001.JPG", 11, 7, false},
      {"/shoot/Card A/IMG_0001.JPG", 10, 8, false},
      {"/shoot/Card A/IMG_0001.JPG", 10, std::nullopt, false},
  };
  ContentSeen seen;
  seen.keep("/shoot/Card A/IMG_0001.JPG", 10, 7, sha_of(1));
  seen.keep("/shoot/Card A/IMG_0002.JPG", 10, 7, sha_of(2));
  for (const auto& c : cases) {
    const auto answer = seen.find(c.asked, c.size, c.modified);
    EXPECT_EQ(answer.has_value(), c.found) << c.asked;
    if (answer && c.found) {
      EXPECT_EQ(*answer, sha_of(1)) << c.asked;
    }
  }
}

// A later read of the same path, under any spelling of it, replaces the one before.
TEST(ContentSeen, ALaterReadOfThePathReplacesTheEarlierOne) {
  ContentSeen seen;
  seen.keep("/shoot/Card A/IMG_0001.JPG", 10, 7, sha_of(1));
  seen.keep("/shoot//Card A/IMG_0001.JPG", 12, 9, sha_of(3));
  EXPECT_FALSE(seen.find("/shoot/Card A/IMG_0001.JPG", 10, 7));
  EXPECT_EQ(seen.find("/shoot/Card A/IMG_0001.JPG", 12, 9), sha_of(3));
  seen.keep("/shoot/Card A/IMG_0001.JPG", 12, std::nullopt, sha_of(4));
  EXPECT_EQ(seen.find("/shoot/Card A/IMG_0001.JPG", 12, std::nullopt), sha_of(4));
  EXPECT_FALSE(seen.find("/shoot/Card A/IMG_0001.JPG", 12, 9));
}

}  // namespace
}  // namespace pexa_upload::engine
