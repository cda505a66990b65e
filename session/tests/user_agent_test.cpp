// The User-Agent the transport's clients carry: the product, then a comment of the platform, the
// architecture, the page about it and the contact, each part left out that is not a token.
#include "session/user_agent.hpp"

#include <gtest/gtest.h>

namespace pexa_session::transport {
namespace {

TEST(UserAgent, FollowsTheProductCommentForm) {
  pexa_platform::OsInfo os{"Linux", std::vector<unsigned>{6, 1, 55}, "x86_64"};
  EXPECT_EQ(user_agent("0.4.6", os),
            "Pexa-Desktop/0.4.6 (Linux 6.1.55; x86_64; +https://pexa.photo/user-agent; operators@pexa.photo)");
  os.version = std::vector<unsigned>{6, 1, 0};
  EXPECT_EQ(user_agent("0.4.6", os),
            "Pexa-Desktop/0.4.6 (Linux 6.1; x86_64; +https://pexa.photo/user-agent; operators@pexa.photo)");
  os.version.reset();
  EXPECT_EQ(user_agent("0.4.6", os),
            "Pexa-Desktop/0.4.6 (linux; x86_64; +https://pexa.photo/user-agent; operators@pexa.photo)");
  EXPECT_EQ(user_agent("0.4 6", os),
            "Pexa-Desktop (linux; x86_64; +https://pexa.photo/user-agent; operators@pexa.photo)");
  EXPECT_EQ(user_agent("", pexa_platform::OsInfo{"Lin ux", std::nullopt, "x86 64"}),
            "Pexa-Desktop (+https://pexa.photo/user-agent; operators@pexa.photo)");
}

}  // namespace
}  // namespace pexa_session::transport
