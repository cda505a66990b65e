// The quick-look records' readers: what they read and what they refuse.
#include <gtest/gtest.h>

#include "desktop/quick_look.hpp"

namespace pexa_desktop::quick_look {
namespace {

json::Value parse(std::string_view text) { return json::parse(text).value(); }

TEST(QuickLookRecords, ReadsHowExactly) {
  EXPECT_EQ(read_how(parse(R"("toggle")")).value(), Look::Toggle);
  EXPECT_EQ(read_how(parse(R"("follow")")).value(), Look::Follow);
  EXPECT_EQ(read_how(parse(R"({"close":null})")).value(), Look::Close);
  for (const char* refused : {R"("Close")", R"("")", R"({"close":{}})", R"({"close":null,"toggle":null})", R"({})",
                              R"({"shut":null})", "1", "null", R"(["close"])"}) {
    EXPECT_FALSE(read_how(parse(refused))) << refused;
  }
  EXPECT_NE(read_how(parse(R"("Close")")).error().message.find("toggle"), std::string::npos);
}

TEST(QuickLookRecords, ReadsWhereTheAskStands) {
  EXPECT_EQ(read_asked(parse(R"({"seq":7,"page":1,"extra":true})")).value(), (LookAsk{1, 7}));
  EXPECT_EQ(read_asked(parse("[1,7]")).value(), (LookAsk{1, 7}));
  EXPECT_EQ(read_asked(parse(R"({"page":4294967295,"seq":0})")).value(), (LookAsk{4294967295u, 0}));
  for (const char* refused : {"[1]", "[1,7,9]", R"({"page":1})", R"({"page":-1,"seq":7})",
                              R"({"page":4294967296,"seq":7})", R"({"page":1.5,"seq":7})",
                              R"({"page":1,"seq":7,"seq":8})", R"("1,7")", "null"}) {
    EXPECT_FALSE(read_asked(parse(refused))) << refused;
  }
  EXPECT_NE(read_asked(parse(R"({"page":1})")).error().message.find("seq"), std::string::npos);
}

}  // namespace
}  // namespace pexa_desktop::quick_look
